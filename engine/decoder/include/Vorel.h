// The recognition decoder's interface: master recognisers load the shared images, models and
// configuration; per-call children decode one utterance at a time, frame by frame.
#pragma once

#include <cstdio>

typedef struct Vorel Vorel;
typedef struct AConfig AConfig;
typedef struct SAModel SAModel;
typedef struct AutoSet AResultSet;
typedef struct GLattice GLattice;
typedef struct NLattice NLattice;
typedef struct AlignData AlignData;
typedef struct Lattice Lattice;

// A state-level alignment record of the caller's making: a unit's name, first and last frame
// and its scores (at most SALIGN_SCORES_MAX).
enum { SALIGN_SCORES_MAX = 256 };
typedef struct SAlign {
  const char* name;
  int start;
  int end;
  int count;
  const float* scores;
  const struct SAlign* next;
} SAlign;
typedef void (*VorelErrorProc)(int code, const char* text);

// DNN recognisers. A network or symbol path that is null or "NULL" means none.
Vorel* createMasterVorelDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                            int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym);
Vorel* createSVorelDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                       int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym);
// No file is read: a child shares its master's model, network, symbols, configuration and DNN
// network, and takes the DNN normalisation and prior its master read (a file changed or lost
// while the master serves changes no child). Its mini-batch size must be the master's.
Vorel* createChildVorelDNN(Vorel* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, float priorWeight, int useGPU, int idGPU);
// The same child in the argument order of the master's creator, with the network and symbol
// paths, which are not read.
Vorel* createChildVorelDNN(Vorel* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, int useGPU, float priorWeight, int idGPU, const char* sfsm,
                           const char* sym);
// A master is released only after all its children.
void freeMasterVorelDNN(Vorel* rec);
void freeSVorelDNN(Vorel* rec);
void freeChildVorelDNN(Vorel* rec);

// Recognisers scoring with the mixtures of the model image.
Vorel* createSVorel(const char* sam, const char* sfsm, const char* sym);
Vorel* createMasterSVorel(const char* sam, const char* sfsm, const char* sym);
Vorel* createChildSVorel(Vorel* master);
Vorel* createChildSVorelExt(Vorel* master, const char* sam);
void freeSVorel(Vorel* rec);
void freeMasterSVorel(Vorel* rec);
void freeChildSVorel(Vorel* rec);
void freeChildSVorelExt(Vorel* rec);

// One utterance: reset, one step per frame from index 0, then the result. A result may also
// be asked for during the utterance: no result call changes what later ones give.
int resetSVorel(Vorel* rec);
// On the DNN road the frame opening a mini-batch must be followed in memory by the batch's
// other frames. Always returns null.
void* stepSARecFrameExt(Vorel* rec, int frameIndex, int dim, float* frame);
void* stepFrameSVorelExt(Vorel* rec, int frameIndex, int dim, float* frame);
void* stepFrameSVorel(Vorel* rec, int frameIndex, float* frame);
// The word-boundary-adjusted text of the first nFrames frames in the recogniser's result
// buffer, valid until its next result call; null when there is none.
char* getWBAdjustedResultSVorel(Vorel* rec, int nFrames, int nBest, int printMode);
// Gives back the memory a long utterance made the search take; 0, or -1.
int reallocSVorel(Vorel* rec);

// Other results: N-best texts from the align records that end at the last frame (nBest
// entries joined as the word-boundary texts are), the set itself (the caller frees it with
// freeAResultSet), and the hypothesis that could end the network now.
char* getResultSVorelBT(Vorel* rec, int nFrames, int nBest, int printMode);
AResultSet* getSARecAResultSet(Vorel* rec, int nFrames, int spare, int printMode);
char* getPartialResultSVorel(Vorel* rec, int frameIndex);
void freeAResultSet(AResultSet* set);

// nBest of 65,536 or more: the best texts of the first (nBest & 0xFFFF) final tokens, joined
// by "///"; 1: the best text; otherwise the N-best list text. With ENABLE_LONGUTTR the best
// texts are a new allocation that the caller frees. Null when there is no text.
char* getResultSVorel(Vorel* rec, int nFrames, int nBest, int printMode);
// The word listing of each of the first count final tokens written to out; the number
// written, or -1 without a final token list.
int getSARecResult(Vorel* rec, FILE* out, int nFrames, int count);
// The utterance's word graph as an SLF file (0, or -1), or in memory (the caller frees it
// with freeGLattice). One recogniser at a time builds a graph. The search keeps the records a
// graph compares its paths with only under the setting WORD_GRAPHS (1 by default); with it 0
// (the server's models) every graph call is refused after a report (code -20), never answered
// with an incomplete graph, and the search keeps far less: under ALIGN_MODE 2 and 3 that is
// what bounds its memory (see STokenSearch for the figures a minute).
int getResultSLFSVorel(Vorel* rec, int nFrames, const char* path);
GLattice* getSARecResultSLFPtr(Vorel* rec, int nFrames);
// With a word, the graph of word-boundary-adjusted units up to that word (node words are
// symbol ids); without one, as above. For a word that is not a symbol the file form gives -1
// and the memory form the address value -1 (all bits set).
int getResultSLFSVorelExt(Vorel* rec, int nFrames, const char* path, const char* word);
GLattice* getSARecResultSLFExtPtr(Vorel* rec, int nFrames, const char* word);
void freeGLattice(GLattice* graph);
// The best path of the first final token as a classic network (the caller frees it with
// freeLattice), word labels moved onto the ends of their words when adjust is not 0; null
// without a final token.
Lattice* getResultLatticeSVorel(Vorel* rec, int nFrames, int adjust);
void freeLattice(Lattice* lattice);
// The alignment data of the first final token (the caller frees it with freeAlignData), or
// null.
AlignData* getSVorelMultAltHypos(Vorel* rec, int nFrames);
void freeAlignData(AlignData* list);
// One record per run of equal names: the first record's start, the last one's end - 1, the
// scores summed over the run. Null for an empty list, or after a report for a record without
// a name or with more than SALIGN_SCORES_MAX scores.
AlignData* SAlign2AlignData(const SAlign* list);
// An HTK feature file fed frame by frame with dim values (at most 54), without a reset; the
// number of frames fed, or -1 when the file cannot be opened.
int runSVorel(Vorel* rec, const char* path, int dim, int swap);
// A whole HTK feature file recognised after a reset (frames of the file's own size, at most
// 128 values): getResultSVorel's text, or null. Not for two threads at once.
char* runSARec(Vorel* rec, const char* path, int swap, int nBest);
char* runSARecExt(Vorel* rec, const char* path, int swap, int nBest, int printMode);

// Replacing parts between utterances, on a recogniser without children. Unloading releases
// network, symbols and search; loading reads new ones (the symbols do not become the
// process-wide set); the extra symbol image is appended after the recogniser's symbols.
int unloadFsmSVorel(Vorel* rec);
int loadFsmSVorel(Vorel* rec, const char* sfsm, const char* sym);
int loadFsmSVorelExt(Vorel* rec, const char* sfsm, const char* sym, const char* extraSym);
int addSARecSymbolSet(Vorel* rec, const char* extraSym);
Vorel* createSVorelExt(const char* sam, const char* sfsm, const char* sym, const char* extraSym);
SAModel* loadAMSVorel(Vorel* rec, const char* sam);
// Takes the network (released with the recogniser) in place of its own, with the model's HMM
// id base; 0, or -1.
int setSARecLattice(Vorel* rec, NLattice* network, int base);

// The output symbol of a network's path without a word (the line alone from start to end), which
// NO_WORD_PENALTY weighs; the text of that path is empty.
#define VOREL_NO_WORD_SYMBOL "#sil"

// Configuration, shared by a master and its children, who read it on every frame: set it on
// the master before children exist. A child refuses to change it, and so does a master while
// it has live children (every key; LM_WEIGHT, INS_PENALTY and NO_WORD_PENALTY also reweight the
// shared network). A file's NO_WORD_PENALTY is added to the path without a word after its
// LM_WEIGHT has scaled the network, so the weight does not scale it; its INS_PENALTY is stored
// only.
int readSVorelConfig(Vorel* rec, const char* path);
// A search configuration file checked before a model that holds it serves calls: 0, or -1 with
// the first line that is no KEY = VALUE of a known key, a key given twice or a value out of its
// range (a beam or LM_WEIGHT not positive, a switch other than 0 or 1) named in fault, or a file
// that cannot be read to its end ("cannot read the file: Is a directory").
int checkSVorelConfigFile(const char* path, char* fault, int size);
int setSVorelConfig(Vorel* rec, const char* key, const char* value);
int getSVorelConfig(Vorel* rec, const char* key, char* out);
AConfig* getSARecConfig(Vorel* rec);
// The DNN's output count minus the model's mixture count; the DNN road needs 0.
int checkGMMDNNNum(Vorel* rec);
// Floats of one feature frame a DNN recogniser reads: its network's whole input, which a master
// shares with its children. The frames fed must be this wide. -1 without a DNN scorer.
int getSVorelDNNInputDim(Vorel* rec);

void setVorelErrorHandleProc(void* handle, VorelErrorProc proc);
// Why the calling thread's latest creator call returned null ("function: message", naming the
// file and what in it does not fit), whether or not an error procedure is installed; "" when
// the decoder reported nothing.
const char* getVorelLastErrorText();
// Threads per recogniser for the parallel regions of a frame (process-wide).
void setSVorelLBCores(int n);

// Short names.
Vorel* createVOREL(const char* sam, const char* sfsm, const char* sym);
void freeVOREL(Vorel* rec);
int resetVOREL(Vorel* rec);
void* stepFrameVOREL(Vorel* rec, int frameIndex, float* frame);
void* stepFrameVORELExt(Vorel* rec, int frameIndex, int dim, float* frame);
int setConfigVOREL(Vorel* rec, const char* key, const char* value);
int readConfigVOREL(Vorel* rec, const char* path);
int runVOREL(Vorel* rec, const char* path, int dim, int swap);
char* getResultVOREL(Vorel* rec, int nFrames, int nBest, int printMode);
char* getPartialResultVOREL(Vorel* rec, int frameIndex);
int unloadFsmVOREL(Vorel* rec);
int loadFsmVOREL(Vorel* rec, const char* sfsm, const char* sym);
