// Model editor: the edit command file, the twelve commands and the output-layer reordering.
#include "PomkDNNEdit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/PomkDNN.h"
#include "config/PomkDNNCfgText.h"
#include "nnet/PomkDeepNNet.h"
#include "train/PomkDeepNNetFunc.h"
#include "config/PomkUtil.h"

namespace {

int trace = 0;
const int kLineBytes = 1024;

// The whitespace-separated words of a command's arguments.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::vector<char> token(strlen(text) + 1);
  for (char* p = const_cast<char*>(text); p && *p;) {
    p = getNextDNNCFGInfo(p, token.data());
    if (token[0]) out.push_back(token.data());
  }
  return out;
}

// The text after the first n words, without leading blanks ("" when there is none).
std::string restAfter(const char* text, int n) {
  const char* p = text;
  for (int k = 0; k < n; k++) {
    while (*p && isspace((unsigned char)*p)) p++;
    while (*p && !isspace((unsigned char)*p)) p++;
  }
  while (*p && isspace((unsigned char)*p)) p++;
  return p;
}

void setInputPrefix(_DNNCFG* cfg, const char* prefix) {
  free(cfg->inPrefix);
  cfg->inPrefix = setFileNameDNNConfig(prefix);
}

void releaseNetwork(_DNNCFG* cfg) {
  if (!cfg->dnnCfg) return;
  closeDNNModel(cfg);
  freeDNNCFG(cfg->dnnCfg);
  cfg->dnnCfg = nullptr;
}

// Structure of the stored network into the record (the previous one released).
int readStructure(_DNNCFG* cfg, const char* prefix) {
  releaseNetwork(cfg);
  cfg->dnnCfg = getDeepNNetModelStructure(prefix);
  return cfg->dnnCfg ? 0 : -1;
}

// The network of the prefix with training arrays; with stats, whether its statistics were found.
int loadInput(_DNNCFG* cfg, const char* prefix, bool* stats = nullptr) {
  setInputPrefix(cfg, prefix);
  if (readStructure(cfg, prefix) < 0) return -1;
  if (initDNNModel(cfg) < 0) {
    releaseNetwork(cfg);
    return -1;
  }
  if (stats) *stats = loadUpdateStatDeepNNetModel(prefix, cfg->dnnCfg) == 0;
  return 0;
}

int saveNetwork(_DNNCFG* cfg, bool stats) {
  int rc = saveDeepNNetModel(cfg->outPrefix, cfg->dnnCfg);
  if (rc == 0 && stats) rc = saveUpdateStatDeepNNetModel(cfg->outPrefix, cfg->dnnCfg);
  return rc;
}

// A structure of n layers with the input, output, option and training blocks of old.
_DNNSTRUCTCFG* structureLike(const _DNNSTRUCTCFG* old, int n) {
  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig(n);
  if (!s) return nullptr;
  copyDNNSTRUCTConfigHead(s, old);
  return s;
}

void freeNetwork(_DNNSTRUCTCFG* s) {
  if (!s) return;
  deleteDeepNNetModel(s);
  freeDNNCFG(s);
}

// Arranges and checks the new structure and gives it layer objects with random parameters.
int openNewNetwork(_DNNSTRUCTCFG* s) {
  if (arrangeDNNSTRUCTConfig(s) < 0 || checkCNNLayers(s) < 0) return -1;
  return openDeepNNetModel(s);
}

// Copies the parameters of old layer from[k] into new layer k for every k with from[k] >= 0.
int copyLayers(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src, const std::vector<int>& from) {
  for (size_t k = 0; k < from.size(); k++)
    if (from[k] >= 0 && copyLayerDeepNNetModel(dst->nets[k], src->nets[from[k]]) < 0) return -1;
  return 0;
}

// Builds the new structure from the old layer records listed (-2 marks a layer set by the
// caller), opens it, copies the parameters of the listed layers and saves it.
template <typename Customise>
int rebuild(_DNNCFG* cfg, const std::vector<int>& layers, Customise customise) {
  const _DNNSTRUCTCFG* old = cfg->dnnCfg;
  _DNNSTRUCTCFG* s = structureLike(old, (int)layers.size());
  if (!s) return -1;
  int rc = 0;
  for (size_t k = 0; rc == 0 && k < layers.size(); k++)
    if (layers[k] >= 0) rc = copyNNetLayerConfig(&s->layers[k], &old->layers[layers[k]], 0);
  std::vector<int> from = layers;
  if (rc == 0) rc = customise(s, from, true);
  if (rc == 0) rc = openNewNetwork(s);
  if (rc == 0) rc = copyLayers(s, old, from);
  if (rc == 0) rc = customise(s, from, false);
  if (rc == 0) rc = saveDeepNNetModel(cfg->outPrefix, s);
  freeNetwork(s);
  return rc;
}

// The reorder list: one output number per line, as many lines as outputs, each below nOut.
int readReorderList(const char* listFile, int nOut, std::vector<int>* order, const char* caller) {
  int lines = countNoLinesInFile(listFile);
  if (lines != nOut) {
    fprintf(stderr, "%s : different output nodes (%d / %d)\n", caller, lines, nOut);
    return -1;
  }
  FILE* fp = fopen(listFile, "r");
  if (!fp) {
    fprintf(stderr, "reorderOutputNode: cannot open reorder list file %s\n", listFile);
    return -1;
  }
  order->assign(nOut, 0);
  int rc = 0;
  for (int i = 0; rc == 0 && i < nOut; i++) {
    int& k = (*order)[i];
    if (fscanf(fp, "%d", &k) != 1 || k < 0 || k >= nOut) {
      fprintf(stderr, "reorderOutputNode: reorder number(%d) must be less than numOutNode(%d)\n", k, nOut);
      rc = -1;
    }
  }
  fclose(fp);
  return rc;
}

// The record's priors in the order of the list.
int reorderedPriors(_DNNCFG* cfg, const char* listFile, std::vector<float>* out) {
  int nOut = cfg->dnnCfg->outCfg.numOutputNode;
  std::vector<int> order;
  if (readReorderList(listFile, nOut, &order, "reorderPriorProb") < 0) return -1;
  float* prior = loadPriorProb(cfg->priorFile, nOut);
  if (!prior) return -1;
  out->resize(nOut);
  for (int i = 0; i < nOut; i++) (*out)[i] = prior[order[i]];
  delete[] prior;
  return 0;
}

// The priors as raw float32 values in "%s.prior.bin" of the output prefix.
int savePriors(const _DNNCFG* cfg, const std::vector<float>& prior) {
  std::string path = std::string(cfg->outPrefix) + ".prior.bin";
  FILE* fp = fopen(path.c_str(), "wb");
  bool ok = fp && fwrite(prior.data(), sizeof(float), prior.size(), fp) == prior.size();
  if (fp && fclose(fp) != 0) ok = false;
  if (ok) return 0;
  fprintf(stderr, "reorderPriorProb: cannot write %s\n", path.c_str());
  return -1;
}

int run(_DNNCFG* cfg, int kind, char* text);

}  // namespace

const char* const DNNEdit_cmdMap[] = {"PRINTOUT",
                                      "AVERAGE",
                                      "INSERTHIDLAYER",
                                      "FIXDNNPARM",
                                      "SHOWHEADINFO",
                                      "CHANGELRATE",
                                      "MODIFYLRATE",
                                      "CHANGEACTKIND",
                                      "REORDEROUTLAYER",
                                      "REMOVEDROPOUTLAYER",
                                      "COPYLAYER",
                                      "REMOVELAYER",
                                      ""};

void setTraceDNNEdit(int level) { trace = level; }

int getDNNEditCmdIndex(const char* name) {
  for (int k = 0;; k++) {
    if (strcmp(name, DNNEdit_cmdMap[k]) == 0) return k;
    if (!DNNEdit_cmdMap[k][0]) return -1;
  }
}

int procDNNEdit(_DNNCFG* cfg, const char* text, const char*, DNNEditCmdKind kind) {
  if (trace & 2) fprintf(stderr, "read DNN Edit Command File ...\n");
  if (kind >= 12) {
    fprintf(stderr, "procDNNEdit: Direct Proc Kind %s not supported\n", DNNEdit_cmdMap[12]);
    return -1;
  }
  if (kind >= 0) {
    std::string args = text ? text : "";
    trimRightSpace(&args[0]);
    args.resize(strlen(args.c_str()));
    return run(cfg, kind, &args[0]);
  }
  FILE* fp = text ? fopen(text, "r") : nullptr;
  if (!fp) {
    fprintf(stderr, "procDNNEdit: cannot open edit command file %s\n", text ? text : "(null)");
    return -1;
  }
  char line[kLineBytes];
  int rc = 0;
  while (fgets(line, sizeof line, fp)) {
    char* hash = strchr(line, '#');
    if (hash) *hash = '\0';
    // NAME : arguments
    size_t i = 0;
    while (isdigit((unsigned char)line[i]) || isupper((unsigned char)line[i]) || line[i] == '_') i++;
    if (i == 0) continue;
    std::string name(line, i);
    while (isspace((unsigned char)line[i])) i++;
    if (line[i] != ':') continue;
    while (line[i] == ':') i++;
    while (line[i] == ' ' || line[i] == '\t') i++;
    std::string args(line + i, strcspn(line + i, "\r\n"));
    if (args.empty()) continue;
    trimRightSpace(&args[0]);
    args.resize(strlen(args.c_str()));
    int k = getDNNEditCmdIndex(name.c_str());
    if (k < 0 || k >= 12) {
      fprintf(stderr, "procDNNEdit: Command %s not recognized\n", name.c_str());
      rc = -1;
      break;
    }
    // A failed command does not stop the file, but the file fails with it.
    if (run(cfg, k, &args[0]) < 0) rc = -1;
  }
  fclose(fp);
  return rc;
}

int printOutDNNDefDNNEdit(_DNNCFG* cfg, char* text) {
  if (trace) {
    fprintf(stderr, "printOutDNNDefDNNEdit : print out DNN Model ...\n");
    fprintf(stderr, "   - Input DNNDef Prefix = %s\n   - Final DNNDef Prefix = %s\n", text, cfg->outPrefix);
  }
  int rc = loadInput(cfg, text);
  if (rc == 0) saveTXTDNNModel(cfg);
  if (cfg->dnnCfg) closeDNNModel(cfg);
  return rc;
}

int averageDNNDefsDNNEdit(_DNNCFG* cfg, char* text) {
  int n = countNoLinesInFile(text);
  if (trace) {
    fprintf(stderr, "averageDNNDefsDNNEdit : average DNN Models ...\n");
    fprintf(stderr, "   - List for Merging DNNDef Files = %s\n   - Final DNNDef Prefix = %s\n", text, cfg->outPrefix);
    fprintf(stderr, "   - Number of DNNDef Files = %d\n", n);
  }
  FILE* fp = n > 0 ? fopen(text, "r") : nullptr;
  if (!fp) return -1;
  char prefix[kLineBytes];
  std::vector<std::string> prefixes;
  while ((int)prefixes.size() < n && fscanf(fp, "%1023s", prefix) == 1) prefixes.push_back(prefix);
  fclose(fp);
  if (prefixes.empty() || readStructure(cfg, prefixes[0].c_str()) < 0) return -1;
  _DNNSTRUCTCFG* s = cfg->dnnCfg;
  std::vector<esNNet*> other(s->numLayer, nullptr);
  int rc = initDNNModel(cfg) < 0 || resetDNNModel(cfg, 0) < 0 || openDeepNNetModelExt(s, other.data()) < 0 ? -1 : 0;
  for (size_t k = 0; rc == 0 && k < prefixes.size(); k++) {
    if (trace) fprintf(stderr, "   - [%d] %s\n", (int)k + 1, prefixes[k].c_str());
    for (esNNet* L : other) L->resetNNetExt(0);  // statistics not found add nothing
    rc = loadDeepNNetModelExt(prefixes[k].c_str(), s, other.data());
    if (rc == 0) loadUpdateStatDeepNNetModelExt(prefixes[k].c_str(), s, other.data());
    if (rc == 0) rc = addDeepNNetModelFunc(s->numLayer, s->nets, other.data(), 1.0 / (double)prefixes.size());
  }
  if (rc == 0) rc = saveDNNModelExt(cfg) < 0 ? -1 : 0;
  deleteDeepNNetModelExt(s, other.data());
  closeDNNModel(cfg);
  return rc;
}

int insertHidLayerDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.size() < 2) return -1;
  std::string line = restAfter(text, 1);
  if (trace) {
    fprintf(stderr, "insertHidLayerDNNEdit : insert Hidden Layer to DNN Models ...\n");
    fprintf(stderr, "   - Infomation of Inserting Layer = %s\n", line.c_str());
    fprintf(stderr, "   - Input DNNDef Prefix           = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix           = %s\n", cfg->outPrefix);
  }
  if (loadInput(cfg, w[0].c_str()) < 0) return -1;
  const _DNNSTRUCTCFG* old = cfg->dnnCfg;
  int L = old->numLayer;
  // The layer line is parsed into a scratch structure of L + 1 layers first, to learn its number.
  _DNNSTRUCTCFG* probe = structureLike(old, L + 1);
  int n = probe ? getLayerInfo(probe, &line[0]) : -1;
  if (n < 1 || n > L + 1) {
    fprintf(stderr, "increaseHidLayer : bad format %s\n", line.c_str());
    if (probe) freeDNNCFG(probe);
    closeDNNModel(cfg);
    return -1;
  }
  std::vector<int> layers(L + 1);
  for (int k = 0; k <= L; k++) layers[k] = k < n - 1 ? k : k == n - 1 ? -2 : k - 1;
  const _DNNEDITCFG* e = cfg->editCfg;
  int rc = rebuild(cfg, layers, [&](_DNNSTRUCTCFG* s, std::vector<int>& from, bool before) {
    if (before) {
      if (copyNNetLayerConfig(&s->layers[n - 1], &probe->layers[n - 1], 0) < 0) return -1;
      if (arrangeDNNSTRUCTConfig(s) < 0) return -1;
      if (trace) showHeadInfoDNNSTRUCTConfig(s);
      if (e && e->enRandTopLay) {
        _NNETLAYCFG& top = s->layers[L];
        top.WGTSTD = top.BIASSTD = e->stdScale / std::sqrt((float)top.numIn);
      }
      // The inserted layer and the one above it keep random parameters, the output layer below.
      from[n - 1] = -1;
      if (n < L + 1) from[n] = -1;
      from[L] = -1;
      return 0;
    }
    const esNNet* oldTop = old->nets[L - 1];
    esNNet* newTop = s->nets[L];
    if (e && e->enRandTopLay) {
      if (trace) fprintf(stderr, "   [NOTICE] Random Initialization for Parm in Output Layer.\n");
    } else if (oldTop->nVis == newTop->nVis && oldTop->nHid == newTop->nHid) {
      if (trace)
        fprintf(stderr, "   [NOTICE] #Input & #Output Nodes of Output Layer between Old and New DNNdef is SAME.\n");
      return copyLayerDeepNNetModel(newTop, oldTop);
    } else if (trace) {
      fprintf(stderr, "   [NOTICE] #Input or #Output Nodes of Output Layer between Old and New DNNdef is NOT SAME.\n");
    }
    return 0;
  });
  freeDNNCFG(probe);
  closeDNNModel(cfg);
  return rc;
}

int fixDNNparmDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.empty()) return -1;
  std::string tokens = restAfter(text, 1);
  if (trace) {
    fprintf(stderr, "fixDNNparmDNNEdit : fix DNN Models ...\n");
    fprintf(stderr, "   - Infomation for Fixing Parm = %s\n", tokens.c_str());
    fprintf(stderr, "   - Input DNNDef Prefix        = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix        = %s\n", cfg->outPrefix);
  }
  _DNNEDITCFG* e = cfg->editCfg;
  if (getParmFixDNNEDITCFGInfo(e, &tokens[0]) < 0) return -1;
  if (trace) showDNNEDITConfig(e, 3);
  bool stats = false;
  if (loadInput(cfg, w[0].c_str(), &stats) < 0) return -1;
  int rc = -1;
  if (stats) {
    setTraceDeepNNetFunc(trace);
    _DNNSTRUCTCFG* s = cfg->dnnCfg;
    fixParmDeepNNetModel(s->numLayer, s->nets, {e->minRatio, e->maxRatio, e->parmScale, e->parmReluBiasScale});
    rc = saveDNNModelExt(cfg) < 0 ? -1 : 0;
  }
  closeDNNModel(cfg);
  return rc;
}

int showHeadInfoDNNEdit(_DNNCFG* cfg, char* text) {
  if (readStructure(cfg, text) < 0) return -1;
  showHeadInfoDNNSTRUCTConfig(cfg->dnnCfg);
  return 0;
}

int changeLRateInfoDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.size() < 2) return -1;
  if (trace) {
    fprintf(stderr, "changeLRateInfoDNNEdit : change Learning Rates of DNN Model ...\n");
    fprintf(stderr, "   - Infomation of New Learning Rates = %s\n", restAfter(text, 1).c_str());
    fprintf(stderr, "   - Input DNNDef Prefix              = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix              = %s\n", cfg->outPrefix);
  }
  bool stats = false;
  if (loadInput(cfg, w[0].c_str(), &stats) < 0) return -1;
  _DNNSTRUCTCFG* s = cfg->dnnCfg;
  if (trace) showHeadInfoDNNSTRUCTConfig(s);
  int L = s->numLayer, U = getNumUpdatableLayer(s), rc = 0;
  std::vector<int> upd;
  for (int k = 0; k < L; k++)
    if (isUpdatableLayer(s->layers[k].layKind)) upd.push_back(k);
  if (w[1] == "DRC") {
    size_t given = w.size() - 2;
    if (given < upd.size()) {
      fprintf(stderr, "changeLRateInfoDNNEdit : input format error ... (ref=%d/%d, cmp=%d/%d)\n", U, L, (int)given,
              given < upd.size() ? upd[given] : L);
      rc = -1;
    }
    for (size_t u = 0; rc == 0 && u < upd.size(); u++) s->layers[upd[u]].LRATE = (float)atof(w[u + 2].c_str());
  } else if (w[1] == "EXP") {
    if (w.size() != 7) {
      fprintf(stderr, "changeLRateInfoDNNEdit : input format error ... %s\n", restAfter(text, 2).c_str());
      rc = -1;
    } else {
      float a = (float)atof(w[2].c_str()), b = (float)atof(w[3].c_str());
      double lr0 = atof(w[4].c_str()), lr1 = atof(w[5].c_str()), f = atof(w[6].c_str());
      float rate = a < b ? (float)(lr0 * std::exp(std::log(lr1 / lr0) * a / b)) : (float)lr1;
      for (int k = 0; k < L; k++) s->layers[k].LRATE = rate;
      for (int u = U - 2; u <= U - 1; u++)
        if (u > 0) s->layers[upd[u]].LRATE *= (float)f;
    }
  }
  if (trace && rc == 0) showHeadInfoDNNSTRUCTConfig(s);
  if (rc == 0) rc = saveNetwork(cfg, stats);
  closeDNNModel(cfg);
  return rc;
}

int modifyLRateInfoDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.size() < 2) return -1;
  std::string tokens = restAfter(text, 2);
  if (trace) {
    fprintf(stderr, "modifyLRateInfoDNNEdit : modify Learning Rates of DNN Model ...\n");
    fprintf(stderr, "   - Infomation for Modifing Learning Rates = %s\n", tokens.c_str());
    fprintf(stderr, "   - Previous Input DNNDef Prefix           = %s\n", w[0].c_str());
    fprintf(stderr, "   - Current  Input DNNDef Prefix           = %s\n", w[1].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix                    = %s\n", cfg->outPrefix);
  }
  _DNNEDITCFG* e = cfg->editCfg;
  if (getModifyLRateDNNEDITCFGInfo(e, &tokens[0]) < 0) return -1;
  if (trace) showDNNEDITConfig(e, 6);
  bool stats = false;
  if (loadInput(cfg, w[1].c_str(), &stats) < 0) return -1;
  if (trace) {
    fprintf(stderr, "\n<Load Current DNNdef>\n");
    showHeadInfoDNNSTRUCTConfig(cfg->dnnCfg);
  }
  _DNNCFG* previous = createDNNConfig();
  int rc = previous && readStructure(previous, w[0].c_str()) == 0 ? 0 : -1;
  if (rc == 0) rc = initDNNModelExt(previous->dnnCfg, w[0].c_str());
  if (rc == 0 && trace) {
    fprintf(stderr, "\n<Load Previous DNNdef>\n");
    showHeadInfoDNNSTRUCTConfig(previous->dnnCfg);
  }
  setTraceDeepNNetFunc(trace);
  if (rc == 0) rc = modifyLRatesDeepNNetModel(previous->dnnCfg, cfg->dnnCfg, {e->firstLF, e->lastLF, e->avgLR});
  if (rc == 0 && trace) {
    fprintf(stderr, "\n<Save Current DNNdef with Modified Learning Rate>\n");
    showHeadInfoDNNSTRUCTConfig(cfg->dnnCfg);
  }
  if (rc == 0) rc = saveNetwork(cfg, stats);
  closeDNNModel(cfg);
  if (previous) releaseNetwork(previous);
  freeDNNConfig(previous);
  return rc;
}

int changeActKindDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.size() < 2) {
    fprintf(stderr, "changeActKindDNNEdit : bad format in : %s\n", text);
    return -1;
  }
  std::string acts = restAfter(text, 1);
  if (trace) {
    fprintf(stderr, "changeActKindDNNEdit : change Kind of Activation Functions of DNN Model ...\n");
    fprintf(stderr, "   - Kind of New Activation Function = %s\n", acts.c_str());
    fprintf(stderr, "   - Input DNNDef Prefix             = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix             = %s\n", cfg->outPrefix);
  }
  bool stats = false;
  if (loadInput(cfg, w[0].c_str(), &stats) < 0) return -1;
  if (trace) showHeadInfoDNNSTRUCTConfig(cfg->dnnCfg);
  int rc = getActKindInfo(cfg->dnnCfg, &acts[0]) < 0 || arrangeDNNSTRUCTConfig(cfg->dnnCfg) < 0 ? -1 : 0;
  if (rc == 0 && trace) showHeadInfoDNNSTRUCTConfig(cfg->dnnCfg);
  if (rc == 0) rc = saveNetwork(cfg, stats);
  closeDNNModel(cfg);
  return rc;
}

int reorderOutputNode(_DNNCFG* cfg, const char* listFile) {
  _DNNSTRUCTCFG* s = cfg->dnnCfg;
  int nOut = s->outCfg.numOutputNode;
  std::vector<int> order;
  if (readReorderList(listFile, nOut, &order, "reorderOutputNode") < 0) return -1;
  esNNet* top = s->nets[s->numLayer - 1];
  int V = top->getNVisExt();
  std::vector<float> W(top->W, top->W + (size_t)V * nOut), b(top->hBias, top->hBias + nOut);
  for (int i = 0; i < nOut; i++) {
    std::copy(&W[(size_t)order[i] * V], &W[(size_t)order[i] * V] + V, top->W + (size_t)i * V);
    top->hBias[i] = b[order[i]];
  }
  // The statistics of each output move with it, so a later FIXDNNPARM judges the right unit.
  if (top->updStat) {
    std::vector<double> stat(top->updStat, top->updStat + nOut);
    for (int i = 0; i < nOut; i++) top->updStat[i] = stat[order[i]];
  }
  return 0;
}

int reorderPriorProb(_DNNCFG* cfg, const char* listFile) {
  std::vector<float> prior;
  if (reorderedPriors(cfg, listFile, &prior) < 0) return -1;
  return savePriors(cfg, prior);
}

int reorderOutLayerDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.size() != 2) {
    fprintf(stderr, "reorderOutLayerDNNEdit : bad format : %s\n", text);
    return -1;
  }
  if (trace) {
    fprintf(stderr, "reorderOutLayerDNNEdit : reorder output Node ...\n");
    fprintf(stderr, "   - Infomation of Reordering filename = %s\n", w[1].c_str());
    fprintf(stderr, "   - Input DNNDef Prefix               = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix               = %s\n", cfg->outPrefix);
  }
  bool stats = false;
  if (loadInput(cfg, w[0].c_str(), &stats) < 0) return -1;
  // The priors are read and checked before anything is written, so a bad prior file leaves no
  // reordered network behind without its priors.
  std::vector<float> prior;
  int rc = reorderOutputNode(cfg, w[1].c_str());
  if (rc == 0 && cfg->priorFile) rc = reorderedPriors(cfg, w[1].c_str(), &prior);
  if (rc == 0) rc = saveNetwork(cfg, stats);
  if (rc == 0 && cfg->priorFile) rc = savePriors(cfg, prior);
  closeDNNModel(cfg);
  return rc;
}

int removeDropoutLayerDNNEdit(_DNNCFG* cfg, char* text) {
  if (trace) {
    fprintf(stderr, "removeDropoutLayerDNNEdit : remove Dropout Layer ...\n");
    fprintf(stderr, "   - Input DNNDef Prefix = %s\n   - Final DNNDef Prefix = %s\n", text, cfg->outPrefix);
  }
  if (loadInput(cfg, text) < 0) return -1;
  const _DNNSTRUCTCFG* old = cfg->dnnCfg;
  if (trace) {
    fprintf(stderr, "\n<Original DNNdef>\n");
    showHeadInfoDNNSTRUCTConfig(old);
  }
  std::vector<int> kept;
  for (int k = 0; k < old->numLayer; k++)
    if (!isDropOutLayer(old->layers[k].layKind)) kept.push_back(k);
  int rc;
  if ((int)kept.size() == old->numLayer) {
    fprintf(stderr, "removeDropoutLayerDNNEdit : [NOTICE] No Dropout Layer\n");
    rc = saveDeepNNetModel(cfg->outPrefix, cfg->dnnCfg);
  } else {
    rc = rebuild(cfg, kept, [](_DNNSTRUCTCFG* s, std::vector<int>&, bool before) {
      if (before && trace) {
        fprintf(stderr, "\n<Modified DNNdef without DropOut Layers>\n");
        if (arrangeDNNSTRUCTConfig(s) == 0) showHeadInfoDNNSTRUCTConfig(s);
      }
      return 0;
    });
  }
  closeDNNModel(cfg);
  return rc;
}

int copyLayerDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.size() < 3 || w.size() > 4) return -1;
  int N1 = atoi(w[1].c_str()), N2 = atoi(w[2].c_str()), T = w.size() == 4 ? atoi(w[3].c_str()) : 1;
  if (T < 0) return -1;
  T = T > 0 ? 1 : 0;
  if (trace) {
    fprintf(stderr, "copyLayerDNNEdit : copy Layer to DNN Models ...\n");
    fprintf(stderr, "   - Infomation of Copying Layer = %d -> %d (transpose=%d)\n", N1, N2, T);
    fprintf(stderr, "   - Input DNNDef Prefix         = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix         = %s\n", cfg->outPrefix);
  }
  if (N2 <= N1) {
    fprintf(stderr, "copyLayerDNNEdit : N2(%d) must be greater than N1(%d).\n", N2, N1);
    return -1;
  }
  if (loadInput(cfg, w[0].c_str()) < 0) return -1;
  const _DNNSTRUCTCFG* old = cfg->dnnCfg;
  int L = old->numLayer, rc = 0;
  if (N1 < 1 || N1 > L || N2 > L + 1) {
    fprintf(stderr, "copyLayerDNNEdit : N1(%d) must be in 1..%d and N2(%d) at most %d.\n", N1, L, N2, L + 1);
    rc = -1;
  } else if (checkNNetLayer(old, N1 - 1) < 0) {
    fprintf(stderr, "copyLayerDNNEdit : Only NNet Layer is available.\n");
    rc = -1;
  }
  if (rc == 0) {
    std::vector<int> layers(L + 1);
    for (int k = 0; k <= L; k++) layers[k] = k < N2 - 1 ? k : k == N2 - 1 ? -2 : k - 1;
    rc = rebuild(cfg, layers, [&](_DNNSTRUCTCFG* s, std::vector<int>&, bool before) {
      if (before) {
        if (copyNNetLayerConfig(&s->layers[N2 - 1], &old->layers[N1 - 1], T) < 0) return -1;
        if (arrangeDNNSTRUCTConfig(s) < 0) return -1;
        if (trace) showHeadInfoDNNSTRUCTConfig(s);
        return 0;
      }
      if (T) return copyTransposedLayer(s->nets[N2 - 1], old->nets[N1 - 1], N1 >= 2 ? old->nets[N1 - 2] : nullptr);
      return copyLayerDeepNNetModel(s->nets[N2 - 1], old->nets[N1 - 1]);
    });
  }
  closeDNNModel(cfg);
  return rc;
}

int removeLayerDNNEdit(_DNNCFG* cfg, char* text) {
  std::vector<std::string> w = words(text);
  if (w.empty() || w.size() > 2) return -1;
  int N = w.size() == 2 ? atoi(w[1].c_str()) : -1;
  if (trace) {
    fprintf(stderr, "removeLayerDNNEdit : remove Layer from DNN Models ...\n");
    fprintf(stderr, "   - Infomation of Removing Layer = %d\n", N);
    fprintf(stderr, "   - Input DNNDef Prefix          = %s\n", w[0].c_str());
    fprintf(stderr, "   - Final DNNDef Prefix          = %s\n", cfg->outPrefix);
  }
  if (loadInput(cfg, w[0].c_str()) < 0) return -1;
  int L = cfg->dnnCfg->numLayer, rc = 0;
  if (N == -1) N = L;
  if (N < 1 || N > L || L < 2) {
    fprintf(stderr, "removeLayerDNNEdit : layer %d must be in 1..%d of a network of 2 or more layers\n", N, L);
    rc = -1;
  }
  if (rc == 0) {
    std::vector<int> layers;
    for (int k = 0; k < L; k++)
      if (k != N - 1) layers.push_back(k);
    rc = rebuild(cfg, layers, [](_DNNSTRUCTCFG* s, std::vector<int>&, bool before) {
      if (before && trace && arrangeDNNSTRUCTConfig(s) == 0) showHeadInfoDNNSTRUCTConfig(s);
      return 0;
    });
  }
  closeDNNModel(cfg);
  return rc;
}

namespace {

int run(_DNNCFG* cfg, int kind, char* text) {
  switch (kind) {
    case 0:
      return printOutDNNDefDNNEdit(cfg, text);
    case 1:
      return averageDNNDefsDNNEdit(cfg, text);
    case 2:
      return insertHidLayerDNNEdit(cfg, text);
    case 3:
      return fixDNNparmDNNEdit(cfg, text);
    case 4:
      return showHeadInfoDNNEdit(cfg, text);
    case 5:
      return changeLRateInfoDNNEdit(cfg, text);
    case 6:
      return modifyLRateInfoDNNEdit(cfg, text);
    case 7:
      return changeActKindDNNEdit(cfg, text);
    case 8:
      return reorderOutLayerDNNEdit(cfg, text);
    case 9:
      return removeDropoutLayerDNNEdit(cfg, text);
    case 10:
      return copyLayerDNNEdit(cfg, text);
    case 11:
      return removeLayerDNNEdit(cfg, text);
    default:
      return -1;
  }
}

}  // namespace
