// Small networks for the DNN tests and a naive double-precision layer reference.
#include "dnn_test_net.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

_DNNSTRUCTCFG* buildTestNet(int featDim, int win, const std::vector<LayerSpec>& layers, unsigned seed) {
  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig((int)layers.size());
  s->inCfg = _DNNINCFG{win, featDim, featDim * win};
  for (size_t k = 0; k < layers.size(); k++) {
    _NNETLAYCFG& L = s->layers[k];
    L.layKind = layers[k].kind;
    L.actKind = layers[k].act;
    L.NUMNODE = layers[k].nodes;
    L.WGTSTD = 0.5f;
    L.BIASSTD = 0.2f;
    if (L.layKind == CNN_LAYER) {
      L.cnnCfg = createCNNTrConfig();
      *L.cnnCfg = layers[k].cnn;
    }
  }
  if (arrangeDNNSTRUCTConfig(s) < 0) {
    freeDNNCFG(s);
    return nullptr;
  }
  srand(seed);
  if (openDeepNNetModel(s) < 0) {
    freeTestNet(s);
    return nullptr;
  }
  return s;
}

void freeTestNet(_DNNSTRUCTCFG* s) {
  if (!s) return;
  deleteDeepNNetModel(s);
  freeDNNCFG(s);
}

_DNNSTRUCTCFG* buildAllKindsNet(unsigned seed) {
  // 12 inputs = one 4 x 3 map; 2 x 2 filters, 2 shared filters, 3 x 2 windows pooled 2 x 1:
  // 2 filters x 2 x 2 pooling windows x 2 places = 16 outputs.
  _CNNTRCFG cnn{1, 1, 4, 3, 2, 2, 2, 1, 1, 2, 1};
  return buildTestNet(4, 3,
                      {{CNN_LAYER, ACT_LINEAR, 16, cnn},
                       {MAXOUT_LAYER, ACT_LINEAR, 8, {}},
                       {RNN_LAYER, ACT_TANH, 6, {}},
                       {RBM_LAYER, ACT_SIGMOID, 5, {}},
                       {DROPOUT_LAYER, ACT_LINEAR, 5, {}},
                       {NNET_LAYER, ACT_SOFTMAX, 4, {}}},
                      seed);
}

_DNNSTRUCTCFG* loadNetForScoring(const std::string& prefix) {
  _DNNSTRUCTCFG* s = readDeepNNetModelStructure(prefix.c_str());
  if (!s) return nullptr;
  if (createDeepNNetModel(s) < 0) {
    freeDNNCFG(s);
    return nullptr;
  }
  if (initOptDeepNNetModel(s) < 0 || loadDeepNNetModel(prefix.c_str(), s) < 0) {
    deleteOptDeepNNetModel(s);
    freeDNNCFG(s);
    return nullptr;
  }
  return s;
}

std::string scratchPath(const std::string& name) {
  return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string writeScratchText(const std::string& name, const std::string& text) {
  std::string path = scratchPath(name);
  writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  return path;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<float> forwardAllLayers(const _DNNSTRUCTCFG* s, const std::vector<float>& frames, int B) {
  std::vector<float> in = frames;
  for (int k = 0; k < s->numLayer; k++) {
    const esNNet* L = s->nets[k];
    std::vector<float> out((size_t)L->nHid * B);
    _DNNRUNFBCFG* fb = createOptDNNRUNFBConfig(L, B);
    if (L->layKind == RNN_LAYER) L->setZeroRecurrentActInfo(fb);
    EXPECT_EQ(0, L->getActivation(in.data(), out.data(), B, fb)) << "layer " << k + 1;
    deleteOptDNNRUNFBConfig(L, fb);
    in.swap(out);
  }
  return in;
}

namespace {

template <typename T>
void append(std::vector<unsigned char>& b, T v) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

}  // namespace

namespace {

template <typename T>
std::vector<unsigned char> normFileBytes(int kind, int dim, const std::vector<T>& first, const std::vector<T>& second) {
  std::vector<unsigned char> b;
  append(b, kind);
  append(b, dim);
  for (T v : first) append(b, v);
  for (T v : second) append(b, v);
  return b;
}

}  // namespace

std::vector<unsigned char> mvNormFile(int dim, const std::vector<float>& mean, const std::vector<float>& div) {
  return normFileBytes(0, dim, mean, div);
}

std::vector<unsigned char> ldaNormFile(int dim, const std::vector<double>& M, const std::vector<double>& bias) {
  return normFileBytes(1, dim, M, bias);
}

std::vector<float> randomFrames(int rows, int B, unsigned seed) {
  std::vector<float> x((size_t)rows * B);
  for (auto& v : x) v = (float)(rand_r(&seed) % 2001 - 1000) / 400.0f;
  return x;
}

double largestRelativeDifference(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
    largest = std::max(largest, std::fabs(a[i] - b[i]) / std::max({1.0, std::fabs(a[i]), std::fabs(b[i])}));
  return largest;
}

std::string stderrOf(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

std::string fileText(FILE* fp) {
  rewind(fp);
  std::string s;
  int c;
  while ((c = fgetc(fp)) != EOF) s += (char)c;
  return s;
}

namespace {

double activate(double x, int act) {
  switch (act) {
    case ACT_SIGMOID: return 1.0 / (1.0 + std::exp(-x));
    case ACT_TANH: return std::tanh(x);
    case ACT_TANH2: return std::tanh(x / 2);
    case ACT_RELU: return x > 0 ? x : 0.0;
    default: return x;
  }
}

void activateColumns(std::vector<double>& out, int rows, int B, int act) {
  for (int f = 0; f < B; f++) {
    double* y = out.data() + (size_t)f * rows;
    if (act != ACT_SOFTMAX) {
      for (int j = 0; j < rows; j++) y[j] = activate(y[j], act);
      continue;
    }
    double m = y[0], s = 0;
    for (int j = 1; j < rows; j++) m = std::max(m, y[j]);
    for (int j = 0; j < rows; j++) s += std::exp(y[j] - m);
    for (int j = 0; j < rows; j++) y[j] = std::max(std::exp(y[j] - m) / s, 1e-20);
  }
}

template <typename T>
double affine(const esNNet& L, const T* x, int j, int V) {
  double z = L.hBias[j];
  for (int i = 0; i < V; i++) z += (double)L.W[(size_t)j * V + i] * x[i];
  return z;
}

template <typename T>
std::vector<double> referenceLayerOf(const esNNet& L, const std::vector<T>& in, int B) {
  const int V = L.nVis, H = L.nHid;
  std::vector<double> out((size_t)H * B, 0.0);
  switch (L.layKind) {
    case NNET_LAYER:
    case RBM_LAYER:
      for (int f = 0; f < B; f++)
        for (int j = 0; j < H; j++) out[(size_t)f * H + j] = affine(L, &in[(size_t)f * V], j, V);
      break;
    case RNN_LAYER: {
      std::vector<double> prev(H, 0.0);
      for (int f = 0; f < B; f++) {
        for (int j = 0; j < H; j++) {
          double z = affine(L, &in[(size_t)f * V], j, V);
          for (int i = 0; i < H; i++) z += (double)L.R[0][(size_t)j * H + i] * prev[i];
          out[(size_t)f * H + j] = activate(z, L.actKind);
        }
        for (int j = 0; j < H; j++) prev[j] = out[(size_t)f * H + j];
      }
      return out;
    }
    case CNN_LAYER: {
      std::fill(out.begin(), out.end(), -1e20);
      const int Vx = L.nVisExt, mapSize = L.hFMap * L.wFMap;
      for (int f = 0; f < B; f++)
        for (int col = 0; col < L.wOut; col++)
          for (int row = 0; row < L.hOut; row++)
            for (int k = 0; k < L.nHidExt; k++) {
              double z = L.hBias[k];
              for (int m = 0; m < L.numFMap; m++)
                for (int c = 0; c < L.wFilter; c++)
                  for (int r = 0; r < L.hFilter; r++) {
                    int e = m * L.patchArea + c * L.hFilter + r;
                    int x = m * mapSize + (col * L.wStep + c) * L.hFMap + row * L.hStep + r;
                    z += (double)L.W[(size_t)k * Vx + e] * in[(size_t)f * V + x];
                  }
              int p = L.hPooled * (col / L.wMaxPool) + row / L.hMaxPool;
              int q = row % L.hMaxPool + L.hMaxPool * (col % L.wMaxPool);
              out[(size_t)f * H + k * L.poolUnits + p * L.poolArea + q] = z;
            }
      break;
    }
    case MAXOUT_LAYER: {
      int g = V / H;
      for (int f = 0; f < B; f++)
        for (int j = 0; j < H; j++) {
          int last = j == H - 1 ? V : (j + 1) * g;
          double m = -INFINITY;
          for (int i = j * g; i < last; i++) m = std::max(m, (double)in[(size_t)f * V + i]);
          out[(size_t)f * H + j] = std::max(m, -1e20);
        }
      break;
    }
    case DROPOUT_LAYER:
      for (size_t i = 0; i < out.size(); i++) out[i] = in[i];
      break;
  }
  activateColumns(out, H, B, L.actKind);
  return out;
}

}  // namespace

std::vector<double> referenceLayer(const esNNet& L, const std::vector<float>& in, int B) {
  return referenceLayerOf(L, in, B);
}

std::vector<double> referenceLayer(const esNNet& L, const std::vector<double>& in, int B) {
  return referenceLayerOf(L, in, B);
}
