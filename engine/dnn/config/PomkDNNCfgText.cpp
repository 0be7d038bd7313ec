// Readers of the network definition text and the training option file, and the vocabulary names.
// Lines are held in std::string and parsed by hand, so no line length can overrun a buffer.
#include "PomkDNNCfgText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PomkUtil.h"

namespace dnncfg {

// The next line with its line feed; false at the end of the file.
bool readLine(FILE* fp, std::string& line) {
  line.clear();
  char chunk[256];
  while (fgets(chunk, sizeof chunk, fp)) {
    line += chunk;
    if (!line.empty() && line.back() == '\n') break;
  }
  return !line.empty();
}

void cutComment(std::string& line) {
  size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
}

void trimRight(std::string& s) {
  while (!s.empty() && isspace((unsigned char)s.back())) s.pop_back();
}

size_t skipSpace(const std::string& s, size_t i) {
  while (i < s.size() && isspace((unsigned char)s[i])) i++;
  return i;
}

// KEY = VALUE: a key of digits, capitals and underscores from the first column, one or more "=",
// and a value that is not empty; both without trailing white space.
bool splitKeyValue(const std::string& line, std::string& key, std::string& value) {
  size_t i = 0;
  while (i < line.size() && (isdigit((unsigned char)line[i]) || isupper((unsigned char)line[i]) || line[i] == '_')) i++;
  if (i == 0) return false;
  key = line.substr(0, i);
  i = skipSpace(line, i);
  if (i >= line.size() || line[i] != '=') return false;
  while (i < line.size() && line[i] == '=') i++;
  i = skipSpace(line, i);
  size_t end = line.find_first_of("\r\n", i);
  value = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  trimRight(key);
  trimRight(value);
  return !value.empty();
}

// NAME_VALUE: a name of capitals, one or more "_", a value that is not empty.
bool splitToken(const char* token, std::string& name, std::string& value) {
  size_t i = 0;
  while (isupper((unsigned char)token[i])) i++;
  if (i == 0 || token[i] != '_') return false;
  name.assign(token, i);
  while (token[i] == '_') i++;
  value = token + i;
  return !value.empty();
}

}  // namespace dnncfg

using namespace dnncfg;

namespace {

const size_t kMaxLineChars = 1023;
// Lines of this many characters or fewer hold no layer.
const size_t kShortLine = 6;

// White space only, or a single character after the leading blanks.
bool isBlankLine(std::string& line) {
  const char* p = skipLeftSpace(&line[0]);
  return !p || strlen(p) <= 1;
}

// The line without trailing white space, in capitals.
std::string upperCased(std::string line) {
  toupperStrInfo(&line[0]);
  line.resize(strlen(line.c_str()));
  return line;
}

// LAYER_<number>_<word>, with one or more "_" before the word.
bool splitLayerKey(const std::string& key, int& layer, std::string& word) {
  const std::string prefix = "LAYER_";
  if (key.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size(), start = i;
  while (i < key.size() && isdigit((unsigned char)key[i])) i++;
  if (i == start || i - start > 9) return false;
  layer = atoi(key.substr(start, i - start).c_str());
  if (i >= key.size() || key[i] != '_') return false;
  while (i < key.size() && key[i] == '_') i++;
  word = key.substr(i);
  return !word.empty();
}

int toInt(const std::string& v) { return (int)strtol(v.c_str(), nullptr, 10); }
float toFloat(const std::string& v) { return (float)strtod(v.c_str(), nullptr); }

// Calls take(name, value, token) for every NAME_VALUE token of the text; the first -1 ends it.
template <typename Take>
int forEachToken(char* text, Take take) {
  std::vector<char> token(strlen(text) + 1);
  std::string name, value;
  for (char* p = text; p;) {
    p = getNextDNNCFGInfo(p, token.data());
    if (!token[0] || !splitToken(token.data(), name, value)) continue;
    if (take(name, value, token.data()) < 0) return -1;
  }
  return 0;
}

int setCNNField(_CNNTRCFG* c, const std::string& name, int v) {
  struct Field {
    const char* name;
    int* field;
  } fields[] = {{"NUMFMAP", &c->NUMFMAP},     {"HFMAP", &c->HFMAP},     {"WFMAP", &c->WFMAP},
                {"NUMFILTER", &c->NUMFILTER}, {"HFILTER", &c->HFILTER}, {"WFILTER", &c->WFILTER},
                {"HSTEP", &c->HSTEP},         {"WSTEP", &c->WSTEP},     {"HMAXPOOL", &c->HMAXPOOL},
                {"WMAXPOOL", &c->WMAXPOOL}};
  if (name == "SHAREDWGT") {
    c->SHAREDWGT = v < 0 ? 0 : (v > 1 ? 1 : v);
    return 0;
  }
  for (const Field& f : fields)
    if (name == f.name) {
      *f.field = v;
      return 0;
    }
  return -1;
}

bool isCNNToken(const std::string& name) {
  _CNNTRCFG probe{};
  return setCNNField(&probe, name, 0) == 0;
}

int setLayerField(_NNETLAYCFG& L, const std::string& name, const std::string& v) {
  if (name == "NUMNODE") {
    L.NUMNODE = toInt(v);
    L.WGTSTD = (float)(1.0 / std::sqrt((double)L.NUMNODE));
    L.BIASSTD = 1.0f;
  } else if (name == "ACT") {
    std::string act = v;
    L.actKind = getNNActKind(&act[0]);
  } else if (name == "LRATE") {
    L.LRATE = toFloat(v);
  } else if (name == "WGTSTD") {
    L.WGTSTD = toFloat(v);
  } else if (name == "BIASSTD") {
    L.BIASSTD = toFloat(v);
  } else if (name == "PRECONALPHA") {
    L.PRECONALPHA = toFloat(v);
  } else if (name == "PRECONMAXS") {
    L.PRECONMAXS = toFloat(v);
  } else {
    return -1;
  }
  return 0;
}

int lookupName(const _SYMMAP* table, char* name) {
  toupperStrInfo(name);
  int i = 0;
  while (table[i].name[0] && strcmp(table[i].name, name) != 0) i++;
  return table[i].value;
}

void copyName(const _SYMMAP* table, char* dst, int value, int last) {
  if (value >= 0 && value <= last) strcpy(dst, getSymName(table, value));
}

}  // namespace

char* getNextDNNCFGInfo(char* text, char* token) {
  while (*text && isspace((unsigned char)*text)) text++;
  char* out = token;
  while (*text && !isspace((unsigned char)*text)) *out++ = *text++;
  *out = '\0';
  while (*text && isspace((unsigned char)*text)) text++;
  return *text ? text : nullptr;
}

int getNNLayKind(char* name) { return lookupName(NN_symLayMap, name); }
int getNNActKind(char* name) { return lookupName(NN_symMap, name); }
int getNNErrKind(char* name) { return lookupName(NN_symErrMap, name); }
void getNNLayKindName(char* dst, int value) { copyName(NN_symLayMap, dst, value, DROPOUT_LAYER); }
void getNNActKindName(char* dst, int value) { copyName(NN_symMap, dst, value, ACT_LINEAR); }
void getNNErrKindName(char* dst, int value) { copyName(NN_symErrMap, dst, value, ERR_BE); }

int getNumLayerFromConfig(const char* file) {
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "getNumLayerFromConfig: cannot open file %s\n", file);
    return -1;
  }
  std::string line, key, value, word;
  int count = 0, rc = 0;
  while (rc == 0 && readLine(fp, line)) {
    cutComment(line);
    if (line.empty()) continue;
    if (line.size() > kMaxLineChars || isBlankLine(line)) {
      fprintf(stderr, "getNumLayerFromConfig: bad format %s in %s\n", line.c_str(), file);
      rc = -1;
    } else if (!splitKeyValue(upperCased(line), key, value)) {
      continue;
    } else if (int layer; !splitLayerKey(key, layer, word)) {
      fprintf(stderr, "getNumLayerFromConfig: bad format %s in %s\n", key.c_str(), file);
      rc = -1;
    } else if (layer == 0 && word == "IN") {
      continue;
    } else if (layer == count + 1) {
      count++;
    } else {
      fprintf(stderr, "getNumLayerFromConfig: duplicate layer index or bad format %s in %s\n", key.c_str(), file);
      rc = -1;
    }
  }
  fclose(fp);
  return rc < 0 ? -1 : count;
}

int readDNNSTRUCTConfig(const char* file, _DNNSTRUCTCFG* s) {
  if (!s || !s->layers) {
    fprintf(stderr, "readDNNSTRUCTConfig: DNNSTRUCT config must be set in advance\n");
    return -1;
  }
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "readDNNSTRUCTConfig: cannot open file %s\n", file);
    return -1;
  }
  std::string line;
  int rc = 0;
  while (rc == 0 && readLine(fp, line)) {
    cutComment(line);
    if (line.size() <= kShortLine) continue;
    std::string original = line;
    if (line.size() > kMaxLineChars || getLayerInfo(s, &line[0]) < 0) {
      fprintf(stderr, "readDNNSTRUCTConfig: bad format %s in %s\n", original.c_str(), file);
      rc = -1;
    }
  }
  fclose(fp);
  return rc;
}

int getLayerInfo(_DNNSTRUCTCFG* s, char* text) {
  std::string line = text;
  cutComment(line);
  if (isBlankLine(line)) {
    fprintf(stderr, "getLayerInfo: bad format %s\n", line.c_str());
    return -1;
  }
  std::string key, value, word;
  int layer;
  if (!splitKeyValue(upperCased(line), key, value)) return -1;
  if (!splitLayerKey(key, layer, word)) {
    fprintf(stderr, "getLayerInfo: bad format %s\n", key.c_str());
    return -1;
  }
  if (word == "IN") {
    if (layer != 0) {
      fprintf(stderr, "getLayerInfo: bad format %s\n", key.c_str());
      return -1;
    }
    return getInputNodeInfo(s, &value[0]) < 0 ? -1 : 0;
  }
  int kind = getNNLayKind(&word[0]);
  if (kind > DROPOUT_LAYER) {
    fprintf(stderr, "getLayerInfo: bad layKind %s\n", word.c_str());
    return -1;
  }
  return getNNetLayerInfo(s, &value[0], layer, kind) < 0 ? -1 : layer;
}

int getInputNodeInfo(_DNNSTRUCTCFG* s, char* value) {
  if (!value || !value[0]) return -1;
  _DNNINCFG& in = s->inCfg;
  int rc = forEachToken(value, [&](const std::string& name, const std::string& v, const char* token) {
    if (name == "WIN")
      in.WIN = toInt(v);
    else if (name == "FEATDIM")
      in.FEATDIM = toInt(v);
    else {
      fprintf(stderr, "getInputNodeInfo: unknown option in file \"%s\"\n", token);
      return -1;
    }
    return 0;
  });
  if (rc < 0) return -1;
  // Sizes that are negative or overflow the input count are as unusable as missing ones.
  long long n = (long long)in.WIN * in.FEATDIM;
  if (in.WIN <= 0 || in.FEATDIM <= 0 || n > 0x7fffffff) {
    fprintf(stderr, "getInputNodeInfo: WIN_, FEATDIM_ are necessary in LAYER_0_IN\n");
    return -1;
  }
  in.numInputNode = (int)n;
  return 0;
}

int getNNetLayerInfo(_DNNSTRUCTCFG* s, char* value, int layer, int kind) {
  if (layer < 1 || layer > s->numLayer) {
    fprintf(stderr, "getNNetLayerInfo: layer idx(%d) must be less than number of layer(%d)\n", layer, s->numLayer);
    return -1;
  }
  if (!value || !value[0]) return -1;
  _NNETLAYCFG& L = s->layers[layer - 1];
  L.layKind = kind;
  if (kind == CNN_LAYER && !L.cnnCfg && !(L.cnnCfg = createCNNTrConfig())) return -1;
  if (kind == CNN_LAYER || kind == MAXOUT_LAYER || kind == DROPOUT_LAYER) L.actKind = ACT_LINEAR;
  int rc = forEachToken(value, [&](const std::string& name, const std::string& v, const char* token) {
    if (setLayerField(L, name, v) == 0) return 0;
    if (isCNNToken(name)) {
      if (kind == CNN_LAYER) return setCNNField(L.cnnCfg, name, toInt(v));
      fprintf(stderr, "getNNetLayerInfo: %s is only for CNN Config\n", name.c_str());
      return -1;
    }
    fprintf(stderr, "getNNetLayerInfo: unknown option in file \"%s\"\n", token);
    return -1;
  });
  if (rc < 0) return -1;
  if (L.NUMNODE <= 0) {
    fprintf(stderr, "getNNetLayerInfo: NUMNODE_ is necessary in LAYER_%d_\n", layer);
    return -1;
  }
  if (L.actKind > ACT_LINEAR || L.actKind < 0) {
    fprintf(stderr, "getNNetLayerInfo: ACT_ has bad values in LAYER_%d_\n", layer);
    return -1;
  }
  if (L.layKind > DROPOUT_LAYER || L.layKind < 0) {
    fprintf(stderr, "getNNetLayerInfo: Layer Kind is bad value in LAYER_%d_\n", layer);
    return -1;
  }
  return 0;
}

_DNNSTRUCTCFG* readDNNSTRUCTCFG(const char* file) {
  int n = getNumLayerFromConfig(file);
  if (n <= 0) return nullptr;
  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig(n);
  if (!s) return nullptr;
  if (readDNNSTRUCTConfig(file, s) < 0 || arrangeDNNSTRUCTConfig(s) < 0) {
    freeDNNCFG(s);
    return nullptr;
  }
  return s;
}

int setOptionDNNSTRUCTConfig(const char* key, const char* value, _DNNSTRUCTCFG* s) {
  _NNOPTIONCFG& o = s->optCfg;
  _RBMTRCFG& r = s->rbmCfg;
  _RNNTRCFG& t = s->rnnCfg;
  struct Field {
    const char* key;
    int* i;
    float* f;
  } fields[] = {{"DNNTR_DECAY", nullptr, &o.decay},
                {"DNNTR_FT_ENABLEPRECONDITIONING", &o.enablePreconditioning, nullptr},
                {"DNNTR_FT_ENABLETRUNCEBP", &o.enableTruncEBP, nullptr},
                {"DNNTR_FT_ENABLEADDWGTDECAY", &o.enableAddWgtDecay, nullptr},
                {"DNNTR_FT_ENABLEMOMENTUM", &o.enableMomentum, nullptr},
                {"DNNTR_FT_MOMENTUM", nullptr, &o.momentum},
                {"DNNTR_DROPOUT_PROP", nullptr, &o.dropoutProp},
                {"DNNTR_DROPOUT_SCALE", nullptr, &o.dropoutScale},
                {"DNNADAPT_REG_SCALE", nullptr, &o.adaptRegScale},
                {"DNNTR_UT_ENABLEAUTOENCODER", &s->unsupCfg.enableAutoEncoder, nullptr},
                {"DNNTR_RBM_NCD", &r.nCD, nullptr},
                {"DNNTR_RBM_ENABLEMOMENTUM", &r.rbmEnableMomentum, nullptr},
                {"DNNTR_RBM_MOMENTUM", nullptr, &r.rbmMomentum},
                {"DNNTR_RBM_ENABLEWPENALTY", &r.rbmEnableWPenalty, nullptr},
                {"DNNTR_RBM_WPENALTY", nullptr, &r.rbmWPenalty},
                {"DNNTR_RBM_NORMVIS", &r.normVis, nullptr},
                {"RNNTR_TBPTT_ENABLE", &t.tbpttEnable, nullptr},
                {"RNNTR_TBPTT_FFTIME", &t.ffTime, nullptr},
                {"RNNTR_TBPTT_BPTIME", &t.bpTime, nullptr}};
  if (strcmp(key, "DNNTR_FT_ERRFUNCKIND") == 0) {
    std::string name = value;
    s->errFuncKind = getNNErrKind(&name[0]);
    return 0;
  }
  for (const Field& f : fields) {
    if (strcmp(key, f.key) != 0) continue;
    if (f.i)
      *f.i = toInt(value);
    else
      *f.f = toFloat(value);
    return 0;
  }
  fprintf(stderr, "setOptionDNNSTRUCTConfig: unknown option : %s = %s\n", key, value);
  return -1;
}

int readDNNSTRUCTConfig4Train(const char* file, _DNNSTRUCTCFG* s) {
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "readDNNSTRUCTConfig4Train: cannot open file %s\n", file);
    return -1;
  }
  std::string line, key, value;
  int rc = 0;
  while (rc == 0 && readLine(fp, line)) {
    cutComment(line);
    if (line.size() > kMaxLineChars) {
      fprintf(stderr, "readDNNSTRUCTConfig4Train: bad format %s in %s\n", line.c_str(), file);
      rc = -1;
    } else if (splitKeyValue(line, key, value) && setOptionDNNSTRUCTConfig(key.c_str(), value.c_str(), s) < 0) {
      fprintf(stderr, "readDNNSTRUCTConfig4Train: unknown option in file \"%s\": %s\n", file, line.c_str());
      rc = -1;
    }
  }
  fclose(fp);
  return rc;
}

int readDNNCFG4Train(const char* file, _DNNSTRUCTCFG* s) { return readDNNSTRUCTConfig4Train(file, s); }

int getNewActKind(_DNNSTRUCTCFG* s, char* text) {
  size_t i = 0;
  while (isdigit((unsigned char)text[i])) i++;
  if (i == 0 || i > 9 || text[i] != '-') return -1;
  int layer = atoi(std::string(text, i).c_str());
  if (layer < 1 || layer > s->numLayer) {
    fprintf(stderr, "getNewActKind: layer Range : 1 <= layer <= %d (input:%d)\n", s->numLayer, layer);
    return -1;
  }
  std::string act = text + i + 1;
  int kind = getNNActKind(&act[0]);
  if (kind > ACT_LINEAR) return -1;
  s->layers[layer - 1].actKind = kind;
  return 0;
}

int getActKindInfo(_DNNSTRUCTCFG* s, char* text) {
  toupperStrInfo(text);
  if (!text[0]) {
    fprintf(stderr, "getActKindInfo: bad format in Layer_\n");
    return -1;
  }
  std::vector<char> token(strlen(text) + 1);
  std::string name, value;
  for (char* p = text; p;) {
    p = getNextDNNCFGInfo(p, token.data());
    if (!token[0]) continue;
    if (!splitToken(token.data(), name, value) || name != "LAYER") {
      fprintf(stderr, "getActKindInfo: unknown option in file \"%s\"\n", token.data());
      return -1;
    }
    if (getNewActKind(s, &value[0]) < 0) {
      fprintf(stderr, "getActKindInfo: bad format in Layer_ : %s\n", value.c_str());
      return -1;
    }
  }
  return 0;
}
