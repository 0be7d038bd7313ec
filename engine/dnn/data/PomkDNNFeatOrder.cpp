// Random orders of a data set (frames, utterances, segments), its LDA transform on the host and
// the names of the normalisation kinds.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "PomkDNNFeat.h"
#include "cpu/PomkDNNFuncSys.h"

namespace {

// (0, 1] drawn from rand; a draw of 1 counts as 0 so that index n * u stays below n.
int drawIndex(int n) {
  float u = uniRand(nullptr);
  if (u >= 1.0f) u = 0.0f;
  return (int)((float)n * u);
}

int inputWidth(const _DNNSAMPCFG* samp) { return samp->oneHot ? 1 : samp->nInNode; }

void swapRows(float* a, size_t i, size_t j, size_t width, std::vector<float>& tmp) {
  tmp.assign(a + i * width, a + (i + 1) * width);
  memmove(a + i * width, a + j * width, width * sizeof(float));
  memcpy(a + j * width, tmp.data(), width * sizeof(float));
}

bool emptySet(const _DNNSAMPCFG* samp, const char* caller) {
  if (samp->numFrame > 0 && samp->data) return false;
  fprintf(stderr, "%s: No traning data\n", caller);
  return true;
}

}  // namespace

int applyRandomOrderDNNFeatSet(_DNNSAMPCFG* samp) {
  if (emptySet(samp, "applyRandomOrderDNNFeatSet")) return -1;
  int T = samp->numFrame, K = samp->shuffleBuf;
  size_t w = inputWidth(samp), d = samp->labels ? samp->labDim : 0;
  std::vector<float> tmp;
  if (K <= 0) {
    for (int i = 0; i < T; i++) {
      int j = drawIndex(T);
      if (j == i) continue;
      swapRows(samp->data, i, j, w, tmp);
      if (d) swapRows(samp->labels, i, j, d, tmp);
    }
    return 0;
  }
  // Slot shuffle: K frames held aside; a frame drawn out of its slot is written at the next
  // output place, which never overtakes the frame being read.
  std::vector<float> slotIn((size_t)K * w), slotLab((size_t)K * d);
  std::vector<char> held(K, 0);
  size_t e = 0;
  auto emit = [&](int g) {
    memcpy(samp->data + e * w, &slotIn[(size_t)g * w], w * sizeof(float));
    if (d) memcpy(samp->labels + e * d, &slotLab[(size_t)g * d], d * sizeof(float));
    e++;
  };
  for (int i = 0; i < T; i++) {
    int g = genRandExt(0, K - 1, nullptr);
    if (held[g]) emit(g);
    memcpy(&slotIn[(size_t)g * w], samp->data + (size_t)i * w, w * sizeof(float));
    if (d) memcpy(&slotLab[(size_t)g * d], samp->labels + (size_t)i * d, d * sizeof(float));
    held[g] = 1;
  }
  for (int g = 0; g < K; g++)
    if (held[g]) emit(g);
  return 0;
}

int applyRandomOrderDNNFeatSetUttArkKind(_DNNSAMPCFG* samp, _DNNUTTCFG* utt) {
  if (emptySet(samp, "applyRandomOrderDNNFeatSetUttArkKind") || utt->numUtt <= 0) return -1;
  int U = utt->numUtt;
  size_t w = inputWidth(samp), d = samp->labels ? samp->labDim : 0;
  std::vector<int> order(U);
  std::vector<size_t> start(U + 1, 0);
  for (int u = 0; u < U; u++) {
    order[u] = u;
    start[u + 1] = start[u] + utt->uttFrames[u];
  }
  if (start[U] != (size_t)samp->numFrame) {
    fprintf(stderr, "applyRandomOrderDNNFeatSetUttArkKind: utterances hold %zu frames, the set %d\n", start[U],
            samp->numFrame);
    return -1;
  }
  for (int i = 0; i < U; i++) {
    int j = drawIndex(U);
    if (j != i) std::swap(order[i], order[j]);
  }
  std::vector<float> in(samp->data, samp->data + start[U] * w), lab;
  if (d) lab.assign(samp->labels, samp->labels + start[U] * d);
  std::vector<char*> names(U);
  std::vector<int> frames(U);
  size_t at = 0;
  for (int i = 0; i < U; i++) {
    int u = order[i];
    size_t n = utt->uttFrames[u];
    memcpy(samp->data + at * w, &in[start[u] * w], n * w * sizeof(float));
    if (d) memcpy(samp->labels + at * d, &lab[start[u] * d], n * d * sizeof(float));
    at += n;
    names[i] = utt->uttNames[u];
    frames[i] = utt->uttFrames[u];
  }
  std::copy(names.begin(), names.end(), utt->uttNames);
  std::copy(frames.begin(), frames.end(), utt->uttFrames);
  return 0;
}

int applySegmentRandomOrderDNNFeatSet(_DNNSAMPCFG* samp, int width, int labDim, int segLen) {
  if (emptySet(samp, "applySegmentRandomOrderDNNFeatSet")) return -1;
  // Labels move frame by frame, so the input must too: a width other than the frame's would swap
  // pieces of frames and part inputs from their labels.
  size_t w = samp->oneHot ? 1 : width, d = samp->labels ? labDim : 0;
  if (segLen <= 0 || width <= 0 || (!samp->oneHot && w != (size_t)samp->nInNode) || d > (size_t)samp->labDim) {
    fprintf(stderr, "applySegmentRandomOrderDNNFeatSet: bad segment %d or width %zu\n", segLen, w);
    return -1;
  }
  int S = samp->numFrame / segLen;
  std::vector<float> tmp;
  for (int i = 0; i < S; i++) {
    int j = drawIndex(S);
    if (j == i) continue;
    swapRows(samp->data, i, j, w * segLen, tmp);
    if (d) swapRows(samp->labels, i, j, d * segLen, tmp);
  }
  return 0;
}

int applyLDAFeatTransInfo(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm) {
  int dim = samp->nInNode;
  if (samp->oneHot || norm->kind != FEATNORM_LDA || norm->dim != dim || !samp->data) {
    fprintf(stderr, "applyLDAFeatTransInfo: no LDA transform of %d values for this set\n", dim);
    return -1;
  }
  std::vector<float> x(dim);
  for (int t = 0; t < samp->numFrame; t++) {
    float* v = samp->data + (size_t)t * dim;
    std::copy(v, v + dim, x.begin());
    std::copy(norm->bias, norm->bias + dim, v);
    esCPU_gemv('N', dim, dim, 1.0f, norm->scale, dim, x.data(), 1, 1.0f, v, 1);
  }
  return 0;
}

int getFNormKind(char* name) {
  for (char* p = name; *p; p++) *p = (char)toupper((unsigned char)*p);
  if (strcmp(name, "MV") == 0) return FEATNORM_MV;
  if (strcmp(name, "LDA") == 0) return FEATNORM_LDA;
  return 2;
}

void getFeatNormKindName(char* dst, int kind) {
  if (kind == FEATNORM_MV) strcpy(dst, "MV");
  if (kind == FEATNORM_LDA) strcpy(dst, "LDA");
}
