// Spacing post-processor of the word-spacing tool: joins words by character-class
// rules, by the collocation dictionary and by the user dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crf_util.h"

class CPostProcess : public CUtil {
public:
    uint32_t colloc_mode = 0;
    std::map<std::string, std::pair<int, int>> colloc_dic;
    std::map<std::string, bool> user_dic;
    uint32_t max_user_dic_len = 0;

    // p is a spaced sentence framed by "<s>" and "</s>", ptseq one tag per word of it.
    std::string wst_post_process(const char* p, std::vector<std::string>& ptseq);
    // Joins with "_" the longest runs of words that together are user-dictionary entries.
    std::string wst_post_process_user_dic(const std::string& text);
};
