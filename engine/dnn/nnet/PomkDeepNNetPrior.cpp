// Prior file and the log-prior hook that turns posteriors into scaled log-likelihoods.
#include <cmath>
#include <new>
#include <vector>

#include "config/PomkFault.h"
#include "ops/PomkDNNFunc.h"
#include "PomkDeepNNet.h"

namespace {

// Training counts an output it never saw as half a frame, so only a corpus of over 5e10 frames
// (16 years of audio) gives a share this small: a smaller entry is a damaged file, and would add
// over 20 points (0.8 x ln(1/p)) to its output's score in every frame.
const float kSmallestPrior = 1e-11f;
// The shares of all outputs sum to 1. Each written from a double share, a float is off by at most
// 2^-24 of itself, so the sum by at most 6e-8 (the committed priors: 5e-9); an entry scaled down
// by damage takes its share off the sum.
const double kPriorSumSlack = 1e-6;

// One line naming the file and the first entry that is no share of the outputs.
bool priorsUsable(const float* prior, int n, const char* file) {
  double sum = 0;
  for (int j = 0; j < n; j++) {
    if (!std::isfinite(prior[j]) || prior[j] < kSmallestPrior) {
      noteDNNFault("loadPriorProb: prior of output %d in %s is %g, not a share of the outputs (%g to 1)", j, file,
                   (double)prior[j], (double)kSmallestPrior);
      return false;
    }
    sum += prior[j];
  }
  if (std::fabs(sum - 1) <= kPriorSumSlack) return true;
  noteDNNFault("loadPriorProb: the priors of %s sum to %.9g, %.3g off 1 (a distribution's shares sum to 1 within %g)",
               file, sum, sum - 1, kPriorSumSlack);
  return false;
}

}  // namespace

float* loadPriorProb(const char* file, int n) {
  FILE* fp = fopen(file, "rb");
  if (!fp) {
    noteDNNFault("loadPriorProb: Unable to open fn %s", file);
    return nullptr;
  }
  long long size = -1;
  if (fseek(fp, 0, SEEK_END) == 0) size = ftell(fp);
  rewind(fp);
  float* prior = nullptr;
  // Bytes beyond the last float, or a float more or less, are no prior of this network: a file
  // appended to or cut short, or one of another model.
  if (n <= 0 || size != 4LL * n) {
    noteDNNFault("loadPriorProb: %s holds %lld bytes, not the %lld of %d floats, one an output of the network", file,
                 size, 4LL * n, n);
  } else if ((prior = new (std::nothrow) float[n]) && fread(prior, sizeof(float), n, fp) != (size_t)n) {
    noteDNNFault("loadPriorProb: cannot read %s", file);
    delete[] prior;
    prior = nullptr;
  }
  fclose(fp);
  if (prior && !priorsUsable(prior, n, file)) {
    delete[] prior;
    prior = nullptr;
  }
  return prior;
}

float* readPriorProb(int useGPU, int idGPU, const char* file, int nOut, float priorWeight, int batch) {
  if (nOut <= 0 || batch <= 0) return nullptr;
  float* prior = nullptr;
  if (file && !(prior = loadPriorProb(file, nOut))) return nullptr;
  float* hook = makePriorHook(useGPU, idGPU, prior, nOut, priorWeight, batch);
  delete[] prior;
  return hook;
}

float* makePriorHook(int useGPU, int idGPU, const float* prior, int nOut, float priorWeight, int batch) {
  if (nOut <= 0 || batch <= 0) return nullptr;
  std::vector<float> column(nOut, 1.0f / nOut);
  if (prior) column.assign(prior, prior + nOut);
  for (int j = 0; j < nOut; j++) column[j] = (float)(priorWeight * std::log((double)column[j]));
  std::vector<float> hostHook((size_t)nOut * batch);
  repeatCols(column.data(), hostHook.data(), nOut, batch);
  float* hook = memAllocFloat(useGPU, idGPU, hostHook.size());
  if (hook && memCopyFloatExt(0, idGPU, useGPU, hostHook.data(), hook, hostHook.size()) < 0) {
    memFreeFloat(useGPU, idGPU, hook);
    hook = nullptr;
  }
  return hook;
}
