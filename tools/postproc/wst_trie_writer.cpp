#include "wst_trie_writer.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "lm.h"

namespace {

struct Element {
    int32_t base = 0;
    uint8_t check = 0;
    bool used = false;
};

// A node's base is the lowest one, not taken before, whose child elements are all
// free; the writer keeps what makes finding it cheap without changing the answer.
struct Builder {
    const unsigned char* table;
    std::vector<const std::pair<const std::string, std::string>*> keys;
    std::vector<Element> elements;
    std::string tail;
    std::vector<bool> baseTaken;  // bases must differ, since check holds only the code
    // Union-find over elements: the lowest free element at or after each one.
    std::vector<int32_t> freeAfter;
    // Per first and second child code (the first twice for a single child): no base
    // below this one fits those two children. Elements are only ever taken, so a
    // base that did not fit never fits later.
    std::vector<int32_t> lowestBase = std::vector<int32_t>(256 * 256, 1);

    unsigned char codeAt(const std::string& key, size_t depth) const
    {
        unsigned char byte = depth < key.size() ? (unsigned char)key[depth] : 0;
        return table ? table[byte] : byte;
    }
    bool isFree(size_t index) const { return index >= elements.size() || !elements[index].used; }
    bool isTaken(int32_t base) const { return (size_t)base < baseTaken.size() && baseTaken[base]; }
    // The lowest free element at or after index; elements past the end are free.
    int32_t freeFrom(int32_t index)
    {
        const int32_t end = (int32_t)elements.size();
        int32_t root = index;
        while (root < end && freeAfter[root] != root) root = freeAfter[root];
        while (index < end && freeAfter[index] != index) {
            int32_t next = freeAfter[index];
            freeAfter[index] = root;
            index = next;
        }
        return root;
    }
    void growTo(size_t size)
    {
        for (size_t index = elements.size(); index < size; ++index) {
            elements.emplace_back();
            freeAfter.push_back((int32_t)index);
        }
    }
    void take(size_t index, uint8_t check)
    {
        elements[index].used = true;
        elements[index].check = check;
        freeAfter[index] = (int32_t)index + 1;
    }
    // codes ascending; the first child's element is free at every place tried.
    int32_t findBase(const std::vector<unsigned char>& codes)
    {
        const int32_t first = codes[0], second = codes.size() > 1 ? codes[1] : first;
        int32_t& lowest = lowestBase[first * 256 + second];
        bool pairFits = false;
        for (int32_t place = freeFrom(lowest + first + 1);; place = freeFrom(place + 1)) {
            int32_t base = place - first - 1;
            if (isTaken(base) || !isFree((size_t)base + second + 1)) continue;
            if (!pairFits) lowest = base;
            pairFits = true;
            bool fits = true;
            for (size_t c = 2; c < codes.size() && fits; ++c) fits = isFree((size_t)base + codes[c] + 1);
            if (fits) return base;
        }
    }
    // Keys [lo, hi) share their first depth bytes and hang below element index.
    void build(size_t lo, size_t hi, size_t depth, size_t index)
    {
        if (hi - lo == 1) {
            const std::string& key = keys[lo]->first;
            elements[index].base = -(int32_t)tail.size();
            if (depth < key.size()) tail.append(key, depth, std::string::npos);
            tail += '\0';
            tail += keys[lo]->second;
            return;
        }
        std::vector<unsigned char> codes;  // ascending, since the keys are in code order
        std::vector<size_t> firstKey;
        for (size_t i = lo; i < hi; ++i)
            if (codes.empty() || codes.back() != codeAt(keys[i]->first, depth)) {
                codes.push_back(codeAt(keys[i]->first, depth));
                firstKey.push_back(i);
            }
        int32_t base = findBase(codes);
        if ((size_t)base >= baseTaken.size()) baseTaken.resize(2 * (size_t)base + 1);
        baseTaken[base] = true;
        elements[index].base = base;
        growTo((size_t)base + codes.back() + 2);
        for (unsigned char code : codes) take((size_t)base + code + 1, code);
        for (size_t c = 0; c < codes.size(); ++c) {
            size_t end = c + 1 < codes.size() ? firstKey[c + 1] : hi;
            build(firstKey[c], end, depth + 1, (size_t)base + codes[c] + 1);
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
    Builder b{codeTable};
    b.tail = std::string(1, '\0');  // tail offset 0 would read as "no tail"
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
    b.growTo(2);
    b.take(1, 0);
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
