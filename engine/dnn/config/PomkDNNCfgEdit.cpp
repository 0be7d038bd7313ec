// Settings records of the editor, of model combination and of the analysis command.
#include "PomkDNNCfgEdit.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PomkDNNCfgText.h"
#include "PomkUtil.h"

namespace {

const size_t kMaxLineChars = 1023;

// Applies every "KEY = value" line of an option file through set; an unknown key ends it.
template <typename Set>
int readOptionFile(const char* file, const char* caller, Set set) {
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "%s: cannot open file %s\n", caller, file);
    return -1;
  }
  std::string line, key, value;
  int rc = 0;
  while (rc == 0 && dnncfg::readLine(fp, line)) {
    dnncfg::cutComment(line);
    if (line.size() > kMaxLineChars || !dnncfg::splitKeyValue(line, key, value)) continue;
    if (set(key.c_str(), value.c_str()) < 0) {
      dnncfg::trimRight(line);
      fprintf(stderr, "%s: unknown option in file \"%s\": %s\n", caller, file, line.c_str());
      rc = -1;
    }
  }
  fclose(fp);
  return rc;
}

struct TokenField {
  const char* name;
  float* field;
};

// NAME_value tokens of a command line into the named fields; an unknown token ends it.
int readTokens(char* text, const std::vector<TokenField>& fields, const char* caller) {
  toupperStrInfo(text);
  std::vector<char> token(strlen(text) + 1);
  std::string name, value;
  for (char* p = text; p && *p;) {
    p = getNextDNNCFGInfo(p, token.data());
    if (!token[0]) continue;
    float* field = nullptr;
    if (dnncfg::splitToken(token.data(), name, value))
      for (const TokenField& f : fields)
        if (name == f.name) field = f.field;
    if (!field) {
      fprintf(stderr, "%s: unknown option in file \"%s\"\n", caller, token.data());
      return -1;
    }
    *field = (float)strtod(value.c_str(), nullptr);
  }
  return 0;
}

}  // namespace

_DNNEDITCFG* createDNNEDITConfig() {
  return new (std::nothrow) _DNNEDITCFG{0, 0.1f, 0.1f, 0.75f, 2.0f, 1.0f, 1.0f, 1.0f, -1.0f};
}
void* createDNNEDITCFG() { return createDNNEDITConfig(); }
void deleteDNNEDITConfig(_DNNEDITCFG* cfg) { delete cfg; }
void freeDNNEDITCFG(void* cfg) { deleteDNNEDITConfig((_DNNEDITCFG*)cfg); }

int setOptionDNNEDITConfig(const char* key, const char* value, _DNNEDITCFG* cfg) {
  if (strcmp(key, "DNNEDIT_INSLAY_ENRANDTOPLAY") == 0) {
    cfg->enRandTopLay = (int)strtol(value, nullptr, 10);
  } else if (strcmp(key, "DNNEDIT_INSLAY_STDSCALE") == 0) {
    cfg->stdScale = (float)strtod(value, nullptr);
  } else {
    fprintf(stderr, "setOptionDNNEDITConfig: unknown option : %s = %s\n", key, value);
    return -1;
  }
  return 0;
}

int readDNNEDITConfig(const char* file, _DNNEDITCFG* cfg) {
  return readOptionFile(file, "readDNNEDITConfig",
                        [cfg](const char* k, const char* v) { return setOptionDNNEDITConfig(k, v, cfg); });
}
int readDNNCFG4Edit(const char* file, void* cfg) { return readDNNEDITConfig(file, (_DNNEDITCFG*)cfg); }

void showDNNEDITConfig(const _DNNEDITCFG* cfg, int kind) {
  if (kind == 3) {
    fprintf(stderr, "   Mininum Ratio for fixing DNN parm : %f\n", cfg->minRatio);
    fprintf(stderr, "   Maxinum Ratio for fixing DNN parm : %f\n", cfg->maxRatio);
    fprintf(stderr, "   Scale Factor for fixing DNN parm  : %f\n\n", cfg->parmScale);
    fprintf(stderr, "   ReLU Scale for fixing DNN parm    : %f\n\n", cfg->parmReluBiasScale);
  } else if (kind == 6) {
    fprintf(stderr, "   First Layer Factor for Modifying DNN parm : %f\n", cfg->firstLF);
    fprintf(stderr, "   Final Layer Factor for Modifying DNN parm : %f\n", cfg->lastLF);
    fprintf(stderr, "   Average LRate for Modifying DNN parm      : %f\n", cfg->avgLR);
  } else {
    fprintf(stderr, "showDNNEDITConfig: Edit Command Kind %d has no init cfg parm.\n", kind);
  }
}
void showDNNEDITCFG(const void* cfg, int kind) { showDNNEDITConfig((const _DNNEDITCFG*)cfg, kind); }

int getParmFixDNNEDITCFGInfo(_DNNEDITCFG* cfg, char* text) {
  return readTokens(text,
                    {{"MINRATIO", &cfg->minRatio},
                     {"MAXRATIO", &cfg->maxRatio},
                     {"PARMSCALE", &cfg->parmScale},
                     {"PARMRELUBIASSCALE", &cfg->parmReluBiasScale}},
                    "getParmFixDNNEDITCFGInfo");
}

int getModifyLRateDNNEDITCFGInfo(_DNNEDITCFG* cfg, char* text) {
  return readTokens(text, {{"FIRSTLF", &cfg->firstLF}, {"LASTLF", &cfg->lastLF}, {"AVGLR", &cfg->avgLR}},
                    "getModifyLRateDNNEDITCFGInfo");
}

_DNNCOMBINECFG* createDNNCOMBINEConfig() {
  return new (std::nothrow)
      _DNNCOMBINECFG{1, 0, 0.0f, 0.01f, 1e-20f, 64, 10, 10, 0.01f, 0, 0, nullptr, nullptr, nullptr};
}
void* createDNNCOMBINECFG() { return createDNNCOMBINEConfig(); }

_DNNCOMBINECFG* createDNNCOMBINEConfigExt(int numDNNs, int numUpdLayers) {
  if (numDNNs < 0 || numUpdLayers < 0) return nullptr;
  _DNNCOMBINECFG* cfg = createDNNCOMBINEConfig();
  if (!cfg) return nullptr;
  cfg->numDNNs = numDNNs;
  cfg->numUpdLayers = numUpdLayers;
  size_t a = (size_t)numDNNs * numUpdLayers;
  cfg->combVec = new (std::nothrow) double[a + 1];
  cfg->statMat = new (std::nothrow) double[a * a + 1];
  cfg->statPackedMat = new (std::nothrow) double[a * a + 1];
  if (!cfg->combVec || !cfg->statMat || !cfg->statPackedMat) {
    deleteDNNCOMBINEConfig(cfg);
    return nullptr;
  }
  return cfg;
}
void* createDNNCOMBINECFGExt(int numDNNs, int numUpdLayers) { return createDNNCOMBINEConfigExt(numDNNs, numUpdLayers); }

void deleteDNNCOMBINEConfig(_DNNCOMBINECFG* cfg) {
  if (!cfg) return;
  delete[] cfg->combVec;
  delete[] cfg->statMat;
  delete[] cfg->statPackedMat;
  delete cfg;
}
void freeDNNCOMBINECFG(void* cfg) { deleteDNNCOMBINEConfig((_DNNCOMBINECFG*)cfg); }

int getNumDNNsDNNCOMBINEConfig(const _DNNCOMBINECFG* cfg) { return cfg->numDNNs; }
int getNumDNNsDNNCOMBINECFG(const void* cfg) { return getNumDNNsDNNCOMBINEConfig((const _DNNCOMBINECFG*)cfg); }

int setOptionDNNCOMBINEConfig(const char* key, const char* value, _DNNCOMBINECFG* cfg) {
  struct IntKey {
    const char* key;
    int* field;
  } ints[] = {{"DNNCOMBINE_ENABLE_PRECONDITIONING", &cfg->enablePrecond},
              {"DNNCOMBINE_ENABLE_AVEARGE_INITMODEL", &cfg->useAvgInitModel},
              {"DNNCOMBINE_BATSIZE_PRECOND", &cfg->batSizePrecond},
              {"DNNCOMBINE_MAXDIM_LBFGS", &cfg->maxDimLBFGS},
              {"DNNCOMBINE_NUMITER_LBFGS", &cfg->numIterLBFGS}};
  struct FloatKey {
    const char* key;
    float* field;
  } floats[] = {{"DNNCOMBINE_REG_SCALE", &cfg->regScale},
                {"DNNCOMBINE_ALPHA_PRECOND", &cfg->alphaPrecond},
                {"DNNCOMBINE_FLOOR_PRECOND", &cfg->floorPrecond},
                {"DNNCOMBINE_INITDELTA_LBFGS", &cfg->initDeltaLBFGS}};
  for (const IntKey& k : ints)
    if (strcmp(key, k.key) == 0) return *k.field = (int)strtol(value, nullptr, 10), 0;
  for (const FloatKey& k : floats)
    if (strcmp(key, k.key) == 0) return *k.field = (float)strtod(value, nullptr), 0;
  fprintf(stderr, "setOptionDNNCOMBINEConfig: unknown option : %s = %s\n", key, value);
  return -1;
}

int readDNNCOMBINEConfig(const char* file, _DNNCOMBINECFG* cfg) {
  return readOptionFile(file, "readDNNCOMBINEConfig",
                        [cfg](const char* k, const char* v) { return setOptionDNNCOMBINEConfig(k, v, cfg); });
}
int readDNNCOMBINECFG(const char* file, void* cfg) { return readDNNCOMBINEConfig(file, (_DNNCOMBINECFG*)cfg); }

void showDNNCOMBINEConfig(const _DNNCOMBINECFG* c) {
  fprintf(stderr, "   %-33s: %d\n", "Enable preConditioning", c->enablePrecond);
  fprintf(stderr, "   %-33s: %d\n", "Use Averaged Init Model", c->useAvgInitModel);
  fprintf(stderr, "   %-33s: %e\n", "Scale Factor for Regulazation", c->regScale);
  fprintf(stderr, "   %-33s: %f\n", "Smoothing Value for Precondition", c->alphaPrecond);
  fprintf(stderr, "   %-33s: %e\n", "Floor for Precondition", c->floorPrecond);
  fprintf(stderr, "   %-33s: %d\n", "MiniBatch Size for Precondition", c->batSizePrecond);
  fprintf(stderr, "   %-33s: %d\n", "Maximum iteration for L-BFGS", c->numIterLBFGS);
  fprintf(stderr, "   %-33s: %f\n", "Initial Delta for L-BFGS", c->initDeltaLBFGS);
  fprintf(stderr, "   %-33s: %d\n", "Maximum Dim for L-BFGS", c->maxDimLBFGS);
  fprintf(stderr, "   %-33s: %d\n", "Number of DNN Models", c->numDNNs);
  fprintf(stderr, "   %-33s: %d\n", "Number of Updatable Layers", c->numUpdLayers);
}
void showDNNCOMBINECFG(const void* cfg) { showDNNCOMBINEConfig((const _DNNCOMBINECFG*)cfg); }

_DNNANALCFG* createDNNANALConfig() { return new (std::nothrow) _DNNANALCFG{-1}; }
void* createDNNANALCFG() { return createDNNANALConfig(); }
void setDNNANALConfig(_DNNANALCFG* cfg, int kind) { cfg->analKind = kind; }
void setDNNANALCFG(void* cfg, int kind) { setDNNANALConfig((_DNNANALCFG*)cfg, kind); }
void deleteDNNANALConfig(_DNNANALCFG* cfg) { delete cfg; }
void freeDNNANALCFG(void* cfg) { deleteDNNANALConfig((_DNNANALCFG*)cfg); }
