#include "crf_chunker.h"

static const CrfTemplate kChunkerTemplates[] = {
    {"00=", 1, {-1}},
    {"01=", 1, {0}},
    {"02=", 1, {1}},
    {"03=", 2, {-1, 0}},
    {"04=", 2, {0, 1}},
    {"05=", 3, {-2, -1, 0}},
    {"06=", 3, {-1, 0, 1}},
    {"07=", 3, {0, 1, 2}},
};

void crf_chunker::feat_ex(std::vector<std::string>& itemList)
{
    extract_features(itemList, kChunkerTemplates,
                     sizeof kChunkerTemplates / sizeof kChunkerTemplates[0]);
}

std::pair<std::string, int> crf_chunker::chunking(std::string& text)
{
    int positions = split_items(text);
    if (!positions) return {std::string(), 0};
    feat_ex(items);
    decode(positions);
    std::string out = framed_path_text(positions);
    reset_call(positions);
    return {out, 0};
}
