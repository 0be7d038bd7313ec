// CRF chunker: labels the tagger's output tags with chunk labels, with eight
// feature templates and a Viterbi search.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "crf_eval.h"

class crf_chunker : public CEval {
public:
    void feat_ex(std::vector<std::string>& items);
    // The chunk label text framed by "<s> " and "</s> ", and 0; empty when the
    // text has fewer than 5 or more than capacity items.
    std::pair<std::string, int> chunking(std::string& text);
};
