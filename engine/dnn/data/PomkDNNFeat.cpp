// Feature configuration records, sample-set counters and the mini-batch fetch.
#include "PomkDNNFeat.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ops/PomkDNNFunc.h"

namespace {

int trace = 0;

void traceLine(const char* line) {
  if (trace) fputs(line, stderr);
}

_DNNSAMPCFG defaultSamp() {
  _DNNSAMPCFG s{};
  s.labDim = 1;
  s.miniBatch = 128;
  s.dataLimit = 1073741824.0f;
  return s;
}

_DNNUTTCFG defaultUtt() {
  _DNNUTTCFG u{};
  u.framePeriod = 100000;
  return u;
}

_DNNFEATNORMCFG defaultNorm() { return _DNNFEATNORMCFG{FEATNORM_NONE, 0, nullptr, nullptr}; }

}  // namespace

void setTraceDNNFeat(int on) { trace = on; }
int getTraceDNNFeat() { return trace; }

_DNNFEATCFG* createDNNFeatConfig() {
  traceLine("create DNNFeatConfig ...\n");
  _DNNFEATCFG* f = new (std::nothrow) _DNNFEATCFG();
  if (!f) return nullptr;
  f->featSetKind = 1;
  f->samp = defaultSamp();
  f->utt = defaultUtt();
  f->norm = defaultNorm();
  return f;
}

_DNNSAMPCFG* createDNNSampConfig() {
  traceLine("create DNNSampConfig ...\n");
  return new (std::nothrow) _DNNSAMPCFG(defaultSamp());
}

_DNNUTTCFG* createDNNUttConfig() {
  traceLine("create DNNUttConfig ...\n");
  return new (std::nothrow) _DNNUTTCFG(defaultUtt());
}

_DNNFEATNORMCFG* createDNNFeatNormConfig() {
  traceLine("create DNNFeatConfig ...\n");
  return new (std::nothrow) _DNNFEATNORMCFG(defaultNorm());
}

void initFeatDNNSampConfig(_DNNFEATCFG* f) { f->samp = defaultSamp(); }
void initFeatDNNUttConfig(_DNNFEATCFG* f) { f->utt = defaultUtt(); }
void initFeatDNNFeatNormConfig(_DNNFEATCFG* f) { f->norm = defaultNorm(); }

void setDNNFeatConfig(int useGPU, int idGPU, _DNNFEATCFG* f, int featDim, int winSize, int labDim, int miniBatch,
                      int featSetKind, int uttMode, int withHeader, int shuffleBuf, int labelKind) {
  f->featDim = featDim;
  f->winSize = winSize;
  f->featSetKind = featSetKind;
  f->withHeader = withHeader;
  f->labelKind = labelKind;
  f->samp.useGPU = useGPU;
  f->samp.idGPU = idGPU;
  f->samp.labDim = labDim;
  f->samp.miniBatch = miniBatch;
  f->samp.shuffleBuf = shuffleBuf;
  f->samp.nInNode = featDim * winSize;
  f->samp.oneHot = featSetKind > 1 ? 1 : 0;
  f->utt.uttMode = uttMode;
}

_DNNFEATCFG* initOptDNNFeatConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize,
                                  int miniBatch, int withHeader) {
  if (featDim <= 0 || winSize <= 0 || (long long)featDim * winSize > 0x7fffffff) {
    fprintf(stderr, "initOptDNNFeatConfig: bad input size %d x %d\n", featDim, winSize);
    return nullptr;
  }
  _DNNFEATCFG* f = createDNNFeatConfig();
  if (!f) return nullptr;
  setDNNFeatConfig(useGPU, idGPU, f, featDim, winSize, 1, miniBatch, 0, 0, withHeader, 0, 0);
  if (normFile && getDNNFeatNormConfigExt(useGPU, idGPU, normFile, &f->norm, featDim, winSize) < 0) {
    fprintf(stderr, "initOptDNNFeatConfig: Fail to load NormFn: %s\n", normFile);
    closeDNNFeatConfig(f);
    return nullptr;
  }
  return f;
}

_DNNFEATCFG* initOptDNNFeatConfigLike(const _DNNFEATCFG* like, int miniBatch) {
  _DNNFEATCFG* f = createDNNFeatConfig();
  if (!f) return nullptr;
  int useGPU = like->samp.useGPU, idGPU = like->samp.idGPU;
  setDNNFeatConfig(useGPU, idGPU, f, like->featDim, like->winSize, 1, miniBatch, 0, 0, like->withHeader, 0, 0);
  if (copyDNNFeatNormConfig(useGPU, idGPU, &like->norm, &f->norm) < 0) {
    fprintf(stderr, "initOptDNNFeatConfigLike: cannot copy the normalisation\n");
    closeDNNFeatConfig(f);
    return nullptr;
  }
  return f;
}

void closeDNNFeatConfig(_DNNFEATCFG* f) {
  if (!f) return;
  traceLine("Free DNNFeatConfig ...\n");
  freeDNNSampConfig(&f->samp);
  freeDNNUttConfig(&f->utt);
  freeDNNFeatNormConfig(f->samp.useGPU, f->samp.idGPU, &f->norm);
  delete f;
}

void freeDNNSampConfig(_DNNSAMPCFG* samp) {
  delete[] samp->data;
  delete[] samp->labels;
  samp->data = samp->labels = nullptr;
}

void freeDNNUttConfig(_DNNUTTCFG* utt) {
  if (utt->uttMode != 1) return;
  for (int i = 0; utt->uttNames && i < utt->numUtt; i++) delete[] utt->uttNames[i];
  delete[] utt->uttNames;
  delete[] utt->uttFrames;
  delete[] utt->decMLFName;
  delete[] utt->decProbName;
  utt->uttNames = nullptr;
  utt->uttFrames = nullptr;
  utt->decMLFName = utt->decProbName = nullptr;
}

void freeDNNUttConfigExt(_DNNUTTCFG* utt) {
  if (!utt) return;
  freeDNNUttConfig(utt);
  delete utt;
}

void freeDNNFeatNormConfig(int useGPU, int idGPU, _DNNFEATNORMCFG* norm) {
  if (norm->bias) memFreeFloat(useGPU, idGPU, norm->bias);
  if (norm->scale) memFreeFloat(useGPU, idGPU, norm->scale);
  norm->bias = norm->scale = nullptr;
}

void freeDNNFeatNormConfigExt(_DNNFEATNORMCFG* norm) {
  if (!norm) return;
  freeDNNFeatNormConfig(0, 0, norm);
  delete norm;
}

void showDNNUttConfig(const _DNNUTTCFG* utt) {
  printf("Total Utterances    = %d\n", utt->numUtt);
  for (int i = 0; utt->uttNames && utt->uttFrames && i < utt->numUtt; i++)
    printf("[%d] %s (%d)\n", i, utt->uttNames[i], utt->uttFrames[i]);
  printf("Max Frames          = %d\n", utt->maxFrames);
}

void makeSuperVector(float* dst, const float* src, int nFrames, int featDim, int winSize) {
  size_t window = (size_t)featDim * winSize;
  for (int i = 0; i + winSize <= nFrames; i++)
    std::memcpy(dst + i * window, src + (size_t)i * featDim, window * sizeof(float));
}

void setTotFramesDNNSampConfig(_DNNSAMPCFG* samp, int n) { samp->numFrame = n; }
void setDNNFeatSampConfig(_DNNFEATCFG* f, int n) { f->samp.numFrame = n; }
void setMiniBatSizeDNNSampConfig(_DNNSAMPCFG* samp, int n) { samp->miniBatch = n; }
int getMiniBatSizeDNNSampConfig(const _DNNSAMPCFG* samp) { return samp->miniBatch; }
void resetSampIdx(_DNNSAMPCFG* samp) { samp->readIdx = 0; }

void resetUttIdx(_DNNUTTCFG* utt) {
  utt->curUtt = 0;
  utt->frameOffset = 0;
}

void resetDNNFeatSampConfig(_DNNFEATCFG* f) {
  resetSampIdx(&f->samp);
  if (f->utt.uttMode == 1) resetUttIdx(&f->utt);
}

int getRunTimeDNNSampConfigExt(_DNNSAMPCFG* samp, float* dst, float* dstLabels, float* idxBuf, int n,
                               const float* data, const float* labels, int total) {
  int r = samp->readIdx;
  if (r >= total) return -1;
  int c = std::min(n, total - r);
  samp->readIdx = r + n;
  int useGPU = samp->useGPU, idGPU = samp->idGPU;
  if (samp->oneHot) {
    getDNNSamples(useGPU, idGPU, data + r, idxBuf, (size_t)c * sizeof(float));
    setZeroFloat(useGPU, dst, samp->nInNode, c);
    convOneHotData(useGPU, idGPU, idxBuf, dst, samp->nInNode, c);
  } else {
    getDNNSamples(useGPU, idGPU, data + (size_t)r * samp->nInNode, dst, (size_t)c * samp->nInNode * sizeof(float));
  }
  if (labels)
    getDNNSamples(useGPU, idGPU, labels + (size_t)r * samp->labDim, dstLabels,
                  (size_t)c * samp->labDim * sizeof(float));
  else
    samp->curLabel = nullptr;
  return c;
}

int getRunTimeDNNSampConfig(_DNNSAMPCFG* samp, float* dst, float* dstLabels, float* idxBuf, int n) {
  return getRunTimeDNNSampConfigExt(samp, dst, dstLabels, idxBuf, n, samp->data, samp->labels, samp->numFrame);
}

// The fetched count stands even when the normalisation fails; its message says so.
int getCurrentDNNSamplesExt(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* dst, float* dstLabels,
                            float* featBuf, int n, const float* data, const float* labels, int total) {
  int c = getRunTimeDNNSampConfigExt(samp, dst, dstLabels, featBuf, n, data, labels, total);
  if (c > 0) applyRunTimeDNNFeatNormConfig(samp, norm, dst, featBuf, c);
  return c;
}

int getCurrentDNNSamples(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* dst, float* dstLabels,
                         float* featBuf, int n) {
  return getCurrentDNNSamplesExt(samp, norm, dst, dstLabels, featBuf, n, samp->data, samp->labels, samp->numFrame);
}
