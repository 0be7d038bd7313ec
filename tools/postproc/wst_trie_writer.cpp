#include "wst_trie_writer.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <vector>

#include "lm.h"

namespace {

struct Element {
    int32_t base = 0;
    uint8_t check = 0;
    bool used = false;
};

struct Builder {
    const unsigned char* table;
    std::vector<const std::pair<const std::string, std::string>*> keys;
    std::vector<Element> elements;
    std::set<int32_t> bases;
    std::string tail;

    unsigned char codeAt(const std::string& key, size_t depth) const
    {
        unsigned char byte = depth < key.size() ? (unsigned char)key[depth] : 0;
        return table ? table[byte] : byte;
    }
    Element& at(size_t index)
    {
        if (index >= elements.size()) elements.resize(index + 1);
        return elements[index];
    }
    // Keys [lo, hi) share their first depth bytes and hang below element index.
    void build(size_t lo, size_t hi, size_t depth, size_t index)
    {
        if (hi - lo == 1) {
            const std::string& key = keys[lo]->first;
            at(index).base = -(int32_t)tail.size();
            if (depth < key.size()) tail.append(key, depth, std::string::npos);
            tail += '\0';
            tail += keys[lo]->second;
            return;
        }
        std::vector<std::pair<unsigned char, size_t>> children;  // code and first key
        for (size_t i = lo; i < hi; ++i)
            if (children.empty() || children.back().first != codeAt(keys[i]->first, depth))
                children.emplace_back(codeAt(keys[i]->first, depth), i);
        int32_t base = 1;
        for (;; ++base) {
            if (bases.count(base)) continue;
            bool free = true;
            for (const auto& child : children) free = free && !at(base + child.first + 1).used;
            if (free) break;
        }
        bases.insert(base);
        at(index).base = base;
        for (const auto& child : children) {
            Element& e = at(base + child.first + 1);
            e.used = true;
            e.check = child.first;
        }
        for (size_t c = 0; c < children.size(); ++c) {
            size_t end = c + 1 < children.size() ? children[c + 1].second : hi;
            build(children[c].second, end, depth + 1, base + children[c].first + 1);
        }
    }
};

void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += (char)(v >> (8 * i) & 0xff);
}

void putChunk(std::string& out, const char* id, const std::string& payload)
{
    out.append(id, 4);
    putU32(out, (uint32_t)payload.size() + 8);
    out += payload;
}

}  // namespace

std::string lmValueBytes(float logprob, float backoff, const std::string& code)
{
    std::string bytes;
    uint32_t bits;
    memcpy(&bits, &logprob, 4);
    putU32(bytes, bits);
    memcpy(&bits, &backoff, 4);
    putU32(bytes, bits);
    return bytes + code + '\0';
}

std::map<std::string, std::string> lmTrieEntries(const CLm& lm, bool ngrams)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : ngrams ? lm.ngram_index : lm.word_index) {
        const auto& value = lm.ngram_values.at(entry.second);
        entries[entry.first] = lmValueBytes((float)value.first, (float)value.second, int2str63c((int)entry.second));
    }
    return entries;
}

int saveDastrie(const std::map<std::string, std::string>& entries, const unsigned char* codeTable,
                std::ostream& out)
{
    Builder b{codeTable, {}, {}, {}, std::string(1, '\0')};  // tail offset 0 would read as "no tail"
    for (const auto& entry : entries) {
        if (entry.first.find('\0') != std::string::npos) {
            std::cerr << "saveDastrie() - a key holds a NUL byte\n";
            return -1;
        }
        b.keys.push_back(&entry);
    }
    // Children must come grouped by code, so the keys go in code order.
    std::sort(b.keys.begin(), b.keys.end(), [&](const auto* x, const auto* y) {
        const std::string &a = x->first, &c = y->first;
        for (size_t d = 0;; ++d) {
            unsigned char ca = b.codeAt(a, d), cc = b.codeAt(c, d);
            if (ca != cc || d >= a.size() || d >= c.size()) return ca < cc;
        }
    });
    b.at(1).used = true;
    if (!b.keys.empty()) b.build(0, b.keys.size(), 0, 1);

    std::string elements;
    for (const Element& e : b.elements) {
        putU32(elements, (uint32_t)e.base);
        elements += (char)e.check;
    }
    std::string body;
    if (codeTable) putChunk(body, "TBLU", std::string((const char*)codeTable, 256));
    putChunk(body, "SDA5", elements);
    putChunk(body, "TAIL", b.tail);
    std::string file = "SDAT";
    putU32(file, (uint32_t)body.size() + 16);
    putU32(file, 16);
    putU32(file, (uint32_t)entries.size());
    file += body;
    if (!out.write(file.data(), file.size())) {
        std::cerr << "saveDastrie() - cannot write the trie\n";
        return -1;
    }
    return 0;
}
