// Text dumps of a network: the full dump (layer kinds, normalisation, every layer, priors) and the
// analysis dump of weight images.
#include <cstdlib>
#include <string>
#include <vector>

#include "data/PomkDNNFeat.h"
#include "PomkDeepNNet.h"

namespace {

// A normalisation file that does not load leaves its section out.
void dumpFeatNorm(FILE* fp, const _DNNSTRUCTCFG* s, const char* normFile) {
  if (!normFile) {
    fprintf(fp, "<FEATNORM> -1\n");
    return;
  }
  _DNNFEATCFG* f = initOptDNNFeatConfig(0, 0, normFile, s->inCfg.FEATDIM, s->inCfg.WIN, 1, 0);
  if (!f) return;
  saveTXTFeatNormConfig(fp, &f->norm, s->inCfg.FEATDIM, s->inCfg.WIN);
  closeDNNFeatConfig(f);
}

// A prior file that does not load leaves out the values and their line feed.
void dumpPriors(FILE* fp, const _DNNSTRUCTCFG* s, const char* priorFile) {
  int n = s->outCfg.numOutputNode;
  fprintf(fp, "<PRIORPROB> %d\n", n);
  std::vector<float> prior(n > 0 ? n : 0, 1.0f / n);
  if (priorFile) {
    float* loaded = loadPriorProb(priorFile, n);
    if (!loaded) return;
    prior.assign(loaded, loaded + n);
    delete[] loaded;
  }
  for (float p : prior) fprintf(fp, " %e", p);
  fputc('\n', fp);
}

}  // namespace

int saveTXTDeepNNetModel(const char* file, _DNNSTRUCTCFG* s, const char* normFile, const char* priorFile) {
  return saveTXTDeepNNetModelExt(file, s, s->nets, normFile, priorFile);
}

int saveTXTDeepNNetModelExt(const char* file, _DNNSTRUCTCFG* s, esNNet** nets, const char* normFile,
                            const char* priorFile) {
  FILE* fp = fopen(file, "w");
  if (!fp) {
    fprintf(stderr, "saveTXTDeepNNetModelExt: cannot create %s\n", file);
    return -1;
  }
  fprintf(fp, "<NUMLAYERS> %d\n", s->numLayer);
  fprintf(fp, "<LAYKINDS>");
  for (int k = 0; k < s->numLayer; k++) fprintf(fp, "<%s>", getSymName(NN_symLayMap, s->layers[k].layKind));
  fprintf(fp, "\n<ACTKINDS>");
  for (int k = 0; k < s->numLayer; k++) fprintf(fp, "<%s>", getSymName(NN_symMap, s->layers[k].actKind));
  fputc('\n', fp);
  dumpFeatNorm(fp, s, normFile);
  int rc = 0;
  for (int k = 0; rc == 0 && k < s->numLayer; k++) rc = nets[k]->printTXTNNet(fp, k + 1);
  dumpPriors(fp, s, priorFile);
  if (ferror(fp)) rc = -1;
  if (fclose(fp) != 0) rc = -1;
  if (rc < 0) fprintf(stderr, "saveTXTDeepNNetModelExt: cannot write %s\n", file);
  return rc;
}

int saveLayerWeight4AnalDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s, const char* normFile,
                                      const _DNNANALCFG* anal) {
  int featDim = s->inCfg.FEATDIM, win = s->inCfg.WIN;
  _DNNFEATCFG* lda = nullptr;
  if (normFile) {
    int kind = getFeatNormKindFile(normFile);
    if (kind < 0) exit(-1);
    if (kind == FEATNORM_LDA && !(lda = initOptDNNFeatConfig(0, 0, normFile, featDim, win, 1, 0))) exit(-1);
  }
  int first = 0;
  while (first < s->numLayer && !s->nets[first]->updatable) first++;
  if (first == s->numLayer) {
    fprintf(stderr, "saveLayerWeight4AnalDeepNNetModel: [FATAL ERROR] No Updatable Layer in %s.bin\n", prefix);
    exit(-1);
  }
  int rc = 0;
  for (int k = first; k < s->numLayer; k++) {
    if (k != first && s->layers[k].layKind != CNN_LAYER) continue;
    const char* kindName = k == first ? getSymName(NN_symLayMap, s->layers[k].layKind) : "CNN";
    std::string path = std::string(prefix) + ".L" + std::to_string(k + 1) + "." + kindName + ".anal.txt";
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) {
      fprintf(stderr, "saveLayerWeight4AnalDeepNNetModel: cannot create %s\n", path.c_str());
      rc = -1;
      break;
    }
    const float* transform = k == first && lda ? lda->norm.scale : nullptr;
    s->nets[k]->printNNet4Anal(fp, featDim, win, transform, anal->analKind);
    if (fclose(fp) != 0) rc = -1;
  }
  closeDNNFeatConfig(lda);
  return rc;
}
