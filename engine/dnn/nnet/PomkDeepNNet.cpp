// Layer objects of a network: created from the layer records, given their arrays, released.
#include "PomkDeepNNet.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "ops/PomkDNNFunc.h"

namespace {

std::atomic<int> trace{0};

}  // namespace

int createDeepNNetModel(_DNNSTRUCTCFG* s) { return createDeepNNetModelExt(s, s->nets); }

int createDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets) {
  const _NNOPTIONCFG& o = s->optCfg;
  for (int k = 0; k < s->numLayer; k++) {
    const _NNETLAYCFG& L = s->layers[k];
    esNNet* n = nets[k] = new (std::nothrow) esNNet();
    if (!n) {
      deleteOptDeepNNetModelExt(s, nets);
      return -1;
    }
    n->useGPU = s->useGPU;
    n->idGPU = s->idGPU;
    n->layIdx = k;
    n->layKind = L.layKind;
    n->actKind = L.actKind;
    n->inActKind = L.inActKind;
    n->nVis = L.numIn;
    n->nHid = L.NUMNODE;
    n->initHyperParm(L.LRATE, L.WGTSTD, L.BIASSTD, o.enableMomentum, o.momentum, o.enableAddWgtDecay, o.decay,
                     o.enablePreconditioning, L.PRECONALPHA, L.PRECONMAXS);
    if (L.layKind == RBM_LAYER) {
      n->gaussVis = k == 0 && s->rbmCfg.normVis;
      n->momentum = s->rbmCfg.rbmMomentum;
      n->wgtDecay = o.decay;
      n->wgtPenalty = s->rbmCfg.rbmWPenalty;
      n->nCD = s->rbmCfg.nCD;
    }
    if (L.layKind == DROPOUT_LAYER) {
      n->dropoutProp = o.dropoutProp;
      n->dropoutScale = o.dropoutScale;
    }
    if (L.layKind == CNN_LAYER && L.cnnCfg) {
      const _CNNTRCFG* c = L.cnnCfg;
      n->setCNNParm(c->SHAREDWGT, c->NUMFMAP, c->HFMAP, c->WFMAP, c->NUMFILTER, c->HFILTER, c->WFILTER, c->HSTEP,
                    c->WSTEP, c->HMAXPOOL, c->WMAXPOOL);
    }
    if ((L.layKind == CNN_LAYER && !L.cnnCfg) || n->checkNNetGeometry(k + 1) < 0) {
      deleteOptDeepNNetModelExt(s, nets);
      return -1;
    }
  }
  return 0;
}

int initOptDeepNNetModel(_DNNSTRUCTCFG* s) { return initOptDeepNNetModelExt(s, s->nets); }

int initOptDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets) {
  for (int k = 0; k < s->numLayer; k++)
    if (nets[k]->initOptNNet() < 0) return -1;
  return 0;
}

int initDeepNNetModel(_DNNSTRUCTCFG* s) { return initDeepNNetModelExt(s, s->nets); }

int initDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets) {
  for (int k = 0; k < s->numLayer; k++)
    if (nets[k]->initNNet(1) < 0) return -1;
  return 0;
}

int openDeepNNetModel(_DNNSTRUCTCFG* s) { return openDeepNNetModelExt(s, s->nets); }

int openDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets) {
  if (createDeepNNetModelExt(s, nets) < 0) return -1;
  return initDeepNNetModelExt(s, nets);
}

void deleteOptDeepNNetModel(_DNNSTRUCTCFG* s) { deleteOptDeepNNetModelExt(s, s->nets); }

void deleteOptDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets) {
  for (int k = 0; k < s->numLayer; k++) {
    if (!nets[k]) continue;
    nets[k]->closeOptNNet();
    delete nets[k];
    nets[k] = nullptr;
  }
}

void deleteDeepNNetModel(_DNNSTRUCTCFG* s) { deleteDeepNNetModelExt(s, s->nets); }

void deleteDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets) {
  for (int k = 0; k < s->numLayer; k++) {
    if (!nets[k]) continue;
    nets[k]->closeNNet();
    delete nets[k];
    nets[k] = nullptr;
  }
}

// Scorers of a shared network call this while others score with it: the layers are written only
// the first time, so later calls only read.
void initOptDeepNNetModelConfig(_DNNSTRUCTCFG* s, int) {
  for (int k = 0; k < s->numLayer; k++)
    if (s->nets[k] && s->nets[k]->fastMaxOut != 1) s->nets[k]->fastMaxOut = 1;
}

int resetDeepNNetModel(_DNNSTRUCTCFG* s, int mode) {
  for (int k = 0; k < s->numLayer; k++)
    if (s->nets[k]->resetNNetExt(mode) < 0) return -1;
  return 0;
}

void resetLRateDeepNNetModel(_DNNSTRUCTCFG* s, float lRate) {
  for (int k = 0; k < s->numLayer; k++) s->nets[k]->setLRate(lRate);
}

void showDeepNNetModel(const _DNNSTRUCTCFG* s) { showDeepNNetModelExt(s, s->nets); }

void showDeepNNetModelExt(const _DNNSTRUCTCFG* s, esNNet* const* nets) {
  for (int k = 0; k < s->numLayer; k++) {
    fprintf(stderr, "[Lay:%d][%s]\n", k + 1, getSymName(NN_symLayMap, s->layers[k].layKind));
    nets[k]->showNNet();
  }
}

void setTraceDeepNNet(int on) { trace.store(on); }

void updateNNet4AE(esNNet* a, esNNet* b) {
  if (trace.load()) fprintf(stderr, "updateNNet4AE: update NNet parameter for AutoEncoder ...\n");
  if (a->nVis != b->nHid || a->nHid != b->nVis) {
    fprintf(stderr, "updateNNet4AE: not same between W1 and W2' size(W1:V[%d]xH[%d] vs W2:V[%d]xH[%d](useGPU:%d)\n",
            a->nVis, a->nHid, b->nVis, b->nHid, a->useGPU);
    exit(-1);
  }
  averageTiedWeights4AE(a->useGPU, b->W, a->W, b->nVis, b->nHid);
}
