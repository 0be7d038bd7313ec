// The recogniser-level names of the SIMD recogniser's interface functions, each the same
// function as its interface name.
#include "SimdARec.h"

SARec* createSARec(const char* sam, const char* sfsm, const char* sym) { return createSVorel(sam, sfsm, sym); }

SARec* createSARecExt(const char* sam, const char* sfsm, const char* sym, const char* extraSym) {
  return createSVorelExt(sam, sfsm, sym, extraSym);
}

SARec* createSARecDNN2Ext(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                          int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym) {
  return createMasterVorelDNN(sam, adapt, prior, lda, miniBatch, useGPU, priorWeight, idGPU, sfsm, sym);
}

SARec* createMasterSARecDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                            int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym) {
  return createMasterVorelDNN(sam, adapt, prior, lda, miniBatch, useGPU, priorWeight, idGPU, sfsm, sym);
}

SARec* createMasterSARec(const char* sam, const char* sfsm, const char* sym) {
  return createMasterSVorel(sam, sfsm, sym);
}

SARec* createChildSARec(SARec* master) { return createChildSVorel(master); }

SARec* createChildSARecDNN(SARec* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, float priorWeight, int useGPU, int idGPU) {
  return createChildVorelDNN(master, sam, adapt, prior, lda, miniBatch, priorWeight, useGPU, idGPU);
}

SARec* createChildSARecExt(SARec* master, const char* sam) { return createChildSVorelExt(master, sam); }

void freeSARec(SARec* rec) { freeSVorel(rec); }
void freeMasterSARec(SARec* rec) { freeMasterSVorel(rec); }
void freeMasterSARecDNN(SARec* rec) { freeMasterVorelDNN(rec); }
void freeChildSARec(SARec* rec) { freeChildSVorel(rec); }
void freeChildSARecDNN(SARec* rec) { freeChildVorelDNN(rec); }
void freeChildSARecExt(SARec* rec) { freeChildSVorelExt(rec); }

int resetSARec(SARec* rec) { return resetSVorel(rec); }
void* stepSARecFrame(SARec* rec, int frameIndex, float* frame) { return stepFrameSVorel(rec, frameIndex, frame); }
int reallocSARecMemory(SARec* rec) { return reallocSVorel(rec); }

int readSARecConfig(SARec* rec, const char* path) { return readSVorelConfig(rec, path); }
int setSARecConfigString(SARec* rec, const char* key, const char* value) { return setSVorelConfig(rec, key, value); }
int getSARecConfigString(SARec* rec, const char* key, char* out) { return getSVorelConfig(rec, key, out); }

char* getSARecWBAdjustedResult(SARec* rec, int nFrames, int nBest, int printMode) {
  return getWBAdjustedResultSVorel(rec, nFrames, nBest, printMode);
}

char* getSARecResultString(SARec* rec, int nFrames, int nBest, int printMode) {
  return getResultSVorel(rec, nFrames, nBest, printMode);
}

// The N-best list text and the one built by walking the align records back are one text.
char* getSARecResultStringN(SARec* rec, int nFrames, int nBest, int printMode) {
  return getResultSVorelBT(rec, nFrames, nBest, printMode);
}

char* getSARecResultStringBT(SARec* rec, int nFrames, int nBest, int printMode) {
  return getResultSVorelBT(rec, nFrames, nBest, printMode);
}

char* getSARecPartialResultString(SARec* rec, int frameIndex) { return getPartialResultSVorel(rec, frameIndex); }

int getSARecResultSLF(SARec* rec, int nFrames, const char* path) { return getResultSLFSVorel(rec, nFrames, path); }

int getSARecResultSLFExt(SARec* rec, int nFrames, const char* path, const char* word) {
  return getResultSLFSVorelExt(rec, nFrames, path, word);
}

Lattice* getSARecResultLattice(SARec* rec, int nFrames, int adjust) {
  return getResultLatticeSVorel(rec, nFrames, adjust);
}

AlignData* getSARecResultAlignData(SARec* rec, int nFrames) { return getSVorelMultAltHypos(rec, nFrames); }

AlignData* convertStateAlign2ModelAlignData(const SAlign* list) { return SAlign2AlignData(list); }

int loadSARecFsm(SARec* rec, const char* sfsm, const char* sym) { return loadFsmSVorel(rec, sfsm, sym); }
int unloadSARecFsm(SARec* rec) { return unloadFsmSVorel(rec); }
