// CRF model file in memory: labels, features with their (weight, label) pairs,
// the label-to-label transition table and the weights.
#pragma once

#include <string>
#include <vector>

// One feature of the model: its string and parallel arrays of weight and label indices.
struct SFeatx {
    std::string str;
    std::vector<int> weightIndex;
    std::vector<int> labelIndex;
};

// One labelled item of evaluation data, or the active features of one position
// during a decoding call (the label is not used there).
struct e_word {
    std::vector<const SFeatx*> feats;
    int label = 0;
};

struct e_sent {
    std::vector<e_word> words;
};

// Label 0 starts and label 1 ends every sequence; a transition index of -1 means
// the transition has no weight.
class CModel {
public:
    int labelCount = 0;
    std::vector<std::string> labels;
    int featureCount = 0;
    std::vector<SFeatx> features;
    std::vector<std::vector<int>> transitions;
    int weightCount = 0;
    std::vector<double> weights;

    // Reads a model file; counts and indices are checked, and a file that cannot
    // be opened, ends early, holds bytes after its weights or an index out of range
    // leaves the model empty and returns -1 after one line on the standard error
    // stream, which fault keeps ("" after a load that succeeded).
    int load_model(const char* path);
    std::string fault;
    void clear();
};
