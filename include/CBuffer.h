// A call's audio store: an array of bytes or 16-bit samples that either grows or keeps its
// capacity and drops its oldest elements when more arrive than fit.
#pragma once

enum BufferType { TYPE_BYTE = 0, TYPE_SHORT = 1 };
enum BufferLength { LENGTH_FIXED = 0, LENGTH_AUTOINCREASE = 1 };

class CBuffer {
public:
    CBuffer(int _max, BufferType _type, BufferLength _length);
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    void fnCreate();
    void fnDelete();
    // Empties the buffer and zeroes its whole capacity; an empty buffer is left untouched.
    void fnClear();
    // Appends _len elements of _buf.
    void fnAdd(void* _buf, int _len);
    // Elements stored.
    int size();

    typedef struct _CONF {
        int type;
        int length;
    } CONF;

    CONF conf;
    int _size;
    int max;
    int len;
    unsigned char* buf;
};
