// Checks that decide whether a network structure can be used, and structure comparisons.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "PomkDNNCfgText.h"

namespace {

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

const char* layName(int kind) { return getSymName(NN_symLayMap, kind); }
const char* actName(int kind) { return getSymName(NN_symMap, kind); }

// Every layer's kind must be `kind`; message names the first other layer (1-based).
int checkAllLayers(const _DNNSTRUCTCFG* s, int kind, const char* message) {
  for (int k = 0; k < s->numLayer; k++)
    if (s->layers[k].layKind != kind) {
      fprintf(stderr, message, k + 1);
      return -1;
    }
  return 0;
}

int checkCNNLayer(const _NNETLAYCFG& L, int layerNo) {
  const _CNNTRCFG* c = L.cnnCfg;
  if (!c) {
    fprintf(stderr, "checkCNNLayers: Config for CNN Layer(%d) cannot be available\n", layerNo);
    return -1;
  }
  // Steps, filters and pools that cannot divide or place anything fail like a misfit pool.
  bool usable = c->WSTEP > 0 && c->HSTEP > 0 && c->WMAXPOOL > 0 && c->HMAXPOOL > 0 && c->WFILTER > 0 &&
                c->HFILTER > 0 && c->WFILTER <= c->WFMAP && c->HFILTER <= c->HFMAP;
  int numWsplice = usable ? (c->WFMAP - c->WFILTER) / c->WSTEP + 1 : 0;
  int numHsplice = usable ? (c->HFMAP - c->HFILTER) / c->HSTEP + 1 : 0;
  if (!usable || numWsplice < c->WMAXPOOL || numHsplice < c->HMAXPOOL) {
    fprintf(stderr,
            "checkCNNLayers: (wMaxPool=%d, hMaxPool=%d), \t\t\t\t\t\t(numWsplice=%d(wFilter=%d), "
            "numHsplice=%d(hFilter=%d)) in CNN layer(%d)\n",
            c->WMAXPOOL, c->HMAXPOOL, numWsplice, c->WFILTER, numHsplice, c->HFILTER, layerNo);
    return -1;
  }
  long long inDim = productOf({c->WFMAP, c->HFMAP, c->NUMFMAP});
  if (L.numIn != inDim) {
    fprintf(stderr, "checkCNNLayers: different input dimension Lay_inDim=%d, CNN_inDim=%lld in CNN Layer(%d)\n",
            L.numIn, inDim, layerNo);
    return -1;
  }
  long long outDim = productOf({c->HMAXPOOL, c->WMAXPOOL, c->NUMFILTER, ceilDiv(numWsplice, c->WMAXPOOL),
                                ceilDiv(numHsplice, c->HMAXPOOL), c->SHAREDWGT != 1 ? c->NUMFMAP : 1});
  if (L.NUMNODE != outDim) {
    fprintf(stderr, "checkCNNLayers: different output dimension Lay_outDim=%d, CNN_outDim=%lld in CNN Layer(%d)\n",
            L.NUMNODE, outDim, layerNo);
    return -1;
  }
  return 0;
}

long long addOf(long long a, long long b) {
  long long sum;
  return a < 0 || b < 0 ? -1 : __builtin_add_overflow(a, b, &sum) ? LLONG_MAX : sum;
}

}  // namespace

long long getFrameValuesDNNCFG(const _DNNSTRUCTCFG* s) {
  // Input, its LDA scratch and a label column.
  long long total = addOf(productOf({2, s->inCfg.numInputNode}), s->outCfg.numOutputNode);
  for (int k = 0; k < s->numLayer; k++) {
    const _NNETLAYCFG& L = s->layers[k];
    // Activation, error and input scratch; a dropout mask; a convolution's patch matrix and map,
    // its output and pooling map, and the queue that takes its error back to the inputs.
    total = addOf(total, addOf(L.numIn, L.NUMNODE));
    if (L.layKind == DROPOUT_LAYER) total = addOf(total, std::max(L.numIn, L.NUMNODE));
    const _CNNTRCFG* c = L.cnnCfg;
    if (L.layKind != CNN_LAYER) continue;
    if (!c) return -1;
    long long patches, conv;
    getCNNFrameSizesDNNCFG(c, &patches, &conv);
    long long queue = productOf({c->HFILTER, c->WFILTER, L.numIn});
    total = addOf(total, addOf(productOf({2, patches}), addOf(productOf({2, conv}), queue)));
  }
  return total;
}

int checkLayerWidths(const _DNNSTRUCTCFG* s) {
  long long values = getFrameValuesDNNCFG(s);
  if (values >= 0 && values <= kMaxFrameValues) return 0;
  fprintf(stderr, "checkLayerWidths: the layers cannot be sized, or a frame needs more than %lld values in them\n",
          kMaxFrameValues);
  return -1;
}

int checkOutputLayerKind(const _DNNSTRUCTCFG* s) {
  int last = getFinalLayerKind(s);
  if (last == NNET_LAYER || last == RBM_LAYER) return 0;
  fprintf(stderr, "checkOutputLayerKind: Output Layer should not be LayKind %s\n", layName(last));
  return -1;
}

int checkLayerKind(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k < s->numLayer; k++) {
    int kind = s->layers[k].layKind;
    if (kind < NNET_LAYER || kind > DROPOUT_LAYER) {
      fprintf(stderr, "checkLayerKind: [Error][Layer %d] LayKind have bad values.\n", k);
      return -1;
    }
  }
  return 0;
}

int checkNumNodesInLayers(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k < s->numLayer; k++)
    if (s->layers[k].NUMNODE <= 0) {
      fprintf(stderr, "checkNumNodesInLayers: NUMNODE_ is necessary and %d-th hidden node num is zero\n", k);
      return -1;
    }
  return 0;
}

int checkCNNLayers(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k < s->numLayer; k++)
    if (s->layers[k].layKind == CNN_LAYER && checkCNNLayer(s->layers[k], k + 1) < 0) return -1;
  return 0;
}

int checkMaxOutLayers(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k < s->numLayer; k++) {
    const _NNETLAYCFG& L = s->layers[k];
    if (L.layKind == MAXOUT_LAYER && L.numIn < L.NUMNODE) {
      fprintf(stderr, "checkMaxOutLayers: input #node(%d) must be greater than output #node(%d) in MAXOUT layer\n",
              L.numIn, L.NUMNODE);
      return -1;
    }
  }
  return 0;
}

int checkDropOutLayers(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k < s->numLayer; k++) {
    const _NNETLAYCFG& L = s->layers[k];
    if (L.layKind == DROPOUT_LAYER && L.numIn != L.NUMNODE) {
      fprintf(stderr, "checkDropOutLayers: input #node(%d) must be same with output #node(%d) in DROPOUT layer\n",
              L.numIn, L.NUMNODE);
      return -1;
    }
  }
  return 0;
}

int checkOptionDNNSTRUCTConfig(const _DNNSTRUCTCFG* s) {
  if (s->numLayer <= 0) {
    fprintf(stderr, "checkOptionDNNSTRUCTConfig: numLayer = %d\n", s->numLayer);
    return -1;
  }
  if (s->errFuncKind == 3 || s->outCfg.outActKind == 6) {
    fprintf(stderr, "checkOptionDNNSTRUCTConfig: DNN_ERRFUNCKIND, ACT_ have bad values\n");
    return -1;
  }
  if (!s->inCfg.WIN || !s->inCfg.FEATDIM || !s->outCfg.numOutputNode) {
    fprintf(stderr, "checkOptionDNNSTRUCTConfig: WIN_, FEATDIM_, NUMNODE_ are necessary\n");
    return -1;
  }
  if (checkLayerKind(s) < 0 || checkOutputLayerKind(s) < 0 || checkNumNodesInLayers(s) < 0 || checkCNNLayers(s) < 0 ||
      checkLayerWidths(s) < 0 || checkMaxOutLayers(s) < 0 || checkDropOutLayers(s) < 0)
    return -1;
  return 0;
}

int checkOptionDNNCFG(const _DNNSTRUCTCFG* s) { return checkOptionDNNSTRUCTConfig(s); }

int checkSoftMaxInHiddenLayers(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k + 1 < s->numLayer; k++)
    if (s->layers[k].actKind == ACT_SOFTMAX) {
      fprintf(stderr, "checkSoftMaxInHiddenLayers: [Error][Layer %d] SOFTMAX must be used for only output node.\n", k);
      return -1;
    }
  return 0;
}

int checkOptionErrFuncKindDNNSTRUCTConfig(const _DNNSTRUCTCFG* s) {
  int act = s->outCfg.outActKind;
  if (s->errFuncKind == ERR_CE && act != ACT_SIGMOID && act != ACT_SOFTMAX) {
    fprintf(stderr, "checkOptionDNNSTRUCTConfig: SOFTMAX, SIGMOID only available in case of CE\n");
    return -1;
  }
  if (s->errFuncKind == ERR_BE && act != ACT_SIGMOID) {
    fprintf(stderr, "checkOptionDNNSTRUCTConfig: SIGMOID only available in case of BE\n");
    return -1;
  }
  return 0;
}

int checkOptionErrFuncKindDNNCFG(const _DNNSTRUCTCFG* s) { return checkOptionErrFuncKindDNNSTRUCTConfig(s); }

int checkAutoEncoderDNNSTRUCTConfig(const _DNNSTRUCTCFG* s) {
  int last = s->numLayer - 1, before = last - 1;
  if (before < 0) {
    fprintf(stderr, "checkAutoEncoderDNNSTRUCTConfig: [Error] an autoencoder needs two layers, not %d.\n",
            s->numLayer);
    return -1;
  }
  const _NNETLAYCFG &A = s->layers[last], &B = s->layers[before];
  if (A.layKind != B.layKind) {
    fprintf(stderr, "checkAutoEncoderDNNSTRUCTConfig: [Error] LayKind(%d) is not same LayKind(%d).\n", last, before);
    return -1;
  }
  if (A.numIn != B.NUMNODE || A.NUMNODE != B.numIn) {
    fprintf(stderr, "checkOptionDNNSTRUCTConfig: [Error] Layer(%d) is not the transposed Layer(%d).\n", last, before);
    return -1;
  }
  return 0;
}

int checkAutoEncoderDNNCFG(const _DNNSTRUCTCFG* s) { return checkAutoEncoderDNNSTRUCTConfig(s); }

int checkNNetLayer(const _DNNSTRUCTCFG* s, int i) {
  if (i >= 0 && i < s->numLayer && s->layers[i].layKind == NNET_LAYER) return 0;
  fprintf(stderr, "checkNNetLayer: LayerKind of %d Layer is not NNet\n", i + 1);
  return -1;
}

int checkNNetLayers(const _DNNSTRUCTCFG* s) {
  return checkAllLayers(s, NNET_LAYER, "checkNNetLayer: LayerKind of %d Layer is not NNet\n");
}

int checkRBMLayers(const _DNNSTRUCTCFG* s) {
  return checkAllLayers(s, RBM_LAYER, "checkRBMLayers: LayerKind of %d Layer is not RBM\n");
}

int checkActInRBMLayers(const _DNNSTRUCTCFG* s) {
  for (int k = 0; k < s->numLayer; k++) {
    const _NNETLAYCFG& L = s->layers[k];
    if (L.layKind == RBM_LAYER && L.actKind != ACT_SIGMOID && L.actKind != ACT_TANH) {
      fprintf(stderr, "checkActInRBMLayers: ActKind is %s in %d RBM Layer\n", actName(L.actKind), k + 1);
      return -1;
    }
  }
  return 0;
}

int checkSameInOutDNNSTRUCTConfigs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b) {
  if (a->inCfg.numInputNode != b->inCfg.numInputNode) {
    fprintf(stderr, "checkSameInOutDNNSTRUCTConfigs: [Error] Different Input Node (%d vs %d)\n",
            a->inCfg.numInputNode, b->inCfg.numInputNode);
    return 0;
  }
  if (a->outCfg.numOutputNode != b->outCfg.numOutputNode) {
    fprintf(stderr, "checkSameInOutDNNSTRUCTConfigs: [Error] Different Number of Output Node (%d vs %d)\n",
            a->outCfg.numOutputNode, b->outCfg.numOutputNode);
    return 0;
  }
  return 1;
}

int checkSameInOutDNNCFGs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b) {
  return checkSameInOutDNNSTRUCTConfigs(a, b);
}

int checkSameDNNSTRUCTConfigs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b) {
  const char* tag = "checkSameDNNSTRUCTConfigs: [Error] Different";
  if (a->numLayer != b->numLayer) {
    fprintf(stderr, "%s Number of Layers (%d vs %d)\n", tag, a->numLayer, b->numLayer);
    return 0;
  }
  for (int k = 0; k < a->numLayer; k++)
    if (a->layers[k].layKind != b->layers[k].layKind) {
      fprintf(stderr, "%s %d-th Layer Kind(%s vs %s)\n", tag, k + 1, layName(a->layers[k].layKind),
              layName(b->layers[k].layKind));
      return 0;
    }
  const _DNNINCFG &ia = a->inCfg, &ib = b->inCfg;
  if (ia.FEATDIM != ib.FEATDIM) {
    fprintf(stderr, "%s Feature Dim (%d vs %d)\n", tag, ia.FEATDIM, ib.FEATDIM);
    return 0;
  }
  if (ia.WIN != ib.WIN) {
    fprintf(stderr, "%s Context Win Size (%d vs %d)\n", tag, ia.WIN, ib.WIN);
    return 0;
  }
  if (ia.numInputNode != ib.numInputNode) {
    fprintf(stderr, "%s Input Node (%d vs %d)\n", tag, ia.numInputNode, ib.numInputNode);
    return 0;
  }
  for (int k = 0; k + 1 < a->numLayer; k++) {
    const _NNETLAYCFG &la = a->layers[k], &lb = b->layers[k];
    if (la.NUMNODE != lb.NUMNODE) {
      fprintf(stderr, "%s %d-th Hidden Node (%d vs %d)\n", tag, k + 1, la.NUMNODE, lb.NUMNODE);
      return 0;
    }
    if (la.actKind != lb.actKind) {
      fprintf(stderr, "%s Act Kind in %d-th Hidden Layer(%s vs %s)\n", tag, k + 1, actName(la.actKind),
              actName(lb.actKind));
      return 0;
    }
  }
  if (a->outCfg.numOutputNode != b->outCfg.numOutputNode) {
    fprintf(stderr, "%s Number of Output Node (%d vs %d)\n", tag, a->outCfg.numOutputNode, b->outCfg.numOutputNode);
    return 0;
  }
  if (a->outCfg.outActKind != b->outCfg.outActKind) {
    fprintf(stderr, "%s Act Kind in Out Layer(%s vs %s)\n", tag, actName(a->outCfg.outActKind),
            actName(b->outCfg.outActKind));
    return 0;
  }
  return 1;
}

int checkSameDNNCFGs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b) { return checkSameDNNSTRUCTConfigs(a, b); }
