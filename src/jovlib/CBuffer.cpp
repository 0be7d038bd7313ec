// The audio buffer. Capacity and counts are in elements; storage is max × _size bytes.
#include "CBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CBuffer::CBuffer(int _max, BufferType _type, BufferLength _length) : _size(1), max(_max), len(0), buf(nullptr)
{
    conf.type = _type;
    conf.length = _length;
    fnCreate();
}

CBuffer::~CBuffer()
{
    fnDelete();
}

void CBuffer::fnCreate()
{
    len = 0;
    _size = conf.type == TYPE_SHORT ? 2 : 1;
    buf = static_cast<unsigned char*>(malloc(static_cast<size_t>(max) * _size));
}

void CBuffer::fnDelete()
{
    free(buf);
    buf = nullptr;
}

void CBuffer::fnClear()
{
    if (len <= 0)
        return;
    len = 0;
    memset(buf, 0, static_cast<size_t>(max) * _size);
}

void CBuffer::fnAdd(void* _buf, int _len)
{
    if (!_buf) {
        printf(" = CBuffer::fnAdd() Target Buffer Exception\n");
        return;
    }
    // More than a fixed buffer holds at all would slide past its end.
    if (_len < 1 || (conf.length == LENGTH_FIXED && _len > max)) {
        printf(" = CBuffer::fnAdd() Target Length Exception : %d\n", _len);
        return;
    }

    int excess = len + _len - max;
    if (excess > 0) {
        if (conf.length == LENGTH_FIXED) {
            // Drop the oldest elements; the freed tail is zeroed before it is written.
            size_t kept = static_cast<size_t>(max - excess) * _size;
            memmove(buf, buf + static_cast<size_t>(excess) * _size, kept);
            memset(buf + kept, 0, static_cast<size_t>(excess) * _size);
            len -= excess;
        } else {
            int grown = max + 2 * excess;
            unsigned char* larger = static_cast<unsigned char*>(malloc(static_cast<size_t>(grown) * _size));
            if (!larger) {
                printf(" = CBuffer::fnAdd() Target Length Exception : %d\n", _len);
                return;
            }
            memcpy(larger, buf, static_cast<size_t>(len) * _size);
            free(buf);
            buf = larger;
            max = grown;
        }
    }
    memcpy(buf + static_cast<size_t>(len) * _size, _buf, static_cast<size_t>(_len) * _size);
    len += _len;
}

int CBuffer::size()
{
    return len;
}
