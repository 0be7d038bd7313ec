// Text description of a CRF model (labels, weighted features, weighted transitions)
// and its compilation into the binary model file that the CRF library reads.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CrfSourcePair {
    int label;
    double weight;
};

struct CrfSourceFeature {
    std::string str;
    std::vector<CrfSourcePair> pairs;
};

struct CrfSourceTransition {
    int from;
    int to;
    double weight;
};

struct CrfSource {
    std::vector<std::string> labels;
    std::vector<CrfSourceFeature> features;
    std::vector<CrfSourceTransition> transitions;
};

// Reads lines "label NAME", "feature STRING LABEL WEIGHT [LABEL WEIGHT ...]" and
// "transition FROM TO WEIGHT" (labels by name; "#" starts a comment line).
// Returns 0, or -1 after one line on the standard error stream.
int readCrfSource(const char* path, CrfSource& source);
// Writes the binary model: each pair and transition gets its own weight, in the
// order of the source; transitions not listed have none.
int saveCrfModel(const CrfSource& source, const char* path);
// Prints a loaded binary model in the source format.
int showCrfModel(const char* modelPath, FILE* out);
