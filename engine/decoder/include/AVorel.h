// The classic recogniser's interface: a recogniser over the engine's own GMM/HMM model and a
// classic network that can be edited at run time (grammar slots, sub-networks), with
// alternative mixture sets and multi-condition decoding. The server does not use it.
#pragma once

#include <cstdio>

struct ARec;
struct AConfig;
struct AModel;
struct AlignData;
struct Lattice;
struct NetworkBuilder;

ARec* createAVorel(const char* am, const char* fsm, const char* sym, const char* extraSym);
void freeAVorel(ARec* rec);
int resetAVorel(ARec* rec);
// One frame of the model's feature dimension.
int stepFrameAVorel(ARec* rec, int frameIndex, float* frame);
int runAVorel(ARec* rec, const char* path, int dim, int swap);

// nBest of 65,536 or more: the best texts of the first (nBest & 0xFFFF) final tokens;
// otherwise the N-best list text.
char* getResultAVorel(ARec* rec, int nFrames, int nBest, int printMode);
AlignData* getAVorelMultAltHypos(ARec* rec, int nFrames);
AlignData* getAVorelPartialMultAltHypos(ARec* rec, int frameIndex);

int setAVorelConfig(ARec* rec, const char* key, const char* value);
int getAVorelConfig(ARec* rec, const char* key, char* out);
int readAVorelConfig(ARec* rec, const char* path);
void enableAVorelAdaptiveBeam(ARec* rec, int mode, int highCount, int lowCount, float widest, float narrowest);

int loadFsmAVorel(ARec* rec, const char* fsm, const char* sym);
int loadFsmAVorelExt(ARec* rec, const char* fsm, const char* sym, const char* extraSym);
int unloadFsmAVorel(ARec* rec);
int setAVorelLattice(ARec* rec, Lattice* network, int base);
int getAVorelLatticeDepth(ARec* rec);
int activateVorelGrammerRules(ARec* rec, int n, int* ids);
int deactivateVorelGrammerRules(ARec* rec, int n, int* ids);
int setVorelGrammerRules(ARec* rec, int id);
int getActiveVorelGrammerRules(ARec* rec, int n, int* out);

NetworkBuilder* createAVorelGrammerBuilder(const char* phoneSetPath, const char* contextPath);
void freeAVorelGrammerBuilder(NetworkBuilder* builder);
int attachAVorelWord(ARec* rec, NetworkBuilder* builder, const char* slot, int isNew, const char* word, int argc,
                     char** argv);
int attachAVorelXrdWord(ARec* rec, NetworkBuilder* builder, const char* slot, int isNew, const char* word, int count,
                        char** list, const char* leftContext, const char* rightContext);
int attachAVorelWordExt(ARec* rec, void* ignored, const char* slot, int isNew, const char* word, int count,
                        unsigned* ids);
int detachAVorelWord(ARec* rec, const char* slot, const char* word);
int resetAVorelSlot(ARec* rec, const char* slot);

AModel** enableAVorelMultiAltHypos(ARec* rec, int n, const char** ams, const char** agmms, int scoreMode);
int disableAVorelMultiAltHypos(ARec* rec, int n, AModel** models);
