/* Scorer interface of the DNN acoustic model toolkit: turns feature frames into per-frame natural-log
   scores (log posterior minus weighted log prior), one mini-batch of frames per network pass. */
#ifndef LIBVORELDNN2_H
#define LIBVORELDNN2_H

#ifdef __cplusplus
extern "C" {
#endif

struct _DNNSTRUCTCFG;
struct _DNNFEATCFG;
struct _DNNRUNCFG;

/* A scorer. The caller touches no member; after freeDNN2 or freeDNN2Child it releases the record
   itself with free(). */
typedef struct DNN2 {
  struct _DNNSTRUCTCFG* model; /* owned by a master scorer, shared read-only by its children */
  struct _DNNFEATCFG* feat;
  struct _DNNRUNCFG* run;
  int miniBatch;
  float* batchOut; /* miniBatch rows of output-count scores; NULL for createDNN2 */
  float* prior;    /* a master's prior shares as read, one an output (NULL: uniform, and in a child) */
} DNN2;

/* Creators return NULL when a step fails; the failing step writes its line on stderr.
   The network is read from modelPrefix followed by ".bin"; normFile NULL means no feature
   normalisation, priorFile NULL a uniform prior. useGPU 1 runs on GPU idGPU; a build without
   the GPU back end refuses it, and on a machine without a device the process ends with -1. */
DNN2* createDNN2(int useGPU, int idGPU, const char* modelPrefix, const char* normFile, const char* priorFile,
                 float priorWeight);
DNN2* createDNN2Ext(int useGPU, int idGPU, const char* modelPrefix, const char* normFile, const char* priorFile,
                    int miniBatch, float priorWeight);
/* Shares the master's network and takes the normalisation and prior the master read (modelPrefix,
   normFile and priorFile are not read: a file changed or lost while the master serves changes no
   child); useGPU and idGPU must be the master's. The master must stay open until the child is
   freed. Leaves GetNumOutNode unchanged. */
DNN2* createDNN2ExtChild(DNN2* master, int useGPU, int idGPU, const char* modelPrefix, const char* normFile,
                         const char* priorFile, float priorWeight, int miniBatch);

/* Scores one frame of numInputNode floats into dst; frameDim is not read. nOut must be the
   network's output count (GetNumOutNode of its master); another count is refused with a line on
   stderr and dst is left alone. */
void calcDNN2SetLog(DNN2* scorer, int frameDim, float* frame, int nOut, float* dst);
/* Frame frameIndex (counted from 0 within an utterance, one call per frame in order) of a
   mini-batch scorer. When frameIndex is a multiple of miniBatch, frames must point at miniBatch
   whole frames, this one and those after it, even where the utterance ends sooner: the rows of
   frames that do not exist are computed and never asked for. Other calls do not read frames.
   Each call copies the frame's nOut scores into dst. */
void calcDNN2SetLogExt(int frameIndex, DNN2* scorer, int frameDim, float* frames, int nOut, float* dst);

/* Release what the scorer holds (a master also its network: free its children first). */
void freeDNN2(DNN2* scorer);
void freeDNN2Child(DNN2* scorer);

void setDNN2Trace(int on);
/* Output count of the network loaded last by createDNN2 or createDNN2Ext; 0 before any. */
int GetNumOutNode(void);
/* The line with which the last create call on this thread refused a model, prior or normalisation
   file (naming the file and the value); "" when it refused none. */
const char* GetDNN2LastFault(void);
/* Floats of one frame the scorer's network reads (WIN x FEATDIM, its whole input); 0 for NULL. */
int GetNumInNode(const DNN2* scorer);

#ifdef __cplusplus
}
#endif

#endif
