// Read-only double-array trie of the language model: loads one "SDAT" chunk from a
// stream and answers exact-match lookups of NUL-terminated keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string>

// Value of a language-model trie entry.
struct lm_data_value {
    float logprob = 0;
    float backoff = 0;
    std::string code;
};

namespace dastrie {

#pragma pack(push, 1)
struct doublearray5_element {
    int32_t base;
    uint8_t check;
};
#pragma pack(pop)

struct doublearray5_traits {
    typedef doublearray5_element element_type;
    static const char* chunk_id() { return "SDA5"; }
};

// A view of elements, or storage of its own when the ownership flag is set.
template <class T>
class array {
public:
    virtual ~array() { release(); }
    void view(const T* first, size_t count)
    {
        release();
        data = const_cast<T*>(first);
        size = count;
    }
    void release()
    {
        if (owned) delete[] data;
        data = nullptr;
        size = 0;
        owned = false;
    }
    T* data = nullptr;
    size_t size = 0;
    bool owned = false;
};

// The tail area and the offset the last lookup reads from.
class itail {
public:
    virtual ~itail() { offset = 0; }
    array<uint8_t> bytes;
    size_t offset = 0;
};

// Reads the stored form of a value that starts at tail offset at; false when it
// does not lie wholly inside the tail.
bool read_value(const array<uint8_t>& tail, size_t at, lm_data_value& value);

template <class V, class Traits>
class trie {
public:
    typedef typename Traits::element_type element_type;

    trie() { identity_table(); }
    virtual ~trie() { clear(); }

    // Loads one chunk from the stream's position; its size, or 0 with the stream
    // put back where it was and the trie unchanged.
    size_t read(std::istream& in);
    bool lookup(const char* key, V& value)
    {
        return walk(key) && read_value(tail.bytes, tail.offset, value);
    }
    bool contains(const char* key) { return walk(key); }

    uint8_t code_table[256];
    uint32_t key_count = 0;

private:
    void identity_table()
    {
        for (int i = 0; i < 256; ++i) code_table[i] = (uint8_t)i;
    }
    void clear()
    {
        elements.release();
        tail.bytes.release();
        tail.offset = 0;
        block.reset();
        key_count = 0;
    }
    // Walks the key; on a match leaves the tail offset just after the stored suffix.
    bool walk(const char* key);

    std::unique_ptr<uint8_t[]> block;
    array<element_type> elements;
    itail tail;
};

uint32_t read_u32(const uint8_t* p);

template <class V, class Traits>
size_t trie<V, Traits>::read(std::istream& in)
{
    std::istream::pos_type start = in.tellg();
    auto fail = [&]() -> size_t {
        in.clear();
        in.seekg(start);
        return 0;
    };
    uint8_t header[8];
    if (!in.read((char*)header, 8) || memcmp(header, "SDAT", 4) != 0) return fail();
    uint32_t size = read_u32(header + 4);
    if (size < 16) return fail();
    // The chunk claims a size; only bytes that are really there are allocated for.
    in.seekg(0, std::ios::end);
    std::istream::pos_type end = in.tellg();
    if (!in || end - start < (std::streamoff)size) return fail();
    in.seekg(start + (std::streamoff)8);
    std::unique_ptr<uint8_t[]> loaded(new uint8_t[size]);
    memcpy(loaded.get(), header, 8);
    if (!in.read((char*)loaded.get() + 8, size - 8)) return fail();
    if (read_u32(loaded.get() + 8) != 16) return fail();

    uint8_t table[256];
    memcpy(table, code_table, 256);
    bool tableFound = false;
    const uint8_t *elementPayload = nullptr, *tailPayload = nullptr;
    size_t elementBytes = 0, tailBytes = 0;
    for (size_t at = 16; at < size;) {
        if (size - at < 8) return fail();
        uint32_t chunk = read_u32(loaded.get() + at + 4);
        if (chunk < 8 || chunk > size - at) return fail();
        const uint8_t* id = loaded.get() + at;
        const uint8_t* payload = id + 8;
        size_t bytes = chunk - 8;
        if (memcmp(id, "TBLU", 4) == 0 && bytes == 256) {
            memcpy(table, payload, 256);
            tableFound = true;
        } else if (memcmp(id, Traits::chunk_id(), 4) == 0) {
            elementPayload = payload;
            elementBytes = bytes;
        } else if (memcmp(id, "TAIL", 4) == 0) {
            tailPayload = payload;
            tailBytes = bytes;
        }
        at += chunk;
    }
    if (!elementPayload || !tailPayload) return fail();

    clear();
    if (!tableFound) identity_table();
    else memcpy(code_table, table, 256);
    key_count = read_u32(loaded.get() + 12);
    elements.view((const element_type*)elementPayload, elementBytes / sizeof(element_type));
    tail.bytes.view(tailPayload, tailBytes);
    block = std::move(loaded);
    return size;
}

template <class V, class Traits>
bool trie<V, Traits>::walk(const char* key)
{
    const size_t length = strlen(key);  // the NUL at key[length] is walked too
    size_t p = 0;
    size_t index = 1;
    if (index >= elements.size) return false;
    for (;;) {
        int64_t base = elements.data[index].base;
        if (base < 0) {
            size_t offset = (size_t)-base;
            size_t q = p > length ? length : p;
            size_t rest = length - q + 1;
            if (offset > tail.bytes.size || rest > tail.bytes.size - offset) return false;
            if (memcmp(tail.bytes.data + offset, key + q, rest) != 0) return false;
            tail.offset = offset + rest;
            return true;
        }
        if (p > length || base == 0) return false;
        uint8_t c = code_table[(uint8_t)key[p]];
        size_t next = (size_t)base + c + 1;
        if (next >= elements.size || elements.data[next].check != c) return false;
        ++p;
        index = next;
    }
}

}  // namespace dastrie
