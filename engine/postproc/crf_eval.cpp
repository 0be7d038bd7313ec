#include "crf_eval.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>

int CEval::load_model(const char* path)
{
    featureMap.clear();
    labelMap.clear();
    if (model.load_model(path) < 0) return -1;
    for (const SFeatx& f : model.features)
        if (!featureMap.emplace(f.str, &f).second) {
            printf("overlaped x str Error\n");
            fflush(stdout);
            exit(1);
        }
    for (int i = 0; i < model.labelCount; ++i)
        if (!labelMap.emplace(model.labels[i], i).second) exit(1);
    return 0;
}

void CEval::create_work_tables(unsigned positionCapacity)
{
    capacity = positionCapacity;
    size_t cells = (size_t)capacity * (model.labelCount + 1);
    pathScore.assign(cells, 0.0);
    backPointer.assign(cells, 0);
    stateScore.assign(cells, 0.0);
    bestPath.assign(capacity + 1, 0);
}

void CEval::clear_memory()
{
    model.clear();
    evalSentences.clear();
    current.words.clear();
    featureMap.clear();
    labelMap.clear();
    pathScore = {};
    backPointer = {};
    stateScore = {};
    bestPath = {};
}

int CEval::tableRows() const
{
    if (!model.labelCount || bestPath.empty()) return 0;
    return (int)std::min(pathScore.size() / (model.labelCount + 1), bestPath.size() - 1);
}

int CEval::split_items(const std::string& text)
{
    items.clear();
    items.emplace_back();
    tokenize(text.c_str(), items, " \t\r\n");
    items.emplace_back();
    int n = (int)items.size();
    // Evaluation data may have raised the capacity past the tables; the tables bound it.
    if (n < 5 || n > (int)capacity || n > tableRows()) return 0;
    return n - 4;
}

void CEval::extract_features(const std::vector<std::string>& itemList, const CrfTemplate* templates,
                             int templateCount)
{
    int positions = (int)itemList.size() - 4;
    current.words.resize(positions);
    for (int p = 0; p < positions; ++p) {
        e_word& word = current.words[p];
        word.feats.clear();
        for (int t = 0; t < templateCount; ++t) {
            featureKey = templates[t].prefix;
            for (int i = 0; i < templates[t].offsetCount; ++i) {
                if (i) featureKey += '/';
                featureKey += itemList[p + 2 + templates[t].offsets[i]];
            }
            auto it = featureMap.find(featureKey);
            if (it != featureMap.end()) word.feats.push_back(it->second);
        }
    }
}

double CEval::decode(int positions)
{
    const int L = model.labelCount;
    const int row = L + 1;
    const std::vector<double>& W = model.weights;
    const auto& T = model.transitions;
    // A transition without a weight gives exactly 0, not the path value plus 0.
    auto step = [&](double from, int a, int b) { return T[a][b] < 0 ? 0.0 : from + W[T[a][b]]; };

    for (int p = 0; p < positions; ++p)
        for (const SFeatx* f : current.words[p].feats)
            for (size_t i = 0; i < f->weightIndex.size(); ++i)
                stateScore[p * row + f->labelIndex[i]] += W[f->weightIndex[i]];

    for (int y = 0; y < L; ++y)
        pathScore[y] = T[0][y] < 0 ? 0.0 : W[T[0][y]] + stateScore[y];
    for (int p = 1; p < positions; ++p)
        for (int y = 0; y < L; ++y) {
            double best = -DBL_MAX;
            for (int j = 0; j < L; ++j) {
                double candidate = step(pathScore[(p - 1) * row + j], j, y);
                if (candidate > best) {
                    best = candidate;
                    backPointer[p * row + y] = j;
                }
            }
            pathScore[p * row + y] = best + stateScore[p * row + y];
        }
    double best = -DBL_MAX;
    for (int y = 0; y < L; ++y) {
        double candidate = step(pathScore[(positions - 1) * row + y], y, 1);
        if (candidate > best) {
            best = candidate;
            bestPath[positions - 1] = y;
        }
    }
    for (int p = positions - 2; p >= 0; --p) bestPath[p] = backPointer[(p + 1) * row + bestPath[p + 1]];
    return best;
}

std::string CEval::framed_path_text(int positions) const
{
    std::string out = "<s> ";
    for (int p = 0; p < positions; ++p) {
        out += model.labels[bestPath[p]];
        out += ' ';
    }
    out += "</s> ";
    return out;
}

void CEval::reset_call(int positions)
{
    size_t cells = (size_t)positions * (model.labelCount + 1);
    std::fill_n(pathScore.begin(), cells, 0.0);
    std::fill_n(stateScore.begin(), cells, 0.0);
    std::fill_n(backPointer.begin(), cells, 0u);
    std::fill(bestPath.begin(), bestPath.end(), 0u);
    for (e_word& word : current.words) word.feats.clear();
}

void CEval::start_string_processing(int)
{
    current.words.clear();
}

void CEval::string_processing(char* line, int)
{
    std::vector<std::string> tokens;
    tokenize(line, tokens, " \t\r\n");
    if (tokens.empty()) return;
    e_word word;
    auto label = labelMap.find(tokens[0]);
    word.label = label != labelMap.end() ? (int)label->second : kUnknownEvalLabel;
    for (size_t i = 1; i < tokens.size(); ++i) {
        auto f = featureMap.find(tokens[i]);
        if (f != featureMap.end()) word.feats.push_back(f->second);
    }
    current.words.push_back(std::move(word));
    ++evalLineCount;
}

void CEval::blank_string_processing(int)
{
    if (current.words.empty()) return;
    capacity = std::max<unsigned>(capacity, current.words.size());
    evalSentences.push_back(std::move(current));
    ++evalSentenceCount;
    current.words.clear();
}
