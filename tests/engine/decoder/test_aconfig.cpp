#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "search/AConfig.h"
#include "model/calcBjOtExt.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/LogAdd.h"
#include "base/NumberSet.h"

struct Config : ErrorLog {
  AConfig* config = nullptr;
  void SetUp() override {
    ErrorLog::SetUp();
    config = createAConfig();
  }
  void TearDown() override {
    freeAConfig(config);
    setLogAddProc(logLookUpAdd);
    ErrorLog::TearDown();
  }
  std::string file(const std::string& text) {
    std::string path = tempPath("stt_vorel.cfg");
    std::ofstream(path) << text;
    return path;
  }
  std::string get(const char* key) {
    char out[64] = {};
    EXPECT_EQ(getAConfigString(config, key, out), 0) << key;
    return out;
  }
  std::string shown() {
    std::string path = tempPath("show.txt");
    FILE* out = fopen(path.c_str(), "w");
    showAConfig(out, config);
    fclose(out);
    auto bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(Config, FreshRecordShowsTheDefaults) {
  EXPECT_EQ(shown(),
            "\n\n====== VOREL Configuration =====\n"
            "GENBEAM            = 200.00    \n"
            "PHONEENDBEAM       = 200.00    \n"
            "ENABLE_SDS         = 0         \n"
            "ENABLE_LONGUTTR    = 0         \n"
            "ENABLE_LOGMAX      = 0         \n"
            "ENABLE_ACTIVE_BEAM = 0         \n"
            "LM_WEIGHT          = 1.00      \n"
            "INS_PENALTY        = 0.00      \n"
            "OUTPUT_CONFUSION   = 0         \n"
            "RBEAM_RATIO        = 1.500000  \n"
            "ALIGN_MODE         = 1         \n"
            "CALC_AGMM          = 0         \n"
            "CALC_AGMMN         = 0         \n"
            "SCORE_MODE         = 0         \n"
            "NORM_AGMM_WEIGHT   = 0         \n"
            "NORM_TOK_SCORE     = 0         \n"
            "LATENDBEAM         = 10.00     \n"
            "LATENDHYPONUM      = 20        \n"
            "LATTIMEDELTA       = 0         \n"
            "LATEXPANSION       = 0         \n"
            "EXPAND_MODE        = 2         \n"
            "SHARE_H0           = 0         \n"
            "NUM_CORE           = 4         \n"
            "FORCED_OUTPUT      = 0         \n"
            "RBUFFER_SIZE       = 819200    \n"
            "TRACE              = 0         \n");
  EXPECT_EQ(config->alignRecords, 1);
  EXPECT_EQ(config->maxTheory, 2147483647);
  EXPECT_EQ(config->calcWholeSGMM, 10.0f);
  EXPECT_EQ(config->backOffWeight, 1.0f);
  EXPECT_EQ(config->backOffParam, 2);
  EXPECT_EQ(config->miniBatch, 1);
}

TEST_F(Config, KeysAndTheirConversions) {
  const struct {
    const char* key;
    const char* value;
    const char* stored;
  } cases[] = {
      {"SPARAM_GENBEAM", "180.7", "180.000000"},
      {"SPARAM_GENBEAM", "199.9", "199.000000"},
      {"SPARAM_PHONEENDBEAM", "-12.9", "-12.000000"},
      {"SPARAM_LM_WEIGHT", "0.85", "0.800000"},
      {"SPARAM_LM_WEIGHT", "1.25", "1.200000"},
      {"SPARAM_LM_WEIGHT", "0.7", "0.700000"},  // 0.7f x 10 is 7 in single precision
      {"SPARAM_INS_PENALTY", "-2.5", "-2.500000"},
      {"SPARAM_RBEAM_RATIO", "1.5", "1.000000"},
      {"SPARAM_LATENDBEAM", "12.5", "12.000000"},
      {"SPARAM_PRIOR_WEIGHT", "0.8", "0.800000"},
      {"SPARAM_USE_GPU", "1", "1"},
      {"SPARAM_MAX_THEORY", "5000", "5000"},
      {"SPARAM_RBUFFER_SIZE", "  4096xyz", "4096"},
      {"SPARAM_TRACE", "abc", "0"},
      {"SPARAM_ENABLE_SDS", "1", "1"},
      {"SPARAM_ENABLE_LONGUTTR", "1", "1"},
      {"SPARAM_ALIGN_MODE", "3", "3"},
      {"SPARAM_CALC_AGMM", "2", "2"},
      {"SPARAM_SCORE_MODE", "1", "1"},
      {"SPARAM_NORM_TOK_SCORE", "1", "1"},
      {"SPARAM_LATENDHYPONUM", "30", "30"},
      {"SPARAM_LATTIMEDELTA", "2", "2"},
      {"SPARAM_LATEXPANSION", "1", "1"},
      {"SPARAM_EXPAND_MODE", "2", "2"},
      {"SPARAM_SHARE_H0", "1", "1"},
      {"SPARAM_NUM_CORE", "8", "8"},
      {"SPARAM_FORCED_OUTPUT", "3", "3"},
      {"SPARAM_MAX_THEORY", "99999999999", "2147483647"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    ASSERT_EQ(setAConfigString(config, c.key, c.value), 0);
    EXPECT_EQ(get(c.key), c.stored);
  }
  EXPECT_EQ(setAConfigString(config, "SPARAM_CALC_WHOLE_SGMM", "5"), -1);  // not a file key
  EXPECT_TRUE(reported(-21, "setAConfigString: Invalid key SPARAM_CALC_WHOLE_SGMM"));
  char out[16];
  reports().clear();
  EXPECT_EQ(getAConfigString(config, "SPARAM_NOPE", out), -1);
  EXPECT_TRUE(reports().empty());
}

TEST_F(Config, ValueCodes) {
  setAConfigValue(config, ACONFIG_LM_WEIGHT, 12);
  EXPECT_FLOAT_EQ(config->lmWeight, 1.2f);
  EXPECT_EQ(getAConfigValue(config, ACONFIG_LM_WEIGHT), 1);
  setAConfigValue(config, ACONFIG_INS_PENALTY, -25);
  EXPECT_EQ(config->insPenalty, -2.5f);
  EXPECT_EQ(getAConfigValue(config, ACONFIG_INS_PENALTY), -2);
  config->gmmBackOff = 3;
  EXPECT_EQ(getAConfigValue(config, ACONFIG_GMM_BACKOFF), 3);
  setAConfigValue(config, ACONFIG_GMM_BACKOFF, 9);  // read only
  EXPECT_EQ(config->gmmBackOff, 3);
  EXPECT_EQ(getAConfigValue(config, 0x3), 0);
  setAConfigValue(config, 0x3, 5);  // unlisted: nothing
  setAConfigValue(config, ACONFIG_CALC_WHOLE_SGMM, 7);
  EXPECT_EQ(config->calcWholeSGMM, 7.0f);
  setAConfigValue(config, ACONFIG_FORCED_OUTPUT, 2);
  setAConfigValue(config, ACONFIG_NUM_CORE, 16);
  EXPECT_EQ(config->numCore, 16);
  EXPECT_EQ(config->forcedOutput, 2);
  EXPECT_EQ(getAConfigValue(config, ACONFIG_GENBEAM), 200);

  setAConfigValue(config, ACONFIG_ENABLE_LOGMAX, 1);
  EXPECT_EQ(getLogAddProc(), logMax);
  setAConfigValue(config, ACONFIG_ENABLE_LOGMAX, 0);
  EXPECT_EQ(getLogAddProc(), logLookUpAdd);
}

TEST_F(Config, BeamsFollowTheActiveNumberSet) {
  NumberSet* numbers = createNumberSet();
  numbers->scale = 1024.0f;
  setActiveNumberSet(numbers);
  AConfig* scaled = createAConfig();
  EXPECT_EQ(scaled->genBeam, 204800.0f);
  setAConfigString(scaled, "SPARAM_PHONEENDBEAM", "150.5");
  EXPECT_EQ(scaled->phoneEndBeam, 150.0f * 1024.0f);
  freeAConfig(scaled);
  freeNumberSet(numbers);
}

TEST_F(Config, AdaptiveBeamPresets) {
  setAConfigValue(config, ACONFIG_ENABLE_ACTIVE_BEAM, 3);
  EXPECT_EQ(config->adaptiveMode, 3);
  EXPECT_EQ(config->adaptiveWidest, 180.0f);
  EXPECT_EQ(config->adaptiveNarrowest, 80.0f);
  EXPECT_EQ(config->adaptiveHigh, 200000);
  EXPECT_EQ(config->adaptiveLow, 150000);
  EXPECT_FLOAT_EQ(config->adaptiveSlope, 0.002f);
  EXPECT_FLOAT_EQ(getAdaptiveBeam(config, 100000), 180.0f);
  EXPECT_FLOAT_EQ(getAdaptiveBeam(config, 175000), 130.0f);
  EXPECT_FLOAT_EQ(getAdaptiveBeam(config, 250000), 80.0f);
  EXPECT_EQ(get("SPARAM_ENABLE_ACTIVE_BEAM"), "3");
  setAConfigValue(config, ACONFIG_ENABLE_ACTIVE_BEAM, 7);  // not a preset: adaptive fields stay
  EXPECT_EQ(config->adaptiveMode, 3);
  EXPECT_EQ(config->enableActiveBeam, 7);
  EXPECT_EQ(getAdaptivePhoneEndBeam(config, 180.0f), -9.0f);
  enableAdaptiveBeam(config, 1, 10, 10, 200.0f, 100.0f);  // no slope when the counts do not rise
  EXPECT_EQ(getAdaptiveBeam(config, 10), 200.0f);
}

TEST_F(Config, FileLinesAndPatterns) {
  std::string longComment = "#" + std::string(300, 'x') + " GENBEAM = 1\n";
  std::string path = file(longComment +
                          "GENBEAM= 150\n"
                          "PHONEENDBEAM =120.9\n"
                          "LM_WEIGHT == 0.85 trailing words\n"
                          "\tINS_PENALTY\t=\t-2.5\n"
                          "ENABLE_SDS =\n"
                          "\n"
                          "   \n"
                          "PRIOR_WEIGHT = 0.8\r\n"
                          "RBUFFER_SIZE = 4096");
  ASSERT_EQ(readAConfig(config, path.c_str()), 0);
  EXPECT_EQ(config->genBeam, 200.0f);  // the key touching "=" and the comment's tail are skipped
  EXPECT_EQ(config->phoneEndBeam, 120.0f);
  EXPECT_FLOAT_EQ(config->lmWeight, 0.8f);
  EXPECT_EQ(config->insPenalty, -2.5f);
  EXPECT_EQ(config->enableSDS, 0);
  EXPECT_FLOAT_EQ(config->priorWeight, 0.8f);
  EXPECT_EQ(config->rbufferSize, 4096);
  EXPECT_TRUE(reports().empty());
}

TEST_F(Config, BadKeyStopsTheFile) {
  std::string path = file("GENBEAM = 150\nLM_WEIGHT = 1.2\nBOGUS = 3\nTRACE = 1\n");
  EXPECT_EQ(readAConfig(config, path.c_str()), -1);
  EXPECT_EQ(config->genBeam, 150.0f);
  EXPECT_FLOAT_EQ(config->lmWeight, 1.2f);
  EXPECT_EQ(config->trace, 0);
  EXPECT_TRUE(reported(-21, "setAConfigString: Invalid key SPARAM_BOGUS"));
  EXPECT_EQ(readAConfig(config, (path + ".missing").c_str()), -1);
}

// Only a "#" in the first column makes a comment: an indented line that reads as a setting
// sets a key "#...", which the reader refuses naming the file and line, and so does the check a
// model is loaded with; an indented note of other words is passed over by both.
TEST_F(Config, IndentedCommentSignsGetTheSameVerdictFromTheReaderAndTheCheck) {
  const struct {
    const char* line;
    const char* fault;  // of the check and the reader alike; "" when the file is taken
  } cases[] = {
      {"  #GENBEAM = 100", "line 2: #GENBEAM is no search setting (a comment has its # first on the line)"},
      {"\t# == 3", "line 2: # is no search setting (a comment has its # first on the line)"},
      {"  # beam (see the README)", ""},
      {"  # LM_WEIGHT = 3", ""},
      {"# GENBEAM = 100", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    AConfig* fresh = createAConfig();
    std::string path = file(std::string("GENBEAM = 150\n") + c.line + "\nPHONEENDBEAM = 120\n");
    char fault[256] = "";
    int checked = checkAConfigFile(path.c_str(), fault, sizeof fault);
    reports().clear();
    int read = readAConfig(fresh, path.c_str());
    EXPECT_EQ(checked, read);
    if (*c.fault) {
      EXPECT_EQ(read, -1);
      EXPECT_EQ(std::string(fault), c.fault);
      std::string key = std::string(c.fault).substr(8, std::string(c.fault).find(' ', 8) - 8);
      EXPECT_TRUE(reported(-21, "readAConfig: " + path + ": line 2: " + key + " is no search setting"));
    } else {
      EXPECT_EQ(read, 0);
      EXPECT_EQ(fresh->genBeam, 150.0f);
      EXPECT_EQ(fresh->phoneEndBeam, 120.0f);
    }
    freeAConfig(fresh);
  }
}

// A file that opens and then fails to read (a folder; the process's own memory from its start,
// an I/O error) once read as empty: the model served at the decoder's default search. The reader
// and the check refuse it, naming the error.
TEST_F(Config, AFileThatCannotBeReadIsRefusedByTheReaderAndTheCheck) {
  const std::string folder = file("") + ".folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const struct {
    std::string path;
    const char* error;
  } cases[] = {{folder, "Is a directory"}, {"/proc/self/mem", "Input/output error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char fault[256] = "";
    EXPECT_EQ(checkAConfigFile(c.path.c_str(), fault, sizeof fault), -1);
    EXPECT_EQ(std::string(fault), std::string("cannot read the file: ") + c.error);
    reports().clear();
    EXPECT_EQ(readAConfig(config, c.path.c_str()), -1);
    EXPECT_TRUE(reported(-11, "readAConfig: " + c.path + ": cannot read the file: " + c.error));
  }
  rmdir(folder.c_str());
}

TEST_F(Config, ClassicScoringSwitchesSelectTheMixtureProcedure) {
  setAConfigString(config, "SPARAM_ENABLE_PRECALC", "1");
  EXPECT_EQ(config->enablePrecalc, 1);
  EXPECT_EQ(getCalcGMMProc(), floatCachedCalcGMM);
  setAConfigValue(config, ACONFIG_ENABLE_PRECALC, 2);
  EXPECT_EQ(getCalcGMMProc(), floatCalcGMM);
  setAConfigValue(config, ACONFIG_NORM_AGMM_WEIGHT, 1);
  EXPECT_EQ(config->normAGMMWeight, 1);
  setAConfigValue(config, ACONFIG_NORM_AGMM_WEIGHT, 0);
  EXPECT_TRUE(reports().empty());
}
