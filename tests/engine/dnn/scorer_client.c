/* A plain C user of the scorer interface, as the decoder is: a master and a child scorer over
   one utterance, each frame's scores taken the way the decoder takes them. */
#include <stdlib.h>

#include "libvoreldnn2.h"

int scoreWithCInterface(const char* prefix, const char* norm, const char* prior, int miniBatch, int n,
                        float* frames, int frameDim, float* masterOut, float* childOut) {
  DNN2* master = createDNN2Ext(0, 0, prefix, norm, prior, miniBatch, 0.8f);
  if (!master) return -1;
  DNN2* child = createDNN2ExtChild(master, 0, 0, prefix, norm, prior, 0.8f, miniBatch);
  int nOut = GetNumOutNode(), t;
  if (child) {
    for (t = 0; t < n; t++) {
      calcDNN2SetLogExt(t, master, frameDim, frames + t * frameDim, nOut, masterOut + t * nOut);
      calcDNN2SetLogExt(t, child, frameDim, frames + t * frameDim, nOut, childOut + t * nOut);
    }
    freeDNN2Child(child);
    free(child);
  }
  freeDNN2(master);
  free(master);
  return child ? nOut : -1;
}
