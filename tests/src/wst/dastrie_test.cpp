// Trie files: the writer's bytes against a layout spelled out here, lookups, and
// loading of damaged or hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "dastrie.h"
#include "wst_trie_writer.h"

namespace {

typedef dastrie::trie<lm_data_value, dastrie::doublearray5_traits> Trie;

std::string u32(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

std::string chunk(const std::string& id, const std::string& payload)
{
    return id + u32((uint32_t)payload.size() + 8) + payload;
}

std::string sdat(const std::string& subChunks, uint32_t headerSize = 16, uint32_t keyCount = 2)
{
    return "SDAT" + u32((uint32_t)subChunks.size() + 16) + u32(headerSize) + u32(keyCount) + subChunks;
}

// Element array with the given (index, base, check) entries set, the rest zero.
std::string elementArray(size_t count, std::initializer_list<std::tuple<size_t, int32_t, uint8_t>> set)
{
    std::string bytes(count * 5, '\0');
    for (const auto& [index, base, check] : set) {
        bytes.replace(index * 5, 4, u32((uint32_t)base));
        bytes[index * 5 + 4] = (char)check;
    }
    return bytes;
}

// Keys "ab" (-1.5, -0.25, code "1") and "ac" (-2.0, 0.0, code "2"): the root takes
// 'a' at base 1 (element 99), that node takes 'b' and 'c' at base 2 (elements 101
// and 102), and each leaf's tail record is only the NUL of its consumed key.
const std::string kTailAbAc = std::string("\0", 1) + std::string("\0", 1) +
                              std::string("\x00\x00\xc0\xbf\x00\x00\x80\xbe" "1\0", 10) +
                              std::string("\0", 1) +
                              std::string("\x00\x00\x00\xc0\x00\x00\x00\x00" "2\0", 10);
const std::string kElementsAbAc =
    elementArray(103, {{1, 1, 0}, {99, 2, 'a'}, {101, -1, 'b'}, {102, -12, 'c'}});
const std::string kFileAbAc = sdat(chunk("SDA5", kElementsAbAc) + chunk("TAIL", kTailAbAc));

std::string writeTrie(const std::map<std::string, std::string>& entries, const unsigned char* table = nullptr)
{
    std::ostringstream out;
    EXPECT_EQ(saveDastrie(entries, table, out), 0);
    return out.str();
}

bool load(Trie& trie, const std::string& bytes)
{
    std::istringstream in(bytes);
    return trie.read(in) == bytes.size();
}

}  // namespace

TEST(DastrieFile, WriterLaysOutTheExpectedBytesAndTheReaderGetsTheValuesBack)
{
    std::string written = writeTrie({{"ab", lmValueBytes(-1.5f, -0.25f, "1")}, {"ac", lmValueBytes(-2.0f, 0.0f, "2")}});
    ASSERT_EQ(written, kFileAbAc);

    Trie trie;
    ASSERT_TRUE(load(trie, written));
    EXPECT_EQ(trie.key_count, 2u);
    lm_data_value v;
    ASSERT_TRUE(trie.lookup("ab", v));
    EXPECT_EQ(v.logprob, -1.5f);
    EXPECT_EQ(v.backoff, -0.25f);
    EXPECT_EQ(v.code, "1");
    ASSERT_TRUE(trie.lookup("ac", v));
    EXPECT_EQ(v.logprob, -2.0f);
    EXPECT_EQ(v.code, "2");
    for (const char* absent : {"a", "abc", "", "b", "ad", "acb"}) EXPECT_FALSE(trie.contains(absent)) << absent;
}

TEST(DastrieFile, LookupsOfManyKeysWithTailsAndACodeTable)
{
    std::map<std::string, std::string> entries;
    std::vector<std::string> keys = {"", "a", "ab", "abc", "abd", "b", "ba", "\xbc\xad\xbf\xef", "\xbc\xad", "zz top"};
    for (size_t i = 0; i < keys.size(); ++i) entries[keys[i]] = lmValueBytes(-(float)i, 0.5f, std::to_string(i));
    unsigned char reversed[256];
    for (int i = 0; i < 256; ++i) reversed[i] = (unsigned char)(255 - i);
    for (const unsigned char* table : {(const unsigned char*)nullptr, (const unsigned char*)reversed}) {
        Trie trie;
        ASSERT_TRUE(load(trie, writeTrie(entries, table)));
        for (size_t i = 0; i < keys.size(); ++i) {
            lm_data_value v;
            ASSERT_TRUE(trie.lookup(keys[i].c_str(), v)) << i;
            EXPECT_EQ(v.logprob, -(float)i);
            EXPECT_EQ(v.code, std::to_string(i));
        }
        for (const char* absent : {"abcd", "ac", "bb", "\xbc", "zz", "zz to"}) EXPECT_FALSE(trie.contains(absent));
    }
}

TEST(DastrieFile, CodeTableChunksOfAWrongSizeAndUnknownChunksAreSkipped)
{
    std::string tail = chunk("TAIL", kTailAbAc);
    std::string elements = chunk("SDA5", kElementsAbAc);
    for (size_t tableBytes : {255, 257}) {
        Trie trie;
        // A table that would map every byte to 0 is ignored, so the identity stays.
        ASSERT_TRUE(load(trie, sdat(chunk("TBLU", std::string(tableBytes, '\0')) + elements +
                                    chunk("JUNK", "xyz") + tail)));
        EXPECT_TRUE(trie.contains("ab"));
        EXPECT_EQ(trie.code_table['b'], 'b');
    }
}

TEST(DastrieFile, BadFilesLoadNothingAndLeaveTheStreamWhereItWas)
{
    std::string elements = chunk("SDA5", kElementsAbAc);
    std::string tail = chunk("TAIL", kTailAbAc);
    std::string valid = sdat(elements + tail);
    std::string oversized = valid;
    oversized.replace(4, 4, u32((uint32_t)valid.size() + 100));
    std::string shortSub = sdat(elements + "JUNK" + u32(4) + tail);
    std::string pastEnd = sdat(elements + "JUNK" + u32(1000) + tail);
    const std::pair<const char*, std::string> cases[] = {
        {"not SDAT", "XDAT" + valid.substr(4)},
        {"fewer than 8 bytes", "SDAT"},
        {"chunk below 16 bytes", "SDAT" + u32(12) + u32(16)},
        {"header size not 16", sdat(elements + tail, 20)},
        {"no TAIL", sdat(elements)},
        {"no SDA5", sdat(tail)},
        {"chunk ends early", valid.substr(0, valid.size() - 3)},
        {"chunk size beyond the file", oversized},
        {"sub-chunk below 8 bytes", shortSub},
        {"sub-chunk past the end", pastEnd},
    };
    for (const auto& [name, bytes] : cases) {
        std::istringstream in("prefix" + bytes);
        in.seekg(6);
        Trie trie;
        EXPECT_EQ(trie.read(in), 0u) << name;
        EXPECT_EQ(in.tellg(), 6) << name;
        EXPECT_FALSE(trie.contains("ab")) << name;
    }
}

TEST(DastrieFile, BrokenLeavesAndValuesAnswerNotStored)
{
    // Element 101 points past the tail; element 102's value record is cut short.
    std::string tail = kTailAbAc.substr(0, kTailAbAc.size() - 4);
    std::string elements = elementArray(103, {{1, 1, 0}, {99, 2, 'a'}, {101, -5000, 'b'}, {102, -12, 'c'}});
    Trie trie;
    ASSERT_TRUE(load(trie, sdat(chunk("SDA5", elements) + chunk("TAIL", tail))));
    lm_data_value v;
    EXPECT_FALSE(trie.contains("ab"));
    EXPECT_TRUE(trie.contains("ac"));
    EXPECT_FALSE(trie.lookup("ac", v));

    // A walk that reaches a base of 0, and a base that jumps out of the array.
    Trie zero;
    ASSERT_TRUE(load(zero, sdat(chunk("SDA5", elementArray(103, {{1, 1, 0}, {99, 0, 'a'}})) + chunk("TAIL", "x"))));
    EXPECT_FALSE(zero.contains("ab"));
    Trie far;
    ASSERT_TRUE(load(far, sdat(chunk("SDA5", elementArray(3, {{1, 0x7fffffff, 0}})) + chunk("TAIL", "x"))));
    EXPECT_FALSE(far.contains("ab"));
}

TEST(DastrieFile, AnEmptyTrieAnswersNotStored)
{
    Trie trie;
    lm_data_value v;
    EXPECT_FALSE(trie.contains("ab"));
    EXPECT_FALSE(trie.lookup("", v));
}

TEST(DastrieFile, MutatedFilesNeverReadOutOfBounds)
{
    std::string valid = writeTrie({{"ab", lmValueBytes(-1, 0, "1")},
                                   {"abc", lmValueBytes(-2, 0, "2")},
                                   {"\xbc\xad\xbf\xef", lmValueBytes(-3, 0, "3")},
                                   {"x", lmValueBytes(-4, 0, "4")}});
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = valid;
        int flips = 1 + random() % 8;
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = (char)random();
        if (round % 5 == 0) bytes.resize(random() % bytes.size());
        Trie trie;
        std::istringstream in(bytes);
        trie.read(in);
        lm_data_value v;
        for (const char* key : {"ab", "abc", "\xbc\xad\xbf\xef", "x", "", "abcd", "zz"}) trie.lookup(key, v);
    }
}
