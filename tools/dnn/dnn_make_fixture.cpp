// Writes a DNN model file, a prior file and a feature-normalisation file (mean-variance or LDA)
// for a given topology with seeded random parameters, so that tests, benchmarks and demo model
// directories need no large files checked in.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nnet/PomkDeepNNet.h"
#include "tool_options.h"

namespace {

const char* kTool = "dnn_make_fixture";
const char* kUsage =
    "usage: dnn_make_fixture --model PREFIX --featdim N --win N --layers L1,L2,...,OUT\n"
    "                        [--act SIGMOID|TANH|RELU|...] [--seed N] [--prior FILE]\n"
    "                        [--norm FILE --norm-kind mv|lda]\n"
    "  a layer is NUMNODE (a fully connected layer) or KIND:NUMNODE with KIND one of\n"
    "  NNET, RBM, RNN, MAXOUT, DROPOUT; the last layer is the softmax output. NUMNODE and N\n"
    "  are whole numbers from 1 to 1000000, the seed one from 0 to 4294967295 (default 1).\n"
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

bool usage() {
  fputs(kUsage, stderr);
  return false;
}

// The activation named by --act; false after one line listing the names.
bool parseActivation(const std::string& value, int* act) {
  *act = lookup(NN_symMap, value);
  if (*act <= ACT_LINEAR) return true;
  std::string names;
  for (int a = 0; a <= ACT_LINEAR; a++) names += std::string(a ? ", " : "") + getSymName(NN_symMap, a);
  fprintf(stderr, "%s: --act %s is not one of %s\n", kTool, value.c_str(), names.c_str());
  return false;
}

bool parseNormKind(const std::string& value, std::string* kind) {
  *kind = value;
  if (value == "mv" || value == "lda") return true;
  fprintf(stderr, "%s: --norm-kind %s is neither mv nor lda\n", kTool, value.c_str());
  return false;
}

// Reads the options; false after the usage, or after one line naming a bad value.
bool parseArgs(int argc, char** argv, Options* o) {
  bool taken = takeOptions(kTool, argc, argv, 1, [o](const std::string& key, const std::string& value) {
    if (key == "--model") o->model = value;
    else if (key == "--layers") o->layers = value;
    else if (key == "--prior") o->prior = value;
    else if (key == "--norm") o->norm = value;
    else if (key == "--featdim") return wholeOption(kTool, key, value, 1, 1000000, &o->featDim);
    else if (key == "--win") return wholeOption(kTool, key, value, 1, 1000000, &o->win);
    else if (key == "--seed") return wholeOption(kTool, key, value, 0, 4294967295, &o->seed);
    else if (key == "--act") return parseActivation(value, &o->act);
    else if (key == "--norm-kind") return parseNormKind(value, &o->normKind);
    else return usage();
    return true;
  });
  return taken && ((!o->model.empty() && o->featDim > 0 && o->win > 0 && !o->layers.empty()) || usage());
}

struct Layer {
  int kind, nodes;
};

// The layers of --layers; false after one line naming the first one that is not a layer.
bool parseLayers(const std::string& text, std::vector<Layer>* layers) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = token.find(':');
    int kind = colon == std::string::npos ? NNET_LAYER : lookup(NN_symLayMap, token.substr(0, colon));
    std::string nodes = token.substr(colon == std::string::npos ? 0 : colon + 1);
    long long n = 0;
    if (kind > DROPOUT_LAYER || kind == CNN_LAYER || !readWhole(nodes, 1, 1000000, &n)) {
      fprintf(stderr,
              "%s: --layers %s: %s is not NUMNODE or KIND:NUMNODE, NUMNODE from 1 to 1000000 and KIND one of NNET, "
              "RBM, RNN, MAXOUT, DROPOUT\n",
              kTool, text.c_str(), token.c_str());
      return false;
    }
    layers->push_back({kind, (int)n});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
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
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (!parseArgs(argc, argv, &o) || !parseLayers(o.layers, &layers)) return 2;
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
