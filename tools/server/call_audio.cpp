// The audio of a call as a file holds it: raw 16-bit 8 kHz mono PCM, or a WAV file of that kind,
// whose samples are taken without the header; the caller's client and the offline scorer read it.
#include "call_audio.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

static bool readFile(const char* path, std::vector<char>& bytes)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(fp);
    return true;
}

static uint32_t le32(const char* p)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

static unsigned le16(const char* p) { return le32(p) & 0xFFFF; }

static const char* codingName(unsigned tag)
{
    switch (tag) {
    case 1: return "PCM";
    case 3: return "IEEE float";
    case 6: return "A-law";
    case 7: return "mu-law";
    case 0xFFFE: return "extensible";
    default: return "unknown";
    }
}

// The samples: a raw file whole, a WAV file's data chunk (whole samples, cut at the end of the
// file) when it holds 8 kHz mono 16-bit PCM; false after one line saying what the file is.
static bool audioOf(const char* tool, const char* path, const std::vector<char>& bytes, std::vector<char>& pcm)
{
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        pcm = bytes;
        return true;
    }
    const char* format = nullptr;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const char* chunk = bytes.data() + at;
        size_t size = le32(chunk + 4), body = at + 8, rest = bytes.size() - body;
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= rest) {
            format = chunk + 8;
        } else if (memcmp(chunk, "data", 4) == 0 && format) {
            unsigned tag = le16(format), channels = le16(format + 2), bits = le16(format + 14);
            uint32_t rate = le32(format + 4);
            if (tag != 1 || channels != 1 || rate != 8000 || bits != 16) {
                fprintf(stderr,
                        "%s: %s is a WAV file of %u Hz, %u channel(s), %u-bit %s (coding %u); only 8000 Hz "
                        "mono 16-bit PCM is taken\n",
                        tool, path, rate, channels, bits, codingName(tag), tag);
                return false;
            }
            size_t n = (size < rest ? size : rest) / 2 * 2;
            pcm.assign(bytes.begin() + static_cast<long>(body), bytes.begin() + static_cast<long>(body + n));
            return true;
        }
        if (size > rest)
            break;
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    fprintf(stderr, "%s: %s is a WAV file without a readable fmt chunk before its data chunk\n", tool, path);
    return false;
}


bool readCallAudio(const char* tool, const char* path, std::vector<char>& pcm)
{
    std::vector<char> bytes;
    if (!readFile(path, bytes)) {
        fprintf(stderr, "%s: cannot read %s\n", tool, path);
        return false;
    }
    return audioOf(tool, path, bytes, pcm);
}
