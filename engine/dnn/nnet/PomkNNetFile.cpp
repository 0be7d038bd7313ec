// Network layer: its model-file block, update statistics, text dump and debugging print.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/PomkDNNCfg.h"
#include "config/PomkFault.h"
#include "ops/PomkDNNFunc.h"
#include "ops/PomkDNNFuncOnGPU.h"
#include "PomkNNet.h"

namespace {

bool writeFloats(FILE* fp, const float* p, size_t n) { return fwrite(p, sizeof(float), n, fp) == n; }

// Reads n floats into a host buffer; a short read reports "<what> file size" and fails.
bool readFloats(FILE* fp, std::vector<float>& buf, size_t n, int layerNo, const char* what) {
  buf.resize(n);
  size_t got = fread(buf.data(), sizeof(float), n, fp);
  if (got == n) return true;
  fprintf(stderr, "%d Layer: different %s file size : %d, (ref:%d)\n", layerNo, what, (int)got, (int)n);
  return false;
}

// Trained on normalised features, a network's weights and biases stay within a few units: the
// committed digit and phrase models' within 3.4 (weights within 0.72, a hidden layer's biases up
// to 3.33), networks of 256 rectified linear or sigmoid units trained on a small corpus within
// 3.6 (weights within 1.6). A parameter that is not finite makes every score NaN, and the best
// output of a frame an accident of comparison order; one beyond kParameterBound, over four times
// the largest of these, moves the units it reaches beyond anything training made (a weight of 100
// gave 4-8 of 8 calls another text): a damaged file. The block is refused with one line naming
// the value.
const double kParameterBound = 16;

// Why the loader refuses the first of these parameters it refuses ("layer 2 Weight 17 of FILE is
// 17.4, beyond ..."), or "" when it takes them all.
std::string parameterFault(const float* values, size_t n, int layerNo, const char* what, const char* file) {
  for (size_t i = 0; i < n; i++) {
    if (std::fabs(values[i]) <= kParameterBound) continue;
    char text[512];
    if (std::isfinite(values[i]))
      snprintf(text, sizeof text, "layer %d %s %zu of %s is %g, beyond any trained network's (magnitude %g at most)",
               layerNo, what, i, file, (double)values[i], kParameterBound);
    else
      snprintf(text, sizeof text, "layer %d %s %zu of %s is %g", layerNo, what, i, file, (double)values[i]);
    return text;
  }
  return "";
}

bool usableValues(const std::vector<float>& buf, int layerNo, const char* what, const char* file) {
  std::string fault = parameterFault(buf.data(), buf.size(), layerNo, what, file);
  if (!fault.empty()) noteDNNFault("loadNNet: %s", fault.c_str());
  return fault.empty();
}

bool readUsableFloats(FILE* fp, std::vector<float>& buf, size_t n, int layerNo, const char* what, const char* file) {
  return readFloats(fp, buf, n, layerNo, what) && usableValues(buf, layerNo, what, file);
}

bool readSizePair(FILE* fp, int layerNo, int refA, int refB) {
  int sizes[2];
  if (fread(sizes, sizeof(int), 2, fp) != 2) {
    fprintf(stderr, "%d Layer: block is cut short\n", layerNo);
    return false;
  }
  if (sizes[0] == refA && sizes[1] == refB) return true;
  fprintf(stderr, "%d Layer: different size : %dx%d, (ref:%dx%d)\n", layerNo, sizes[0], sizes[1], refA, refB);
  return false;
}

void printRow(FILE* fp, const float* p, int n, size_t stride) {
  for (int j = 0; j < n; j++) fprintf(fp, " %e", p[j * stride]);
  fputc('\n', fp);
}

// Parameters that live on the GPU are written from a host copy.
std::vector<float> hostCopy(int onGPU, int idGPU, const float* p, size_t n) {
  std::vector<float> host(n);
  if (n && memCopyFloatExt(onGPU, idGPU, 0, p, host.data(), n) != 0) host.clear();
  return host;
}

}  // namespace

int esNNet::saveNNet(FILE* fp) const {
  int sizes[2] = {nVis, nHid};
  bool ok = fwrite(sizes, sizeof(int), 2, fp) == 2;
  if (layKind == CNN_LAYER) {
    int ext[2] = {nVisExt, nHidExt};
    ok = ok && fwrite(ext, sizeof(int), 2, fp) == 2;
  }
  if (updatable) {
    auto write = [&](const float* p, size_t n) {
      std::vector<float> host = hostCopy(useGPU, idGPU, p, n);
      return host.size() == n && writeFloats(fp, host.data(), n);
    };
    ok = ok && write(W, weightCount()) && write(hBias, getNHidExt());
    if (layKind == RBM_LAYER) ok = ok && write(vBias[0], nVis);
    if (layKind == RNN_LAYER) ok = ok && write(R[0], (size_t)nHid * nHid);
  }
  if (ok) return 0;
  fprintf(stderr, "saveNNet: cannot write the block of layer %d\n", layIdx + 1);
  return -1;
}

// The whole block is read and checked before anything is copied, so a failed load leaves the layer
// unchanged.
int esNNet::loadNNet(FILE* fp, int layerNo, const char* file) {
  if (!readSizePair(fp, layerNo, nVis, nHid)) return -1;
  if (layKind == CNN_LAYER && !readSizePair(fp, layerNo, nVisExt, nHidExt)) return -1;
  if (!updatable) return 0;
  std::vector<float> w, b, extra;
  if (!readUsableFloats(fp, w, weightCount(), layerNo, "Weight", file)) return -1;
  if (!readUsableFloats(fp, b, getNHidExt(), layerNo, "hBias", file)) return -1;
  if (layKind == RBM_LAYER && !readUsableFloats(fp, extra, nVis, layerNo, "vBias", file)) return -1;
  if (layKind == RNN_LAYER && !readUsableFloats(fp, extra, (size_t)nHid * nHid, layerNo, "Recurrent Weight", file))
    return -1;
  int rc = memCopyFloatExt(0, idGPU, useGPU, w.data(), W, w.size());
  rc |= memCopyFloatExt(0, idGPU, useGPU, b.data(), hBias, b.size());
  if (layKind == RBM_LAYER) rc |= memCopyFloatExt(0, idGPU, useGPU, extra.data(), vBias[0], extra.size());
  if (layKind == RNN_LAYER) rc |= memCopyFloatExt(0, idGPU, useGPU, extra.data(), R[0], extra.size());
  return rc ? -1 : 0;
}

std::string esNNet::loadFault(int layerNo, const char* file) const {
  if (!updatable) return "";
  struct Block {
    const float* p;
    size_t n;
    const char* what;
  } blocks[] = {{W, weightCount(), "Weight"},
                {hBias, (size_t)getNHidExt(), "hBias"},
                {layKind == RBM_LAYER ? vBias[0] : nullptr, (size_t)nVis, "vBias"},
                {layKind == RNN_LAYER ? R[0] : nullptr, (size_t)nHid * nHid, "Recurrent Weight"}};
  for (const Block& b : blocks) {
    if (!b.p) continue;
    std::vector<float> host = hostCopy(useGPU, idGPU, b.p, b.n);
    std::string fault = parameterFault(host.data(), host.size(), layerNo, b.what, file);
    if (!fault.empty()) return fault;
  }
  return "";
}

int esNNet::saveUpdateStatNNet(FILE* fp) const {
  if (!updatable) return 0;
  size_t H = getNHidExt();
  std::vector<double> stats(H, 0.0);
  if (updStat) stats.assign(updStat, updStat + H);
  if (fwrite(&updStatCount, sizeof(double), 1, fp) == 1 && fwrite(stats.data(), sizeof(double), H, fp) == H)
    return 0;
  fprintf(stderr, "saveUpdateStatNNet: cannot write the statistics of layer %d\n", layIdx + 1);
  return -1;
}

int esNNet::loadUpdateStatNNet(FILE* fp) {
  if (!updatable) return 0;
  size_t H = getNHidExt();
  double count;
  std::vector<double> stats(H);
  if (!updStat || fread(&count, sizeof(double), 1, fp) != 1 || fread(stats.data(), sizeof(double), H, fp) != H) {
    fprintf(stderr, "loadUpdateStatNNet: cannot read the statistics of layer %d\n", layIdx + 1);
    return -1;
  }
  updStatCount = count;
  std::copy(stats.begin(), stats.end(), updStat);
  return 0;
}

int esNNet::printTXTNNet(FILE* fp, int layerNo) const {
  int V = getNVisExt(), H = getNHidExt();
  fprintf(fp, "<NNET> %d %d %d %d\n", layerNo, layKind, V, H);
  if (!updatable) return 0;
  std::vector<float> w = hostCopy(useGPU, idGPU, W, (size_t)V * H), b = hostCopy(useGPU, idGPU, hBias, H);
  if (w.size() != (size_t)V * H || b.size() != (size_t)H) return -1;
  fprintf(fp, "<INTERACT>\n");
  for (int i = 0; i < V; i++) printRow(fp, w.data() + i, H, V);
  fprintf(fp, "<HBIAS>\n");
  printRow(fp, b.data(), H, 1);
  if (layKind == RNN_LAYER) {
    std::vector<float> r = hostCopy(useGPU, idGPU, R[0], (size_t)nHid * nHid);
    if (r.size() != (size_t)nHid * nHid) return -1;
    fprintf(fp, "<RECINTERACT>\n");
    for (int i = 0; i < nHid; i++) printRow(fp, r.data() + i, nHid, nHid);
  }
  if (layKind == CNN_LAYER) {
    fprintf(fp, "<CNN-Parm>\n");
    showCNNParm(fp);
  }
  if (layKind == RBM_LAYER) {
    std::vector<float> v = hostCopy(useGPU, idGPU, vBias[0], nVis);
    if (v.size() != (size_t)nVis) return -1;
    fprintf(fp, "<VBIAS>\n");
    printRow(fp, v.data(), nVis, 1);
  }
  return 0;
}

void esNNet::showNNet() const {
  int H = getNHidExt();
  switch (layKind) {
    case NNET_LAYER:
      fprintf(stderr, "<NNET-INTERACT> ");
      showMatrixDNN(useGPU, hBias, 1, H);
      break;
    case RBM_LAYER:
      fprintf(stderr, "<RBM-INTERACT> ");
      showMatrixDNN(useGPU, hBias, 1, H);
      fprintf(stderr, "<VBIAS> ");
      showMatrixDNN(useGPU, vBias[0], 1, nVis);
      break;
    case RNN_LAYER:
      fprintf(stderr, "<RNN-INTERACT> ");
      showMatrixDNN(useGPU, hBias, 1, H);
      fprintf(stderr, "<REC-INTERACT> ");
      showMatrixDNN(useGPU, R[0], nHid, nHid);
      break;
    case CNN_LAYER:
      fprintf(stderr, "<CNN> %d %d\n", nVis, nHid);
      fprintf(stderr, "<CNN-INTERACT> ");
      showMatrixDNN(useGPU, W, getNVisExt(), H);
      fprintf(stderr, "<HBIAS> ");
      showMatrixDNN(useGPU, hBias, 1, H);
      showCNNParm(stderr);
      break;
    case MAXOUT_LAYER:
      fprintf(stderr, "<MAXOUT-INTERACT> %d %d\n", nVis, nHid);
      break;
    case DROPOUT_LAYER:
      fprintf(stderr, "<DROPOUT-INTERACT> %d %d\n", nVis, nHid);
      break;
  }
}

void esNNet::printNNet4Anal(FILE* fp, int mapHeight, int mapWidth, const float* transform, int maxUnits) const {
  if (!updatable) return;
  int tileH, tileW, tiles, tileSize;
  if (layKind == CNN_LAYER) {
    tileH = hFilter;
    tileW = patchArea / hFilter;
    tiles = numFMap * nHidExt;
    tileSize = patchArea;
  } else {
    if (nVis != mapHeight * mapWidth) {
      fprintf(stderr, "printNNet4Anal: Different Dimension (%d != %dx%d)\n", nVis, mapHeight, mapWidth);
      exit(-1);
    }
    tileH = mapHeight;
    tileW = mapWidth;
    tiles = nHid;
    tileSize = nVis;
  }
  size_t count = weightCount();
  std::vector<float> w(count);
  if (memCopyFloatExt(useGPU, idGPU, 0, W, w.data(), count) < 0) exit(-1);
  if (transform && layKind != CNN_LAYER) {
    std::vector<float> raw = w;
    esCPU_gemm('T', 'N', nVis, nHid, nVis, 1.0f, transform, nVis, raw.data(), nVis, 0.0f, w.data(), nVis);
  }
  float lowest = getMinElem(w.data(), (int)count, 1), background;
  if (lowest > -0.2f && lowest < 0) background = -0.5f;
  else if (lowest > -1 && lowest < -0.2f) background = -1.0f;
  else if (lowest <= -1) background = 3 * lowest;
  else background = getMaxElem(w.data(), (int)count, 1);

  int n = maxUnits > 0 && maxUnits < tiles ? maxUnits : tiles;
  int perRow = (int)std::floor(std::sqrt((double)n));
  int rows = (tileH + 1) * ((n + perRow - 1) / perRow), cols = perRow * (tileW + 1);
  std::vector<float> canvas((size_t)rows * cols, background);
  for (int i = 0; i < n; i++)
    if (setSubMat(canvas.data(), rows, cols, w.data() + (size_t)i * tileSize, (tileH + 1) * (i / perRow),
                  (tileW + 1) * (i % perRow), tileH, tileW) < 0)
      exit(-1);
  printMatDNN(canvas.data(), rows, cols, fp);
}
