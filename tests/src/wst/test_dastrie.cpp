// Trie files: the writer's bytes against a layout spelled out here, lookups, and
// loading of damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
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

// The element array by the plain rule, one base after another from 1: depth-first,
// each node takes the lowest base not taken before whose child elements are all
// free; a leaf points at its tail record (suffix, NUL, value).
std::string plainElementArray(const std::map<std::string, std::string>& entries, const unsigned char* table)
{
    auto codes = [&](const std::string& key) {
        std::string c;
        for (size_t d = 0; d <= key.size(); ++d) c += (char)(table ? table[(unsigned char)key.c_str()[d]] : key.c_str()[d]);
        return c;
    };
    std::map<std::string, std::pair<size_t, size_t>> byCodes;  // codes -> key length, value length
    for (const auto& [key, value] : entries) byCodes[codes(key)] = {key.size(), value.size()};
    std::vector<std::pair<std::string, std::pair<size_t, size_t>>> keys(byCodes.begin(), byCodes.end());
    std::vector<int32_t> base(2, 0);
    std::vector<unsigned char> check(2, 0), used(2, 0);
    used[1] = 1;
    std::set<int32_t> taken;
    size_t tail = 1;
    std::function<void(size_t, size_t, size_t, size_t)> build = [&](size_t lo, size_t hi, size_t depth, size_t node) {
        if (hi - lo == 1) {
            base[node] = -(int32_t)tail;
            auto [keyBytes, valueBytes] = keys[lo].second;
            tail += (depth < keyBytes ? keyBytes - depth : 0) + 1 + valueBytes;
            return;
        }
        std::vector<size_t> starts;
        for (size_t i = lo; i < hi; ++i)
            if (starts.empty() || keys[i].first[depth] != keys[starts.back()].first[depth]) starts.push_back(i);
        auto childCode = [&](size_t c) { return (unsigned char)keys[starts[c]].first[depth]; };
        int32_t b = 1;
        for (;; ++b) {
            bool fits = !taken.count(b);
            for (size_t c = 0; c < starts.size() && fits; ++c) {
                size_t index = b + childCode(c) + 1;
                fits = index >= used.size() || !used[index];
            }
            if (fits) break;
        }
        taken.insert(b);
        base[node] = b;
        size_t size = std::max(used.size(), (size_t)b + childCode(starts.size() - 1) + 2);
        base.resize(size, 0), check.resize(size, 0), used.resize(size, 0);
        for (size_t c = 0; c < starts.size(); ++c) {
            used[b + childCode(c) + 1] = 1;
            check[b + childCode(c) + 1] = childCode(c);
        }
        for (size_t c = 0; c < starts.size(); ++c)
            build(starts[c], c + 1 < starts.size() ? starts[c + 1] : hi, depth + 1, b + childCode(c) + 1);
    };
    if (!keys.empty()) build(0, keys.size(), 0, 1);
    std::string bytes;
    for (size_t i = 0; i < base.size(); ++i) bytes += u32((uint32_t)base[i]) + (char)check[i];
    return bytes;
}

}  // namespace

TEST(DastrieFile, WriterPicksEveryBaseByThePlainRule)
{
    std::mt19937 random(3);
    unsigned char table[256];
    for (int i = 0; i < 256; ++i) table[i] = (unsigned char)i;
    for (int round = 0; round < 120; ++round) {
        std::map<std::string, std::string> entries;
        int keys = 1 + random() % (round < 100 ? 200 : 3000), alphabet = 2 + random() % 254;
        for (int i = 0; i < keys; ++i) {
            std::string key(random() % 8, ' ');
            for (char& c : key) c = (char)(1 + random() % alphabet);
            entries[key] = lmValueBytes(-(float)i, 0.5f, std::to_string(i));
        }
        std::shuffle(table + (round % 2), table + 256, random);  // the NUL's code moves too, every other round
        for (const unsigned char* t : {(const unsigned char*)nullptr, (const unsigned char*)table}) {
            std::string file = writeTrie(entries, t);
            size_t at = 16 + (t ? 8 + 256 : 0);
            ASSERT_EQ(file.substr(at, 4), "SDA5");
            uint32_t size = (uint8_t)file[at + 4] | (uint8_t)file[at + 5] << 8 | (uint8_t)file[at + 6] << 16 |
                            (uint32_t)(uint8_t)file[at + 7] << 24;
            ASSERT_EQ(file.substr(at + 8, size - 8), plainElementArray(entries, t)) << round;
        }
    }
}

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
