// The search configuration: every tunable value of a recogniser's search, set by value code,
// by key name or from a key-value file, shown, and the adaptive beam rule.
#pragma once

#include <cstdint>
#include <cstdio>

typedef struct AConfig {
  int32_t alignRecords;     // align records are made only when not 0
  float genBeam;            // GENBEAM, in the active fixed-point scale
  int32_t gmmBackOff;
  float backOffWeight;
  int32_t backOffParam;
  int32_t enableSDS;
  float phoneEndBeam;       // PHONEENDBEAM, in the active fixed-point scale
  int32_t enablePrecalc;
  int32_t multiCond;
  int32_t enableLongUttr;
  int32_t adaptiveMode;     // the adaptive beam rule applies when not 0
  float adaptiveWidest;
  float adaptiveNarrowest;
  int32_t adaptiveHigh;
  int32_t adaptiveLow;
  float adaptiveSlope;
  int32_t enableLogMax;
  int32_t enableActiveBeam;
  float lmWeight;
  float insPenalty;
  int32_t maxTheory;
  float calcWholeSGMM;
  int32_t outputConfusion;
  float rbeamRatio;
  int32_t alignMode;
  int32_t scoreMode;
  int32_t normTokScore;
  int32_t calcAGMM;
  int32_t calcAGMMN;
  int32_t normAGMMWeight;
  int32_t shareH0;
  float latEndBeam;
  int32_t latEndHypoNum;
  int32_t latTimeDelta;
  int32_t latExpansion;
  // EXPAND_MODE: how word ends pass into the words after them. 1 carries each exit on through
  // every epsilon arc after it, so on a loop every word end of a frame is walked through "#"
  // into the starts of all words: it suits grammars (dec_netbuild --grammar), where a word end
  // leads into the few words that may follow it, and small loops; on the benchmark's
  // 10,000-word loop it costs about 16 us an instance, some 46 times slower than real time.
  // 2 (the default) gathers the exits on the epsilon arcs first and passes only the best one on
  // beyond each: it suits every network, large loops above all.
  int32_t expandMode;
  int32_t numCore;
  int32_t forcedOutput;
  int32_t rbufferSize;
  int32_t dnn;              // set by DNN recognisers: the search takes DNN scores
  int32_t useGPU;
  float priorWeight;
  int32_t miniBatch;        // DNN mini-batch size
  int32_t trace;
  // WORD_GRAPHS: the search keeps the align records that word graphs compare their paths with
  // (1, the default), or only those that texts, N-best lists and forced output read (0), and
  // the graph calls are then refused.
  int32_t wordGraphs;
  // NO_WORD_PENALTY: the weight added to the network's path without a word (the line alone
  // from start to end, which dec_netbuild compiles into every network) when the configuration
  // is read or the key set: above 0 it favours hearing a call as no word, below 0 the words.
  // LM_WEIGHT does not scale it. 0 by default.
  float noWordPenalty;
} AConfig;

// Value codes of setAConfigValue and getAConfigValue.
enum : long {
  ACONFIG_ALIGN_RECORDS = 0x1,
  ACONFIG_GENBEAM = 0x2,
  ACONFIG_GMM_BACKOFF = 0x4,
  ACONFIG_NO_WORD_PENALTY = 0x8,
  ACONFIG_WORD_GRAPHS = 0x10,
  ACONFIG_ENABLE_SDS = 0x20,
  ACONFIG_PHONEENDBEAM = 0x40,
  ACONFIG_ENABLE_PRECALC = 0x80,
  ACONFIG_MULTI_COND = 0x100,
  ACONFIG_ENABLE_LONGUTTR = 0x200,
  ACONFIG_ENABLE_LOGMAX = 0x400,
  ACONFIG_ENABLE_ACTIVE_BEAM = 0x800,
  ACONFIG_LM_WEIGHT = 0x1000,
  ACONFIG_MAX_THEORY = 0x2000,
  ACONFIG_TRACE = 0x4000,
  ACONFIG_CALC_WHOLE_SGMM = 0x8000,
  ACONFIG_RBEAM_RATIO = 0x10000,
  ACONFIG_ALIGN_MODE = 0x20000,
  ACONFIG_CALC_AGMM = 0x40000,
  ACONFIG_SCORE_MODE = 0x80000,
  ACONFIG_NORM_AGMM_WEIGHT = 0x100000,
  ACONFIG_NORM_TOK_SCORE = 0x200000,
  ACONFIG_LATENDBEAM = 0x400000,
  ACONFIG_LATENDHYPONUM = 0x800000,
  ACONFIG_EXPAND_MODE = 0x1000000,
  ACONFIG_SHARE_H0 = 0x2000000,
  ACONFIG_LATTIMEDELTA = 0x4000000,
  ACONFIG_LATEXPANSION = 0x8000000,
  ACONFIG_NUM_CORE = 0x10000000,
  ACONFIG_FORCED_OUTPUT = 0x20000000,
  ACONFIG_RBUFFER_SIZE = 0x40000000,
  ACONFIG_INS_PENALTY = 0x80000000L,
};

AConfig* createAConfig();
void freeAConfig(AConfig* config);
void setAConfigValue(AConfig* config, long code, long value);
long getAConfigValue(const AConfig* config, long code);
int setAConfigString(AConfig* config, const char* key, const char* value);
int getAConfigString(const AConfig* config, const char* key, char* out);
int readAConfig(AConfig* config, const char* path);
// The file checked before a model that holds it serves calls: 0 when every line that is not
// blank or a comment is "KEY = VALUE" with a key the reader knows, given once, and a value in
// its range; else -1 with the first fault, naming its line, in fault (at most size bytes), or
// with "cannot read the file: ..." when it cannot be read to its end (a folder).
int checkAConfigFile(const char* path, char* fault, int size);
void showAConfig(FILE* out, const AConfig* config);

void enableAdaptiveBeam(AConfig* config, int mode, unsigned highCount, unsigned lowCount, float widest,
                        float narrowest);
float getAdaptiveBeam(const AConfig* config, unsigned count);
float getAdaptivePhoneEndBeam(const AConfig* config, float beam);
