// Prior file and the log-prior hook that turns posteriors into scaled log-likelihoods.
#include <cmath>
#include <new>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "PomkDeepNNet.h"

namespace {

// Hook value of an output that has no usable prior: its score becomes log zero.
const float kUnusablePriorHook = 1e10f;

}  // namespace

float* loadPriorProb(const char* file, int n) {
  FILE* fp = fopen(file, "rb");
  if (!fp) {
    fprintf(stderr, "loadPriorProb: Unalbe to open fn %s\n", file);
    return nullptr;
  }
  long long size = -1;
  if (fseek(fp, 0, SEEK_END) == 0) size = ftell(fp);
  rewind(fp);
  float* prior = nullptr;
  if (n <= 0 || size / 4 != n) {
    fprintf(stderr, "loadPriorProb: bad size %d(ref:%d)\n", (int)(size / 4), n);
  } else if ((prior = new (std::nothrow) float[n]) && fread(prior, sizeof(float), n, fp) != (size_t)n) {
    fprintf(stderr, "loadPriorProb: cannot read %s\n", file);
    delete[] prior;
    prior = nullptr;
  }
  fclose(fp);
  // A prior that is not finite is a damaged file, not an unusable output: it is refused.
  for (int j = 0; prior && j < n; j++) {
    if (std::isfinite(prior[j])) continue;
    fprintf(stderr, "loadPriorProb: prior of output %d in %s is %g\n", j, file, (double)prior[j]);
    delete[] prior;
    prior = nullptr;
  }
  return prior;
}

// A prior that is zero or negative would otherwise make its output win every frame.
float* readPriorProb(int useGPU, int idGPU, const char* file, int nOut, float priorWeight, int batch) {
  if (nOut <= 0 || batch <= 0) return nullptr;
  std::vector<float> column(nOut, 1.0f / nOut);
  if (file) {
    float* prior = loadPriorProb(file, nOut);
    if (!prior) return nullptr;
    column.assign(prior, prior + nOut);
    delete[] prior;
  }
  for (int j = 0; j < nOut; j++) {
    if (column[j] > 0) {
      column[j] = (float)(priorWeight * std::log((double)column[j]));
    } else {
      column[j] = kUnusablePriorHook;
      fprintf(stderr, "[WARNING] prior prob for %d-th output node is zero\n", j + 1);
    }
  }
  std::vector<float> hostHook((size_t)nOut * batch);
  repeatCols(column.data(), hostHook.data(), nOut, batch);
  float* hook = memAllocFloat(useGPU, idGPU, hostHook.size());
  if (hook && memCopyFloatExt(0, idGPU, useGPU, hostHook.data(), hook, hostHook.size()) < 0) {
    memFreeFloat(useGPU, idGPU, hook);
    hook = nullptr;
  }
  return hook;
}
