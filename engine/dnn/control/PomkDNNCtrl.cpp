// Control layer: the _DNNCFG record of a tool's network, its options, data set and passes.
#include "PomkDNNCtrl.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "api/PomkDNN.h"
#include "PomkDNNAnal.h"
#include "config/PomkDNNCfgText.h"
#include "PomkDNNEdit.h"
#include "ops/PomkDNNFunc.h"
#include "train/PomkDNNProc.h"
#include "nnet/PomkDeepNNet.h"
#include "config/PomkUtil.h"

namespace {

int trace = 0;

void setName(char*& field, const char* name) {
  free(field);
  field = name ? setFileNameDNNConfig(name) : nullptr;
}

// One message line naming the file, then the record is released.
_DNNCFG* releaseAndFail(_DNNCFG* cfg, const char* message = nullptr, const char* file = nullptr) {
  if (message) fprintf(stderr, message, file);
  freeDNNConfig(cfg);
  return nullptr;
}

void showIfTraced(const _DNNCFG* cfg) {
  if (trace & 2) showDNNConfig(cfg);
}

void storeGPU(_DNNCFG* cfg, int useGPU, int idGPU) {
  cfg->useGPU = cfg->dnnCfg->useGPU = useGPU;
  cfg->idGPU = cfg->dnnCfg->idGPU = idGPU;
}

int chunkCapacity(const _DNNCFG* cfg) { return getChunkCapacity(cfg->dnnCfg, cfg->featCfg); }

// The RBM top layers must be fit for contrastive divergence; anything else ends the process.
void requireRBMLayers(const _DNNSTRUCTCFG* s) {
  if (checkRBMLayers(s) < 0 || checkActInRBMLayers(s) < 0) exit(-1);
}

int dataSetShape(_DNNCFG* cfg, int labelKind, int* featDim, int* winSize, int* labDim, const char* caller) {
  getInOutLabDimInfoDNNConfig(cfg, featDim, winSize, labDim, labelKind);
  if (*featDim > 0 && *winSize > 0 && *labDim > 0) return 0;
  fprintf(stderr, "%s: featDim(%d)/cWinSize(%d)/labDim(%d) must be greater than 0\n", caller, *featDim, *winSize,
          *labDim);
  return -1;
}

// The model file, the update statistics when asked, and the text dump with trace bit 8.
int saveModelFiles(_DNNCFG* cfg, bool withStats) {
  int rc = saveDeepNNetModel(cfg->outPrefix, cfg->dnnCfg);
  if (withStats && saveUpdateStatDeepNNetModel(cfg->outPrefix, cfg->dnnCfg) < 0) rc = -1;
  if ((trace & 8) && saveTXTDeepNNetModel(cfg->outPrefix, cfg->dnnCfg, cfg->normFile, cfg->priorFile) < 0) rc = -1;
  return rc < 0 ? -1 : 0;
}

// Class labels (label kind 0) name output nodes 1..nOut. One outside that range would train and
// count against no output at all, so the data set is refused with the first such frame.
int checkClassLabels(_DNNCFG* cfg, int labelKind, const char* caller) {
  const _DNNSAMPCFG& samp = cfg->featCfg->samp;
  int nOut = cfg->dnnCfg->outCfg.numOutputNode;
  if (labelKind != 0 || !samp.labels) return 0;
  for (int t = 0; t < samp.numFrame; t++) {
    float k = samp.labels[(size_t)t * samp.labDim];
    if (k >= 1.0f && k < (float)nOut + 1.0f) continue;
    fprintf(stderr, "%s: label %g of frame %d is outside 1..%d\n", caller, k, t, nOut);
    closeDNNFeatConfig(cfg->featCfg);
    cfg->featCfg = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace

void setTrace(int value) { trace = value; }

_DNNCFG* createDNNConfig() {
  if (trace & 4) fprintf(stderr, "create DNNCFG ...\n");
  _DNNCFG* cfg = new (std::nothrow) _DNNCFG();
  if (cfg) cfg->numThreads = 8;
  return cfg;
}

void freeDNNConfig(_DNNCFG* cfg) {
  if (!cfg) return;
  if (trace & 4) fprintf(stderr, "Free DNNCFG ...\n");
  closeDNNBlasFunc(cfg->useGPU, cfg->idGPU);
  for (char* name : {cfg->inPrefix, cfg->outPrefix, cfg->normFile, cfg->priorFile}) free(name);
  if (cfg->dnnCfg) freeDNNCFG(cfg->dnnCfg);
  deleteDNNEDITConfig(cfg->editCfg);
  deleteDNNANALConfig(cfg->analCfg);
  delete cfg;
}

void closeDNNConfig(_DNNCFG* cfg) {
  if (!cfg) return;
  closeDNNFeatConfig(cfg->featCfg);
  closeDNNModel(cfg);
  freeDNNConfig(cfg);
}

void closeOptDNNConfig(_DNNCFG* cfg) {
  if (!cfg) return;
  closeDNNFeatConfig(cfg->featCfg);
  closeOptDNNModel(cfg);
  freeDNNConfig(cfg);
}

void closeDNNAPIConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat) {
  closeDNNFeatConfig(feat);
  closeDNNModelAPIConfig(model);
}

_DNNCFG* initDNNConfig(const char* optFile, const char* inPrefix, const char* outPrefix) {
  _DNNCFG* cfg = createDNNConfig();
  if (!cfg) return nullptr;
  if (!inPrefix || !(cfg->dnnCfg = getDeepNNetModelStructure(inPrefix)))
    return releaseAndFail(cfg, "initDNNConfig: dnndef file Error : %s\n", inPrefix ? inPrefix : "(null)");
  if (optFile && readDNNCFG4Train(optFile, cfg->dnnCfg) < 0)
    return releaseAndFail(cfg, "initDNNConfig: configuration file Error : %s\n", optFile);
  if (checkOptionDNNCFG(cfg->dnnCfg) < 0) return releaseAndFail(cfg);
  setName(cfg->inPrefix, inPrefix);
  setName(cfg->outPrefix, outPrefix);
  return cfg;
}

_DNNCFG* initDNNConfig4Init(const char* defFile, const char* outPrefix) {
  _DNNCFG* cfg = createDNNConfig();
  if (!cfg) return nullptr;
  if (!(cfg->dnnCfg = readDNNSTRUCTCFG(defFile)))
    return releaseAndFail(cfg, "initDNNConfig4Init: configuration file Error : %s\n", defFile);
  if (checkOptionDNNCFG(cfg->dnnCfg) < 0) return releaseAndFail(cfg);
  setName(cfg->outPrefix, outPrefix);
  return cfg;
}

_DNNCFG* initDNNConfig4Edit(const char* editFile, const char* outPrefix, const char* priorFile, const char* normFile) {
  _DNNCFG* cfg = createDNNConfig();
  if (!cfg) return nullptr;
  if (!(cfg->editCfg = createDNNEDITConfig()))
    return releaseAndFail(cfg, "initDNNConfig4Edit: create DNNEDIT struct\n");
  if (editFile && readDNNCFG4Edit(editFile, cfg->editCfg) < 0)
    return releaseAndFail(cfg, "initDNNConfig4Edit: configuration file Error : %s\n", editFile);
  setName(cfg->outPrefix, outPrefix);
  setName(cfg->priorFile, priorFile);
  setName(cfg->normFile, normFile);
  return cfg;
}

_DNNCFG* initDNNConfig4Anal(const char*, const char* modelPrefix, const char* normFile, int analKind) {
  _DNNCFG* cfg = createDNNConfig();
  if (!cfg) return nullptr;
  if (!(cfg->analCfg = createDNNANALConfig()))
    return releaseAndFail(cfg, "initDNNConfig4Anal: create DNNANAL struct\n");
  setDNNANALConfig(cfg->analCfg, analKind);
  setName(cfg->outPrefix, modelPrefix);
  setName(cfg->normFile, normFile);
  return cfg;
}

void setOption4FineTune(_DNNCFG* cfg, int useGPU, int idGPU, int truncEBP, int addWgtDecay, float decay, int enMomentum,
                        float momentum, int enPrecon, int pID) {
  setGPUOption(cfg, useGPU, idGPU);
  _NNOPTIONCFG& o = cfg->dnnCfg->optCfg;
  o.enableTruncEBP = truncEBP;
  o.enableAddWgtDecay = addWgtDecay;
  o.decay = decay;
  o.enableMomentum = enMomentum;
  o.momentum = momentum;
  o.enablePreconditioning = enPrecon;
  cfg->dnnCfg->pID = pID;
}

void setOption4RBMTrain(_DNNCFG* cfg, int useGPU, int idGPU, int enMomentum, int pID) {
  setGPUOption(cfg, useGPU, idGPU);
  cfg->dnnCfg->rbmCfg.rbmEnableMomentum = enMomentum;
  cfg->dnnCfg->optCfg.enablePreconditioning = 0;
  cfg->dnnCfg->pID = pID;
  requireRBMLayers(cfg->dnnCfg);
}

_DNNCFG* openDNNConfig(int useGPU, int idGPU, int pID, const char* optFile, const char* inPrefix, const char* outPrefix,
                       int truncEBP, int addWgtDecay, float decay, int enMomentum, float momentum, int enPrecon,
                       int errKind, int fineTune) {
  _DNNCFG* cfg = initDNNConfig(optFile, inPrefix, outPrefix);
  if (!cfg) {
    fprintf(stderr, "openDNNConfig: fail to initialize DNN Config\n");
    return nullptr;
  }
  if (!fineTune && isRBMFinalLayerKindInDNN(cfg->dnnCfg)) {
    setOption4RBMTrain(cfg, useGPU, idGPU, enMomentum, pID);
    cfg->dnnCfg->errFuncKind = ERR_MSE;
  } else {
    setOption4FineTune(cfg, useGPU, idGPU, truncEBP, addWgtDecay, decay, enMomentum, momentum, enPrecon, pID);
    if (setOptionErrFuncKindDNNConfig(cfg, errKind) < 0) {
      fprintf(stderr, "openDNNConfig: fail to set error kind for learning : %d\n", errKind);
      return releaseAndFail(cfg);
    }
  }
  if (initDNNModel(cfg) < 0) {
    closeDNNModel(cfg);
    return releaseAndFail(cfg, "openDNNConfig: fail to initialize DNN Config\n");
  }
  showIfTraced(cfg);
  return cfg;
}

_DNNCFG* openDNNConfigSimple(int useGPU, int idGPU, const char* optFile, const char* inPrefix, const char* outPrefix) {
  _DNNCFG* cfg = initDNNConfig(optFile, inPrefix, outPrefix);
  if (!cfg) {
    fprintf(stderr, "openDNNModelDNNConfig: fail to initializae DNN Config\n");
    return nullptr;
  }
  setGPUOption(cfg, useGPU, idGPU);
  if (initDNNModel(cfg) < 0) {
    closeDNNModel(cfg);
    return releaseAndFail(cfg, "openDNNModelDNNConfig: fail to initialize DNN Model\n");
  }
  showIfTraced(cfg);
  return cfg;
}

_DNNCFG* openOptDNNConfig(int useGPU, int idGPU, const char* optFile, const char* modelPrefix) {
  _DNNCFG* cfg = initDNNConfig(optFile, modelPrefix, nullptr);
  if (!cfg) {
    fprintf(stderr, "openOptDNNConfig: fail to initialize DNN Config\n");
    return nullptr;
  }
  setGPUOptionDNNConfig(cfg, useGPU, idGPU);
  if (initOptDNNModel(cfg) < 0) {
    closeOptDNNModel(cfg);
    return releaseAndFail(cfg, "openOptDNNConfig: fail to initialize DNN Config\n");
  }
  showIfTraced(cfg);
  return cfg;
}

_DNNCFG* openDNNConfig4Init(int useGPU, int idGPU, const char* defFile, const char* outPrefix) {
  _DNNCFG* cfg = initDNNConfig4Init(defFile, outPrefix);
  if (!cfg) {
    fprintf(stderr, "openDNNConfig4Init: fail to make New DNN Config\n");
    return nullptr;
  }
  setGPUOption(cfg, useGPU, idGPU);
  if (initDNNModel(cfg) < 0) {
    closeDNNModel(cfg);
    return releaseAndFail(cfg, "openDNNConfig4Init: fail to initialize New DNN Config\n");
  }
  showIfTraced(cfg);
  return cfg;
}

int setOptionDNNConfig(const char* key, const char* value, _DNNCFG* cfg) {
  return setOptionDNNSTRUCTConfig(key, value, cfg->dnnCfg);
}

int setOptionIntDNNConfig(const char* key, int value, _DNNCFG* cfg) {
  char text[32];
  snprintf(text, sizeof text, "%d", value);
  return setOptionDNNConfig(key, text, cfg);
}

int setOptionFltDNNConfig(const char* key, float value, _DNNCFG* cfg) {
  char text[64];
  snprintf(text, sizeof text, "%f", value);
  return setOptionDNNConfig(key, text, cfg);
}

int setOptionErrFuncKindDNNConfig(_DNNCFG* cfg, int errKind) {
  char name[32] = "";
  getNNErrKindName(name, errKind);
  if (setOptionDNNConfig("DNNTR_FT_ERRFUNCKIND", name, cfg) < 0) return -1;
  return checkOptionErrFuncKindDNNCFG(cfg->dnnCfg);
}

int setOptionAutoEncoderDNNConfig(_DNNCFG* cfg) {
  if (setOptionIntDNNConfig("DNNTR_UT_ENABLEAUTOENCODER", 1, cfg) < 0 ||
      setOptionIntDNNConfig("DNNTR_FT_ENABLETRUNCEBP", 2, cfg) < 0)
    return -1;
  return checkAutoEncoderDNNCFG(cfg->dnnCfg);
}

int setOptionStartLayDNNConfig(_DNNCFG* cfg, int startLay) {
  if (startLay < 0) return 0;
  int n = cfg->dnnCfg->numLayer;
  if (startLay >= n) {
    fprintf(stderr, "setOptionStartLayDNNConfig: startLay %d must be less than numLay %d\n", startLay, n);
    return -1;
  }
  return setOptionIntDNNConfig("DNNTR_FT_ENABLETRUNCEBP", n - startLay, cfg);
}

int setOptionTrainDNNConfig(_DNNCFG* cfg, int startLay, int ffTime, int bpTime, int tbpttEnable, int supervised,
                            int unsupKind, int numThreads) {
  if (setOptionStartLayDNNConfig(cfg, startLay) < 0) return -1;
  if (setOptionIntDNNConfig("RNNTR_TBPTT_FFTIME", ffTime, cfg) < 0) {
    fprintf(stderr, "setOptionTrainDNNConfig: Fail to initialize forward range in Truncated BPTT : %d", ffTime);
    return -1;
  }
  if (setOptionIntDNNConfig("RNNTR_TBPTT_BPTIME", bpTime, cfg) < 0) {
    fprintf(stderr, "setOptionTrainDNNConfig: Fail to initialize backward range in Truncated BPTT : %d", bpTime);
    return -1;
  }
  if (setOptionIntDNNConfig("RNNTR_TBPTT_ENABLE", tbpttEnable, cfg) < 0) {
    fprintf(stderr, "setOptionTrainDNNConfig: Fail to set Truncated BPTT : %d", tbpttEnable);
    return -1;
  }
  const _DNNSTRUCTCFG* s = cfg->dnnCfg;
  if (!supervised && unsupKind == 2) {
    if (s->numLayer < 2) {
      fprintf(stderr, "setOptionTrainDNNConfig: Fail to enable autoEncoder (DNN numLay(%d) less than %d)\n",
              s->numLayer, 2);
      return -1;
    }
    if (setOptionAutoEncoderDNNConfig(cfg) < 0) {
      fprintf(stderr, "setOptionTrainDNNConfig: DNN model is Not AutoEncoder Config\n");
      return -1;
    }
  } else if (!supervised && !isRBMFinalLayerKindInDNN(s) && s->outCfg.numOutputNode != s->inCfg.numInputNode) {
    fprintf(stderr, "setOptionTrainDNNConfig: #InNode(%d) and #Outnode(%d) is not same\n", s->inCfg.numInputNode,
            s->outCfg.numOutputNode);
    return -1;
  }
  cfg->numThreads = cfg->useGPU ? 1 : numThreads;
  return 0;
}

int setOptionRegScaleDNNConfig(_DNNCFG* cfg, const _DNNCFG* ref, float scale) {
  if (setOptionFltDNNConfig("DNNADAPT_REG_SCALE", scale, cfg) < 0) {
    fprintf(stderr, "setOptionDNNRegConfig: Fail to initialize regScale : %f", scale);
    return -1;
  }
  if (ref && checkSameInOutDNNCFGs(cfg->dnnCfg, ref->dnnCfg) != 1) {
    fprintf(stderr, "setOptionDNNRegConfig: Different Format between two DNN models");
    return -1;
  }
  return 0;
}

int setGPUOptionDNNConfig(_DNNCFG* cfg, int useGPU, int idGPU) {
  cfg->useGPU = useGPU;
  cfg->idGPU = idGPU;
  return setGPUOptionDNNCFG(cfg->dnnCfg, useGPU, idGPU);
}

int setGPUOption(_DNNCFG* cfg, int useGPU, int idGPU) {
  storeGPU(cfg, useGPU, idGPU);
  return initDNNBlasFunc(useGPU, idGPU);
}

int initDNNModel(_DNNCFG* cfg) { return initDNNModelExt(cfg->dnnCfg, cfg->inPrefix); }
int initOptDNNModel(_DNNCFG* cfg) { return initOptDNNModelExt(cfg->dnnCfg, cfg->inPrefix); }

int saveTXTDNNModel(_DNNCFG* cfg) {
  return saveTXTDeepNNetModel(cfg->outPrefix, cfg->dnnCfg, cfg->normFile, cfg->priorFile);
}

// Every writer runs; the save fails when any of them failed, so a lost model is never reported as saved.
int saveDNNModel(_DNNCFG* cfg) { return saveModelFiles(cfg, false); }
int saveDNNModelExt(_DNNCFG* cfg) { return saveModelFiles(cfg, !isRBMFinalLayerKindInDNN(cfg->dnnCfg)); }

int saveLayerWeight4AnalDNNModel(_DNNCFG* cfg) {
  return saveLayerWeight4AnalDeepNNetModel(cfg->outPrefix, cfg->dnnCfg, cfg->normFile, cfg->analCfg);
}

void closeDNNModel(_DNNCFG* cfg) {
  if (cfg->dnnCfg) deleteDeepNNetModel(cfg->dnnCfg);
}

void closeOptDNNModel(_DNNCFG* cfg) {
  if (cfg->dnnCfg) deleteOptDeepNNetModel(cfg->dnnCfg);
}

void showDNNModel(const _DNNCFG* cfg) { showDeepNNetModel(cfg->dnnCfg); }
int resetDNNModel(_DNNCFG* cfg, int value) { return resetDeepNNetModel(cfg->dnnCfg, value); }

void showDNNConfig(const _DNNCFG* cfg) {
  fprintf(stderr, "   Enable GPU machine            : %d\n", cfg->useGPU);
  if (cfg->useGPU) fprintf(stderr, "   ID of current GPU             : %d\n", cfg->idGPU);
  if (cfg->inPrefix) fprintf(stderr, "   PreTrained model prefix       : %s\n", cfg->inPrefix);
  fprintf(stderr, "   DNNDef prefix & Fn            : %s\n\n", cfg->outPrefix ? cfg->outPrefix : "(null)");
  if (!cfg->useGPU) fprintf(stderr, "   Number of Thread              : %d\n", cfg->numThreads);
  if (cfg->dnnCfg) showDNNCFG(cfg->dnnCfg);
}

int getNumLayerDNNConfig(const _DNNCFG* cfg) { return cfg->dnnCfg->numLayer; }
int getFinalLayerKindDNNConfig(const _DNNCFG* cfg) { return getFinalLayerKind(cfg->dnnCfg); }
int checkSameDNNConfigs(const _DNNCFG* a, const _DNNCFG* b) { return checkSameDNNCFGs(a->dnnCfg, b->dnnCfg); }
int checkSameInOutDNNConfigs(const _DNNCFG* a, const _DNNCFG* b) { return checkSameInOutDNNCFGs(a->dnnCfg, b->dnnCfg); }

int getDNNFeatInputInfo(const _DNNCFG* cfg, int* featDim, int* winSize) {
  getInputNodeInfoDNNCFG(cfg->dnnCfg, featDim, winSize);
  if (trace) fprintf(stderr, "dim=%d, win=%d\n", *featDim, *winSize);
  return 0;
}

int getDNNOutputNodeInfo(const _DNNCFG* cfg, int* nOut) {
  getOutputNodeInfoDNNCFG(cfg->dnnCfg, nOut);
  if (trace) fprintf(stderr, "nOutNode%d\n", *nOut);
  return 0;
}

int getInOutNodeInfoDNNConfig(const _DNNCFG* cfg, int* featDim, int* winSize, int* nOut) {
  getDNNFeatInputInfo(cfg, featDim, winSize);
  return getDNNOutputNodeInfo(cfg, nOut);
}

int getInOutLabDimInfoDNNConfig(const _DNNCFG* cfg, int* featDim, int* winSize, int* labDim, int labelKind) {
  int nOut = 0;
  getInOutNodeInfoDNNConfig(cfg, featDim, winSize, &nOut);
  *labDim = labelKind == 1 ? nOut : 1;
  return 0;
}

_DNNFEATCFG* initDNNFEATConfig(int useGPU, int idGPU, const char* dataFile, const char* labFile, const char* uttList,
                               const char* normFile, int featDim, int winSize, int labDim, int miniBatch,
                               int featSetKind, int uttMode, int withHeader, int shuffle, int shuffleBuf,
                               int labelKind) {
  setTraceDNNFeat(trace);
  if (uttList)
    return initArkKindDNNFeatConfig(useGPU, idGPU, dataFile, labFile, uttList, normFile, featDim, winSize, labDim,
                                    miniBatch, shuffle, shuffleBuf, labelKind);
  return initDNNFeatConfig(useGPU, idGPU, dataFile, labFile, normFile, featDim, winSize, labDim, miniBatch, featSetKind,
                           uttMode, withHeader, shuffle, shuffleBuf, labelKind);
}

int openDNNFEATConfig(_DNNCFG* cfg, const char* dataFile, const char* labFile, const char* uttList,
                      const char* normFile, int miniBatch, int featSetKind, int uttMode, int withHeader, int shuffle,
                      int shuffleBuf, int labelKind, int k1) {
  int featDim, winSize, labDim;
  bool segments = isRNNLayerInDNN(cfg->dnnCfg) && uttMode == 0 && shuffle;
  if (dataSetShape(cfg, labelKind, &featDim, &winSize, &labDim, "openDNNFEATConfig") < 0) return -1;
  cfg->featCfg =
      initDNNFEATConfig(cfg->useGPU, cfg->idGPU, dataFile, labFile, uttList, normFile, featDim, winSize, labDim,
                        miniBatch, featSetKind, uttMode, withHeader, segments ? 0 : shuffle, shuffleBuf, labelKind);
  if (!cfg->featCfg || checkClassLabels(cfg, labelKind, "openDNNFEATConfig") < 0) return -1;
  if (!segments) return 0;
  if (k1 <= 0) {
    fprintf(stderr, "openDNNFEATConfig: k1(%d) must be greater than 0\n", k1);
    return -1;
  }
  // A segment moves whole input vectors: the window's frames travel together with their label.
  return applySegmentRandomOrderDNNFEATConfig(cfg, featDim * winSize, labDim, k1);
}

_DNNFEATCFG* initDNNFEATConfig4Decode(int useGPU, int idGPU, const char* dataFile, const char* labFile,
                                      const char* normFile, int featDim, int winSize, int labDim, int miniBatch,
                                      int featSetKind, int withHeader, const char* decMLF, const char* decProb,
                                      int labelKind) {
  _DNNFEATCFG* f = initDNNFeatConfig(useGPU, idGPU, dataFile, labFile, normFile, featDim, winSize, labDim, miniBatch,
                                     featSetKind, featSetKind == 0 ? 1 : 0, withHeader, 0, 0, labelKind);
  if (!f) return nullptr;
  auto copy = [](const char* name) {
    char* p = name ? new (std::nothrow) char[strlen(name) + 1] : nullptr;
    if (p) strcpy(p, name);
    return p;
  };
  delete[] f->utt.decMLFName;
  delete[] f->utt.decProbName;
  f->utt.decMLFName = copy(decMLF);
  f->utt.decProbName = copy(decProb);
  return f;
}

int openDNNFEATConfig4Decode(_DNNCFG* cfg, const char* dataFile, const char* labFile, const char* normFile,
                             int miniBatch, int featSetKind, int withHeader, const char* decMLF, const char* decProb,
                             int labelKind) {
  int featDim, winSize, labDim;
  if (dataSetShape(cfg, labelKind, &featDim, &winSize, &labDim, "openDNNFEATConfig4Decode") < 0) return -1;
  setTraceDNNFeat(trace);
  cfg->featCfg = initDNNFEATConfig4Decode(cfg->useGPU, cfg->idGPU, dataFile, labFile, normFile, featDim, winSize,
                                          labDim, miniBatch, featSetKind, withHeader, decMLF, decProb, labelKind);
  return cfg->featCfg && checkClassLabels(cfg, labelKind, "openDNNFEATConfig4Decode") == 0 ? 0 : -1;
}

int openOptDNNFEATConfig(_DNNCFG* cfg, const char* normFile, int featDim, int winSize, int miniBatch, int withHeader) {
  if (featDim == 0 && winSize == 0) getDNNFeatInputInfo(cfg, &featDim, &winSize);
  if (featDim <= 0 || winSize <= 0) {
    fprintf(stderr, "openOptDNNFEATConfig: featDim(%d) and winSize(%d) must be greater than 0\n", featDim, winSize);
    return -1;
  }
  cfg->featCfg = initOptDNNFeatConfig(cfg->useGPU, cfg->idGPU, normFile, featDim, winSize, miniBatch, withHeader);
  return cfg->featCfg ? 0 : -1;
}

int applySegmentRandomOrderDNNFEATConfig(_DNNCFG* cfg, int width, int labDim, int segLen) {
  return applySegmentRandomOrderDNNFeatSet(&cfg->featCfg->samp, width, labDim, segLen);
}

int checkSegmentRandomOrderDNNFeatSet(const _DNNCFG* cfg, int uttMode) {
  return isRNNLayerInDNN(cfg->dnnCfg) && uttMode == 0 ? 1 : 0;
}

int saveFeatSetDNNSampConfig(const char* outDir, const char* ext, const char* dataName, const char* labName,
                             const char* listName, const _DNNFEATCFG* feat, int withHeader, int sampleCount,
                             int saveRest) {
  int rc = saveDataSetDNNSampConfigExt(outDir, ext, dataName, labName, &feat->samp, withHeader, sampleCount, saveRest);
  if (listName) saveDNNUttConfig(outDir, nullptr, listName, &feat->utt);
  return rc;
}

int copyDNNFeatSetArkKind(const char* outDir, const char* dataName, const char* labName, int N, int inDim,
                          const char* listName) {
  setTraceDNNFeat(trace);
  return listName ? copyDataSetDNNFeatUttArkKind(outDir, dataName, labName, N, inDim, listName)
                  : copyDataSetDNNFeatArkKind(outDir, dataName, labName, N, inDim);
}

int copyDNNFeatSetArkKindwoLabel(const char* outDir, const char* dataName, int N, int inDim, const char* listName) {
  setTraceDNNFeat(trace);
  return listName ? copyDataSetDNNFeatUttArkKindwoLabel(outDir, dataName, N, inDim, listName)
                  : copyDataSetDNNFeatArkKindwoLabel(outDir, dataName, N, inDim);
}

int getDNNFeatSetUttKind(const char* pairList, const char* normFile, int featDim, int winSize, int inHeader,
                         int outHeader, const char* src, const char* dst) {
  setTraceDNNFeat(trace);
  return getSuperFeatSetUttKind(pairList, normFile, featDim, winSize, inHeader, outHeader, src, dst);
}

int getLDATransformInfo(int useGPU, int idGPU, float* matDst, float* biasDst, const char* file, int dim) {
  return getLDAFeatTransInfoExt(useGPU, idGPU, matDst, biasDst, file, dim);
}

int applyLDATransform(int useGPU, int idGPU, float* data, int dim, int frames, float* scratch, const float* M,
                      const float* b) {
  return getAffineTransformFeature(useGPU, idGPU, data, dim, frames, scratch, M, b);
}

int getFileLines(const char* file) { return countNoLinesInFile(file); }
int showMatrixFLT(int useGPU, const float* m, int rows, int cols) { return showMatrixDNN(useGPU, m, rows, cols); }

double procTrainDNNConfig(_DNNCFG* cfg, _DNNCFG* ref) {
  int L = chunkCapacity(cfg);
  _DNNSTRUCTCFG* refModel = ref ? ref->dnnCfg : nullptr;
  initRand4DNN(cfg->dnnCfg, 2 * L);
  resetDNNFeatSampConfig(cfg->featCfg);
  if (refModel) initRand4DNN(refModel, 2 * L);
  if (trace) setTraceDNNProc(trace);
  double e = cfg->useGPU || cfg->numThreads < 2
                 ? procTrainDNNModelSimple(cfg->dnnCfg, refModel, cfg->featCfg, nullptr)
                 : procTrainDNNModelParallel(cfg->dnnCfg, refModel, cfg->featCfg, cfg->numThreads, nullptr);
  closeRand4DNN(cfg->dnnCfg);
  if (refModel) closeRand4DNN(refModel);
  return e;
}

double procEvaluateDNNConfig(_DNNCFG* cfg) {
  initRand4DNN(cfg->dnnCfg, 2 * chunkCapacity(cfg));
  resetDNNFeatSampConfig(cfg->featCfg);
  if (trace) setTraceDNNProc(trace);
  double e = cfg->useGPU || cfg->numThreads < 2
                 ? procEvaluateDNNModelSimple(cfg->dnnCfg, cfg->featCfg)
                 : procEvaluateDNNModelParallel(cfg->dnnCfg, cfg->featCfg, cfg->numThreads);
  closeRand4DNN(cfg->dnnCfg);
  return e;
}

int getBottleNeckFeatDNNConfig(_DNNCFG* cfg, const char* pairList, int outHeader, int mlfOut) {
  _DNNFEATCFG* feat = cfg->featCfg;
  int B = feat->samp.miniBatch;
  _DNNRUNCFG* run = initOptDNNRUNConfig(cfg->dnnCfg, B);
  if (!run) return -1;
  int rc = initOptDNNRUNFBConfig(run, B);
  initOptDeepNNetModelConfig(cfg->dnnCfg, 0);
  resetDNNFeatSampConfig(feat);
  if (rc == 0) rc = initDNNRUNConfigFeatSamp(run, feat->samp.nInNode, feat->samp.labDim, B);
  if (trace) setTraceDNNProc(trace);
  if (rc == 0) procGetBottleNeckFeatDNNModel(run, feat, pairList, outHeader, mlfOut);
  closeDNNRUNConfigFeatSamp(run);
  closeOptDNNRUNFBConfig(run);
  closeOptDNNRUNConfig(run);
  return rc;
}

int procEditDNNConfig(_DNNCFG* cfg, const char* text, const char* extra, int kind) {
  setTraceDNNEdit(trace);
  return procDNNEdit(cfg, text, extra, kind);
}

int procAnalDNNConfig(_DNNCFG* cfg, int kind) {
  setTraceDNNAnal(trace);
  return procDNNAnal(cfg, kind);
}

int resetGPUDevices() { return resetGPUDev(1); }
int showGPUMemStat(int useGPU, int idGPU) { return useGPU ? showGPUMemUsedInfo(useGPU, idGPU) : 0; }

int showGPUDeviceInfo(int useGPU, int nWanted) {
  setTraceDNNFunc(trace);
  return showUseDeviceInfo(useGPU, nWanted);
}

int showGPUDevicesStat() { return showStatGPUDevices(1); }
