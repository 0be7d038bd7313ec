// The recognition decoder's entry points that the recogniser pool calls: a master holding
// the shared models, per-call children, frame stepping and the best text of an utterance.
#pragma once

typedef void Vorel;

Vorel* createMasterVorelDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                            int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym);
Vorel* createChildVorelDNN(Vorel* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, int useGPU, float priorWeight, int idGPU, const char* sfsm,
                           const char* sym);
int readSVorelConfig(Vorel* master, const char* path);
void setSVorelLBCores(int n);
int resetSVorel(Vorel* rec);
void* stepSARecFrameExt(Vorel* rec, int frameIndex, int dim, float* frame);
char* getWBAdjustedResultSVorel(Vorel* rec, int nFrames, int nBest, int printMode);
int reallocSVorel(Vorel* rec);
void freeMasterVorelDNN(Vorel* master);
void freeChildVorelDNN(Vorel* child);
