#include <cstdlib>
#include <cstring>
#include <fstream>

#include "wseg.h"

namespace {

// The longest dictionary line, its line feed included, that is an entry: the
// size of the one piece that the dictionary formats were read in.
constexpr size_t kMaxEntryLineBytes = 511;

// A dictionary file read line by line, each line whole: a longer line than an
// entry can be is skipped, never cut into pieces that would each pass for one.
struct DictionaryFile {
    std::string path;
    std::ifstream in;
    int number = 0;

    explicit DictionaryFile(const std::string& p) : path(p), in(p) {}
    // The next entry line and its length as read; false at the end of the file.
    // report names each skipped line on the diagnostic stream; a read error ends the run.
    bool next(std::string& line, size_t& bytes, bool report)
    {
        while (std::getline(in, line)) {
            ++number;
            bytes = line.size() + (in.eof() ? 0 : 1);
            if (bytes <= kMaxEntryLineBytes) return true;
            if (report)
                fprintf(stderr, "LONGENTRY: %s line %d: %zu bytes, more than %zu\n", path.c_str(), number, bytes,
                        kMaxEntryLineBytes);
        }
        if (!in.eof()) {
            fprintf(stderr, "%s cannot be read !\n", path.c_str());
            exitSetupFault();
        }
        return false;
    }
};

// Runs the word segmenter's line hooks over the user dictionary; the skipped
// lines are reported here, so the later reading of the same file is quiet.
void readUserDictionaryLines(CWSeg_base& seg)
{
    DictionaryFile dic(seg.user_dic_path);
    if (!dic.in.is_open()) {
        printf("ERROR: %s not exist!!\n", seg.user_dic_path.c_str());
        return;
    }
    seg.start_string_processing(0);
    std::string line;
    size_t bytes;
    while (dic.next(line, bytes, true)) {
        if (line.empty())
            seg.blank_string_processing(0);
        else
            seg.string_processing(&line[0], 0);
    }
}

void openOrExit(DictionaryFile& dic)
{
    if (!dic.in.is_open()) {
        fprintf(stderr, "%s is not found !\n", dic.path.c_str());
        exitSetupFault();
    }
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

    std::string line;
    size_t bytes;
    char key[kMaxEntryLineBytes + 1];
    pp.colloc_mode = colloc_mode;
    if (colloc_mode >= 2) {
        DictionaryFile colloc(colloc_path);
        openOrExit(colloc);
        while (colloc.next(line, bytes, true)) {
            int first, second;
            // A key without both integers has nothing to enter.
            if (sscanf(line.c_str(), "%511s %d %d", key, &first, &second) == 3) pp.colloc_dic[key] = {first, second};
        }
    }

    pp.max_user_dic_len = 0;
    DictionaryFile dic(user_dic_path);
    openOrExit(dic);
    while (dic.next(line, bytes, false)) {
        if (sscanf(line.c_str(), "%511s", key) == 1) pp.user_dic[key] = true;
        pp.max_user_dic_len = std::max<uint32_t>(pp.max_user_dic_len, (uint32_t)bytes);
    }
    printf("# userdic: %zu\n", pp.user_dic.size());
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
