#include "dastrie.h"

namespace dastrie {

uint32_t read_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool read_value(const array<uint8_t>& tail, size_t at, lm_data_value& value)
{
    if (at > tail.size || tail.size - at < 8) return false;
    const uint8_t* p = tail.data + at;
    const uint8_t* nul = (const uint8_t*)memchr(p + 8, 0, tail.size - at - 8);
    if (!nul) return false;
    uint32_t bits = read_u32(p);
    memcpy(&value.logprob, &bits, 4);
    bits = read_u32(p + 4);
    memcpy(&value.backoff, &bits, 4);
    value.code.assign((const char*)p + 8, nul - (p + 8));
    return true;
}

}  // namespace dastrie
