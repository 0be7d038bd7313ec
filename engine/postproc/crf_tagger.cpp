#include "crf_tagger.h"

static const CrfTemplate kTaggerTemplates[] = {
    {"00=", 1, {-1}},
    {"01=", 1, {0}},
    {"02=", 1, {1}},
    {"03=", 2, {-1, 0}},
    {"04=", 3, {-2, -1, 0}},
};

void crf_tagger::feat_ex(std::vector<std::string>& itemList)
{
    extract_features(itemList, kTaggerTemplates,
                     sizeof kTaggerTemplates / sizeof kTaggerTemplates[0]);
}

int crf_tagger::decode_text(std::string& text, double& score)
{
    int positions = split_items(text);
    if (!positions) return 0;
    feat_ex(items);
    score = decode(positions);
    return positions;
}

std::pair<std::string, int> crf_tagger::tagging(std::string& text)
{
    double best = 0;
    int positions = decode_text(text, best);
    if (!positions) return {std::string(), 0};
    std::string out = framed_path_text(positions);
    reset_call(positions);
    return {out, 0};
}

std::pair<std::string, float> crf_tagger::tagging_scored(std::string& text)
{
    double best = 0;
    int positions = decode_text(text, best);
    if (!positions) return {std::string(), 0.0f};
    std::string out;
    for (int p = 0; p < positions; ++p) {
        // Label 0 only starts a sequence; a model too small to have label 2 keeps it.
        if (bestPath[p] == 0 && model.labelCount > 2) bestPath[p] = 2;
        out += model.labels[bestPath[p]];
        out += ' ';
    }
    reset_call(positions);
    return {out, (float)(best / positions)};
}

float crf_tagger::tagging(std::string& text, std::vector<std::string>& labels)
{
    labels.clear();
    double best = 0;
    int positions = decode_text(text, best);
    if (!positions) return 0.0f;
    for (int p = 0; p < positions; ++p) labels.push_back(model.labels[bestPath[p]]);
    reset_call(positions);
    return (float)(best / positions);
}
