// CRF model holder shared by the tagger and the chunker: the model with its maps,
// the Viterbi work tables and the hooks that read labelled evaluation data.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "crf_model.h"
#include "crf_util.h"
#include "text_file_processing.h"

// One feature template: a prefix and the item offsets, relative to the item being
// labelled, that are joined by "/" after it.
struct CrfTemplate {
    const char* prefix;
    int offsetCount;
    int offsets[3];
};

// The label index of an evaluation line whose label the model does not know.
constexpr int kUnknownEvalLabel = 1000;

class CEval : public CTextFileProcessing, public CUtil {
public:
    CModel model;
    std::vector<e_sent> evalSentences;
    e_sent current;
    std::map<std::string, const SFeatx*> featureMap;
    std::map<std::string, unsigned> labelMap;
    int evalLineCount = 0;
    int evalSentenceCount = 0;
    unsigned capacity = 0;
    std::vector<double> pathScore;
    std::vector<unsigned> backPointer;
    std::vector<double> stateScore;
    std::vector<unsigned> bestPath;

    void start_string_processing(int flag) override;
    void blank_string_processing(int flag) override;
    void string_processing(char* line, int flag) override;

    // Loads the model and builds both maps; -1 when the file is unusable. A
    // feature string or label name that occurs twice ends the process.
    int load_model(const char* path);
    // Sets the position capacity and allocates the zeroed work tables for it.
    void create_work_tables(unsigned positionCapacity);
    void clear_memory();

protected:
    // Splits the text into the item list; returns the number of labelled
    // positions, or 0 when the text has too few or too many items to decode.
    int split_items(const std::string& text);
    // Fills the current sentence with the active features of each position of the items.
    void extract_features(const std::vector<std::string>& itemList, const CrfTemplate* templates,
                          int templateCount);
    // Scores the positions, runs the Viterbi search into bestPath and returns the
    // best value of the end step.
    double decode(int positions);
    // The label text of the best path: "<s> ", each label and a blank, "</s> ".
    std::string framed_path_text(int positions) const;
    // Zeroes the tables used by the last call and drops its feature lists.
    void reset_call(int positions);

    std::vector<std::string> items;

private:
    std::string featureKey;
    // The positions the work tables hold for the loaded model.
    int tableRows() const;
};
