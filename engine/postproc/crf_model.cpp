#include "crf_model.h"

#include <cstdint>
#include <cstdio>

namespace {

// Reads the file strictly in sequence and never trusts a count beyond the bytes
// that are left, so a damaged file cannot make it allocate without bound.
struct ModelReader {
    FILE* file;
    long remaining;
    const char* fault = nullptr;

    bool readBytes(void* dst, long size)
    {
        if (fault) return false;
        if (size > remaining || fread(dst, 1, size, file) != (size_t)size) {
            fault = "file ends early";
            return false;
        }
        remaining -= size;
        return true;
    }
    bool readInt(int& value)
    {
        int32_t v = 0;
        if (!readBytes(&v, sizeof v)) return false;
        value = v;
        return true;
    }
    // A count whose records, each at least minRecordBytes long, fit in the rest of the file.
    bool readCount(int& count, long minRecordBytes)
    {
        if (!readInt(count)) return false;
        if (count < 0 || count > remaining / minRecordBytes) {
            fault = "count out of range";
            count = 0;
            return false;
        }
        return true;
    }
    bool readString(std::string& s)
    {
        int n = 0;
        if (!readCount(n, 1)) return false;
        s.resize(n);
        return n == 0 || readBytes(&s[0], n);
    }
};

bool readFeature(ModelReader& r, SFeatx& f)
{
    int pairs = 0;
    if (!r.readString(f.str) || !r.readCount(pairs, 8)) return false;
    f.weightIndex.resize(pairs);
    f.labelIndex.resize(pairs);
    for (int i = 0; i < pairs; ++i)
        if (!r.readInt(f.weightIndex[i]) || !r.readInt(f.labelIndex[i])) return false;
    return true;
}

bool readTransitions(ModelReader& r, CModel& m)
{
    if (r.fault) return false;
    if ((long)m.labelCount * m.labelCount > r.remaining / 12) {
        r.fault = "transition table larger than the file";
        return false;
    }
    m.transitions.assign(m.labelCount, std::vector<int>(m.labelCount, -1));
    for (auto& row : m.transitions)
        for (int& weight : row) {
            int skipped[2];
            if (!r.readBytes(skipped, sizeof skipped) || !r.readInt(weight)) return false;
        }
    return true;
}

const char* checkIndices(const CModel& m)
{
    if (m.labelCount < 2) return "fewer than two labels";
    for (const SFeatx& f : m.features)
        for (size_t i = 0; i < f.weightIndex.size(); ++i)
            if (f.weightIndex[i] < 0 || f.weightIndex[i] >= m.weightCount || f.labelIndex[i] < 0 ||
                f.labelIndex[i] >= m.labelCount)
                return "feature index out of range";
    for (const auto& row : m.transitions)
        for (int w : row)
            if (w < -1 || w >= m.weightCount) return "transition index out of range";
    return nullptr;
}

}  // namespace

int CModel::load_model(const char* path)
{
    clear();
    fault.clear();
    FILE* file = fopen(path, "rb");
    if (!file) {
        fault = std::string("CModel::load_model() - cannot open ") + path;
        fprintf(stderr, "%s\n", fault.c_str());
        return -1;
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    ModelReader r{file, size};
    fseek(file, 0, SEEK_SET);

    if (r.readCount(labelCount, 4)) {
        labels.resize(labelCount);
        for (auto& label : labels)
            if (!r.readString(label)) break;
    }
    if (r.readCount(featureCount, 8)) {
        features.resize(featureCount);
        for (auto& f : features)
            if (!readFeature(r, f)) break;
    }
    if (readTransitions(r, *this) && r.readCount(weightCount, 8)) {
        weights.resize(weightCount);
        if (weightCount) r.readBytes(weights.data(), (long)weightCount * 8);
    }
    fclose(file);
    // Bytes after the weights are a file appended to or damaged, which would load as though they
    // were not there.
    std::string after;
    if (!r.fault && r.remaining > 0)
        after = "holds " + std::to_string(size) + " bytes, " + std::to_string(r.remaining) + " after the " +
                std::to_string(size - r.remaining) + " bytes of its content";
    const char* why = r.fault ? r.fault : !after.empty() ? after.c_str() : checkIndices(*this);
    if (why) {
        fault = std::string("CModel::load_model() - ") + path + ": " + why;
        fprintf(stderr, "%s\n", fault.c_str());
        clear();
        return -1;
    }
    return 0;
}

void CModel::clear()
{
    labelCount = featureCount = weightCount = 0;
    labels.clear();
    features.clear();
    transitions.clear();
    weights.clear();
}
