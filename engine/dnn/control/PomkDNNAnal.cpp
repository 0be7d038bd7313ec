// Network analysis command.
#include "PomkDNNAnal.h"

#include <cstdlib>
#include <cstring>

#include "api/PomkDNN.h"
#include "nnet/PomkDeepNNet.h"

namespace {

int trace = 0;

}  // namespace

const char* const DNNAnal_cmdMap[] = {"SAVEWGTDNNANAL", ""};

void setTraceDNNAnal(int level) { trace = level; }

int getDNNAnalCmdIndex(const char* name) { return strcmp(name, DNNAnal_cmdMap[0]) == 0 ? 0 : -1; }

int saveLayerWeightDNNAnal(_DNNCFG* cfg) {
  if (trace) {
    fprintf(stderr, "saveLayerWeightDNNAnal : save First Layer of DNN Model ...\n");
    fprintf(stderr, "   - Input DNNDef Prefix = %s\n", cfg->outPrefix ? cfg->outPrefix : "(null)");
  }
  _DNNSTRUCTCFG* s = cfg->outPrefix ? getDeepNNetModelStructure(cfg->outPrefix) : nullptr;
  if (!s) return -1;
  if (cfg->dnnCfg) freeDNNCFG(cfg->dnnCfg);
  cfg->dnnCfg = s;
  int rc = initDNNModelExt(s, cfg->outPrefix);
  if (rc == 0) saveLayerWeight4AnalDNNModel(cfg);
  closeDNNModel(cfg);
  return rc;
}

int procDNNAnal(_DNNCFG* cfg, int kind) {
  if (trace & 2) fprintf(stderr, "proc DNN Analyzer ...\n");
  if (kind < 0) return 0;
  if (kind == 0) return saveLayerWeightDNNAnal(cfg);
  fprintf(stderr, "procDNNAnal: Direct Proc Kind %s not supported\n", DNNAnal_cmdMap[1]);
  return -1;
}
