// Data-set file tools: saved and shuffled sets, chunk files for separate training processes and
// super feature files of HTK parameter files.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PomkDNNFeat.h"
#include "PomkUtil.h"

namespace {

const int kMaxChunkFiles = 1000;

int trace() { return getTraceDNNFeat(); }

// The name without everything from its last "." (directories included in the search); with an
// output directory the base loses its directory part and goes under it.
std::string outputName(const char* outDir, const char* name, const std::string& suffix) {
  std::vector<char> base(strlen(name) + 2);
  removeExtFromFName(base.data(), name);
  if (!outDir) return std::string(base.data()) + suffix;
  extractFNameOnly(base.data(), base.data());
  return std::string(outDir) + "/" + base.data() + suffix;
}

std::string savedSuffix(const char* ext) { return ext ? std::string(".") + ext : std::string(".shuff.bin"); }

// Writes rows first .. last - 1 of a frame array, with the HTK header when asked.
void writeRows(const std::string& name, const float* rows, size_t width, int first, int last, bool header) {
  FILE* fp = fopen(name.c_str(), "wb");
  if (!fp) return;
  if (header) {
    if (trace() & 1) fprintf(stderr, "save Header Info\n");
    saveHTKHeaderInfo4DNN(fp, last - first, (int)width);
  }
  fwrite(rows + (size_t)first * width, sizeof(float), (size_t)(last - first) * width, fp);
  fclose(fp);
}

// Chunk files of one kind, created together and closed together.
struct ChunkFiles {
  std::vector<FILE*> files;
  bool open(const char* caller, const char* outDir, const char* name, const char* suffixFormat, int n,
            const char* mode) {
    if (n > kMaxChunkFiles || n < 1) {
      fprintf(stderr, "%s: over max #files (%d/%d)\n", caller, n, kMaxChunkFiles);
      return false;
    }
    for (int i = 0; i < n; i++) {
      char suffix[32];
      snprintf(suffix, sizeof suffix, suffixFormat, i);
      files.push_back(fopen(outputName(outDir, name, suffix).c_str(), mode));
    }
    return true;
  }
  FILE* at(size_t i) const { return files[i % files.size()]; }
  ~ChunkFiles() {
    for (FILE* fp : files)
      if (fp) fclose(fp);
  }
};

void writeTo(FILE* fp, const void* p, size_t bytes) {
  if (fp) fwrite(p, 1, bytes, fp);
}

// Opens a float32 file whose value count must be a multiple of dim; its frame count, or -1.
long openFrames(FILE** fp, const char* file, int dim, const char* caller) {
  *fp = dim > 0 ? fopen(file, "rb") : nullptr;
  if (!*fp) {
    fprintf(stderr, "%s: Unable to open data file %s\n", caller, file);
    return -1;
  }
  fseek(*fp, 0, SEEK_END);
  long bytes = ftell(*fp);
  rewind(*fp);
  long floats = bytes / 4;
  if (floats % dim != 0) {
    fprintf(stderr, "%s: Wrong File Size %ld(input dim=%d, cmp size=%ld)\n", caller, floats * 4, dim, floats % dim);
    fclose(*fp);
    *fp = nullptr;
    return -1;
  }
  return floats / dim;
}

// All 4-byte labels of a label file, which must hold one per frame.
bool readLabels(const char* file, long frames, std::vector<float>& labels, const char* caller) {
  FILE* fp = fopen(file, "rb");
  if (!fp) {
    fprintf(stderr, "%s: Unable to open data file %s\n", caller, file);
    return false;
  }
  fseek(fp, 0, SEEK_END);
  long count = ftell(fp) / 4;
  rewind(fp);
  if (count != frames) {
    fprintf(stderr, "%s: Wrong lab & dat Size (frame in lab=%ld)(frame in dat=%ld)\n", caller, count, frames);
    fclose(fp);
    return false;
  }
  labels.resize((size_t)count);
  size_t got = fread(labels.data(), 4, (size_t)count, fp);
  fclose(fp);
  return got == (size_t)count;
}

void traceTotals(const char* caller, long frames, int dim) {
  if (!(trace() & 4)) return;
  fprintf(stderr, "%s: Total Chunk Num = %ld\n", caller, frames);
  fprintf(stderr, "%s: Input Node Dimension = %d\n", caller, dim);
}

int copyFrameWise(const char* outDir, const char* dataName, const char* labName, int N, int inDim) {
  const char* caller = "copyDataSetDNNFeatArkKind";
  FILE* in;
  long F = openFrames(&in, dataName, inDim, caller);
  if (F < 0) return -1;
  std::vector<float> labels;
  if (labName && !readLabels(labName, F, labels, caller)) {
    fclose(in);
    return -1;
  }
  traceTotals(caller, F, inDim);
  ChunkFiles data, lab;
  if (!data.open("openDatFile", outDir, dataName, ".%d.bin", N, "wb") ||
      (labName && !lab.open("openLabFile", outDir, labName, ".%d.bin", N, "wb"))) {
    fclose(in);
    return -1;
  }
  std::vector<float> frame(inDim);
  for (long f = 0; f < F && fread(frame.data(), 4, (size_t)inDim, in) == (size_t)inDim; f++) {
    writeTo(data.at(f), frame.data(), (size_t)inDim * 4);
    if (labName) writeTo(lab.at(f), &labels[f], 4);
  }
  fclose(in);
  return 0;
}

int copyUttWise(const char* outDir, const char* dataName, const char* labName, int N, int inDim, const char* uttList) {
  const char* caller = "copyDataSetDNNFeatUttArkKind";
  _DNNUTTCFG* utt = createDNNUttConfig();
  if (!utt) return -1;
  int sum = readDNNUttConfig(utt, uttList, nullptr, nullptr);
  FILE* in = nullptr;
  long F = sum < 0 ? -1 : openFrames(&in, dataName, inDim, caller);
  int rc = F < 0 ? -1 : 0;
  if (rc == 0 && sum != F) {
    fprintf(stderr, "%s: Wrong utt & dat Size (frame in utt=%ld)(frame in dat=%ld)\n", caller, (long)sum, F);
    rc = -1;
  }
  std::vector<float> data, labels;
  if (rc == 0) {
    data.resize((size_t)F * inDim);
    if (fread(data.data(), 4, data.size(), in) != data.size()) rc = -1;
  }
  if (in) fclose(in);
  if (rc == 0 && labName && !readLabels(labName, F, labels, caller)) rc = -1;
  if (rc == 0) traceTotals(caller, F, inDim);
  ChunkFiles dataFiles, labFiles, listFiles;
  if (rc == 0 && (!dataFiles.open("openDatFile", outDir, dataName, ".%d.bin", N, "wb") ||
                  (labName && !labFiles.open("openLabFile", outDir, labName, ".%d.bin", N, "wb")) ||
                  !listFiles.open("openUttFile", outDir, uttList, ".%d.scp", N, "w")))
    rc = -1;
  size_t at = 0;
  for (int u = 0; rc == 0 && u < utt->numUtt; u++) {
    size_t n = utt->uttFrames[u];
    writeTo(dataFiles.at(u), &data[at * inDim], n * inDim * 4);
    if (labName) writeTo(labFiles.at(u), &labels[at], n * 4);
    if (listFiles.at(u)) fprintf(listFiles.at(u), "%s %d\n", utt->uttNames[u], utt->uttFrames[u]);
    at += n;
  }
  freeDNNUttConfigExt(utt);
  return rc;
}

}  // namespace

int saveDataSetDNNSampConfigExt(const char* outDir, const char* ext, const char* dataName, const char* labName,
                                const _DNNSAMPCFG* samp, int withHeader, int sampleCount, int saveRest) {
  int T = samp->numFrame, B = samp->miniBatch > 0 ? samp->miniBatch : 1;
  if (trace() & 4) {
    fprintf(stderr, "Save Data: Total Frame Num = %d\n", T);
    fprintf(stderr, "Save Data: input node dimension = %d\n", samp->nInNode);
  }
  if (samp->oneHot || !samp->data) {
    fprintf(stderr, "saveDataSetDNNSampConfigExt: no frames of the input dimension to save\n");
    return -1;
  }
  int M = T;
  if (sampleCount > 0) {
    if (sampleCount > T) {
      fprintf(stderr, "saveDataSetDNNSampConfigExt: Wrong sample size in -s option %d vs. %d\n", sampleCount, T);
      return -1;
    }
    M = B * (sampleCount / B);
    if (trace() & 1) fprintf(stderr, "Save Data: --> Modified Total Frame Num = %d\n", M);
  }
  bool rest = saveRest && sampleCount > 0 && M < T;
  std::string name = outputName(outDir, dataName, savedSuffix(ext));
  if (trace() & 1) fprintf(stderr, "save Shuffled Data Filename = %s\n", name.c_str());
  writeRows(name, samp->data, samp->nInNode, 0, M, withHeader);
  if (rest) {
    if (trace() & 1) fprintf(stderr, "save Rest Shuffled Data Filename = %s.res\n", name.c_str());
    writeRows(name + ".res", samp->data, samp->nInNode, M, T, withHeader);
  }
  if (labName && samp->labels) {
    name = outputName(outDir, labName, savedSuffix(ext));
    if (trace() & 1) fprintf(stderr, "save Shuffled Label Filename = %s\n", name.c_str());
    writeRows(name, samp->labels, samp->labDim, 0, M, false);
    if (rest) {
      if (trace() & 1) fprintf(stderr, "save Rest Shuffled Label Filename = %s.res\n", name.c_str());
      writeRows(name + ".res", samp->labels, samp->labDim, M, T, false);
    }
  }
  return 0;
}

int saveDataSetDNNSampConfig(const char* outDir, const char* ext, const char* dataName, const char* labName,
                             const _DNNSAMPCFG* samp) {
  return saveDataSetDNNSampConfigExt(outDir, ext, dataName, labName, samp, 0, 0, 0);
}

int saveDNNUttConfig(const char* outDir, const char* ext, const char* listName, const _DNNUTTCFG* utt) {
  if (utt->uttMode != 1) return 0;
  std::string name = outputName(outDir, listName, ext ? std::string(".") + ext : std::string(".shuff.scp"));
  if (trace() & 1) fprintf(stderr, "save Shuffled Utt Info Filename = %s\n", name.c_str());
  FILE* fp = fopen(name.c_str(), "w");
  if (!fp) return -1;
  for (int u = 0; u < utt->numUtt; u++) fprintf(fp, "%s %d\n", utt->uttNames[u], utt->uttFrames[u]);
  fclose(fp);
  return 0;
}

void saveHTKHeaderInfo4DNN(FILE* fp, int count, int dim) {
  int32_t n = count, period = 100000;
  int16_t size = (int16_t)(dim * 4), kind = 9;
  fwrite(&n, 4, 1, fp);
  fwrite(&period, 4, 1, fp);
  fwrite(&size, 2, 1, fp);
  fwrite(&kind, 2, 1, fp);
}

int copyDataSetDNNFeatArkKind(const char* outDir, const char* dataName, const char* labName, int N, int inDim) {
  return copyFrameWise(outDir, dataName, labName, N, inDim);
}

int copyDataSetDNNFeatArkKindwoLabel(const char* outDir, const char* dataName, int N, int inDim) {
  return copyFrameWise(outDir, dataName, nullptr, N, inDim);
}

int copyDataSetDNNFeatUttArkKind(const char* outDir, const char* dataName, const char* labName, int N, int inDim,
                                 const char* uttList) {
  return copyUttWise(outDir, dataName, labName, N, inDim, uttList);
}

int copyDataSetDNNFeatUttArkKindwoLabel(const char* outDir, const char* dataName, int N, int inDim,
                                        const char* uttList) {
  return copyUttWise(outDir, dataName, nullptr, N, inDim, uttList);
}

void saveSupFeatInfo(const char* file, int withHeader, const float* vectors, int featDim, int winSize, int count) {
  FILE* fp = fopen(file, "wb");
  if (!fp) return;
  int dim = featDim * winSize;
  if (withHeader) saveHTKHeaderInfo4DNN(fp, count, dim);
  if (vectors)
    fwrite(vectors, sizeof(float), (size_t)count * dim, fp);
  else
    fprintf(stderr, "saveSupFeatInfo: supData = NULL\n");
  fclose(fp);
}

void getSuperFeatSetOneSample(const char* src, const char* dst, const _DNNFEATNORMCFG* norm, int featDim, int winSize,
                              int inHeader, int outHeader) {
  int N = 0;
  float* vectors = loadDataSupVectorFormat(src, featDim, winSize, inHeader, &N);
  if (!vectors) exit(-1);
  if (norm && (norm->kind == FEATNORM_MV || norm->kind == FEATNORM_LDA)) {
    std::vector<float> scratch((size_t)N * featDim * winSize);
    applyDNNFeatNormConfigExt(0, 0, norm, vectors, scratch.data(), featDim * winSize, N);
  }
  saveSupFeatInfo(dst, outHeader, vectors, featDim, winSize, N);
  delete[] vectors;
}

int getSuperFeatSetUttKind(const char* pairList, const char* normFile, int featDim, int winSize, int inHeader,
                           int outHeader, const char* src, const char* dst) {
  _DNNFEATNORMCFG* norm = nullptr;
  if (normFile && (norm = createDNNFeatNormConfig()) &&
      getDNNFeatNormConfigExt(0, 0, normFile, norm, featDim, winSize) < 0) {
    freeDNNFeatNormConfigExt(norm);
    norm = nullptr;
  }
  int rc = 0;
  if (pairList) {
    FILE* fp = fopen(pairList, "r");
    if (!fp) {
      fprintf(stderr, "getSuperFeatSetUttKind: cannot open %s\n", pairList);
      exit(-1);
    }
    char from[1024], to[1024];
    for (int k = 1; getFNames4Copy(fp, from, to) == 0; k++) {
      if (trace()) fprintf(stderr, "[%d] %s -> %s\n", k, from, to);
      getSuperFeatSetOneSample(from, to, norm, featDim, winSize, inHeader, outHeader);
    }
    rc = fclose(fp);
  } else {
    if (trace()) fprintf(stderr, "%s -> %s\n", src, dst);
    getSuperFeatSetOneSample(src, dst, norm, featDim, winSize, inHeader, outHeader);
  }
  freeDNNFeatNormConfigExt(norm);
  return rc;
}
