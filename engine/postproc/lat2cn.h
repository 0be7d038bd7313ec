// One text post-processing worker: splits recogniser text into Korean sentences
// and re-spaces each with its own CRF tagger, chunker and user dictionary.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crf_chunker.h"
#include "crf_tagger.h"
#include "crf_util.h"
#include "opt.h"
#include "text_file_processing.h"

constexpr unsigned kLat2cnPositionCapacity = 500;

// One node of an SLF lattice; the time is in hundredths of a second.
struct LT_NODE {
    int id = 0;
    int index = 0;
    int time = 0;
    std::string word;
    std::vector<int> predecessors;
    int successor = -1;
};

struct LT_LINK {
    int startId = 0;
    int endId = 0;
    int startIndex = 0;
    int endIndex = 0;
    double score = 0;
};

// One N-best row: its words and its time.
struct _WNbestST {
    char* words[100];
    int wordCount;
    int time;
};

class Clat2cn : public CTextFileProcessing, public CUtil {
public:
    COpt* opt = nullptr;
    crf_tagger tagger;
    crf_chunker chunker;
    bool latticeReading = false;
    std::set<std::string> userDic;
    int declaredNodes = 0;
    std::vector<LT_NODE> nodes;
    int declaredLinks = 0;
    std::vector<LT_LINK> links;
    std::map<std::pair<int, int>, int> linkIndex;
    double lmScale = 0;
    std::string latticeEndWord;
    double linkWeightScale = 0;
    int nbestCount = 0;

    void start_string_processing(int flag) override;
    void string_processing(char* line, int flag) override;

    // Loads both models and the user dictionary named by the options; -1 when a
    // model cannot be used (a missing user dictionary only leaves it empty), with
    // the file and why in initFault.
    int InitClat2cn(COpt* options);
    std::string initFault;
    // Releases the models, work tables, dictionary and lattice.
    void release();

    // Every sentence of the text tagged, chunked and re-spaced, one per line.
    std::string do_sp_ret_unsegment(const char* text);
    // Every sentence of the text, each word followed by a blank, one per line.
    std::string do_sp_ret_sentence_segment(const char* text);
    // The sentence's words spaced by the chunk labels and joined where they form
    // a user-dictionary entry.
    std::string sent_recovery_chunking(std::string& sentence, std::string& chunkLabels);

    // Reads one SLF lattice line; 1 to go on, 0 to stop.
    int _do_slf_line2(char* line);

private:
    // False when the dictionary opens and cannot be read to its end; a missing one is named and
    // left empty.
    bool load_user_dic(const std::string& path);
    void clear_lattice();
};

bool my_unique_function(std::pair<double, std::string> a, std::pair<double, std::string> b);

// Prints the N-best rows of a worker; -1 for a worker number out of range.
int Lat2cnPrint(_WNbestST* rows, int worker);
