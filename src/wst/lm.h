// Back-off n-gram language model of the word-spacing tool: scores a blank-separated
// word sequence from a word trie and an n-gram trie, and reads ARPA text models.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crf_util.h"
#include "dastrie.h"
#include "text_file_processing.h"

enum LMSCORE_TYPE { LMSCORE_SUM = 0, LMSCORE_PERPLEXITY = 1 };

typedef dastrie::trie<lm_data_value, dastrie::doublearray5_traits> lm_trie;

// The base-64 n-gram code of a non-negative index; a value that needs more than
// ten digits ends the process.
std::string int2str63c(int value);

class CLm : public CTextFileProcessing, public CUtil {
public:
    int cur_order = 0;
    std::map<std::string, unsigned> word_index;
    std::map<std::string, unsigned> ngram_index;
    std::vector<std::pair<double, double>> ngram_values;
    lm_trie word_trie;
    lm_trie ngram_trie;
    double unk_backoff = 0.0;
    double unk_logprob = 0.0;
    // Number of the ARPA line being read, for the messages of the reader.
    int arpa_line = 0;

    double compute_lm_score(const char* sentence, LMSCORE_TYPE type);
    void start_string_processing(int flag) override;
    void blank_string_processing(int flag) override;
    void string_processing(char* line, int flag) override;
    // Ends the process with status 1 when a word of the n-gram is not a unigram of
    // the model or its history is not an n-gram read before it: either would be
    // given index 0 and so the key of another n-gram.
    void ngram_insert(char rows[][512], double logprob, double backoff, int n);
};
