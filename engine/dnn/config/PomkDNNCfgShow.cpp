// Console display of a network structure: one labelled line per setting on stderr.
#include <cstdio>

#include "PomkDNNCfgText.h"

namespace {

void label(const char* text) { fprintf(stderr, "   %-30s:", text); }

void lineInt(const char* text, int v) {
  label(text);
  fprintf(stderr, " %d\n", v);
}

void lineFloat(const char* text, const char* format, float v) {
  label(text);
  fprintf(stderr, format, v);
  fputc('\n', stderr);
}

void lineName(const char* text, const char* name) {
  label(text);
  fprintf(stderr, " %s\n", name);
}

enum Which { kAll, kHidden, kUpdatable };

bool selected(const _DNNSTRUCTCFG* s, int k, Which which) {
  if (which == kHidden) return k + 1 < s->numLayer;
  if (which == kUpdatable) return isUpdatableLayer(s->layers[k].layKind) == 1;
  return true;
}

template <typename Value>
void perLayer(const _DNNSTRUCTCFG* s, const char* text, Which which, Value value) {
  label(text);
  for (int k = 0; k < s->numLayer; k++)
    if (selected(s, k, which)) value(s->layers[k]);
  fputc('\n', stderr);
}

void perLayerFloat(const _DNNSTRUCTCFG* s, const char* text, const char* format, float _NNETLAYCFG::*field) {
  perLayer(s, text, kUpdatable, [&](const _NNETLAYCFG& L) { fprintf(stderr, format, L.*field); });
}

}  // namespace

void showCNNLayConfig(const _CNNTRCFG* c) {
  lineInt("Number of Feature Maps", c->NUMFMAP);
  lineInt("Height of Feature Maps", c->HFMAP);
  lineInt("Width  of Feature Maps", c->WFMAP);
  lineInt("Number of Filters", c->NUMFILTER);
  lineInt("Height of Filters", c->HFILTER);
  lineInt("Width  of Filters", c->WFILTER);
  lineInt("Step size of Height", c->HSTEP);
  lineInt("Step size of Width", c->WSTEP);
  lineInt("Height of Maxpooling", c->HMAXPOOL);
  lineInt("Width  of Maxpooling", c->WMAXPOOL);
}

void showHeadInfoDNNSTRUCTConfig(const _DNNSTRUCTCFG* s) {
  lineInt("Number of Layers", s->numLayer);
  lineInt("Number of Updatable Layers", getNumUpdatableLayer(s));
  perLayer(s, "Layer Kind", kAll,
           [](const _NNETLAYCFG& L) { fprintf(stderr, " %s", getSymName(NN_symLayMap, L.layKind)); });
  fputc('\n', stderr);
  lineInt("Feat Dimension", s->inCfg.FEATDIM);
  lineInt("Feat Window Size", s->inCfg.WIN);
  lineInt("Number of Input Node", s->inCfg.numInputNode);
  perLayer(s, "Number of Hidden Node", kHidden, [](const _NNETLAYCFG& L) { fprintf(stderr, " %d", L.NUMNODE); });
  lineInt("Number of Output Node", s->outCfg.numOutputNode);
  perLayer(s, "Hidden Layer Activation Kind", kHidden,
           [](const _NNETLAYCFG& L) { fprintf(stderr, " %s", getSymName(NN_symMap, L.actKind)); });
  lineName("Output Layer Activation Kind", getSymName(NN_symMap, s->outCfg.outActKind));
  fputc('\n', stderr);
  perLayerFloat(s, "Learning Rates", " %e", &_NNETLAYCFG::LRATE);
  perLayerFloat(s, "Weight Standard Deviation", " %e", &_NNETLAYCFG::WGTSTD);
  perLayerFloat(s, "Bias Standard Deviation", " %e", &_NNETLAYCFG::BIASSTD);
  perLayerFloat(s, "PreCondition Alpha", " %f", &_NNETLAYCFG::PRECONALPHA);
  perLayerFloat(s, "PreCondition Max Scale", " %f", &_NNETLAYCFG::PRECONMAXS);
  for (int k = 0; k < s->numLayer; k++) {
    if (s->layers[k].layKind != CNN_LAYER || !s->layers[k].cnnCfg) continue;
    fprintf(stderr, "[CNN-%d]\n", k + 1);
    showCNNLayConfig(s->layers[k].cnnCfg);
  }
  fputc('\n', stderr);
}

void showDNNSTRUCTConfig(const _DNNSTRUCTCFG* s) {
  showHeadInfoDNNSTRUCTConfig(s);
  const _NNOPTIONCFG& o = s->optCfg;
  lineFloat("Learning Decay Rate", " %e", o.decay);
  lineName("Error Function Kind", getSymName(NN_symErrMap, s->errFuncKind));
  lineInt("Enable preCondition", o.enablePreconditioning);
  lineInt("Enable Momentum", o.enableMomentum);
  if (o.enableMomentum) lineFloat("Momentum", " %e", o.momentum);
  if (o.enableTruncEBP) lineInt("Truncated EBP in Output Layer", o.enableTruncEBP);
  if (o.enableAddWgtDecay) lineInt("Enable add Weight Decay", o.enableAddWgtDecay);
  if (s->maxNodes > 0) {
    lineInt("Max Number among Nodes", s->maxNodes);
    fputc('\n', stderr);
  }
  if (isRBMLayerInDNN(s)) {
    const _RBMTRCFG& r = s->rbmCfg;
    fprintf(stderr, "   [RBM Config]\n");
    lineInt("Number of Iteration in CD", r.nCD);
    lineInt("Enable Momentum", r.rbmEnableMomentum);
    if (r.rbmEnableMomentum) lineFloat("Momentum", " %e", r.rbmMomentum);
    lineInt("Enable Weight Penalty", r.rbmEnableWPenalty);
    if (r.rbmEnableWPenalty) lineFloat("Weight Penalty", " %e", r.rbmWPenalty);
    lineInt("Enable norm Vis for InputNode", r.normVis);
    fputc('\n', stderr);
  }
  if (isRNNLayerInDNN(s)) {
    const _RNNTRCFG& t = s->rnnCfg;
    fprintf(stderr, "   [RNN Config]\n");
    lineInt("Enable Truncated BPTT", t.tbpttEnable);
    if (t.tbpttEnable) {
      lineInt("FeedPropagation Range", t.ffTime);
      lineInt("BackPropagation Range", t.bpTime);
    }
  }
}

void showDNNCFG(const _DNNSTRUCTCFG* s) { showDNNSTRUCTConfig(s); }
