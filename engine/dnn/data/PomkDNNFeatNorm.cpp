// Feature normalisation: the normalisation file's readers (checked against the file's size
// before anything is allocated), its application to a batch, and its text form.
#include <cmath>
#include <string>
#include <vector>

#include "PomkDNNFeat.h"
#include "config/PomkFault.h"
#include "ops/PomkDNNFunc.h"

const _SYMMAP FeatNormKind_symMap[] = {{"MV", 0}, {"LDA", 1}, {"", 2}};

namespace {

// Opens the file and reads its kind and dimension words; NULL with the reader's message on failure.
FILE* openNormFile(const char* file, const char* reader, int* dim) {
  FILE* fp = fopen(file, "rb");
  if (!fp) {
    noteDNNFault("%s: Unable to open %s", reader, file);
    return nullptr;
  }
  int words[2];
  if (fread(words, sizeof(int), 2, fp) != 2) {
    noteDNNFault("%s: %s is cut short", reader, file);
    fclose(fp);
    return nullptr;
  }
  *dim = words[1];
  return fp;
}

bool dimensionDiffers(int fileDim, int dim, const char* reader) {
  if (fileDim == dim) return false;
  noteDNNFault("%s: Different Dimension %d(ref:%d).", reader, fileDim, dim);
  return true;
}

// Before anything is allocated: the file's dimension must be the expected one and the file must
// hold the values that dimension implies, and nothing after them (a file appended to or damaged).
bool normFileFits(const char* file, const char* reader, int dim, long long need) {
  int fileDim;
  FILE* fp = openNormFile(file, reader, &fileDim);
  if (!fp) return false;
  long long size = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1;
  fclose(fp);
  if (dimensionDiffers(fileDim, dim, reader)) return false;
  if (size == need) return true;
  if (size < need)
    noteDNNFault("%s: %s holds %lld bytes, needs %lld", reader, file, size, need);
  else
    noteDNNFault("%s: %s holds %lld bytes, %lld after the %lld bytes of its content", reader, file, size,
                 size - need, need);
  return false;
}

template <typename T>
bool readValues(FILE* fp, std::vector<T>& v, size_t n, const char* reader, const char* file) {
  v.resize(n);
  if (fread(v.data(), sizeof(T), n, fp) == n) return true;
  noteDNNFault("%s: %s is cut short", reader, file);
  return false;
}

// The front end's features are log energies (less their mean), their spread a fraction of their
// range; a normalisation value far beyond it is a damaged file, not a statistic of features: a
// mean or a transform value of magnitude over kFeatureBound, a divisor outside
// kSmallestDivisor..kFeatureBound (0, negative or near it would turn every frame into noise,
// NaN or infinity). False after one line naming the file and the value.
const double kFeatureBound = 1e4, kSmallestDivisor = 1e-4;

template <typename T>
bool usableValues(const std::vector<T>& v, bool divisors, const char* what, const char* reader, const char* file) {
  for (size_t i = 0; i < v.size(); i++) {
    double x = (double)v[i];
    if (divisors ? x >= kSmallestDivisor && x <= kFeatureBound : std::fabs(x) <= kFeatureBound) continue;
    noteDNNFault("%s: %s %zu of %s is %g, beyond any feature's range (%s %g to %g)", reader, what, i, file, x,
                 divisors ? "from" : "magnitude", divisors ? kSmallestDivisor : 0.0, kFeatureBound);
    return false;
  }
  return true;
}

// Host values, repeated `copies` times one after another, into host or device memory.
int storeRepeated(int useGPU, int idGPU, const std::vector<float>& v, int copies, float* dst) {
  std::vector<float> all;
  all.reserve(v.size() * copies);
  for (int i = 0; i < copies; i++) all.insert(all.end(), v.begin(), v.end());
  return memCopyFloatExt(0, idGPU, useGPU, all.data(), dst, all.size());
}

std::vector<float> toFloat(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

void printValues(FILE* fp, const float* p, int n) {
  for (int i = 0; i < n; i++) fprintf(fp, " %e", p[i]);
  fputc('\n', fp);
}

}  // namespace

int getFeatNormKindFile(const char* file) {
  FILE* fp = fopen(file, "rb");
  if (!fp) {
    noteDNNFault("getFeatNormKindFile: Unable to open fn %s", file);
    return -1;
  }
  int kind;
  if (fread(&kind, sizeof(int), 1, fp) != 1) kind = -1;
  fclose(fp);
  return kind;
}

int getLDAFeatTransInfoExt(int useGPU, int idGPU, float* matDst, float* biasDst, const char* file, int dim) {
  const char* reader = "getLDAFeatTransInfoExt";
  int fileDim;
  FILE* fp = openNormFile(file, reader, &fileDim);
  if (!fp) return -1;
  std::vector<double> mat, bias;
  int rc = -1;
  if (!dimensionDiffers(fileDim, dim, reader) && readValues(fp, mat, (size_t)dim * dim, reader, file) &&
      readValues(fp, bias, dim, reader, file) && usableValues(mat, false, "matrix value", reader, file) &&
      usableValues(bias, false, "bias", reader, file))
    rc = storeRepeated(useGPU, idGPU, toFloat(mat), 1, matDst) | storeRepeated(useGPU, idGPU, toFloat(bias), 1, biasDst);
  fclose(fp);
  return rc ? -1 : 0;
}

int getMVFeatNormInfoExt(int useGPU, int idGPU, float* dst1, float* dst2, const char* file, int featDim, int win) {
  const char* reader = "getMVFeatNormInfoExt";
  int fileDim;
  FILE* fp = openNormFile(file, reader, &fileDim);
  if (!fp) return -1;
  std::vector<float> mean, div;
  int rc = -1;
  if (!dimensionDiffers(fileDim, featDim, reader) && readValues(fp, mean, featDim, reader, file) &&
      readValues(fp, div, featDim, reader, file) && usableValues(mean, false, "mean", reader, file) &&
      usableValues(div, true, "divisor", reader, file))
    rc = storeRepeated(useGPU, idGPU, mean, win, dst1) | storeRepeated(useGPU, idGPU, div, win, dst2);
  fclose(fp);
  return rc ? -1 : 0;
}

int getLDAFeatTransInfo(int useGPU, int idGPU, _DNNFEATNORMCFG* norm, const char* file, int dim) {
  if (dim <= 0 || !normFileFits(file, "getLDAFeatTransInfoExt", dim, 8 + 8LL * dim * dim + 8LL * dim)) return -1;
  norm->bias = memAllocFloat(useGPU, idGPU, dim);
  norm->scale = memAllocFloat(useGPU, idGPU, (size_t)dim * dim);
  if (!norm->bias || !norm->scale ||
      getLDAFeatTransInfoExt(useGPU, idGPU, norm->scale, norm->bias, file, dim) < 0) {
    freeDNNFeatNormConfig(useGPU, idGPU, norm);
    return -1;
  }
  norm->dim = dim;
  return 0;
}

int getMVFeatNormInfo(int useGPU, int idGPU, _DNNFEATNORMCFG* norm, const char* file, int featDim, int win) {
  if (featDim <= 0 || win <= 0 || !normFileFits(file, "getMVFeatNormInfoExt", featDim, 8 + 8LL * featDim)) return -1;
  size_t dim = (size_t)featDim * win;
  norm->bias = memAllocFloat(useGPU, idGPU, dim);
  norm->scale = memAllocFloat(useGPU, idGPU, dim);
  if (!norm->bias || !norm->scale ||
      getMVFeatNormInfoExt(useGPU, idGPU, norm->bias, norm->scale, file, featDim, win) < 0) {
    freeDNNFeatNormConfig(useGPU, idGPU, norm);
    return -1;
  }
  norm->dim = (int)dim;
  return 0;
}

int getDNNFeatNormConfigExt(int useGPU, int idGPU, const char* file, _DNNFEATNORMCFG* norm, int featDim,
                            int winSize) {
  int kind = getFeatNormKindFile(file);
  if (kind < 0) return -1;
  if ((long long)featDim * winSize > 0x7fffffff) return -1;
  int rc = -1;
  if (kind == FEATNORM_MV) {
    if ((rc = getMVFeatNormInfo(useGPU, idGPU, norm, file, featDim, winSize)) < 0)
      fprintf(stderr, "getFeatNormDNNFeatSetExt: fail to load MV Norm %s\n", file);
  } else if (kind == FEATNORM_LDA) {
    if ((rc = getLDAFeatTransInfo(useGPU, idGPU, norm, file, featDim * winSize)) < 0)
      fprintf(stderr, "getFeatNormDNNFeatSetExt: fail to load LDA Info %s\n", file);
  } else {
    noteDNNFault("getFeatNormDNNFeatSetExt: Feat Norm Kind %d has no parm.", kind);
  }
  norm->kind = rc == 0 ? kind : FEATNORM_NONE;
  return rc;
}

int getDNNFeatNormConfig(const char* file, const _DNNSAMPCFG* samp, _DNNFEATNORMCFG* norm, int featDim,
                         int winSize) {
  if ((long long)featDim * winSize != samp->nInNode) {
    fprintf(stderr, "getDNNFeatNormConfig: dim * win(%d) is differ form nInNode(%d)\n", featDim * winSize,
            samp->nInNode);
    return -1;
  }
  return getDNNFeatNormConfigExt(samp->useGPU, samp->idGPU, file, norm, featDim, winSize);
}

int copyDNNFeatNormConfig(int useGPU, int idGPU, const _DNNFEATNORMCFG* src, _DNNFEATNORMCFG* dst) {
  if (src->kind != FEATNORM_MV && src->kind != FEATNORM_LDA) return 0;
  size_t biasN = (size_t)src->dim, scaleN = src->kind == FEATNORM_LDA ? biasN * biasN : biasN;
  dst->bias = memAllocFloat(useGPU, idGPU, biasN);
  dst->scale = memAllocFloat(useGPU, idGPU, scaleN);
  if (!dst->bias || !dst->scale || memCopyFloatExt(useGPU, idGPU, useGPU, src->bias, dst->bias, biasN) != 0 ||
      memCopyFloatExt(useGPU, idGPU, useGPU, src->scale, dst->scale, scaleN) != 0) {
    freeDNNFeatNormConfig(useGPU, idGPU, dst);
    return -1;
  }
  dst->kind = src->kind;
  dst->dim = src->dim;
  return 0;
}

int applyDNNFeatNormConfigExt(int useGPU, int idGPU, const _DNNFEATNORMCFG* norm, float* X, float* featBuf, int dim,
                              int n) {
  if (norm->kind == FEATNORM_NONE) return 0;
  if (norm->kind == FEATNORM_MV || norm->kind == FEATNORM_LDA) {
    if (norm->dim != dim) {
      fprintf(stderr, "applyDNNFeatNormConfigExt: normalisation of %d values for frames of %d\n", norm->dim, dim);
      return -1;
    }
  }
  if (norm->kind == FEATNORM_MV) return getMeanVarNormFeature(useGPU, idGPU, X, dim, n, norm->bias, norm->scale);
  if (norm->kind == FEATNORM_LDA) {
    if (!featBuf) {
      fprintf(stderr, "applyDNNFeatNormConfigExt: featBuf for LDA is NULL.\n");
      return -1;
    }
    return getAffineTransformFeature(useGPU, idGPU, X, dim, n, featBuf, norm->scale, norm->bias);
  }
  fprintf(stderr, "applyDNNFeatNormConfigExt: bat norm kind '%s'\n", getSymName(FeatNormKind_symMap, norm->kind));
  return -1;
}

int applyRunTimeDNNFeatNormConfig(const _DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* X, float* featBuf,
                                  int n) {
  return applyDNNFeatNormConfigExt(samp->useGPU, samp->idGPU, norm, X, featBuf, samp->nInNode, n);
}

// The text form is written from a normalisation loaded on the host.
int saveTXTFeatNormConfig(FILE* fp, const _DNNFEATNORMCFG* norm, int featDim, int winSize) {
  if (norm->kind != FEATNORM_MV && norm->kind != FEATNORM_LDA) return 0;
  fprintf(fp, "<FEATNORM> %d %d %d\n", norm->kind, featDim, winSize);
  fprintf(fp, "<BIAS>\n");
  if (norm->kind == FEATNORM_MV) {
    int n = featDim < norm->dim ? featDim : norm->dim;
    printValues(fp, norm->bias, n);
    fprintf(fp, "<SCALE>\n");
    printValues(fp, norm->scale, n);
    return 0;
  }
  printValues(fp, norm->bias, norm->dim);
  fprintf(fp, "<SCALE>\n");
  for (int c = 0; c < norm->dim; c++) printValues(fp, norm->scale + (size_t)c * norm->dim, norm->dim);
  return 0;
}
