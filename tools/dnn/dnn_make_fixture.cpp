// Writes a DNN model file, a prior file and a feature-normalisation file (mean-variance or LDA)
// for a given topology with seeded random parameters, so that tests, benchmarks and demo model
// directories need no large files checked in.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PomkDeepNNet.h"

namespace {

const char* kUsage =
    "usage: dnn_make_fixture --model PREFIX --featdim N --win N --layers L1,L2,...,OUT\n"
    "                        [--act SIGMOID|TANH|RELU|...] [--seed N] [--prior FILE]\n"
    "                        [--norm FILE --norm-kind mv|lda]\n"
    "  a layer is NUMNODE (a fully connected layer) or KIND:NUMNODE with KIND one of\n"
    "  NNET, RBM, RNN, MAXOUT, DROPOUT; the last layer is the softmax output.\n"
    "  Writes PREFIX.bin, and the prior and normalisation files when named.\n";

struct Options {
  std::string model, prior, norm, normKind = "mv", layers;
  int featDim = 0, win = 0, act = ACT_SIGMOID;
  unsigned seed = 1;
};

int lookup(const _SYMMAP* table, const std::string& name) {
  int i = 0;
  while (table[i].name[0] && name != table[i].name) i++;
  return table[i].value;
}

bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--model") o->model = value;
    else if (key == "--featdim") o->featDim = atoi(value.c_str());
    else if (key == "--win") o->win = atoi(value.c_str());
    else if (key == "--layers") o->layers = value;
    else if (key == "--act") o->act = lookup(NN_symMap, value);
    else if (key == "--seed") o->seed = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else if (key == "--prior") o->prior = value;
    else if (key == "--norm") o->norm = value;
    else if (key == "--norm-kind") o->normKind = value;
    else return false;
  }
  return argc % 2 == 1 && !o->model.empty() && o->featDim > 0 && o->win > 0 && !o->layers.empty() &&
         o->act <= ACT_LINEAR && (o->normKind == "mv" || o->normKind == "lda");
}

struct Layer {
  int kind, nodes;
};

bool parseLayers(const std::string& text, std::vector<Layer>* layers) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = token.find(':');
    int kind = colon == std::string::npos ? NNET_LAYER : lookup(NN_symLayMap, token.substr(0, colon));
    int nodes = atoi(token.substr(colon == std::string::npos ? 0 : colon + 1).c_str());
    if (kind > DROPOUT_LAYER || kind == CNN_LAYER || nodes <= 0) return false;
    layers->push_back({kind, nodes});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return !layers->empty();
}

float uniform() { return (float)(rand() + 1.0) / ((float)RAND_MAX + 2.0f); }

bool writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* fp = fopen(path.c_str(), "wb");
  if (!fp) {
    fprintf(stderr, "dnn_make_fixture: cannot create %s\n", path.c_str());
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  ok = fclose(fp) == 0 && ok;
  if (!ok) fprintf(stderr, "dnn_make_fixture: cannot write %s\n", path.c_str());
  return ok;
}

template <typename T>
void put(std::vector<unsigned char>& bytes, T v) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

bool writePrior(const std::string& path, int n) {
  std::vector<float> p(n);
  double sum = 0;
  for (float& v : p) sum += v = uniform();
  std::vector<unsigned char> bytes;
  for (float v : p) put(bytes, (float)(v / sum));
  return writeAll(path, bytes);
}

// MV: one frame's mean and divisor. LDA: a transform near the identity over the whole window.
bool writeNorm(const std::string& path, const std::string& kind, int featDim, int win) {
  std::vector<unsigned char> bytes;
  if (kind == "mv") {
    put(bytes, 0);
    put(bytes, featDim);
    for (int i = 0; i < featDim; i++) put(bytes, 2.0f * uniform() - 1.0f);
    for (int i = 0; i < featDim; i++) put(bytes, 0.5f + 1.5f * uniform());
  } else {
    int dim = featDim * win;
    double spread = 0.5 / std::sqrt((double)dim);
    put(bytes, 1);
    put(bytes, dim);
    for (int c = 0; c < dim; c++)
      for (int r = 0; r < dim; r++) put(bytes, (r == c ? 1.0 : 0.0) + spread * (2.0 * uniform() - 1.0));
    for (int i = 0; i < dim; i++) put(bytes, 0.1 * (2.0 * uniform() - 1.0));
  }
  return writeAll(path, bytes);
}

_DNNSTRUCTCFG* makeNetwork(const Options& o, const std::vector<Layer>& layers) {
  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig((int)layers.size());
  if (!s) return nullptr;
  s->inCfg = _DNNINCFG{o.win, o.featDim, o.featDim * o.win};
  for (size_t k = 0; k < layers.size(); k++) {
    _NNETLAYCFG& L = s->layers[k];
    L.layKind = layers[k].kind;
    L.NUMNODE = layers[k].nodes;
    L.actKind = k + 1 == layers.size() ? ACT_SOFTMAX : (L.layKind >= MAXOUT_LAYER ? ACT_LINEAR : o.act);
  }
  if (arrangeDNNSTRUCTConfig(s) < 0) {
    freeDNNCFG(s);
    return nullptr;
  }
  for (size_t k = 0; k < layers.size(); k++) {
    s->layers[k].WGTSTD = 1.0f / std::sqrt((float)s->layers[k].numIn);
    s->layers[k].BIASSTD = 0.1f;
  }
  srand(o.seed);
  if (openDeepNNetModel(s) < 0) {
    deleteDeepNNetModel(s);
    freeDNNCFG(s);
    return nullptr;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<Layer> layers;
  if (!parseArgs(argc, argv, &o) || !parseLayers(o.layers, &layers)) {
    fputs(kUsage, stderr);
    return 2;
  }
  _DNNSTRUCTCFG* s = makeNetwork(o, layers);
  if (!s) return 1;
  bool ok = saveDeepNNetModel(o.model.c_str(), s) == 0;
  int nOut = s->outCfg.numOutputNode;
  deleteDeepNNetModel(s);
  freeDNNCFG(s);
  if (ok && !o.prior.empty()) ok = writePrior(o.prior, nOut);
  if (ok && !o.norm.empty()) ok = writeNorm(o.norm, o.normKind, o.featDim, o.win);
  return ok ? 0 : 1;
}
