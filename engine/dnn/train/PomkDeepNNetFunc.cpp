// Model arithmetic: measures, copies and weighted sums of the parameter arrays of updatable
// layers, repair of saturated or linear units, new learning rates, and the gradient projection.
#include "PomkDeepNNetFunc.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNet.h"
#include "nnet/PomkDeepNNetRun.h"

namespace {

int trace = 0;

struct ParamArray {
  float* p;
  size_t n;
};

// W, hBias, and vBias of an RBM or R of an RNN layer.
std::vector<ParamArray> paramArrays(const esNNet* L) {
  size_t V = L->getNVisExt(), H = L->getNHidExt();
  std::vector<ParamArray> a = {{L->W, V * H}, {L->hBias, H}};
  if (L->layKind == RBM_LAYER && L->vBias) a.push_back({L->vBias[0], (size_t)L->nVis});
  if (L->layKind == RNN_LAYER && L->R) a.push_back({L->R[0], (size_t)L->nHid * L->nHid});
  return a;
}

bool sameSize(const esNNet* a, const esNNet* b) {
  return a->getNVisExt() == b->getNVisExt() && a->getNHidExt() == b->getNHidExt();
}

// One line per measuring or copying operation with the trace bit of value 2.
void traceOperation(const char* line) {
  if (trace & 2) fputs(line, stderr);
}

double logMean(const std::vector<float>& v) { return std::exp(getSumLog(v.data(), (int)v.size()) / (double)v.size()); }

}  // namespace

void setTraceDeepNNetFunc(int level) { trace = level; }

int getLayerNormDeepNNetModelFuncGen(int useGPU, int idGPU, const esNNet* L, double* out) {
  traceOperation("getLayerNormDeepNNetModelFuncGen: norm of a Layer in Deep NNet Model ...\n");
  float sum = 0.0f;
  if (L->updatable)
    for (const ParamArray& a : paramArrays(L)) {
      float n = apply_NRM2(useGPU, idGPU, (int)a.n, a.p, 1);
      sum += n * n;
    }
  *out = sum;
  return 0;
}

int getNormDeepNNetModelFuncGen(int useGPU, int idGPU, int n, esNNet* const* layers, double* out) {
  for (int i = 0, k = 0; i < n; i++)
    if (layers[i]->updatable) getLayerNormDeepNNetModelFuncGen(useGPU, idGPU, layers[i], &out[k++]);
  return 0;
}

int getLayerSimilarityDeepNNetModelFuncGen(int useGPU, int idGPU, const esNNet* a, const esNNet* b, double* out) {
  traceOperation("getLayerSimilarityDeepNNetModelFuncGen: similarity of Layers in Deep NNet Models ...\n");
  *out = 0.0;
  if (!a->updatable || !b->updatable) return 0;
  if (!sameSize(a, b)) {
    fprintf(
        stderr,
        "getLayerSimilarityDeepNNetModelFuncGen: not same between W, b, c size(nnet:V[%d]xH[%d] vs ref:V[%d]xH[%d]\n",
        a->getNVisExt(), a->getNHidExt(), b->getNVisExt(), b->getNHidExt());
    return -1;
  }
  std::vector<ParamArray> pa = paramArrays(a), pb = paramArrays(b);
  float sum = 0.0f;
  for (size_t i = 0; i < pa.size() && i < pb.size(); i++)
    sum += apply_DOT(useGPU, idGPU, (int)pa[i].n, pa[i].p, 1, pb[i].p, 1);
  *out = sum;
  return 0;
}

int getSimilarityDeepNNetModelFuncGen(int useGPU, int idGPU, int n, esNNet* const* a, esNNet* const* b, double* out) {
  for (int i = 0, k = 0; i < n; i++) {
    if (!a[i]->updatable || !b[i]->updatable) continue;
    if (getLayerSimilarityDeepNNetModelFuncGen(useGPU, idGPU, a[i], b[i], &out[k++]) < 0) return -1;
  }
  return 0;
}

int copyLayerDeepNNetModelFuncGen(int srcOnGPU, int idGPU, int dstOnGPU, esNNet* dst, const esNNet* src) {
  traceOperation("copyLayerDeepNNetModelFuncGen: copy a Layer in Deep NNet Model ...\n");
  if (!dst->updatable || !src->updatable) return 0;
  if (!sameSize(src, dst)) {
    fprintf(stderr,
            "copyLayerDeepNNetModelFuncGen: not same between src and dst W, b, c size(src:V[%d]xH[%d] vs "
            "dst:V[%d]xH[%d]\n",
            src->getNVisExt(), src->getNHidExt(), dst->getNVisExt(), dst->getNHidExt());
    return -1;
  }
  std::vector<ParamArray> s = paramArrays(src), d = paramArrays(dst);
  for (size_t i = 0; i < s.size() && i < d.size(); i++)
    if (memCopyFloatExt(srcOnGPU, idGPU, dstOnGPU, s[i].p, d[i].p, s[i].n) < 0) return -1;
  return 0;
}

int copyDeepNNetModelFuncGen(int srcOnGPU, int idGPU, int dstOnGPU, int n, esNNet** dst, esNNet* const* src) {
  for (int i = 0; i < n; i++)
    if (copyLayerDeepNNetModelFuncGen(srcOnGPU, idGPU, dstOnGPU, dst[i], src[i]) < 0) return -1;
  return 0;
}

int copyLayerDeepNNetModel(esNNet* dst, const esNNet* src) {
  traceOperation("copyLayerDeepNNetModel: copy a Layer in Deep NNet Model ...\n");
  if (!dst->updatable || !src->updatable) return 0;
  if (!sameSize(src, dst)) {
    fprintf(stderr,
            "copyLayerDeepNNetModel: not same between src and dst W, b, c size(src:V[%d]xH[%d] vs dst:V[%d]xH[%d]\n",
            src->getNVisExt(), src->getNHidExt(), dst->getNVisExt(), dst->getNHidExt());
    return -1;
  }
  std::vector<ParamArray> s = paramArrays(src), d = paramArrays(dst);
  for (size_t i = 0; i < s.size() && i < d.size(); i++) std::copy(s[i].p, s[i].p + s[i].n, d[i].p);
  return 0;
}

int copyDeepNNetModelFunc(int n, esNNet** dst, esNNet* const* src) {
  for (int i = 0; i < n; i++)
    if (copyLayerDeepNNetModel(dst[i], src[i]) < 0) return -1;
  return 0;
}

float* transposeMatrix(const float* A, int m, int n) {
  float* T = new (std::nothrow) float[(size_t)m * n];
  if (!T) return nullptr;
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) T[(size_t)i * n + j] = A[(size_t)j * m + i];
  return T;
}

int copyTransposedLayer(esNNet* dst, const esNNet* src, const esNNet* biasSrc) {
  traceOperation("copyTransposedLayer: copy a transposed Layer in Deep NNet Model ...\n");
  if (src->layKind == CNN_LAYER) {
    fprintf(stderr, "copyTransposedLayer: Only NNet Layer is available.\n");
    return -1;
  }
  if (!dst->updatable || !src->updatable) return 0;
  if (src->nVis != dst->nHid || src->nHid != dst->nVis) {
    fprintf(stderr,
            "copyTransposedLayer: not same between src and dst W, b, c size(src:V[%d]xH[%d] vs dst':V[%d]xH[%d]\n",
            src->nVis, src->nHid, dst->nVis, dst->nHid);
    return -1;
  }
  float* T = transposeMatrix(src->W, src->nVis, src->nHid);
  if (!T) return -1;
  std::copy(T, T + (size_t)src->nVis * src->nHid, dst->W);
  delete[] T;
  if (biasSrc && biasSrc->updatable && biasSrc->nHid == dst->nHid)
    std::copy(biasSrc->hBias, biasSrc->hBias + biasSrc->nHid, dst->hBias);
  return 0;
}

int addDeepNNetModelFuncGen(int useGPU, int idGPU, int n, esNNet** dst, esNNet* const* src, const double* weights) {
  for (int i = 0, k = 0; i < n; i++) {
    if (!dst[i]->updatable || !src[i]->updatable) continue;
    if (!sameSize(src[i], dst[i])) {
      fprintf(stderr,
              "addDeepNNetModelFunc: not same between src and dst W, b, c size(src:V[%d]xH[%d] vs dst:V[%d]xH[%d]\n",
              src[i]->getNVisExt(), src[i]->getNHidExt(), dst[i]->getNVisExt(), dst[i]->getNHidExt());
      return -1;
    }
    double w = weights[k++];
    std::vector<ParamArray> s = paramArrays(src[i]), d = paramArrays(dst[i]);
    for (size_t a = 0; a < s.size() && a < d.size(); a++)
      if (apply_AXPY(useGPU, idGPU, (int)s[a].n, (float)w, s[a].p, 1, d[a].p, 1) < 0) return -1;
    if (dst[i]->updStat && src[i]->updStat)
      for (int j = 0; j < dst[i]->getNHidExt(); j++) dst[i]->updStat[j] += w * src[i]->updStat[j];
    dst[i]->updStatCount += w * src[i]->updStatCount;
  }
  return 0;
}

int addDeepNNetModelFunc(int n, esNNet** dst, esNNet* const* src, double weight) {
  std::vector<double> weights(n, weight);
  return addDeepNNetModelFuncGen(0, 0, n, dst, src, weights.data());
}

int fixParmDeepNNetModel(int n, esNNet** layers, _DNNEDITCFG_PARMFIX fix) {
  if (trace) fprintf(stderr, "<Total Layers : %d>\n", n);
  for (int i = 0; i < n; i++) {
    esNNet* L = layers[i];
    if (!L->updatable) {
      if (trace) fprintf(stderr, "[Layer-%d] layKind = %-8s (Skip)\n", i, getSymName(NN_symLayMap, L->layKind));
      continue;
    }
    if (trace) fprintf(stderr, "[Layer-%d] ActKind = %-8s", i, getSymName(NN_symMap, L->actKind));
    if (L->actKind == ACT_SOFTMAX) {
      if (trace) fprintf(stderr, " (Skip)\n");
      continue;
    }
    if (trace) fprintf(stderr, " (Fixing ...)\n");
    double expected = L->actKind == ACT_SIGMOID ? 0.25 : 1.0, c = L->updStatCount;
    int H = L->getNHidExt(), V = L->getNVisExt(), down = 0, up = 0;
    if (trace & 2) fprintf(stderr, "   --> Cnt:%lf, numHNode:%d, numVNode:%d\n", c, H, V);
    for (int k = 0; L->updStat && k < H; k++) {
      double ratio = L->updStat[k] / (c * expected);
      bool lower = ratio<(double)fix.minRatio, higher = ratio>(double) fix.maxRatio;
      if (ratio < 0 || ratio >= 1.01 || std::isnan(ratio)) {
        if (trace & 2) fprintf(stderr, "    <<<%5d>>> Error Node (Ratio:%lf)\n", k, ratio);
        continue;
      }
      if (!lower && !higher) continue;
      float before = L->hBias[k];
      if (L->actKind == ACT_RELU) {
        L->hBias[k] += lower ? fix.parmReluBiasScale : -fix.parmReluBiasScale;
      } else {
        double s = lower ? std::min((double)fix.minRatio / ratio, (double)fix.parmScale)
                         : std::min(ratio / (double)fix.maxRatio, (double)fix.parmScale);
        if (trace & 2)
          fprintf(stderr, lower ? "    <%5d> Dec --> Scale = %lf : " : "    <%5d> Inc --> Scale = %lf : ", k, s);
        float f = (float)(lower ? 1.0 / s : s);
        for (int r = 0; r < V; r++) L->W[(size_t)k * V + r] *= f;
        L->hBias[k] *= f;
        if (L->layKind == RNN_LAYER)
          for (int r = 0; r < L->nHid; r++) L->R[0][(size_t)k * L->nHid + r] *= f;
        if (trace & 2) fprintf(stderr, "before:%lf --> after:%lf\n", before, L->hBias[k]);
      }
      (lower ? down : up)++;
    }
    if (trace) fprintf(stderr, " Down-Parms = %d, Up-Parms = %d, #Node = %d\n", down, up, H);
  }
  if (trace) fprintf(stderr, "\n");
  return 0;
}

int modifyLRatesDeepNNetModel(_DNNSTRUCTCFG* previous, _DNNSTRUCTCFG* current, _DNNEDITCFG_LRMODIFY mod) {
  std::vector<int> layers;
  std::vector<double> r;
  for (int l = 0; l < current->numLayer && l < previous->numLayer; l++) {
    const esNNet* cur = current->nets[l];
    const esNNet* pre = previous->nets[l];
    if (!cur->updatable) continue;
    if (!pre->updatable || !sameSize(cur, pre)) {
      fprintf(stderr, "modifyLRatesDeepNNetModel : ParmDim in %d layer differ(cur(%dx%d), pre(%dx%d)\n", l,
              cur->getNVisExt(), cur->getNHidExt(), pre->getNVisExt(), pre->getNHidExt());
      return -1;
    }
    std::vector<ParamArray> pc = paramArrays(cur), pp = paramArrays(pre);
    double d = 0, p = 0;
    for (size_t a = 0; a < pc.size(); a++) {
      if (cur->layKind == RBM_LAYER && a == 2) continue;  // W, hBias and R only
      for (size_t i = 0; i < pc[a].n; i++) {
        double diff = (double)pp[a].p[i] - pc[a].p[i];
        d += diff * diff;
        p += (double)pp[a].p[i] * pp[a].p[i];
      }
    }
    d = std::sqrt(d);
    p = std::sqrt(p);
    layers.push_back(l);
    r.push_back(p > 0 ? d / p : d);
  }
  int U = (int)layers.size(), zeros = 0;
  double nonZero = 0;
  for (double v : r) {
    if (v == 0) zeros++;
    nonZero += v;
  }
  if (zeros == U) {
    fprintf(stderr, "modifyLRatesDeepNNetModel : Previous and Current DNNdef are SAME.\n");
    return -1;
  }
  if (zeros > 0) {
    fprintf(stderr, "modifyLRatesDeepNNetModel: detecting zeros (%d/%d)\n", zeros, current->numLayer);
    for (double& v : r)
      if (v == 0) v = nonZero / (U - zeros);
  }
  double g = mod.avgLR;
  if (mod.avgLR < 0) g = current->layers[layers[0]].LRATE;
  if (mod.avgLR == 0) {
    std::vector<float> rates;
    for (int l : layers) rates.push_back(current->layers[l].LRATE);
    g = logMean(rates);
  }
  if (!(g > 0)) {
    fprintf(stderr, "modifyLRatesDeepNNetModel : bad Geometric Mean %lf\n", g);
    return -1;
  }
  std::vector<float> lambda(U);
  for (int u = 0; u < U; u++) lambda[u] = (float)(previous->layers[layers[u]].LRATE / r[u]);
  lambda[U - 1] *= mod.lastLF;
  lambda[0] *= mod.firstLF;
  float scale = (float)(g / logMean(lambda));
  for (int u = 0; u < U; u++) {
    current->layers[layers[u]].LRATE = lambda[u] * scale;
    current->layers[layers[u]].PRECONMAXS = 0.0f;
  }
  return 0;
}

_DNNSTRUCTCFG* copyDeepNNetModel(const _DNNSTRUCTCFG* model) {
  _DNNSTRUCTCFG* copy = createDNNSTRUCTConfig(model->numLayer);
  if (!copy) return nullptr;
  if (copyDNNSTRUCTConfigInfo(copy, model) < 0 || openDeepNNetModel(copy) < 0 ||
      copyDeepNNetModelFuncGen(model->useGPU, model->idGPU, copy->useGPU, model->numLayer, copy->nets, model->nets) <
          0) {
    deleteDeepNNetModel(copy);
    freeDNNCFG(copy);
    return nullptr;
  }
  return copy;
}

double getSimilarityDeepNNetModel(const _DNNSTRUCTCFG* model, const _DNNSTRUCTCFG* ref, _DNNSTRUCTCFG* const* models,
                                  const _DNNCOMBINECFG* combine, double* out) {
  int U = combine->numUpdLayers, n = model->numLayer, g = model->useGPU, id = model->idGPU;
  std::vector<double> row(U > 0 ? U : 1);
  for (int k = 0; k < combine->numDNNs; k++) {
    getSimilarityDeepNNetModelFuncGen(g, id, n, ref->nets, models[k]->nets, out + (size_t)k * U);
    if (combine->regScale == 0) continue;
    getSimilarityDeepNNetModelFuncGen(g, id, n, model->nets, models[k]->nets, row.data());
    for (int j = 0; j < U; j++) out[(size_t)k * U + j] += combine->regScale * row[j];
  }
  if (combine->regScale == 0) return 0.0;
  getSimilarityDeepNNetModelFuncGen(g, id, n, model->nets, model->nets, row.data());
  double self = 0;
  for (int j = 0; j < U; j++) self += row[j];
  return 0.5 * combine->regScale * self;
}

int addDeepNNetModel(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src, const double* w) {
  return addDeepNNetModelFuncGen(dst->useGPU, dst->idGPU, dst->numLayer, dst->nets, src->nets, w);
}

float getPreconditionInfoDeepNNetModel(_DNNRUNCFG* run, _DNNSTRUCTCFG* grad, _DNNSTRUCTCFG* const* models,
                                       const _DNNCOMBINECFG* combine, double* P, float* in, float* labels, int B,
                                       int labelKind) {
  _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer, nOut = s->outCfg.numOutputNode;
  run->act[0] = in;
  if (feedForwardDeepNNetModel(s->nets, L, B, run->act, run->fb) < 0) return NAN;
  float e = getEBPTrainErrorAndDerivInfoSimple(s->useGPU, s->idGPU, run->act[L], labels, nullptr, -1.0f, run->err[L],
                                               run->errVal, run->statD, nOut, B, s->errFuncKind, s->outCfg.outActKind,
                                               run->ones, labelKind);
  if (stopOnDivergedTrainError("getPreconditionInfoDeepNNetModel", e)) return NAN;
  // A step of +1 onto a zeroed copy leaves the block's gradient in it. The rate of -1 is only for
  // this step: the network's own rates come back before anyone trains with it.
  resetDeepNNetModel(grad, 0);
  std::vector<float> rates(L);
  for (int k = 0; k < L; k++) rates[k] = s->nets[k]->lRate;
  resetLRateDeepNNetModel(s, -1.0f);
  resetDNNRUNFBConfig(run);
  int rc = getNewNNParmBasedOnSGD(run, B, grad);
  for (int k = 0; k < L; k++) s->nets[k]->setLRate(rates[k]);
  if (rc < 0) return NAN;
  int U = combine->numUpdLayers, D = combine->numDNNs;
  std::vector<double> v((size_t)U * D);
  for (int k = 0; k < D; k++)
    getSimilarityDeepNNetModelFuncGen(s->useGPU, s->idGPU, L, grad->nets, models[k]->nets, v.data() + (size_t)k * U);
  apply_DSPR(0, 0, U * D, 1.0, v.data(), 1, P);
  return e;
}
