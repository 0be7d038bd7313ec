// Trains a DNN acoustic model from a network definition text and a frame-labelled ark data set
// through the toolkit's control layer and epoch procedures: mini-batch SGD with momentum, the
// held-out set evaluated after every epoch, the best epoch kept and the rate halved whenever the
// held-out error stops falling; writes the model (PREFIX.bin) and the prior of the labels once an
// epoch improved on the untrained network, and nothing when training fails.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/PomkFault.h"
#include "control/PomkDNNCtrl.h"
#include "nnet/PomkDeepNNet.h"
#include "tool_options.h"

namespace {

const char* kTool = "dnn_train";
const char* kUsage =
    "usage: dnn_train --def NET.def --train PREFIX --heldout PREFIX --norm FILE --out MODELPREFIX\n"
    "                 [--prior FILE] [--epochs 12] [--rate 0.002] [--momentum 0.5] [--batch 256]\n"
    "                 [--halvings 3] [--threads 1] [--seed 1]\n"
    "  PREFIX.feat: float32 input vectors of the network's input size (feature x window), one per\n"
    "  frame; PREFIX.lab: one float32 class per frame, counted from 1 (class k is output k - 1).\n"
    "  NET.def: the toolkit's network definition text, for example\n"
    "    LAYER_0_IN = WIN_11 FEATDIM_40\n"
    "    LAYER_1_NNET = NUMNODE_256 ACT_SIGMOID LRATE_0.002 WGTSTD_0.05\n"
    "    LAYER_2_NNET = NUMNODE_48 ACT_SOFTMAX LRATE_0.002 WGTSTD_0.05\n"
    "  --rate: the step of every layer. The toolkit sums the gradient over the mini-batch rather\n"
    "  than averaging it, so the rate must shrink as the batch grows: with --batch 256 a rate of\n"
    "  0.1 diverges and 0.002 (the default) trains.\n"
    "  After each epoch the held-out set is evaluated (cross entropy and frame accuracy); a better\n"
    "  epoch is saved to MODELPREFIX.bin, a worse one is undone and the rate halved; training stops\n"
    "  after --epochs epochs or the --halvings-th halving. --threads above 1 uses the parallel\n"
    "  epoch procedure, which takes the same steps as one thread and shares each among the threads\n"
    "  (the whole step for wide plain layers, else its large products); the shares round as the\n"
    "  processor's BLAS kernels do, so the weights match one thread's to rounding, not bit for bit.\n"
    "  --prior: the relative frequency of each output among the training labels.\n"
    "  The model and the prior are written at the end, once an epoch improved on the untrained\n"
    "  network; a refused data set or normalisation, a diverged epoch (its training error NaN or\n"
    "  infinite) or no better epoch leaves neither and exits with status 1. A network the server\n"
    "  would refuse (a weight or bias beyond magnitude 16, grown at too high a rate) is written and\n"
    "  named in one line with the layer and the value, and exits with status 1.\n";

struct Options {
  std::string def, train, heldout, norm, out, prior;
  int epochs = 12, batch = 256, halvings = 3, threads = 1;
  float rate = 0.002f, momentum = 0.5f;
  unsigned seed = 1;
};

bool refuse(const std::string& what) {
  fprintf(stderr, "%s: %s\n", kTool, what.c_str());
  return false;
}

// Reads the options; false after one line naming what is wrong.
bool parseArgs(int argc, char** argv, Options* o) {
  bool taken = takeOptions(kTool, argc, argv, 1, [o](const std::string& key, const std::string& v) {
    std::string* text = key == "--def"       ? &o->def
                        : key == "--train"   ? &o->train
                        : key == "--heldout" ? &o->heldout
                        : key == "--norm"    ? &o->norm
                        : key == "--out"     ? &o->out
                        : key == "--prior"   ? &o->prior
                                             : nullptr;
    int* whole = key == "--epochs"     ? &o->epochs
                 : key == "--batch"    ? &o->batch
                 : key == "--halvings" ? &o->halvings
                 : key == "--threads"  ? &o->threads
                                       : nullptr;
    if (text) *text = v;
    else if (whole) return wholeOption(kTool, key, v, 1, 1000000000, whole);
    else if (key == "--rate") return numberOption(kTool, key, v, NumberRange().above(0), &o->rate);
    else if (key == "--momentum") return numberOption(kTool, key, v, NumberRange().from(0).below(1), &o->momentum);
    else if (key == "--seed") return wholeOption(kTool, key, v, 0, 4294967295, &o->seed);
    else return refuse("unknown option " + key + " (see --help)");
    return true;
  });
  if (!taken) return false;
  const std::pair<const char*, const std::string*> needed[] = {
      {"--def", &o->def}, {"--train", &o->train}, {"--heldout", &o->heldout}, {"--norm", &o->norm}, {"--out", &o->out}};
  for (const auto& option : needed)
    if (option.second->empty()) return refuse(std::string(option.first) + " is needed (see --help)");
  return true;
}

long fileSize(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// The ark files carry no shape: the data must hold exactly one input vector per label.
bool dataSetFits(const std::string& prefix, int inDim) {
  long data = fileSize(prefix + ".feat"), labels = fileSize(prefix + ".lab");
  if (data < 0 || labels < 0) {
    fprintf(stderr, "dnn_train: %s.feat or %s.lab is missing\n", prefix.c_str(), prefix.c_str());
    return false;
  }
  if (labels == 0 || labels % 4 != 0 || data != labels / 4 * 4L * inDim) {
    fprintf(stderr, "dnn_train: %s.feat holds %ld bytes, not %ld labels x %d inputs x 4 bytes: dimension mismatch\n",
            prefix.c_str(), data, labels / 4, inDim);
    return false;
  }
  return true;
}

bool labelsInRange(const _DNNSAMPCFG& samp, int nOut, const std::string& prefix) {
  for (int t = 0; t < samp.numFrame; ++t) {
    float c = samp.labels[t];
    if (!(c >= 1 && c <= nOut) || c != std::floor(c)) {
      fprintf(stderr, "dnn_train: frame %d of %s.lab has class %g outside 1..%d (the network's outputs)\n", t,
              prefix.c_str(), c, nOut);
      return false;
    }
  }
  return true;
}

bool savePrior(const std::string& file, const _DNNSAMPCFG& samp, int nOut) {
  std::vector<double> count(nOut, 0.5);  // an output never seen still gets a small prior
  for (int t = 0; t < samp.numFrame; ++t) count[(int)samp.labels[t] - 1] += 1;
  double total = 0;
  for (double c : count) total += c;
  std::vector<float> prior;
  for (double c : count) prior.push_back((float)(c / total));
  FILE* fp = fopen(file.c_str(), "wb");
  bool ok = fp && fwrite(prior.data(), sizeof(float), prior.size(), fp) == prior.size();
  if (fp) ok = fclose(fp) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "dnn_train: cannot write %s\n", file.c_str());
    remove(file.c_str());
  }
  return ok;
}

// The data set in file order (so that a refused label is named by its frame in the file).
_DNNFEATCFG* openSet(_DNNCFG* cfg, const Options& o, const std::string& prefix) {
  int featDim = 0, win = 0, nOut = 0;
  getInOutNodeInfoDNNConfig(cfg, &featDim, &win, &nOut);
  if (!dataSetFits(prefix, featDim * win)) return nullptr;
  std::string data = prefix + ".feat", labels = prefix + ".lab";
  _DNNFEATCFG* feat = initDNNFEATConfig(0, 0, data.c_str(), labels.c_str(), nullptr, o.norm.c_str(), featDim, win, 1,
                                        o.batch, 1, 0, 0, 0, 0, 0);
  if (!feat) {
    fprintf(stderr, "dnn_train: cannot read the data set %s with the normalisation %s\n", prefix.c_str(),
            o.norm.c_str());
    return nullptr;
  }
  if (!labelsInRange(feat->samp, nOut, prefix)) {
    closeDNNFeatConfig(feat);
    return nullptr;
  }
  return feat;
}

// One evaluation pass of the held-out set on the network being trained.
double evaluate(_DNNCFG* cfg, _DNNFEATCFG* heldout) {
  _DNNFEATCFG* training = cfg->featCfg;
  cfg->featCfg = heldout;
  double err = procEvaluateDNNConfig(cfg);
  cfg->featCfg = training;
  return err;
}

// The toolkit's two steps: a new network from the definition is saved, then opened again for
// training with the options, which the layer objects take when they are made. The new network
// goes to a passing file, so nothing is left under the output prefix when training is refused.
_DNNCFG* openNewNetwork(const Options& o) {
  std::string fresh = o.out + ".init";
  _DNNCFG* init = openDNNConfig4Init(0, 0, o.def.c_str(), fresh.c_str());
  if (!init) {
    fprintf(stderr, "dnn_train: cannot make a network from %s\n", o.def.c_str());
    return nullptr;
  }
  int saved = saveDNNModel(init), layers = init->dnnCfg->numLayer;
  closeDNNConfig(init);
  _DNNCFG* cfg = nullptr;
  if (saved != 0)
    fprintf(stderr, "dnn_train: cannot write %s.bin\n", fresh.c_str());
  else
    cfg = openDNNConfig(0, 0, 0, nullptr, fresh.c_str(), o.out.c_str(), layers, 0, 0.0f, o.momentum > 0, o.momentum,
                        0, ERR_CE, 1);
  remove((fresh + ".bin").c_str());
  return cfg;
}

// The best network so far waits under a passing name; at the end it becomes MODELPREFIX.bin,
// with the prior beside it, or is removed.
bool keepBest(const Options& o, const std::string& best, const _DNNSAMPCFG& samp, int nOut) {
  if (!o.prior.empty() && !savePrior(o.prior, samp, nOut)) return false;
  std::string model = o.out + ".bin";
  if (rename((best + ".bin").c_str(), model.c_str()) == 0) return true;
  fprintf(stderr, "dnn_train: cannot write %s\n", model.c_str());
  if (!o.prior.empty()) remove(o.prior.c_str());
  return false;
}

int train(const Options& o) {
  srand(o.seed);  // the toolkit draws initial weights and shuffles from rand
  _DNNCFG* cfg = openNewNetwork(o);
  if (!cfg) return -1;
  int nOut = 0;
  _DNNFEATCFG* heldout = nullptr;
  if (setOptionTrainDNNConfig(cfg, 0, 0, 0, 0, 1, 0, o.threads) < 0 || getDNNOutputNodeInfo(cfg, &nOut) < 0 ||
      !(cfg->featCfg = openSet(cfg, o, o.train)) || !(heldout = openSet(cfg, o, o.heldout))) {
    closeDNNFeatConfig(heldout);
    closeDNNConfig(cfg);
    return -1;
  }
  std::string best = o.out + ".partial";
  float rate = o.rate;
  resetLRateDeepNNetModel(cfg->dnnCfg, rate);
  const double untrained = evaluate(cfg, heldout);
  double bestErr = untrained;
  printf("epoch 0: held-out cross entropy %.4f (untrained)\n", untrained);
  bool io = saveDeepNNetModel(best.c_str(), cfg->dnnCfg) == 0, diverged = false, improved = false, readBack = true;
  for (int epoch = 1, halvings = 0; io && epoch <= o.epochs && halvings < o.halvings; ++epoch) {
    printf("epoch %d of %d: training at rate %g ...\n", epoch, o.epochs, rate);
    fflush(stdout);
    applyRandomOrderDNNFeatSet(&cfg->featCfg->samp);
    double trainErr = procTrainDNNConfig(cfg, nullptr);
    if (!std::isfinite(trainErr) || trainErr < 0) {
      fprintf(stderr, "dnn_train: epoch %d diverged (training cross entropy %g): lower --rate or check the data\n",
              epoch, trainErr);
      diverged = true;
      break;
    }
    double err = evaluate(cfg, heldout);
    bool better = err < bestErr;
    printf("epoch %d: training cross entropy %.4f, held-out cross entropy %.4f%s\n", epoch, trainErr, err,
           better ? " (best so far, saved)" : ", worse: undone, rate halved");
    fflush(stdout);
    if (better) {
      bestErr = err;
      improved = true;
      io = saveDeepNNetModel(best.c_str(), cfg->dnnCfg) == 0;
    } else {
      clearDNNFault();
      io = readBack = loadDeepNNetModel(best.c_str(), cfg->dnnCfg) == 0;
      if (!readBack)
        fprintf(stderr, "dnn_train: the best network so far cannot be read back from %s.bin%s%s\n", best.c_str(),
                *lastDNNFault() ? ": " : "", lastDNNFault());
      rate /= 2;
      resetLRateDeepNNetModel(cfg->dnnCfg, rate);
      ++halvings;
    }
  }
  if (!io && readBack) fprintf(stderr, "dnn_train: cannot write %s.bin\n", best.c_str());
  if (io && !diverged && !improved)
    fprintf(stderr,
            "dnn_train: no epoch improved on the untrained network (held-out cross entropy %.4f); nothing written\n",
            untrained);
  bool ok = io && !diverged && improved && keepBest(o, best, cfg->featCfg->samp, nOut);
  if (ok) printf("best held-out cross entropy %.4f, model %s.bin\n", bestErr, o.out.c_str());
  // A network the server's loader refuses (a weight grown past its bound at too high a rate) is
  // written all the same, for a look, and said to be of no use.
  std::string refused = ok ? getLoadFaultDeepNNetModel(o.out.c_str(), cfg->dnnCfg) : "";
  if (!refused.empty()) {
    fprintf(stderr, "dnn_train: %s.bin is written, but the server refuses it: %s; train again at a lower --rate\n",
            o.out.c_str(), refused.c_str());
    ok = false;
  }
  remove((best + ".bin").c_str());
  closeDNNFeatConfig(heldout);
  closeDNNConfig(cfg);
  return ok ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Each epoch's lines reach a log file as the epoch ends, not when the buffer fills.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  Options o;
  if (!parseArgs(argc, argv, &o)) return 2;
  return train(o) == 0 ? 0 : 1;
}
