// Small networks for the DNN tests: layer specs, a builder with seeded random parameters,
// scratch files, and a double-precision reference of each layer's forward pass.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "nnet/PomkDeepNNet.h"

struct LayerSpec {
  int kind;
  int act;
  int nodes;
  _CNNTRCFG cnn;  // used by CNN layers only
};

// Structure with arranged layers and training-capable layer objects holding seeded random weights.
_DNNSTRUCTCFG* buildTestNet(int featDim, int win, const std::vector<LayerSpec>& layers, unsigned seed);
void freeTestNet(_DNNSTRUCTCFG* s);

// A network with one layer of every kind: CNN, MAXOUT, RNN, RBM, DROPOUT and a softmax output.
_DNNSTRUCTCFG* buildAllKindsNet(unsigned seed);

// Reads a network the way a scorer does: structure, layer objects, decoding arrays, parameters.
_DNNSTRUCTCFG* loadNetForScoring(const std::string& prefix);

std::string scratchPath(const std::string& name);
std::vector<unsigned char> readBytes(const std::string& path);
// Writes text to the scratch file of that name; its path.
std::string writeScratchText(const std::string& name, const std::string& text);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// Normalisation file bytes: mean-variance of one frame, or LDA over the whole window (column-major).
std::vector<unsigned char> mvNormFile(int dim, const std::vector<float>& mean, const std::vector<float>& div);
std::vector<unsigned char> ldaNormFile(int dim, const std::vector<double>& M, const std::vector<double>& bias);
// B frames of `rows` seeded values in [-2.5, 2.5].
std::vector<float> randomFrames(int rows, int B, unsigned seed);
// Everything `run` writes on stderr.
std::string stderrOf(const std::function<void()>& run);
// Largest difference between two equally long lists, each relative to the larger magnitude of
// its pair (at least 1): how far two trainings that round differently have drifted apart.
double largestRelativeDifference(const std::vector<double>& a, const std::vector<double>& b);
// Everything written to an open scratch file so far.
std::string fileText(FILE* fp);

// Runs every layer over B frames with the caller's own decoding scratch; the output activations.
std::vector<float> forwardAllLayers(const _DNNSTRUCTCFG* s, const std::vector<float>& frames, int B);

// Double-precision forward pass of one layer over B frames, independent of the library's kernels.
std::vector<double> referenceLayer(const esNNet& L, const std::vector<float>& in, int B);
std::vector<double> referenceLayer(const esNNet& L, const std::vector<double>& in, int B);
