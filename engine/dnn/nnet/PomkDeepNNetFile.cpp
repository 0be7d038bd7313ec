// Model file and update statistics file of a network: header, per-layer hyper-parameters and
// the layer blocks, read as untrusted input.
#include <cstdint>
#include <string>

#include "config/PomkDNNCfgText.h"
#include "config/PomkFault.h"
#include "PomkDeepNNet.h"

namespace {

const long long kHeaderBytes = 4 * 4;
const long long kLayerHeadBytes = 8 * 4;
const long long kCNNHeadBytes = 11 * 4;
// Far beyond any model file; keeps the size arithmetic inside 64 bits.
const long long kMaxBytes = 1LL << 60;

std::string filePath(const char* prefix, const char* suffix) { return std::string(prefix) + suffix; }

long long fileBytes(FILE* fp) {
  long pos = ftell(fp);
  if (fseek(fp, 0, SEEK_END) != 0) return -1;
  long long size = ftell(fp);
  fseek(fp, pos, SEEK_SET);
  return size;
}

bool readInt(FILE* fp, int* v) { return fread(v, sizeof(int), 1, fp) == 1; }
bool readFloat(FILE* fp, float* v) { return fread(v, sizeof(float), 1, fp) == 1; }
bool writeInt(FILE* fp, int v) { return fwrite(&v, sizeof(int), 1, fp) == 1; }
bool writeFloat(FILE* fp, float v) { return fwrite(&v, sizeof(float), 1, fp) == 1; }

bool validKind(int v) { return v >= NNET_LAYER && v <= DROPOUT_LAYER; }
bool validAct(int v) { return v >= ACT_SIGMOID && v <= ACT_LINEAR; }

// Bytes of one layer block, or -1 for sizes that cannot describe a layer.
long long layerBlockBytes(const _NNETLAYCFG& L) {
  long long V = L.numIn, H = L.NUMNODE;
  if (V <= 0 || H <= 0 || V * H > kMaxBytes / 8 || H * H > kMaxBytes / 8) return -1;
  switch (L.layKind) {
    case NNET_LAYER: return 8 + 4 * (V * H + H);
    case RBM_LAYER: return 8 + 4 * (V * H + H + V);
    case RNN_LAYER: return 8 + 4 * (V * H + H + H * H);
    case CNN_LAYER: {
      const _CNNTRCFG* c = L.cnnCfg;
      if (!c || c->HFILTER <= 0 || c->WFILTER <= 0 || c->NUMFMAP <= 0 || c->NUMFILTER <= 0) return -1;
      long long Vx = productOf({c->HFILTER, c->WFILTER, c->NUMFMAP});
      long long Hx = productOf({c->NUMFILTER, c->SHAREDWGT == 1 ? 1 : c->NUMFMAP});
      if (Vx > INT32_MAX || Hx > INT32_MAX || Vx * Hx > kMaxBytes / 8) return -1;
      return 16 + 4 * (Vx * Hx + Hx);
    }
    default: return 8;
  }
}

// Reads the header and hyper-parameters into a fresh structure and checks them, and the whole
// file's size, before anything sized by them is allocated. Layers without weights are not backed
// by file bytes, so the widths are bounded as well; an output layer other than NNET or RBM, which
// the arrangement reports, is refused here too.
_DNNSTRUCTCFG* readCheckedStructure(FILE* fp, const char* path, int numLayer) {
  long long size = fileBytes(fp);
  if (size < kHeaderBytes + kLayerHeadBytes * numLayer) {
    noteDNNFault("readDeepNNetModelStructure: %s holds %lld bytes, too short for %d layers", path, size, numLayer);
    return nullptr;
  }
  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig(numLayer);
  if (!s) return nullptr;
  rewind(fp);
  long long need = -1;
  if (loadHeadDeepNNet(fp, s) == 0 && arrangeDNNSTRUCTConfig(s) == 0 && checkCNNLayers(s) == 0 &&
      checkLayerWidths(s) == 0)
    need = getModelFileBytesDNNCFG(s);
  // Bytes after the last layer block are a file appended to or damaged, which would load as though
  // they were not there.
  if (need < 0 || need != size) {
    if (need > size)
      noteDNNFault("readDeepNNetModelStructure: %s holds %lld bytes, the network needs %lld", path, size, need);
    else if (need >= 0)
      noteDNNFault("readDeepNNetModelStructure: %s holds %lld bytes, %lld after the %lld bytes of its content", path,
                   size, size - need, need);
    deleteDNNSTRUCTConfig(s);
    return nullptr;
  }
  return s;
}

}  // namespace

long long getModelFileBytesDNNCFG(const _DNNSTRUCTCFG* s) {
  long long total = kHeaderBytes;
  for (int k = 0; k < s->numLayer; k++) {
    long long block = layerBlockBytes(s->layers[k]);
    if (block < 0) return -1;
    total += kLayerHeadBytes + (s->layers[k].layKind == CNN_LAYER ? kCNNHeadBytes : 0) + block;
    if (total > kMaxBytes) return -1;
  }
  return total;
}

int getNumLayerFromHeadInfo(FILE* fp) {
  int n;
  return readInt(fp, &n) ? n : -1;
}

int getNumLayerFromDNNDef(const char* prefix) {
  std::string path = filePath(prefix, ".bin");
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) {
    fprintf(stderr, "getNumLayerFromDNNDef: cannot open DNNDef! %s\n", path.c_str());
    return -1;
  }
  int n = getNumLayerFromHeadInfo(fp);
  fclose(fp);
  return n;
}

int saveHeadCNNConfig(FILE* fp, const _CNNTRCFG* c) {
  int v[11] = {c->SHAREDWGT, c->NUMFMAP, c->HFMAP, c->WFMAP, c->NUMFILTER, c->HFILTER,
               c->WFILTER,   c->HSTEP,   c->WSTEP, c->HMAXPOOL, c->WMAXPOOL};
  return fwrite(v, sizeof(int), 11, fp) == 11 ? 0 : -1;
}

int loadHeadCNNConfig(FILE* fp, _CNNTRCFG* c) {
  int v[11];
  if (fread(v, sizeof(int), 11, fp) != 11) return -1;
  *c = _CNNTRCFG{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
  return 0;
}

int saveHeadDeepNNet(FILE* fp, const _DNNSTRUCTCFG* s) {
  bool ok = writeInt(fp, s->numLayer) && writeInt(fp, s->inCfg.FEATDIM) && writeInt(fp, s->inCfg.WIN) &&
            writeInt(fp, s->inCfg.numInputNode);
  for (int k = 0; ok && k < s->numLayer; k++) {
    const _NNETLAYCFG& L = s->layers[k];
    ok = writeInt(fp, L.layKind) && writeInt(fp, L.actKind) && writeInt(fp, L.NUMNODE) && writeFloat(fp, L.LRATE) &&
         writeFloat(fp, L.WGTSTD) && writeFloat(fp, L.BIASSTD) && writeFloat(fp, L.PRECONALPHA) &&
         writeFloat(fp, L.PRECONMAXS);
    if (ok && L.layKind == CNN_LAYER) ok = L.cnnCfg && saveHeadCNNConfig(fp, L.cnnCfg) == 0;
  }
  return ok ? 0 : -1;
}

// Refuses a layer count other than the structure's, unknown kinds and activations, and an input
// size other than FEATDIM x WIN.
int loadHeadDeepNNet(FILE* fp, _DNNSTRUCTCFG* s) {
  int numLayer, featDim, win, numInput;
  if (!readInt(fp, &numLayer) || !readInt(fp, &featDim) || !readInt(fp, &win) || !readInt(fp, &numInput)) {
    fprintf(stderr, "loadHeadDeepNNet: header is cut short\n");
    return -1;
  }
  if (numLayer != s->numLayer) {
    fprintf(stderr, "loadHeadDeepNNet: file has %d layers, the network %d\n", numLayer, s->numLayer);
    return -1;
  }
  if (featDim <= 0 || win <= 0 || (long long)featDim * win != numInput) {
    fprintf(stderr, "loadHeadDeepNNet: numInputNode %d is not FEATDIM %d x WIN %d\n", numInput, featDim, win);
    return -1;
  }
  s->inCfg = _DNNINCFG{win, featDim, numInput};
  for (int k = 0; k < numLayer; k++) {
    _NNETLAYCFG& L = s->layers[k];
    bool ok = readInt(fp, &L.layKind) && readInt(fp, &L.actKind) && readInt(fp, &L.NUMNODE) &&
              readFloat(fp, &L.LRATE) && readFloat(fp, &L.WGTSTD) && readFloat(fp, &L.BIASSTD) &&
              readFloat(fp, &L.PRECONALPHA) && readFloat(fp, &L.PRECONMAXS);
    if (!ok) {
      fprintf(stderr, "loadHeadDeepNNet: layer %d is cut short\n", k + 1);
      return -1;
    }
    if (!validKind(L.layKind) || !validAct(L.actKind) || L.NUMNODE <= 0) {
      fprintf(stderr, "loadHeadDeepNNet: layer %d has kind %d, activation %d, %d nodes\n", k + 1, L.layKind,
              L.actKind, L.NUMNODE);
      return -1;
    }
    if (L.layKind != CNN_LAYER) continue;
    if (!L.cnnCfg && !(L.cnnCfg = createCNNTrConfig())) return -1;
    if (loadHeadCNNConfig(fp, L.cnnCfg) < 0) {
      fprintf(stderr, "loadHeadDeepNNet: layer %d is cut short\n", k + 1);
      return -1;
    }
  }
  return 0;
}

_DNNSTRUCTCFG* getDeepNNetModelStructure(const char* prefix) { return readDeepNNetModelStructure(prefix); }

_DNNSTRUCTCFG* readDeepNNetModelStructure(const char* prefix) {
  int numLayer = getNumLayerFromDNNDef(prefix);
  if (numLayer <= 0) return nullptr;
  std::string path = filePath(prefix, ".bin");
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) {
    fprintf(stderr, "readDeepNNetModelStructure: cannot open DNNDef! %s\n", path.c_str());
    return nullptr;
  }
  _DNNSTRUCTCFG* s = readCheckedStructure(fp, path.c_str(), numLayer);
  fclose(fp);
  return s;
}

int saveDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s) { return saveDeepNNetModelExt(prefix, s, s->nets); }

int saveDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets) {
  std::string path = filePath(prefix, ".bin");
  FILE* fp = fopen(path.c_str(), "wb");
  if (!fp) {
    fprintf(stderr, "saveDeepNNetModelExt: cannot create %s\n", path.c_str());
    return -1;
  }
  int rc = saveHeadDeepNNet(fp, s);
  for (int k = 0; rc == 0 && k < s->numLayer; k++) rc = nets[k]->saveNNet(fp);
  if (fclose(fp) != 0) rc = -1;
  if (rc < 0) fprintf(stderr, "saveDeepNNetModelExt: cannot write %s\n", path.c_str());
  return rc;
}

int loadDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s) { return loadDeepNNetModelExt(prefix, s, s->nets); }

std::string getLoadFaultDeepNNetModel(const char* prefix, const _DNNSTRUCTCFG* s) {
  std::string path = filePath(prefix, ".bin");
  for (int k = 0; k < s->numLayer; k++) {
    std::string fault = s->nets[k]->loadFault(k + 1, path.c_str());
    if (!fault.empty()) return fault;
  }
  return "";
}

// The file is checked as a whole first; its hyper-parameters then replace the structure's, and
// each layer block must fit the layer object already made.
int loadDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets) {
  std::string path = filePath(prefix, ".bin");
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) {
    fprintf(stderr, "loadDeepNNetModelExt: cannot open DNNDef! %s\n", path.c_str());
    return -1;
  }
  _DNNSTRUCTCFG* stored = nullptr;
  int rc = -1;
  if (getNumLayerFromHeadInfo(fp) != s->numLayer)
    fprintf(stderr, "loadDeepNNetModelExt: %s does not have %d layers\n", path.c_str(), s->numLayer);
  else
    stored = readCheckedStructure(fp, path.c_str(), s->numLayer);
  if (stored) {
    deleteDNNSTRUCTConfig(stored);
    rewind(fp);
    rc = loadHeadDeepNNet(fp, s);
    if (rc == 0) arrangeDNNSTRUCTConfig(s);
    for (int k = 0; rc == 0 && k < s->numLayer; k++) rc = nets[k]->loadNNet(fp, k + 1, path.c_str());
  }
  fclose(fp);
  return rc;
}

int saveUpdateStatDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s) {
  return saveUpdateStatDeepNNetModelExt(prefix, s, s->nets);
}

int saveUpdateStatDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets) {
  std::string path = filePath(prefix, ".stat.bin");
  FILE* fp = fopen(path.c_str(), "wb");
  if (!fp) {
    fprintf(stderr, "saveUpdateStatDeepNNetModelExt: cannot create %s\n", path.c_str());
    return -1;
  }
  int rc = 0;
  for (int k = 0; rc == 0 && k < s->numLayer; k++) rc = nets[k]->saveUpdateStatNNet(fp);
  if (fclose(fp) != 0) rc = -1;
  return rc;
}

int loadUpdateStatDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s) {
  return loadUpdateStatDeepNNetModelExt(prefix, s, s->nets);
}

int loadUpdateStatDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets) {
  std::string path = filePath(prefix, ".stat.bin");
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) {
    fprintf(stderr, "loadUpdateStatDeepNNetModelExt: cannot open DNNDef! %s\n", path.c_str());
    return -1;
  }
  int rc = 0;
  for (int k = 0; rc == 0 && k < s->numLayer; k++) rc = nets[k]->loadUpdateStatNNet(fp);
  fclose(fp);
  return rc;
}
