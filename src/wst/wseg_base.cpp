#include <cstdlib>
#include <cstring>
#include <fstream>

#include "wseg.h"

namespace {

void readUserDictionaryLines(CWSeg_base& seg)
{
    std::ifstream in(seg.user_dic_path);
    if (!in.is_open()) {
        printf("ERROR: %s not exist!!\n", seg.user_dic_path.c_str());
        return;
    }
    seg.start_string_processing(0);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            seg.blank_string_processing(0);
        else
            seg.string_processing(&line[0], 0);
    }
}

FILE* openOrExit(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        fprintf(stderr, "%s is not found !\n", path.c_str());
        exitSetupFault();
    }
    return f;
}

}  // namespace

void exitSetupFault()
{
    fflush(stdout);
    exit(1);
}

void CWSeg_base::start_string_processing(int) {}
void CWSeg_base::blank_string_processing(int) {}
void CWSeg_base::parameter_setting_add() {}
void CWSeg_base::fsp_do_word_segment(char*) {}
void CWSeg_base::fsp_do_evaluation(char*) {}
void CWSeg_base::fsp_do_evaluation_res(char*) {}

void CWSeg_base::init_rsc()
{
    readUserDictionaryLines(*this);
    if (count_mode) return;

    char line[512];
    char key[512];
    pp.colloc_mode = colloc_mode;
    if (colloc_mode >= 2) {
        FILE* f = openOrExit(colloc_path);
        while (fgets(line, sizeof line, f)) {
            int first, second;
            // A key without both integers has nothing to enter.
            if (sscanf(line, "%511s %d %d", key, &first, &second) == 3) pp.colloc_dic[key] = {first, second};
        }
        fclose(f);
    }

    pp.max_user_dic_len = 0;
    FILE* f = openOrExit(user_dic_path);
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "%511s", key) == 1) pp.user_dic[key] = true;
        pp.max_user_dic_len = std::max<uint32_t>(pp.max_user_dic_len, (uint32_t)strlen(line));
    }
    printf("# userdic: %zu\n", pp.user_dic.size());
    fclose(f);
}

void CWSeg_base::string_processing(char* line, int mode)
{
    switch (mode) {
    case 0: {
        std::vector<std::string> words;
        tokenize(line, words, " \t\r\n\v\f");
        if (words.empty()) return;
        if (count_mode)
            word_counts[words[0]] = 0;
        else
            user_dic_set[words[0]] = true;
        return;
    }
    case 1: fsp_do_word_segment(line); return;
    case 2: fsp_do_evaluation(line); return;
    case 3: fsp_do_evaluation_res(line); return;
    case 4: fsp_do_word_count(line); return;
    default:
        fprintf(stderr, "\n");
        exitSetupFault();
    }
}

void CWSeg_base::fsp_do_word_count(char* line)
{
    token_list tokens;
    if (!tn.do_tn(line, tokens)) return;
    for (const std::string& token : tokens) {
        std::vector<std::string> units;
        tokenize_cn(token.c_str(), units);
        bool counted = false;
        for (int span = (int)units.size(); span >= 2 && !counted; --span)
            for (int from = 0; from + span <= (int)units.size() && !counted; ++from) {
                auto entry = word_counts.find(getvs(from, from + span - 1, units));
                if (entry != word_counts.end()) {
                    ++entry->second;
                    counted = true;
                }
            }
    }
}
