#include "crf_model_source.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "crf_model.h"

namespace {

bool parseWeight(const std::string& text, double& weight)
{
    char* end = nullptr;
    weight = strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// Parses one non-comment line into the source; false when it is malformed.
bool parseLine(std::istringstream& fields, const std::string& kind, CrfSource& source,
               std::map<std::string, int>& labelIndex)
{
    auto readLabel = [&](int& index) {
        std::string name;
        if (!(fields >> name)) return false;
        auto it = labelIndex.find(name);
        if (it == labelIndex.end()) return false;
        index = it->second;
        return true;
    };
    auto readWeight = [&](double& weight) {
        std::string text;
        return (bool)(fields >> text) && parseWeight(text, weight);
    };
    std::string rest;
    if (kind == "label") {
        std::string name;
        if (!(fields >> name) || labelIndex.count(name)) return false;
        labelIndex[name] = (int)source.labels.size();
        source.labels.push_back(name);
    } else if (kind == "feature") {
        CrfSourceFeature f;
        CrfSourcePair pair;
        if (!(fields >> f.str)) return false;
        do {
            if (!readLabel(pair.label) || !readWeight(pair.weight)) return false;
            f.pairs.push_back(pair);
        } while (fields >> std::ws && !fields.eof());
        source.features.push_back(f);
        return true;
    } else if (kind == "transition") {
        CrfSourceTransition t;
        if (!readLabel(t.from) || !readLabel(t.to) || !readWeight(t.weight)) return false;
        source.transitions.push_back(t);
    } else {
        return false;
    }
    return !(fields >> rest);
}

void putInt(std::ofstream& out, int value)
{
    int32_t v = value;
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
}

void putString(std::ofstream& out, const std::string& s)
{
    putInt(out, (int)s.size());
    out.write(s.data(), s.size());
}

}  // namespace

int readCrfSource(const char* path, CrfSource& source)
{
    std::ifstream in(path);
    if (!in.is_open()) {
        fprintf(stderr, "readCrfSource() - cannot open %s\n", path);
        return -1;
    }
    source = CrfSource();
    std::map<std::string, int> labelIndex;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line);
        std::string kind;
        if (!(fields >> kind) || kind[0] == '#') continue;
        if (!parseLine(fields, kind, source, labelIndex)) {
            fprintf(stderr, "readCrfSource() - %s:%d: bad line\n", path, number);
            return -1;
        }
    }
    return 0;
}

int saveCrfModel(const CrfSource& source, const char* path)
{
    std::ofstream out(path, std::ios::binary);
    if (!out.is_open()) {
        fprintf(stderr, "saveCrfModel() - cannot create %s\n", path);
        return -1;
    }
    std::vector<double> weights;
    int L = (int)source.labels.size();
    putInt(out, L);
    for (const auto& label : source.labels) putString(out, label);
    putInt(out, (int)source.features.size());
    for (const auto& f : source.features) {
        putString(out, f.str);
        putInt(out, (int)f.pairs.size());
        for (const auto& pair : f.pairs) {
            putInt(out, (int)weights.size());
            putInt(out, pair.label);
            weights.push_back(pair.weight);
        }
    }
    std::vector<int> transition((size_t)L * L, -1);
    for (const auto& t : source.transitions) {
        transition[(size_t)t.from * L + t.to] = (int)weights.size();
        weights.push_back(t.weight);
    }
    for (int from = 0; from < L; ++from)
        for (int to = 0; to < L; ++to) {
            putInt(out, from);
            putInt(out, to);
            putInt(out, transition[(size_t)from * L + to]);
        }
    putInt(out, (int)weights.size());
    out.write(reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(double));
    out.close();
    if (!out) {
        fprintf(stderr, "saveCrfModel() - cannot write %s\n", path);
        return -1;
    }
    return 0;
}

int showCrfModel(const char* modelPath, FILE* out)
{
    CModel model;
    if (model.load_model(modelPath) < 0) return -1;
    for (const auto& label : model.labels) fprintf(out, "label %s\n", label.c_str());
    for (const SFeatx& f : model.features) {
        fprintf(out, "feature %s", f.str.c_str());
        for (size_t i = 0; i < f.weightIndex.size(); ++i)
            fprintf(out, " %s %.17g", model.labels[f.labelIndex[i]].c_str(), model.weights[f.weightIndex[i]]);
        fprintf(out, "\n");
    }
    for (int from = 0; from < model.labelCount; ++from)
        for (int to = 0; to < model.labelCount; ++to)
            if (model.transitions[from][to] >= 0)
                fprintf(out, "transition %s %s %.17g\n", model.labels[from].c_str(), model.labels[to].c_str(),
                        model.weights[model.transitions[from][to]]);
    return 0;
}
