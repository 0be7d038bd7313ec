// Legacy entry points of Vorel.h (createSVorelDNN, createVOREL, ...): each is another name
// for a call of the SIMD recogniser, kept for the callers that still use it.
#include "Vorel.h"

Vorel* createSVorelDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                       int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym) {
  return createMasterVorelDNN(sam, adapt, prior, lda, miniBatch, useGPU, priorWeight, idGPU, sfsm, sym);
}

Vorel* createChildVorelDNN(Vorel* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, int useGPU, float priorWeight, int idGPU, const char* sfsm,
                           const char* sym) {
  (void)sfsm;
  (void)sym;
  return createChildVorelDNN(master, sam, adapt, prior, lda, miniBatch, priorWeight, useGPU, idGPU);
}

void freeSVorelDNN(Vorel* rec) { freeMasterVorelDNN(rec); }

void* stepFrameSVorelExt(Vorel* rec, int frameIndex, int dim, float* frame) {
  return stepSARecFrameExt(rec, frameIndex, dim, frame);
}

void* stepFrameSVorel(Vorel* rec, int frameIndex, float* frame) { return stepSARecFrameExt(rec, frameIndex, 39, frame); }

Vorel* createVOREL(const char* sam, const char* sfsm, const char* sym) { return createSVorel(sam, sfsm, sym); }
void freeVOREL(Vorel* rec) { freeSVorel(rec); }
int resetVOREL(Vorel* rec) { return resetSVorel(rec); }
void* stepFrameVOREL(Vorel* rec, int frameIndex, float* frame) { return stepFrameSVorel(rec, frameIndex, frame); }
void* stepFrameVORELExt(Vorel* rec, int frameIndex, int dim, float* frame) {
  return stepSARecFrameExt(rec, frameIndex, dim, frame);
}
int setConfigVOREL(Vorel* rec, const char* key, const char* value) { return setSVorelConfig(rec, key, value); }
int readConfigVOREL(Vorel* rec, const char* path) { return readSVorelConfig(rec, path); }
int runVOREL(Vorel* rec, const char* path, int dim, int swap) { return runSVorel(rec, path, dim, swap); }
char* getResultVOREL(Vorel* rec, int nFrames, int nBest, int printMode) {
  return getResultSVorel(rec, nFrames, nBest, printMode);
}
