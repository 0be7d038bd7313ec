// Data-set file tools: saved and shuffled sets, chunk files for separate training processes and
// super feature files of HTK parameter files.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PomkDNNFeat.h"
#include "config/PomkUtil.h"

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

// One output file. Every write is checked; a file that could not be written whole is removed
// rather than left behind looking complete, with one message naming it.
class OutputFile {
 public:
  OutputFile(const std::string& name, const char* mode, const char* caller)
      : name_(name), caller_(caller), fp_(fopen(name.c_str(), mode)) {
    if (!fp_) fprintf(stderr, "%s: cannot create %s\n", caller, name.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { close(); }

  bool ok() const { return fp_ && !failed_; }
  FILE* file() const { return fp_; }
  void write(const void* p, size_t bytes) {
    if (ok() && bytes && fwrite(p, 1, bytes, fp_) != bytes) failed_ = true;
  }
  // The HTK header; a frame too wide for it is refused by the header's own message.
  void header(int count, int dim) {
    if (ok() && saveHTKHeaderInfo4DNN(fp_, count, dim) < 0) failed_ = reported_ = true;
  }
  // Removes the file at close without a message of its own: the caller has reported why.
  void abandon() { failed_ = reported_ = true; }
  // False, with the file removed, when anything failed.
  bool close() {
    if (!fp_) return false;
    bool good = !failed_ && !ferror(fp_);
    if (fclose(fp_) != 0) good = false;
    fp_ = nullptr;
    if (!good) {
      if (!reported_) fprintf(stderr, "%s: cannot write %s\n", caller_, name_.c_str());
      remove(name_.c_str());
    }
    return good;
  }

 private:
  std::string name_;
  const char* caller_;
  FILE* fp_;
  bool failed_ = false, reported_ = false;
};

// Writes rows first .. last - 1 of a frame array, with the HTK header when asked.
bool writeRows(const std::string& name, const float* rows, size_t width, int first, int last, bool header) {
  OutputFile out(name, "wb", "saveDataSetDNNSampConfigExt");
  if (header) {
    if (trace() & 1) fprintf(stderr, "save Header Info\n");
    out.header(last - first, (int)width);
  }
  out.write(rows + (size_t)first * width, sizeof(float) * (size_t)(last - first) * width);
  return out.close();
}

// Two outputs of one call must not share a name: the second would silently replace the first.
bool distinctOutputs(const std::string& a, const std::string& b, const char* caller) {
  if (a != b) return true;
  fprintf(stderr, "%s: data and labels would both be written to %s\n", caller, a.c_str());
  return false;
}

// Chunk files of one kind, created together and closed together.
struct ChunkFiles {
  std::vector<std::unique_ptr<OutputFile>> files;
  bool open(const char* caller, const char* outDir, const char* name, const char* suffixFormat, int n,
            const char* mode) {
    if (n > kMaxChunkFiles || n < 1) {
      fprintf(stderr, "%s: over max #files (%d/%d)\n", caller, n, kMaxChunkFiles);
      return false;
    }
    for (int i = 0; i < n; i++) {
      char suffix[32];
      snprintf(suffix, sizeof suffix, suffixFormat, i);
      files.emplace_back(new OutputFile(outputName(outDir, name, suffix), mode, caller));
      if (!files.back()->ok()) {
        abandon();
        return false;
      }
    }
    return true;
  }
  OutputFile& at(size_t i) { return *files[i % files.size()]; }
  void abandon() {
    for (auto& f : files) f->abandon();
  }
  bool close() {
    bool good = true;
    for (auto& f : files) good = f->close() && good;
    return good;
  }
};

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
  if ((labName && !distinctOutputs(outputName(outDir, dataName, ".0.bin"), outputName(outDir, labName, ".0.bin"),
                                   caller)) ||
      !data.open("openDatFile", outDir, dataName, ".%d.bin", N, "wb") ||
      (labName && !lab.open("openLabFile", outDir, labName, ".%d.bin", N, "wb"))) {
    fclose(in);
    return -1;
  }
  std::vector<float> frame(inDim);
  long f = 0;
  for (; f < F && fread(frame.data(), 4, (size_t)inDim, in) == (size_t)inDim; f++) {
    data.at(f).write(frame.data(), (size_t)inDim * 4);
    if (labName) lab.at(f).write(&labels[f], 4);
  }
  fclose(in);
  if (f < F) {
    fprintf(stderr, "%s: %s ends after %ld of %ld frames\n", caller, dataName, f, F);
    data.abandon();
    lab.abandon();
  }
  bool written = data.close();
  written = lab.close() && written;
  return f == F && written ? 0 : -1;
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
  if (rc == 0 &&
      ((labName && !distinctOutputs(outputName(outDir, dataName, ".0.bin"), outputName(outDir, labName, ".0.bin"),
                                    caller)) ||
       !dataFiles.open("openDatFile", outDir, dataName, ".%d.bin", N, "wb") ||
       (labName && !labFiles.open("openLabFile", outDir, labName, ".%d.bin", N, "wb")) ||
       !listFiles.open("openUttFile", outDir, uttList, ".%d.scp", N, "w")))
    rc = -1;
  size_t at = 0;
  for (int u = 0; rc == 0 && u < utt->numUtt; u++) {
    size_t n = utt->uttFrames[u];
    dataFiles.at(u).write(&data[at * inDim], n * inDim * 4);
    if (labName) labFiles.at(u).write(&labels[at], n * 4);
    if (listFiles.at(u).ok()) fprintf(listFiles.at(u).file(), "%s %d\n", utt->uttNames[u], utt->uttFrames[u]);
    at += n;
  }
  bool written = dataFiles.close();
  written = labFiles.close() && written;
  written = listFiles.close() && written;
  freeDNNUttConfigExt(utt);
  return rc == 0 && written ? 0 : -1;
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
  bool rest = saveRest && sampleCount > 0 && M < T, labels = labName && samp->labels;
  std::string name = outputName(outDir, dataName, savedSuffix(ext));
  std::string labOut = labels ? outputName(outDir, labName, savedSuffix(ext)) : std::string();
  if (labels && !distinctOutputs(name, labOut, "saveDataSetDNNSampConfigExt")) return -1;
  if (trace() & 1) fprintf(stderr, "save Shuffled Data Filename = %s\n", name.c_str());
  bool ok = writeRows(name, samp->data, samp->nInNode, 0, M, withHeader);
  if (ok && rest) {
    if (trace() & 1) fprintf(stderr, "save Rest Shuffled Data Filename = %s.res\n", name.c_str());
    ok = writeRows(name + ".res", samp->data, samp->nInNode, M, T, withHeader);
  }
  if (ok && labels) {
    if (trace() & 1) fprintf(stderr, "save Shuffled Label Filename = %s\n", labOut.c_str());
    ok = writeRows(labOut, samp->labels, samp->labDim, 0, M, false);
    if (ok && rest) {
      if (trace() & 1) fprintf(stderr, "save Rest Shuffled Label Filename = %s.res\n", labOut.c_str());
      ok = writeRows(labOut + ".res", samp->labels, samp->labDim, M, T, false);
    }
  }
  return ok ? 0 : -1;
}

int saveDataSetDNNSampConfig(const char* outDir, const char* ext, const char* dataName, const char* labName,
                             const _DNNSAMPCFG* samp) {
  return saveDataSetDNNSampConfigExt(outDir, ext, dataName, labName, samp, 0, 0, 0);
}

int saveDNNUttConfig(const char* outDir, const char* ext, const char* listName, const _DNNUTTCFG* utt) {
  if (utt->uttMode != 1) return 0;
  std::string name = outputName(outDir, listName, ext ? std::string(".") + ext : std::string(".shuff.scp"));
  if (trace() & 1) fprintf(stderr, "save Shuffled Utt Info Filename = %s\n", name.c_str());
  OutputFile out(name, "w", "saveDNNUttConfig");
  for (int u = 0; out.ok() && u < utt->numUtt; u++) fprintf(out.file(), "%s %d\n", utt->uttNames[u], utt->uttFrames[u]);
  return out.close() ? 0 : -1;
}

int saveHTKHeaderInfo4DNN(FILE* fp, int count, int dim) {
  // The sample size is a 16-bit byte count: a wider frame would wrap into a header that lies.
  if (dim <= 0 || dim > INT16_MAX / 4 || count < 0) {
    fprintf(stderr, "saveHTKHeaderInfo4DNN: %d frames of %d values do not fit the HTK header\n", count, dim);
    return -1;
  }
  int32_t n = count, period = 100000;
  int16_t size = (int16_t)(dim * 4), kind = 9;
  bool ok = fwrite(&n, 4, 1, fp) == 1 && fwrite(&period, 4, 1, fp) == 1 && fwrite(&size, 2, 1, fp) == 1 &&
            fwrite(&kind, 2, 1, fp) == 1;
  return ok ? 0 : -1;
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

int saveSupFeatInfo(const char* file, int withHeader, const float* vectors, int featDim, int winSize, int count) {
  // A header without its vectors would describe data that is not there: nothing is written.
  if (!vectors) {
    fprintf(stderr, "saveSupFeatInfo: supData = NULL\n");
    return -1;
  }
  int dim = featDim * winSize;
  OutputFile out(file, "wb", "saveSupFeatInfo");
  if (withHeader) out.header(count, dim);
  out.write(vectors, sizeof(float) * (size_t)count * dim);
  return out.close() ? 0 : -1;
}

int getSuperFeatSetOneSample(const char* src, const char* dst, const _DNNFEATNORMCFG* norm, int featDim, int winSize,
                             int inHeader, int outHeader) {
  int N = 0;
  float* vectors = loadDataSupVectorFormat(src, featDim, winSize, inHeader, &N);
  if (!vectors) exit(-1);
  if (norm && (norm->kind == FEATNORM_MV || norm->kind == FEATNORM_LDA)) {
    std::vector<float> scratch((size_t)N * featDim * winSize);
    applyDNNFeatNormConfigExt(0, 0, norm, vectors, scratch.data(), featDim * winSize, N);
  }
  int rc = saveSupFeatInfo(dst, outHeader, vectors, featDim, winSize, N);
  delete[] vectors;
  return rc;
}

int getSuperFeatSetUttKind(const char* pairList, const char* normFile, int featDim, int winSize, int inHeader,
                           int outHeader, const char* src, const char* dst) {
  // A normalisation that was asked for and does not load is refused: converting without it would
  // write files that look right and are not.
  _DNNFEATNORMCFG* norm = normFile ? createDNNFeatNormConfig() : nullptr;
  if (normFile && (!norm || getDNNFeatNormConfigExt(0, 0, normFile, norm, featDim, winSize) < 0)) {
    fprintf(stderr, "getSuperFeatSetUttKind: cannot load normalisation %s\n", normFile);
    freeDNNFeatNormConfigExt(norm);
    return -1;
  }
  int rc = 0;
  if (pairList) {
    FILE* fp = fopen(pairList, "r");
    if (!fp) {
      fprintf(stderr, "getSuperFeatSetUttKind: cannot open %s\n", pairList);
      exit(-1);
    }
    char from[1024], to[1024];
    for (int k = 1; rc == 0 && getFNames4Copy(fp, from, to) == 0; k++) {
      if (trace()) fprintf(stderr, "[%d] %s -> %s\n", k, from, to);
      rc = getSuperFeatSetOneSample(from, to, norm, featDim, winSize, inHeader, outHeader);
    }
    if (fclose(fp) != 0) rc = -1;
  } else {
    if (trace()) fprintf(stderr, "%s -> %s\n", src, dst);
    rc = getSuperFeatSetOneSample(src, dst, norm, featDim, winSize, inHeader, outHeader);
  }
  freeDNNFeatNormConfigExt(norm);
  return rc < 0 ? -1 : 0;
}
