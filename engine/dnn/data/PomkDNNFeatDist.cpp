// One-slot hand-off of chunks of frames from a reading thread to worker threads.
#include <algorithm>
#include <cstring>
#include <new>

#include "PomkDNNFeat.h"
#include "ops/PomkDNNFunc.h"

_DISTDNNSAMPCFG* openDistributionDNNSampConfig(const _DNNFEATCFG* f) {
  return openDistributionDNNSampConfigExt(f, f->utt.uttMode == 1 ? f->utt.maxFrames : f->samp.miniBatch);
}

_DISTDNNSAMPCFG* openDistributionDNNSampConfigExt(const _DNNFEATCFG* f, int capacity) {
  const _DNNSAMPCFG& s = f->samp;
  if (capacity <= 0) return nullptr;
  _DISTDNNSAMPCFG* d = new (std::nothrow) _DISTDNNSAMPCFG();
  if (!d) return nullptr;
  d->useGPU = s.useGPU;
  d->idGPU = s.idGPU;
  d->oneHot = s.oneHot;
  d->nInNode = s.nInNode;
  d->labDim = s.labDim;
  d->slotCapacity = capacity;
  d->inSlot = new (std::nothrow) float[(size_t)capacity * s.nInNode];
  if (s.labels) d->labelSlot = new (std::nothrow) float[(size_t)capacity * s.labDim];
  if (!d->inSlot || (s.labels && !d->labelSlot)) {
    delete[] d->inSlot;
    delete[] d->labelSlot;
    delete d;
    return nullptr;
  }
  sem_init(&d->slotFull, 0, 0);
  sem_init(&d->slotEmpty, 0, 1);
  pthread_mutex_init(&d->slotLock, nullptr);
  return d;
}

// A chunk larger than the slot is cut to the slot; the read index still moves on by n.
int putFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d, _DNNSAMPCFG* samp, int n, int chunkNo) {
  sem_wait(&d->slotEmpty);
  pthread_mutex_lock(&d->slotLock);
  int c = std::max(0, std::min({n, samp->numFrame - samp->readIdx, d->slotCapacity}));
  size_t width = samp->oneHot ? 1 : samp->nInNode;
  if (c > 0) std::memcpy(d->inSlot, samp->data + samp->readIdx * width, c * width * sizeof(float));
  if (samp->labels && d->labelSlot && c > 0)
    std::memcpy(d->labelSlot, samp->labels + (size_t)samp->readIdx * samp->labDim,
                (size_t)c * samp->labDim * sizeof(float));
  if (!samp->labels) samp->curLabel = nullptr;
  samp->readIdx += n;
  d->chunkFrames = c;
  d->chunkNo = chunkNo;
  pthread_mutex_unlock(&d->slotLock);
  sem_post(&d->slotFull);
  return c;
}

int getFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d, float* dst, float* dstLabels, float* idxBuf, int* frames,
                                     int* chunkNo) {
  sem_wait(&d->slotFull);
  pthread_mutex_lock(&d->slotLock);
  if (d->endFlag) {
    pthread_mutex_unlock(&d->slotLock);
    sem_post(&d->slotFull);  // wake the next consumer so it sees the end too
    return 0;
  }
  int c = d->chunkFrames;
  if (d->oneHot) {
    getDNNSamples(d->useGPU, d->idGPU, d->inSlot, idxBuf, (size_t)c * sizeof(float));
    setZeroFloat(d->useGPU, dst, d->nInNode, c);
    convOneHotData(d->useGPU, d->idGPU, idxBuf, dst, d->nInNode, c);
  } else {
    getDNNSamples(d->useGPU, d->idGPU, d->inSlot, dst, (size_t)c * d->nInNode * sizeof(float));
  }
  if (d->labelSlot) getDNNSamples(d->useGPU, d->idGPU, d->labelSlot, dstLabels, (size_t)c * d->labDim * sizeof(float));
  *frames = c;
  *chunkNo = d->chunkNo;
  pthread_mutex_unlock(&d->slotLock);
  sem_post(&d->slotEmpty);
  return 1;
}

void doneFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d) {
  sem_wait(&d->slotEmpty);
  pthread_mutex_lock(&d->slotLock);
  d->endFlag = 1;
  pthread_mutex_unlock(&d->slotLock);
  sem_post(&d->slotFull);
}

void closeDistributionDNNSampConfig(_DISTDNNSAMPCFG* d) {
  if (!d) return;
  delete[] d->inSlot;
  delete[] d->labelSlot;
  pthread_mutex_destroy(&d->slotLock);
  sem_destroy(&d->slotFull);
  sem_destroy(&d->slotEmpty);
  delete d;
}
