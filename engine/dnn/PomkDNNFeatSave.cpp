// Data-set file tools: saved and shuffled sets, chunk files for separate training processes and
// super feature files of HTK parameter files.
#include <cstdint>

#include "PomkDNNFeat.h"

void saveHTKHeaderInfo4DNN(FILE* fp, int count, int dim) {
  int32_t n = count, period = 100000;
  int16_t size = (int16_t)(dim * 4), kind = 9;
  fwrite(&n, 4, 1, fp);
  fwrite(&period, 4, 1, fp);
  fwrite(&size, 2, 1, fp);
  fwrite(&kind, 2, 1, fp);
}
