// Training data sets read into a feature configuration: ark data and labels, HTK parameter files
// of a script list spliced into super vectors, MLF and per-utterance labels, utterance lists.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "PomkDNNFeat.h"
#include "config/PomkUtil.h"

namespace {

const int kNameBytes = 1024;
const int kLabelLineBytes = 512;

void traceLine(const char* line) {
  if (getTraceDNNFeat()) fputs(line, stderr);
}

long fileBytes(FILE* fp) {
  if (fseek(fp, 0, SEEK_END) != 0) return -1;
  long z = ftell(fp);
  rewind(fp);
  return z;
}

char* copyText(const char* text) {
  if (!text) return nullptr;
  char* p = new (std::nothrow) char[strlen(text) + 1];
  if (p) strcpy(p, text);
  return p;
}

// Reads a whole file of float32 values whose count must be a multiple of width; the values
// (delete[]) and their row count, or NULL after the caller's message.
float* readFloatRows(FILE* fp, int width, long* bytes, long* rows, long* rest) {
  *bytes = fileBytes(fp);
  if (*bytes < 0) return nullptr;
  long floats = *bytes / 4;
  *rest = floats % width;
  *rows = floats / width;
  if (*rest != 0 || *rows > INT_MAX) return nullptr;
  float* p = new (std::nothrow) float[(size_t)floats + 1];
  if (p && fread(p, sizeof(float), (size_t)floats, fp) != (size_t)floats) {
    delete[] p;
    return nullptr;
  }
  return p;
}

// A value that is NaN or infinite turns every weight it reaches into NaN, so a data set holding
// one is refused at its first such value, named by file and frame.
bool finiteFrames(const float* values, long long rows, int width, const char* file, const char* caller) {
  for (long long i = 0; i < rows * width; i++) {
    if (std::isfinite(values[i])) continue;
    fprintf(stderr, "%s: frame %lld of %s holds %g (value %lld of the frame)\n", caller, i / width, file, values[i],
            i % width);
    return false;
  }
  return true;
}

// The frames of one HTK file with (window - 1) / 2 copies of its first and last frame on either
// side; its padded frame count through `padded`. NULL after a message.
float* readPaddedFrames(FILE* fp, const char* name, int featDim, int winSize, int withHeader, int* padded,
                        const char* caller) {
  int F = getFeatDataInfo(fp, name, withHeader, featDim);
  if (F < 0) {
    fprintf(stderr, "%s: bat format in file %s\n", caller, name);
    return nullptr;
  }
  int N = F / featDim, P = (winSize - 1) / 2;
  if (N < 1) {
    fprintf(stderr, "%s: no frames in file %s\n", caller, name);
    return nullptr;
  }
  long long total = (long long)N + winSize - 1;
  if (total > INT_MAX || total * featDim > (long long)INT_MAX * 4) {
    fprintf(stderr, "%s: too many frames in file %s\n", caller, name);
    return nullptr;
  }
  float* buf = new (std::nothrow) float[(size_t)total * featDim];
  if (!buf) return nullptr;
  if (fread(buf + (size_t)P * featDim, sizeof(float), (size_t)F, fp) != (size_t)F) {
    fprintf(stderr, "%s: short file %s\n", caller, name);
    delete[] buf;
    return nullptr;
  }
  if (!finiteFrames(buf + (size_t)P * featDim, N, featDim, name, caller)) {
    delete[] buf;
    return nullptr;
  }
  dupStartNendFrames4SuperFeat(buf, F, P * featDim, P, featDim);
  *padded = (int)total;
  return buf;
}

bool oddWindow(int featDim, int winSize, const char* caller) {
  if (featDim > 0 && winSize > 0 && winSize % 2 == 1) return true;
  fprintf(stderr, "%s: featDim(%d) must be positive and winSize(%d) odd\n", caller, featDim, winSize);
  return false;
}

// Label lines "start end class" of one utterance into the work buffer, up to a "." line or the
// end of the file; the end frame of the last line, within the buffer.
int readLabelLines(float* work, int capacity, FILE* fp, int period) {
  char line[kLabelLineBytes];
  int last = 0;
  while (fgets(line, sizeof line, fp)) {
    if (line[0] == '.' && (line[1] == '\n' || line[1] == '\r' || line[1] == '\0')) break;
    float s, e;
    int k;
    if (sscanf(line, "%f%f%d", &s, &e, &k) != 3) continue;
    float first = s / (float)period + 0.5f, end = e / (float)period + 0.5f;
    int a = first <= 0 ? 0 : first >= (float)capacity ? capacity : (int)first;
    int b = end <= 0 ? 0 : end >= (float)capacity ? capacity : (int)end;
    for (int t = a; t < b; t++) work[t] = (float)k;
    last = b;
  }
  return last;
}

int loadNormFile(const char* normFile, _DNNFEATCFG* f, const char* caller) {
  if (!normFile) return 0;
  if (getDNNFeatNormConfig(normFile, &f->samp, &f->norm, f->featDim, f->winSize) == 0) return 0;
  fprintf(stderr, "%s: Fail to transform with featNorm\n", caller);
  return -1;
}

}  // namespace

_DNNFEATCFG* initDNNFeatConfig(int useGPU, int idGPU, const char* dataFile, const char* labFile, const char* normFile,
                               int featDim, int winSize, int labDim, int miniBatch, int featSetKind, int uttMode,
                               int withHeader, int shuffle, int shuffleBuf, int labelKind) {
  if (featSetKind == 0 && labDim != 1) {
    fprintf(stderr, "initDNNFeatConfig: when featSetKind is 0, General Target Format Not support\n");
    return nullptr;
  }
  _DNNFEATCFG* f = createDNNFeatConfig();
  if (!f) return nullptr;
  setDNNFeatConfig(useGPU, idGPU, f, featDim, winSize, labDim, miniBatch, featSetKind, uttMode, withHeader, shuffleBuf,
                   labelKind);
  if (getDNNFeatConfig(dataFile, labFile, normFile, f) < 0 || (shuffle && applyRandomOrderDNNFeatSet(&f->samp) < 0)) {
    closeDNNFeatConfig(f);
    return nullptr;
  }
  return f;
}

_DNNFEATCFG* initArkKindDNNFeatConfig(int useGPU, int idGPU, const char* dataFile, const char* labFile,
                                      const char* uttList, const char* normFile, int featDim, int winSize, int labDim,
                                      int miniBatch, int shuffle, int shuffleBuf, int labelKind) {
  _DNNFEATCFG* f = createDNNFeatConfig();
  if (!f) return nullptr;
  setDNNFeatConfig(useGPU, idGPU, f, featDim, winSize, labDim, miniBatch, 1, 0, 0, shuffleBuf, labelKind);
  int rc = getArkKindDNNFeatConfig(dataFile, labFile, uttList, normFile, f);
  if (rc == 0 && shuffle)
    rc = uttList ? applyRandomOrderDNNFeatSetUttArkKind(&f->samp, &f->utt) : applyRandomOrderDNNFeatSet(&f->samp);
  if (rc < 0) {
    closeDNNFeatConfig(f);
    return nullptr;
  }
  return f;
}

int getDNNFeatConfig(const char* dataFile, const char* labFile, const char* normFile, _DNNFEATCFG* f) {
  if (f->featSetKind != 0) {
    if (loadDataDNNFeatSetArkKind(dataFile, &f->samp) < 0) return -1;
    if (labFile && loadLabelDNNFeatSetArkKind(labFile, &f->samp) < 0) return -1;
  } else {
    if (loadDataDNNFeatSetUttKind(dataFile, &f->samp, &f->utt, f->featDim, f->winSize, f->withHeader) < 0) return -1;
    if (labFile && loadLabelDNNFeatSetUttKind(labFile, &f->samp, &f->utt) < 0) return -1;
  }
  return loadNormFile(normFile, f, "getDNNFeatConfig");
}

int getArkKindDNNFeatConfig(const char* dataFile, const char* labFile, const char* uttList, const char* normFile,
                            _DNNFEATCFG* f) {
  if (loadDataDNNFeatSetArkKind(dataFile, &f->samp) < 0) return -1;
  if (labFile && loadLabelDNNFeatSetArkKind(labFile, &f->samp) < 0) return -1;
  if (uttList && readDNNUttConfig(&f->utt, uttList, nullptr, nullptr) != f->samp.numFrame) return -1;
  return loadNormFile(normFile, f, "getArkKindDNNFeatConfig");
}

int loadDataDNNFeatSetArkKind(const char* file, _DNNSAMPCFG* samp) {
  int width = samp->oneHot ? 1 : samp->nInNode;
  traceLine(samp->oneHot ? "Loading frame-level data with OneHot Representation ...\n"
                         : "Loading frame-level data ...\n");
  FILE* fp = width > 0 ? fopen(file, "rb") : nullptr;
  if (!fp) {
    fprintf(stderr, "loadDataDNNFeatSetArkKind: Unable to open data file %s\n", file);
    return -1;
  }
  long bytes, rows, rest;
  float* data = readFloatRows(fp, width, &bytes, &rows, &rest);
  fclose(fp);
  if (!data) {
    fprintf(stderr, "loadDataDNNFeatSetArkKind: Wrong File Size %ld (input dim=%d, rest size=%d)\n", bytes / 4 * 4,
            width, (int)rest);
    return -1;
  }
  if (!finiteFrames(data, rows, width, file, "loadDataDNNFeatSetArkKind")) {
    delete[] data;
    return -1;
  }
  delete[] samp->data;
  samp->data = data;
  samp->numFrame = (int)rows;
  if (getTraceDNNFeat()) fprintf(stderr, "  - Total Frames : %d\n\n", samp->numFrame);
  return 0;
}

int loadLabelDNNFeatSetArkKind(const char* file, _DNNSAMPCFG* samp) {
  FILE* fp = samp->labDim > 0 ? fopen(file, "rb") : nullptr;
  if (!fp) {
    fprintf(stderr, "loadLabelDNNFeatSetArkKind: Unable to open transcription file %s\n", file);
    return -1;
  }
  long bytes, rows, rest;
  float* labels = readFloatRows(fp, samp->labDim, &bytes, &rows, &rest);
  fclose(fp);
  if (!labels) {
    fprintf(stderr, "loadLabelDNNFeatSetArkKind: Wrong Frames %ld (outNode=%d, rest size=%d)\n", bytes / 4 * 4,
            samp->labDim, (int)rest);
    return -1;
  }
  if (rows != samp->numFrame) {
    fprintf(stderr, "loadLabelDNNFeatSetArkKind: Wrong Frames %d (ref frames=%d)\n", (int)rows, samp->numFrame);
    delete[] labels;
    return -1;
  }
  delete[] samp->labels;
  samp->labels = labels;
  return 0;
}

int getFeatDataInfo(FILE* fp, const char* name, int withHeader, int featDim) {
  long Z = fileBytes(fp);
  if (Z < 0 || featDim <= 0) return -1;
  long long dataBytes = Z;
  if (withHeader) {
    int32_t n = 0, period = 0;
    int16_t s = 0, kind = 0;
    bool read = fread(&n, 4, 1, fp) == 1 && fread(&period, 4, 1, fp) == 1 && fread(&s, 2, 1, fp) == 1;
    if (!read || n < 0 || s <= 0 || (long long)s * n != (long long)Z - 12) {
      fprintf(stderr, "getFeatDataInfo: Data Size Error in file %s\n", name);
      fprintf(stderr, "  Don't support Swapped Data - (numFrame=%d, sampSize=%d)\n", n, s);
      fprintf(stderr, "  Check whether Data is swapped (ref. numFrame x sampSize = %ld)\n", Z - 12);
      return -1;
    }
    if (fread(&kind, 2, 1, fp) != 1) return -1;
    dataBytes = (long long)s * n;
  }
  long long F = dataBytes / 4;
  if (F % featDim != 0 || F > INT_MAX) {
    fprintf(stderr, "getFeatDataInfo: Data Size Error in file %s\n", name);
    fprintf(stderr, "  Rest Data Size %ld\n", (long)(F % featDim));
    fprintf(stderr, "  Check whether -R option on/off(%d)\n", withHeader);
    return -1;
  }
  return (int)F;
}

void dupStartNendFrames4SuperFeat(float* buf, int dataFloats, int padOffset, int padFrames, int featDim) {
  const float* first = buf + padOffset;
  const float* last = buf + padOffset + dataFloats - featDim;
  for (int p = 0; p < padFrames; p++) {
    memcpy(buf + (size_t)p * featDim, first, sizeof(float) * featDim);
    memcpy(buf + (size_t)padOffset + dataFloats + (size_t)p * featDim, last, sizeof(float) * featDim);
  }
}

int checkScpList(const char* scpFile) {
  FILE* fp = fopen(scpFile, "r");
  if (!fp) {
    fprintf(stderr, "checkScpList: cannot open %s\n", scpFile);
    return -1;
  }
  char name[kNameBytes];
  FILE* first = fscanf(fp, "%1023s", name) == 1 ? fopen(name, "rb") : nullptr;
  fclose(fp);
  if (!first) {
    fprintf(stderr, "checkScpList: No data or bad format(check -f option) or archived data\n");
    return -1;
  }
  fclose(first);
  return 0;
}

int loadDataDNNFeatSetUttKind(const char* scpFile, _DNNSAMPCFG* samp, _DNNUTTCFG* utt, int featDim, int winSize,
                              int withHeader) {
  traceLine("Loading data ...\n");
  if (!oddWindow(featDim, winSize, "loadDataDNNFeatSetUttKind") || checkScpList(scpFile) < 0) return -1;
  int U = countNoLinesInFile(scpFile);
  if (U <= 0) return -1;
  freeDNNUttConfig(utt);
  utt->numUtt = U;
  utt->maxFrames = 0;
  if (utt->uttMode == 1) {
    utt->uttNames = new (std::nothrow) char*[U]();
    utt->uttFrames = new (std::nothrow) int[U]();
    if (!utt->uttNames || !utt->uttFrames) return -1;
  }
  float** bufs = new (std::nothrow) float*[U]();
  int* padded = new (std::nothrow) int[U]();
  int rc = bufs && padded ? 0 : -1;
  if (rc == 0) rc = loadDataUttKind(scpFile, utt, bufs, padded, U, featDim, winSize, withHeader);
  if (rc == 0) rc = makeSuperVectorFeatSetArkKind(samp, bufs, padded, U, featDim, winSize);
  for (int u = 0; bufs && u < U; u++) delete[] bufs[u];
  delete[] bufs;
  delete[] padded;
  return rc;
}

int loadDataUttKind(const char* scpFile, _DNNUTTCFG* utt, float** bufs, int* padded, int numUtt, int featDim,
                    int winSize, int withHeader) {
  if (!oddWindow(featDim, winSize, "loadDataUttKind")) return -1;
  FILE* list = fopen(scpFile, "r");
  if (!list) {
    fprintf(stderr, "loadDataUttKind: cannot open %s\n", scpFile);
    return -1;
  }
  char name[kNameBytes];
  int rc = 0;
  for (int u = 0; u < numUtt && rc == 0; u++) {
    FILE* fp = fscanf(list, "%1023s", name) == 1 ? fopen(name, "rb") : nullptr;
    if (!fp) {
      fprintf(stderr, "loadDataUttKind: cannot open %d th dataFn %s\n", u, name);
      rc = -1;
      break;
    }
    bufs[u] = readPaddedFrames(fp, name, featDim, winSize, withHeader, &padded[u], "loadDataUttKind");
    fclose(fp);
    if (!bufs[u]) {
      rc = -1;
      break;
    }
    if (padded[u] > utt->maxFrames) utt->maxFrames = padded[u];
    if (utt->uttMode == 1) {
      utt->uttNames[u] = copyText(name);
      utt->uttFrames[u] = padded[u] - winSize + 1;
    }
  }
  fclose(list);
  return rc;
}

int makeSuperVectorFeatSetArkKind(_DNNSAMPCFG* samp, float** bufs, const int* padded, int numUtt, int featDim,
                                  int winSize) {
  fprintf(stderr, "Total Utterances : %d\n", numUtt);
  long long T = 0;
  for (int u = 0; u < numUtt; u++) T += padded[u] - winSize + 1;
  fprintf(stderr, "Total Frames of Training Data : %d\n", (int)T);
  float size = (float)T * 4.0f * (float)featDim * (float)winSize;
  if (size > 10.0f * samp->dataLimit || T > INT_MAX) {
    fprintf(stderr, "[Error] Total SuperVector Data Size is much big : %.2f GBytes\n", size / 1073741824.0f);
    fprintf(stderr, "[Error] Please adjust SuperVector Data Size less than %.2f GBytes\n",
            samp->dataLimit / 1073741824.0f);
    return -1;
  }
  size_t window = (size_t)featDim * winSize;
  float* data = new (std::nothrow) float[(size_t)T * window + 1];
  if (!data) return -1;
  size_t at = 0;
  for (int u = 0; u < numUtt; u++) {
    makeSuperVector(data + at * window, bufs[u], padded[u], featDim, winSize);
    at += padded[u] - winSize + 1;
    delete[] bufs[u];
    bufs[u] = nullptr;
  }
  delete[] samp->data;
  samp->data = data;
  samp->numFrame = (int)T;
  return 0;
}

float* loadDataSupVectorFormat(const char* file, int featDim, int winSize, int withHeader, int* count) {
  if (!oddWindow(featDim, winSize, "loadDataSupVectorFormat")) return nullptr;
  FILE* fp = fopen(file, "rb");
  if (!fp) {
    fprintf(stderr, "loadDataSupVectorFormat: cannot open dataFn %s\n", file);
    return nullptr;
  }
  int padded = 0;
  float* buf = readPaddedFrames(fp, file, featDim, winSize, withHeader, &padded, "loadDataSupVectorFormat");
  fclose(fp);
  if (!buf) return nullptr;
  int N = padded - winSize + 1;
  float* vectors = new (std::nothrow) float[(size_t)N * featDim * winSize];
  if (vectors) {
    makeSuperVector(vectors, buf, padded, featDim, winSize);
    *count = N;
  }
  delete[] buf;
  return vectors;
}

int getLabelInfoUttKindExt(float* labels, int capacity, FILE* fp, int period) {
  return readLabelLines(labels, capacity, fp, period);
}

int getLabelInfoUttKind(float* labels, int capacity, const char* file, int period) {
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "getLabelInfoUttKind: File does not exist. %s\n", file);
    return 0;
  }
  int n = getLabelInfoUttKindExt(labels, capacity, fp, period);
  fclose(fp);
  return n;
}

int loadLabelDNNFeatSetUttKind(const char* labFile, _DNNSAMPCFG* samp, _DNNUTTCFG* utt) {
  traceLine("Load labels ...\n");
  FILE* fp = fopen(labFile, "r");
  if (!fp) {
    fprintf(stderr, "loadLabelDNNFeatSetUttKind: Unable to open transcription file %s\n", labFile);
    return -1;
  }
  char word[kNameBytes];
  int mlf = fscanf(fp, "%1023s", word) == 1 && strcmp(word, "#!MLF!#") == 0;
  if (!mlf) rewind(fp);
  if (getTraceDNNFeat()) fprintf(stderr, "   - MLF Type : %d\n", mlf);
  int cap = utt->maxFrames, period = utt->framePeriod > 0 ? utt->framePeriod : 100000;
  float* labels = new (std::nothrow) float[(size_t)samp->numFrame + 1];
  float* work = new (std::nothrow) float[(size_t)cap + 1]();
  long long total = 0;
  int rc = labels && work ? 0 : -1;
  for (int u = 0; rc == 0 && u < utt->numUtt; u++) {
    // Frames that no line of this utterance covers stay unlabelled (0) rather than keep an
    // earlier utterance's class.
    std::fill(work, work + cap, 0.0f);
    int n = 0;
    if (mlf)
      n = readLabelLines(work, cap, fp, period);
    else if (fscanf(fp, "%1023s", word) == 1)
      n = getLabelInfoUttKind(work, cap, word, period);
    if (total + n > samp->numFrame) {
      total += n;
      break;
    }
    memcpy(labels + total, work, sizeof(float) * n);
    total += n;
  }
  fclose(fp);
  delete[] work;
  if (rc == 0 && total != samp->numFrame) {
    fprintf(stderr,
            "loadLabelDNNFeatSetUttKind: Wrong frame number at Full Traning Data (numFrames of Full Data = %d, "
            "nBatchArr = %d\n",
            (int)total, samp->numFrame);
    rc = -1;
  }
  if (rc < 0) {
    delete[] labels;
    return -1;
  }
  delete[] samp->labels;
  samp->labels = labels;
  return 0;
}

int readDNNUttConfig(_DNNUTTCFG* utt, const char* listFile, const char* mlfFile, const char* probFile) {
  freeDNNUttConfig(utt);
  utt->uttMode = 1;
  FILE* fp = fopen(listFile, "r");
  int U = fp ? countNoLinesInFile(listFile) : 0;
  if (U <= 0) {
    fprintf(stderr, "readDNNUttConfig: Unable to open data file %s or no Utts %d\n", listFile, U);
    if (fp) fclose(fp);
    return -1;
  }
  utt->numUtt = U;
  utt->maxFrames = 0;
  utt->uttNames = new (std::nothrow) char*[U]();
  utt->uttFrames = new (std::nothrow) int[U]();
  char name[kNameBytes];
  long long sum = 0;
  int rc = utt->uttNames && utt->uttFrames ? 0 : -1;
  for (int u = 0; rc == 0 && u < U; u++) {
    int n;
    if (fscanf(fp, "%1023s %d", name, &n) != 2 || n < 0) {
      fprintf(stderr, "readDNNUttConfig: bad line %d in %s\n", u + 1, listFile);
      rc = -1;
      break;
    }
    utt->uttNames[u] = copyText(name);
    utt->uttFrames[u] = n;
    if (n > utt->maxFrames) utt->maxFrames = n;
    sum += n;
  }
  fclose(fp);
  utt->decMLFName = copyText(mlfFile);
  utt->decProbName = copyText(probFile);
  utt->framePeriod = 100000;
  if (rc == 0 && sum > INT_MAX) rc = -1;
  return rc < 0 ? -1 : (int)sum;
}
