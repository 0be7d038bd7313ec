// Word segmenter of the word-spacing tool: its resources, the text-type dispatch of
// one input line, the spacing search of one sentence and the evaluation output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "crf_chunker.h"
#include "crf_tagger.h"
#include "lm.h"
#include "opt.h"
#include "post_process.h"
#include "text_file_processing.h"
#include "tn.h"
#include "wst_util.h"

class CWSeg_base : public CTextFileProcessing, public CWstUtil {
public:
    ~CWSeg_base() override = default;
    void start_string_processing(int flag) override;
    void blank_string_processing(int flag) override;
    void string_processing(char* line, int mode) override;
    virtual void parameter_setting_add();
    virtual void fsp_do_word_segment(char* line);
    virtual void fsp_do_evaluation(char* line);
    virtual void fsp_do_evaluation_res(char* line);

    // Loads the user dictionary and, in modes 2 and up, the collocation dictionary.
    void init_rsc();
    void fsp_do_word_count(char* line);

    COpt* opt = nullptr;
    FILE* out_fp = nullptr;
    std::string user_dic_path;
    int max_units_per_eojeol = 0;
    FILE* log_fp = nullptr;
    bool no_unit_fallback = false;
    uint32_t colloc_mode = 0;
    std::string colloc_path;
    bool count_mode = false;
    CLm* lm_ptr = nullptr;
    crf_tagger* tagger_ptr = nullptr;
    crf_chunker* chunker_ptr = nullptr;
    CPostProcess pp;
    CTN tn;
    std::map<std::string, bool> user_dic_set;
    uint32_t sent_count = 0;
    std::map<std::string, int> word_counts;
};

class CWSeg_win : public CWSeg_base {
public:
    struct q_node {
        uint32_t pos = 0;
        uint32_t len = 0;
        bool flag = false;
        std::string text;
    };
    typedef std::pair<float, std::string> candidate;
    // Descending scores; a score that is not a number (from damaged model files)
    // ranks last, so that the order stays strict for the sort.
    struct Sort_Class {
        static double rank(float score) { return score != score ? -HUGE_VAL : (double)score; }
        bool operator()(const candidate& a, const candidate& b) const { return rank(a.first) > rank(b.first); }
    };

    ~CWSeg_win() override = default;
    void parameter_setting_add() override;
    void fsp_do_word_segment(char* line) override;
    void fsp_do_evaluation(char* line) override;
    void fsp_do_evaluation_res(char* line) override;

    void sent_recovery_func_ws2e(const char* text);
    void sent_recovery_func_ws2c(const char* text);
    void sent_recovery_func_ws2p(const char* text);

    void do_word_segment_4_sent(char* sentence, std::vector<std::string>& eojeols);
    std::string generate_segmented_cn(std::vector<std::string>& units, std::string history,
                                      std::vector<candidate>& candidates);
    void queue_input(std::queue<q_node>& q, q_node& node, int end, std::string& prefix, std::string& span,
                     bool flag, bool add_space);

    uint32_t text_type = 0;
    int eval_type = 0;

private:
    void do_news(char* line);
    void do_chunks(const char* line);
    void space_sentences(std::vector<token_list>& sentences, char* line);
    // Adds 0.15 of the tagger's score for context + text (+ " </s>") to each of the
    // first three candidates and sorts them all.
    void rerank_with_tagger(std::vector<candidate>& candidates, const std::string& context, bool last);
    // Spaces the words of an evaluation line and writes its MLF entry.
    void write_evaluation(char* line, bool rerank);
};

// Ends the run after a set-up fault; the status says that it did not complete.
[[noreturn]] void exitSetupFault();

// Search bounds besides the unit limit of an eojeol.
constexpr int kMaxCompletionCount = 1000;  // each completion counts 2
constexpr size_t kMaxQueuedNodes = 200000;
