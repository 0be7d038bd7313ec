// CRF word tagger: labels every token of a text but the first and the last with
// five feature templates and a Viterbi search.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "crf_eval.h"

class crf_tagger : public CEval {
public:
    void feat_ex(std::vector<std::string>& items);
    // The label text framed by "<s> " and "</s> ", and 0; empty when the text has
    // fewer than 5 or more than capacity items.
    std::pair<std::string, int> tagging(std::string& text);
    // The bare label text (label 0 written as label 2) and the best value per position.
    std::pair<std::string, float> tagging_scored(std::string& text);
    // The label names into labels (emptied first); returns the best value per position.
    float tagging(std::string& text, std::vector<std::string>& labels);

private:
    // Decodes the text into bestPath; the position count, or 0 when it cannot be labelled.
    int decode_text(std::string& text, double& score);
};
