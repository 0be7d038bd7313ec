#include "AConfig.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "model/AGMM.h"
#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/NumberSet.h"
#include "base/SysIo.h"
#include "model/calcBjOtExt.h"

namespace {

enum FieldType { INT_FIELD, FLOAT_FIELD };
// How a value arriving by code is stored: as it is, through the fixed-point scale, or in tenths.
enum CodeScale { PLAIN, FIXED_POINT, TENTHS };
// How a text value arriving by key is parsed before it goes on.
enum Parse { NUMBER, INTEGER, NUMBER_IN_TENTHS, DIRECT };

struct Field {
  const char* key;  // null: no key
  long code;        // 0: no value code
  FieldType type;
  size_t offset;
  CodeScale scale;
  Parse parse;
};

#define AT(member) offsetof(AConfig, member)

const Field fields[] = {
    {nullptr, ACONFIG_ALIGN_RECORDS, INT_FIELD, AT(alignRecords), PLAIN, INTEGER},
    {"SPARAM_GENBEAM", ACONFIG_GENBEAM, FLOAT_FIELD, AT(genBeam), FIXED_POINT, NUMBER},
    {"SPARAM_PHONEENDBEAM", ACONFIG_PHONEENDBEAM, FLOAT_FIELD, AT(phoneEndBeam), FIXED_POINT, NUMBER},
    {"SPARAM_ENABLE_SDS", ACONFIG_ENABLE_SDS, INT_FIELD, AT(enableSDS), PLAIN, INTEGER},
    {"SPARAM_ENABLE_LONGUTTR", ACONFIG_ENABLE_LONGUTTR, INT_FIELD, AT(enableLongUttr), PLAIN, INTEGER},
    {"SPARAM_ENABLE_LOGMAX", ACONFIG_ENABLE_LOGMAX, INT_FIELD, AT(enableLogMax), PLAIN, INTEGER},
    {"SPARAM_ENABLE_ACTIVE_BEAM", ACONFIG_ENABLE_ACTIVE_BEAM, INT_FIELD, AT(enableActiveBeam), PLAIN, INTEGER},
    {"SPARAM_ENABLE_PRECALC", ACONFIG_ENABLE_PRECALC, INT_FIELD, AT(enablePrecalc), PLAIN, INTEGER},
    {"SPARAM_LM_WEIGHT", ACONFIG_LM_WEIGHT, FLOAT_FIELD, AT(lmWeight), TENTHS, NUMBER_IN_TENTHS},
    {"SPARAM_INS_PENALTY", ACONFIG_INS_PENALTY, FLOAT_FIELD, AT(insPenalty), TENTHS, NUMBER_IN_TENTHS},
    {"SPARAM_MAX_THEORY", ACONFIG_MAX_THEORY, INT_FIELD, AT(maxTheory), PLAIN, INTEGER},
    {"SPARAM_RBEAM_RATIO", ACONFIG_RBEAM_RATIO, FLOAT_FIELD, AT(rbeamRatio), PLAIN, NUMBER},
    {"SPARAM_TRACE", ACONFIG_TRACE, INT_FIELD, AT(trace), PLAIN, INTEGER},
    {"SPARAM_ALIGN_MODE", ACONFIG_ALIGN_MODE, INT_FIELD, AT(alignMode), PLAIN, INTEGER},
    {"SPARAM_CALC_AGMM", ACONFIG_CALC_AGMM, INT_FIELD, AT(calcAGMM), PLAIN, INTEGER},
    {"SPARAM_SCORE_MODE", ACONFIG_SCORE_MODE, INT_FIELD, AT(scoreMode), PLAIN, INTEGER},
    {"SPARAM_NORM_AGMM_WEIGHT", ACONFIG_NORM_AGMM_WEIGHT, INT_FIELD, AT(normAGMMWeight), PLAIN, INTEGER},
    {"SPARAM_NORM_TOK_SCORE", ACONFIG_NORM_TOK_SCORE, INT_FIELD, AT(normTokScore), PLAIN, INTEGER},
    {"SPARAM_LATENDBEAM", ACONFIG_LATENDBEAM, FLOAT_FIELD, AT(latEndBeam), PLAIN, NUMBER},
    {"SPARAM_LATENDHYPONUM", ACONFIG_LATENDHYPONUM, INT_FIELD, AT(latEndHypoNum), PLAIN, INTEGER},
    {"SPARAM_LATTIMEDELTA", ACONFIG_LATTIMEDELTA, INT_FIELD, AT(latTimeDelta), PLAIN, INTEGER},
    {"SPARAM_LATEXPANSION", ACONFIG_LATEXPANSION, INT_FIELD, AT(latExpansion), PLAIN, INTEGER},
    {"SPARAM_EXPAND_MODE", ACONFIG_EXPAND_MODE, INT_FIELD, AT(expandMode), PLAIN, INTEGER},
    {"SPARAM_SHARE_H0", ACONFIG_SHARE_H0, INT_FIELD, AT(shareH0), PLAIN, INTEGER},
    {"SPARAM_NUM_CORE", ACONFIG_NUM_CORE, INT_FIELD, AT(numCore), PLAIN, INTEGER},
    {"SPARAM_FORCED_OUTPUT", ACONFIG_FORCED_OUTPUT, INT_FIELD, AT(forcedOutput), PLAIN, INTEGER},
    {"SPARAM_RBUFFER_SIZE", ACONFIG_RBUFFER_SIZE, INT_FIELD, AT(rbufferSize), PLAIN, INTEGER},
    {"SPARAM_PRIOR_WEIGHT", 0, FLOAT_FIELD, AT(priorWeight), PLAIN, DIRECT},
    {"SPARAM_USE_GPU", 0, INT_FIELD, AT(useGPU), PLAIN, DIRECT},
    {"SPARAM_WORD_GRAPHS", ACONFIG_WORD_GRAPHS, INT_FIELD, AT(wordGraphs), PLAIN, INTEGER},
    {"SPARAM_NO_WORD_PENALTY", ACONFIG_NO_WORD_PENALTY, FLOAT_FIELD, AT(noWordPenalty), TENTHS, NUMBER_IN_TENTHS},
    {nullptr, ACONFIG_MULTI_COND, INT_FIELD, AT(multiCond), PLAIN, INTEGER},
    {nullptr, ACONFIG_CALC_WHOLE_SGMM, FLOAT_FIELD, AT(calcWholeSGMM), PLAIN, NUMBER},
};

#undef AT

const Field* fieldByCode(long code) {
  for (const Field& f : fields)
    if (f.code == code) return &f;
  return nullptr;
}

const Field* fieldByKey(const char* key) {
  for (const Field& f : fields)
    if (f.key && ustrcmp(f.key, key) == 0) return &f;
  return nullptr;
}

int32_t& intAt(AConfig* config, const Field* f) { return *(int32_t*)((char*)config + f->offset); }
float& floatAt(AConfig* config, const Field* f) { return *(float*)((char*)config + f->offset); }
int32_t intAt(const AConfig* config, const Field* f) { return *(const int32_t*)((const char*)config + f->offset); }
float floatAt(const AConfig* config, const Field* f) { return *(const float*)((const char*)config + f->offset); }

// Whole numbers travel between the doors; values beyond the 32-bit range are held at its ends.
long clampToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647L;
  if (v <= -2147483648.0) return -2147483648L;
  return (long)v;
}

struct AdaptivePreset {
  float widest, narrowest;
};
const AdaptivePreset adaptivePresets[4] = {{200.0f, 160.0f}, {180.0f, 160.0f}, {180.0f, 80.0f}, {200.0f, 80.0f}};
const unsigned adaptiveHighCount = 200000, adaptiveLowCount = 150000;

}  // namespace

AConfig* createAConfig() {
  AConfig* config = (AConfig*)ucalloc(1, sizeof(AConfig));
  if (!config) {
    LError(ERR_CREATE, "createAConfig", "Fail to create AConfig ");
    return nullptr;
  }
  config->alignRecords = 1;
  config->genBeam = constValue(200.0f);
  config->backOffWeight = 1.0f;
  config->backOffParam = 2;
  config->phoneEndBeam = constValue(200.0f);
  config->lmWeight = 1.0f;
  config->insPenalty = 0.0f;
  config->maxTheory = 2147483647;
  config->calcWholeSGMM = 10.0f;
  config->rbeamRatio = 1.5f;
  config->alignMode = 1;
  config->latEndBeam = 10.0f;
  config->latEndHypoNum = 20;
  config->expandMode = 2;  // word ends gathered on epsilon arcs: mode 1 is quadratic on large networks
  config->numCore = 4;
  config->rbufferSize = 819200;
  config->miniBatch = 1;
  config->wordGraphs = 1;
  return config;
}

void freeAConfig(AConfig* config) { ufree(config); }

void setAConfigValue(AConfig* config, long code, long value) {
  const Field* f = fieldByCode(code);
  if (!f || code == ACONFIG_GMM_BACKOFF) return;
  if (f->type == INT_FIELD) {
    intAt(config, f) = (int32_t)clampToInt32((double)value);
  } else if (f->scale == FIXED_POINT) {
    floatAt(config, f) = constValue((float)value);
  } else if (f->scale == TENTHS) {
    floatAt(config, f) = (float)value / 10.0f;
  } else {
    floatAt(config, f) = (float)value;
  }
  switch (code) {
    case ACONFIG_ENABLE_LOGMAX:
      setLogAddProc(value != 0 ? logMax : logLookUpAdd);
      break;
    case ACONFIG_ENABLE_ACTIVE_BEAM:
      if (value >= 1 && value <= 4) {
        const AdaptivePreset& p = adaptivePresets[value - 1];
        enableAdaptiveBeam(config, (int)value, adaptiveHighCount, adaptiveLowCount, p.widest, p.narrowest);
      }
      break;
    case ACONFIG_ENABLE_PRECALC:
      setCalcGMMProc(value == 1 ? floatCachedCalcGMM : floatCalcGMM);
      break;
    case ACONFIG_NORM_AGMM_WEIGHT:
      setAGMMNormWeight((int)value);
      break;
  }
}

long getAConfigValue(const AConfig* config, long code) {
  if (code == ACONFIG_GMM_BACKOFF) return config->gmmBackOff;
  const Field* f = fieldByCode(code);
  if (!f) return 0;
  if (f->type == INT_FIELD) return intAt(config, f);
  return clampToInt32(std::trunc(floatAt(config, f)));
}

int setAConfigString(AConfig* config, const char* key, const char* value) {
  const Field* f = fieldByKey(key);
  if (!f) {
    LError(ERR_KEY, "setAConfigString", "Invalid key %s", key);
    return -1;
  }
  switch (f->parse) {
    case NUMBER:
      setAConfigValue(config, f->code, clampToInt32(std::trunc((float)strtod(value, nullptr))));
      break;
    case NUMBER_IN_TENTHS: {
      float tenths = (float)strtod(value, nullptr) * 10.0f;  // single precision, as stored
      setAConfigValue(config, f->code, clampToInt32(std::trunc(tenths)));
      break;
    }
    case INTEGER:
      setAConfigValue(config, f->code, clampToInt32((double)strtol(value, nullptr, 10)));
      break;
    case DIRECT:
      if (f->type == FLOAT_FIELD) floatAt(config, f) = (float)strtod(value, nullptr);
      else intAt(config, f) = (int32_t)clampToInt32((double)strtol(value, nullptr, 10));
      break;
  }
  return 0;
}

int getAConfigString(const AConfig* config, const char* key, char* out) {
  const Field* f = fieldByKey(key);
  if (!f) return -1;
  if (f->code == ACONFIG_ENABLE_ACTIVE_BEAM) usprintf(out, "%d", config->adaptiveMode);
  else if (f->type == FLOAT_FIELD) usprintf(out, "%f", floatAt(config, f));
  else usprintf(out, "%d", intAt(config, f));
  return 0;
}

int readAConfig(AConfig* config, const char* path) {
  FILE* file = ufopen(path, "r");
  if (!file) return -1;
  char* line = nullptr;
  size_t room = 0;
  char* words = nullptr;
  size_t wordsRoom = 0;
  int rc = 0;
  int number = 0;
  // Whole lines, so the tail of a long comment is never taken for a setting.
  for (ssize_t len; rc == 0 && (len = getline(&line, &room, file)) >= 0;) {
    ++number;
    if (line[0] == '#') continue;
    size_t need = 2 * ((size_t)len + 1) + 7;
    if (need > wordsRoom) {
      char* grown = (char*)urealloc(words, need);
      if (!grown) {
        LError(ERR_CREATE, "readAConfig", "Fail to create buffer");
        rc = -1;
        break;
      }
      words = grown;
      wordsRoom = need;
    }
    // "SPARAM_" + key, then the value after it.
    char* key = words;
    char* value = words + 7 + len + 1;
    ustrcpy(key, "SPARAM_");
    if (sscanf(line, "%s %*[=] %s", key + 7, value) != 2) continue;
    if (setAConfigString(config, key, value) < 0) {
      LError(ERR_KEY, "readAConfig", "%s: line %d: %s is no search setting", path, number, key + 7);
      rc = -1;
    }
  }
  // A folder opens, and then reads as an error; so does a file on a failing disk.
  if (rc == 0 && ferror(file)) {
    LError(ERR_READ, "readAConfig", "%s: cannot read the file: %s", path, strerror(errno));
    rc = -1;
  }
  ufree(line);
  ufree(words);
  ufclose(file);
  return rc;
}

void showAConfig(FILE* out, const AConfig* c) {
  ufprintf(out, "\n\n");
  ufprintf(out, "====== VOREL Configuration =====\n");
  ufprintf(out, "GENBEAM            = %-10.2f\n", c->genBeam);
  ufprintf(out, "PHONEENDBEAM       = %-10.2f\n", c->phoneEndBeam);
  ufprintf(out, "ENABLE_SDS         = %-10d\n", c->enableSDS);
  ufprintf(out, "ENABLE_LONGUTTR    = %-10d\n", c->enableLongUttr);
  ufprintf(out, "ENABLE_LOGMAX      = %-10d\n", c->enableLogMax);
  ufprintf(out, "ENABLE_ACTIVE_BEAM = %-10d\n", c->enableActiveBeam);
  ufprintf(out, "LM_WEIGHT          = %-10.2f\n", c->lmWeight);
  ufprintf(out, "INS_PENALTY        = %-10.2f\n", c->insPenalty);
  ufprintf(out, "OUTPUT_CONFUSION   = %-10d\n", c->outputConfusion);
  ufprintf(out, "RBEAM_RATIO        = %-10f\n", c->rbeamRatio);
  ufprintf(out, "ALIGN_MODE         = %-10d\n", c->alignMode);
  ufprintf(out, "CALC_AGMM          = %-10d\n", c->calcAGMM);
  ufprintf(out, "CALC_AGMMN         = %-10d\n", c->calcAGMMN);
  ufprintf(out, "SCORE_MODE         = %-10d\n", c->scoreMode);
  ufprintf(out, "NORM_AGMM_WEIGHT   = %-10d\n", c->normAGMMWeight);
  ufprintf(out, "NORM_TOK_SCORE     = %-10d\n", c->normTokScore);
  ufprintf(out, "LATENDBEAM         = %-10.2f\n", c->latEndBeam);
  ufprintf(out, "LATENDHYPONUM      = %-10d\n", c->latEndHypoNum);
  ufprintf(out, "LATTIMEDELTA       = %-10d\n", c->latTimeDelta);
  ufprintf(out, "LATEXPANSION       = %-10d\n", c->latExpansion);
  ufprintf(out, "EXPAND_MODE        = %-10d\n", c->expandMode);
  ufprintf(out, "SHARE_H0           = %-10d\n", c->shareH0);
  ufprintf(out, "NUM_CORE           = %-10d\n", c->numCore);
  ufprintf(out, "FORCED_OUTPUT      = %-10d\n", c->forcedOutput);
  ufprintf(out, "RBUFFER_SIZE       = %-10d\n", c->rbufferSize);
  ufprintf(out, "TRACE              = %-10d\n", c->trace);
}

void enableAdaptiveBeam(AConfig* config, int mode, unsigned highCount, unsigned lowCount, float widest,
                        float narrowest) {
  config->adaptiveMode = mode;
  config->adaptiveWidest = widest;
  config->adaptiveNarrowest = narrowest;
  config->adaptiveHigh = (int32_t)highCount;
  config->adaptiveLow = (int32_t)lowCount;
  // Counts that do not rise give no slope: the rule then only picks the widest or narrowest beam.
  config->adaptiveSlope = highCount > lowCount ? (widest - narrowest) / (float)(highCount - lowCount) : 0.0f;
}

float getAdaptiveBeam(const AConfig* config, unsigned count) {
  unsigned low = (unsigned)config->adaptiveLow, high = (unsigned)config->adaptiveHigh;
  if (count < low) return config->adaptiveWidest;
  if (count > high) return config->adaptiveNarrowest;
  return config->adaptiveWidest - (float)(count - low) * config->adaptiveSlope;
}

float getAdaptivePhoneEndBeam(const AConfig* config, float beam) {
  float scaled = -0.05f * beam;
  return config->phoneEndBeam < scaled ? config->phoneEndBeam : scaled;
}
