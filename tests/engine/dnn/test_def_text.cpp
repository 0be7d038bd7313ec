// Network definition text, training options, activation changes, structure checks and display:
// tables of good and bad inputs with the structure or the message they give.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/PomkDNNCfgText.h"
#include "dnn_test_net.h"

namespace {

// Reads a definition; the structure (or NULL) and everything written on stderr.
_DNNSTRUCTCFG* readDefinition(const std::string& text, std::string* err) {
  std::string path = writeScratchText("dnndef", text);
  testing::internal::CaptureStderr();
  _DNNSTRUCTCFG* s = readDNNSTRUCTCFG(path.c_str());
  *err = testing::internal::GetCapturedStderr();
  return s;
}

const std::string kIn = "LAYER_0_IN = WIN_3 FEATDIM_4\n";

}  // namespace

TEST(DnnDefinitionText, GoodDefinitionsGiveTheirStructure) {
  std::string err;
  _DNNSTRUCTCFG* s = readDefinition(
      "# a comment line\n" + kIn +
          "layer_1_nnet = numnode_512 act_relu\n"
          "LAYER_2__RBM ==  WGTSTD_0.5 NUMNODE_100 LRATE_0.01   # trailing comment\n"
          "LAYER_3_NNET = NUMNODE_100 WGTSTD_0.5 BIASSTD_0.25 PRECONALPHA_2 PRECONMAXS_3 unknown-ignored\n"
          "LAYER_4_CNN = NUMNODE_8\n"
          "LAYER_5_MAXOUT = NUMNODE_4\n"
          "LAYER_6_DROPOUT = NUMNODE_4 ACT_TANH\n"
          "LAYER_7_NNET = NUMNODE_6 ACT_SOFTMAX\n",
      &err);
  ASSERT_NE(nullptr, s) << err;
  EXPECT_EQ("", err);
  EXPECT_EQ(7, s->numLayer);
  EXPECT_EQ(12, s->inCfg.numInputNode);
  const _NNETLAYCFG* L = s->layers;
  EXPECT_EQ(NNET_LAYER, L[0].layKind);
  EXPECT_EQ(ACT_RELU, L[0].actKind);
  EXPECT_EQ(512, L[0].NUMNODE);
  EXPECT_EQ(12, L[0].numIn);
  // NUMNODE resets the spreads given before it; those given after it stay.
  EXPECT_EQ(RBM_LAYER, L[1].layKind);
  EXPECT_FLOAT_EQ(0.1f, L[1].WGTSTD);
  EXPECT_FLOAT_EQ(1.0f, L[1].BIASSTD);
  EXPECT_FLOAT_EQ(0.01f, L[1].LRATE);
  EXPECT_FLOAT_EQ(0.5f, L[2].WGTSTD);
  EXPECT_FLOAT_EQ(0.25f, L[2].BIASSTD);
  EXPECT_FLOAT_EQ(2.0f, L[2].PRECONALPHA);
  EXPECT_FLOAT_EQ(3.0f, L[2].PRECONMAXS);
  // A CNN line without CNN tokens still gets a block with defaults, and linear activation.
  ASSERT_NE(nullptr, L[3].cnnCfg);
  EXPECT_EQ(1, L[3].cnnCfg->SHAREDWGT);
  EXPECT_EQ(1, L[3].cnnCfg->HSTEP);
  EXPECT_EQ(ACT_LINEAR, L[3].actKind);
  EXPECT_EQ(ACT_LINEAR, L[4].actKind);
  EXPECT_EQ(ACT_TANH, L[5].actKind);
  EXPECT_EQ(6, s->outCfg.numOutputNode);
  EXPECT_EQ(ACT_SOFTMAX, s->outCfg.outActKind);
  freeDNNCFG(s);

  s = readDefinition(kIn +
                         "LAYER_1_CNN = NUMNODE_16 SHAREDWGT_7 NUMFMAP_1 HFMAP_4 WFMAP_3 NUMFILTER_2 HFILTER_2 "
                         "WFILTER_2 HSTEP_1 WSTEP_1 HMAXPOOL_2 WMAXPOOL_1\n"
                         "LAYER_2_NNET = NUMNODE_2\n",
                     &err);
  ASSERT_NE(nullptr, s) << err;
  _CNNTRCFG want{1, 1, 4, 3, 2, 2, 2, 1, 1, 2, 1};
  EXPECT_EQ(0, memcmp(&want, s->layers[0].cnnCfg, sizeof want));
  EXPECT_EQ(0, checkOptionDNNSTRUCTConfig(s));
  freeDNNCFG(s);
}

TEST(DnnDefinitionText, BadDefinitionsGiveNoStructureAndTheirMessage) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"blank line", kIn + "\nLAYER_1_NNET = NUMNODE_3\n",
       "skipLeftSpace: empty string\ngetNumLayerFromConfig: bad format \n in "},
      {"indented comment", kIn + "   # note\nLAYER_1_NNET = NUMNODE_3\n", "getNumLayerFromConfig: bad format "},
      {"layer skipped", kIn + "LAYER_1_NNET = NUMNODE_3\nLAYER_3_NNET = NUMNODE_3\n",
       "getNumLayerFromConfig: duplicate layer index or bad format LAYER_3_NNET in "},
      {"layer repeated", kIn + "LAYER_1_NNET = NUMNODE_3\nLAYER_1_NNET = NUMNODE_3\n",
       "duplicate layer index or bad format LAYER_1_NNET"},
      {"other key", kIn + "FOO = BAR\nLAYER_1_NNET = NUMNODE_3\n", "getNumLayerFromConfig: bad format FOO in "},
      {"overlong line", kIn + "LAYER_1_NNET = NUMNODE_3 " + std::string(2000, 'X') + "\n",
       "getNumLayerFromConfig: bad format LAYER_1_NNET"},
      {"unknown activation", kIn + "LAYER_1_NNET = NUMNODE_3 ACT_FOO\n",
       "getNNetLayerInfo: ACT_ has bad values in LAYER_1_\n"},
      {"unknown kind", kIn + "LAYER_1_FOO = NUMNODE_3\n", "getLayerInfo: bad layKind FOO\n"},
      {"no NUMNODE", kIn + "LAYER_1_NNET = ACT_TANH\n", "getNNetLayerInfo: NUMNODE_ is necessary in LAYER_1_\n"},
      {"CNN token elsewhere", kIn + "LAYER_1_NNET = NUMNODE_3 HFMAP_2\n",
       "getNNetLayerInfo: HFMAP is only for CNN Config\n"},
      {"unknown token", kIn + "LAYER_1_NNET = NUMNODE_3 FOO_3\n",
       "getNNetLayerInfo: unknown option in file \"FOO_3\"\n"},
      {"input without FEATDIM", "LAYER_0_IN = WIN_3\nLAYER_1_NNET = NUMNODE_3\n",
       "getInputNodeInfo: WIN_, FEATDIM_ are necessary in LAYER_0_IN\n"},
      {"negative input", "LAYER_0_IN = WIN_-3 FEATDIM_4\nLAYER_1_NNET = NUMNODE_3\n",
       "getInputNodeInfo: WIN_, FEATDIM_ are necessary in LAYER_0_IN\n"},
      {"input token of a layer", "LAYER_0_IN = WIN_3 FEATDIM_4 NUMNODE_5\nLAYER_1_NNET = NUMNODE_3\n",
       "getInputNodeInfo: unknown option in file \"NUMNODE_5\"\n"},
      {"input line numbered 1", "LAYER_1_IN = WIN_3 FEATDIM_4\n", "getLayerInfo: bad format LAYER_1_IN\n"},
      {"maxout output", kIn + "LAYER_1_NNET = NUMNODE_8\nLAYER_2_MAXOUT = NUMNODE_4\n",
       "arrangeDNNSTRUCTConfig: Output Layer should not be LayKind MAXOUT\n"},
      {"no layer", kIn + "# nothing else\n", ""},
  };
  for (const Case& c : cases) {
    std::string err;
    _DNNSTRUCTCFG* s = readDefinition(c.text, &err);
    EXPECT_EQ(nullptr, s) << c.what;
    freeDNNCFG(s);
    if (c.message.empty())
      EXPECT_EQ("", err) << c.what;
    else
      EXPECT_NE(std::string::npos, err.find(c.message)) << c.what << ": " << err;
  }
  std::string err;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, readDNNSTRUCTCFG("/nonexistent/dnndef"));
  EXPECT_EQ("getNumLayerFromConfig: cannot open file /nonexistent/dnndef\n", testing::internal::GetCapturedStderr());
}

TEST(DnnDefinitionText, StructureChecksOfReadDefinitions) {
  struct Case {
    const char* what;
    std::string text;
    int (*check)(const _DNNSTRUCTCFG*);
    std::string message;
  } cases[] = {
      {"usable", kIn + "LAYER_1_NNET = NUMNODE_8\nLAYER_2_NNET = NUMNODE_3\n", checkOptionDNNSTRUCTConfig, ""},
      {"no input line", "LAYER_1_NNET = NUMNODE_8\n", checkOptionDNNSTRUCTConfig,
       "checkOptionDNNSTRUCTConfig: WIN_, FEATDIM_, NUMNODE_ are necessary\n"},
      {"maxout widens", kIn + "LAYER_1_NNET = NUMNODE_4\nLAYER_2_MAXOUT = NUMNODE_8\nLAYER_3_NNET = NUMNODE_3\n",
       checkOptionDNNSTRUCTConfig,
       "checkMaxOutLayers: input #node(4) must be greater than output #node(8) in MAXOUT layer\n"},
      {"dropout resizes", kIn + "LAYER_1_NNET = NUMNODE_4\nLAYER_2_DROPOUT = NUMNODE_5\nLAYER_3_NNET = NUMNODE_3\n",
       checkOptionDNNSTRUCTConfig,
       "checkDropOutLayers: input #node(4) must be same with output #node(5) in DROPOUT layer\n"},
      {"CNN pool too wide",
       kIn + "LAYER_1_CNN = NUMNODE_8 NUMFMAP_1 HFMAP_4 WFMAP_3 NUMFILTER_2 HFILTER_2 WFILTER_2 WMAXPOOL_3\n"
             "LAYER_2_NNET = NUMNODE_2\n",
       checkCNNLayers,
       "checkCNNLayers: (wMaxPool=3, hMaxPool=1), \t\t\t\t\t\t(numWsplice=2(wFilter=2), numHsplice=3(hFilter=2)) "
       "in CNN layer(1)\n"},
      {"CNN input", kIn + "LAYER_1_CNN = NUMNODE_8 NUMFMAP_2 HFMAP_4 WFMAP_3 NUMFILTER_2 HFILTER_2 WFILTER_2\n"
                          "LAYER_2_NNET = NUMNODE_2\n",
       checkCNNLayers, "checkCNNLayers: different input dimension Lay_inDim=12, CNN_inDim=24 in CNN Layer(1)\n"},
      {"CNN output", kIn + "LAYER_1_CNN = NUMNODE_9 NUMFMAP_1 HFMAP_4 WFMAP_3 NUMFILTER_2 HFILTER_2 WFILTER_2 "
                           "HMAXPOOL_2\nLAYER_2_NNET = NUMNODE_2\n",
       checkCNNLayers, "checkCNNLayers: different output dimension Lay_outDim=9, CNN_outDim=16 in CNN Layer(1)\n"},
      {"hidden softmax", kIn + "LAYER_1_NNET = NUMNODE_4 ACT_SOFTMAX\nLAYER_2_NNET = NUMNODE_3\n",
       checkSoftMaxInHiddenLayers,
       "checkSoftMaxInHiddenLayers: [Error][Layer 0] SOFTMAX must be used for only output node.\n"},
      {"CE on a linear output", kIn + "LAYER_1_NNET = NUMNODE_3 ACT_LINEAR\n", checkOptionErrFuncKindDNNSTRUCTConfig,
       "checkOptionDNNSTRUCTConfig: SOFTMAX, SIGMOID only available in case of CE\n"},
      {"autoencoder kinds", kIn + "LAYER_1_NNET = NUMNODE_5\nLAYER_2_RBM = NUMNODE_12\n",
       checkAutoEncoderDNNSTRUCTConfig,
       "checkAutoEncoderDNNSTRUCTConfig: [Error] LayKind(1) is not same LayKind(0).\n"},
      {"autoencoder shape", kIn + "LAYER_1_NNET = NUMNODE_5\nLAYER_2_NNET = NUMNODE_11\n",
       checkAutoEncoderDNNSTRUCTConfig,
       "checkOptionDNNSTRUCTConfig: [Error] Layer(1) is not the transposed Layer(0).\n"},
      {"autoencoder tied", kIn + "LAYER_1_NNET = NUMNODE_5\nLAYER_2_NNET = NUMNODE_12\n",
       checkAutoEncoderDNNSTRUCTConfig, ""},
      {"not all NNET", kIn + "LAYER_1_NNET = NUMNODE_5\nLAYER_2_RBM = NUMNODE_3\n", checkNNetLayers,
       "checkNNetLayer: LayerKind of 2 Layer is not NNet\n"},
      {"not all RBM", kIn + "LAYER_1_RBM = NUMNODE_5\nLAYER_2_NNET = NUMNODE_3\n", checkRBMLayers,
       "checkRBMLayers: LayerKind of 2 Layer is not RBM\n"},
      {"RBM activation", kIn + "LAYER_1_RBM = NUMNODE_5 ACT_RELU\nLAYER_2_RBM = NUMNODE_3\n", checkActInRBMLayers,
       "checkActInRBMLayers: ActKind is RELU in 1 RBM Layer\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    _DNNSTRUCTCFG* s = readDefinition(c.text, &err);
    ASSERT_NE(nullptr, s) << c.what << ": " << err;
    testing::internal::CaptureStderr();
    int rc = c.check(s);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.message.empty() ? 0 : -1, rc) << c.what;
    EXPECT_EQ(c.message, err) << c.what;
    freeDNNCFG(s);
  }
}

TEST(DnnDefinitionText, ComparisonsStopAtTheFirstDifference) {
  std::string err;
  _DNNSTRUCTCFG* a = readDefinition(kIn + "LAYER_1_NNET = NUMNODE_8\nLAYER_2_NNET = NUMNODE_3\n", &err);
  _DNNSTRUCTCFG* b = readDefinition(kIn + "LAYER_1_NNET = NUMNODE_9 ACT_RELU\nLAYER_2_NNET = NUMNODE_3\n", &err);
  _DNNSTRUCTCFG* c = readDefinition("LAYER_0_IN = WIN_1 FEATDIM_4\nLAYER_1_NNET = NUMNODE_8\n", &err);
  ASSERT_TRUE(a && b && c);
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, checkSameDNNSTRUCTConfigs(a, a));
  EXPECT_EQ(0, checkSameDNNSTRUCTConfigs(a, b));
  EXPECT_EQ(0, checkSameDNNCFGs(a, c));
  EXPECT_EQ(1, checkSameInOutDNNSTRUCTConfigs(a, b));
  EXPECT_EQ(0, checkSameInOutDNNCFGs(a, c));
  EXPECT_EQ("checkSameDNNSTRUCTConfigs: [Error] Different 1-th Hidden Node (8 vs 9)\n"
            "checkSameDNNSTRUCTConfigs: [Error] Different Number of Layers (2 vs 1)\n"
            "checkSameInOutDNNSTRUCTConfigs: [Error] Different Input Node (12 vs 4)\n",
            testing::internal::GetCapturedStderr());
  for (_DNNSTRUCTCFG* s : {a, b, c}) freeDNNCFG(s);
}

TEST(DnnDefinitionText, TrainingOptionsAndActivationChanges) {
  std::string err;
  _DNNSTRUCTCFG* s = readDefinition(kIn + "LAYER_1_NNET = NUMNODE_8\nLAYER_2_NNET = NUMNODE_3\n", &err);
  ASSERT_NE(nullptr, s);
  std::string good = writeScratchText("train_opts",
                               "# options\nDNNTR_DECAY = 0.5\ndnntr_ft_momentum = 0.1\nDNNTR_FT_ERRFUNCKIND = mse\n"
                               "DNNTR_RBM_NCD = 3   \nRNNTR_TBPTT_BPTIME = 7 # comment\nDNNTR_FT_ENABLEMOMENTUM == 1\n");
  EXPECT_EQ(0, readDNNCFG4Train(good.c_str(), s));
  EXPECT_FLOAT_EQ(0.5f, s->optCfg.decay);
  EXPECT_FLOAT_EQ(0.9f, s->optCfg.momentum);  // the lower-case line is skipped
  EXPECT_EQ(ERR_MSE, s->errFuncKind);
  EXPECT_EQ(3, s->rbmCfg.nCD);
  EXPECT_EQ(7, s->rnnCfg.bpTime);
  EXPECT_EQ(1, s->optCfg.enableMomentum);

  std::string bad = writeScratchText("train_bad", "DNNTR_RBM_NCD = 5\nDNNTR_FOO = 1\nDNNTR_DECAY = 0.25\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, readDNNSTRUCTConfig4Train(bad.c_str(), s));
  EXPECT_EQ("setOptionDNNSTRUCTConfig: unknown option : DNNTR_FOO = 1\n"
            "readDNNSTRUCTConfig4Train: unknown option in file \"" + bad + "\": DNNTR_FOO = 1\n\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(5, s->rbmCfg.nCD);
  EXPECT_FLOAT_EQ(0.5f, s->optCfg.decay);

  char change[] = "layer_1-relu LAYER_2-SIGMOID";
  EXPECT_EQ(0, getActKindInfo(s, change));
  EXPECT_EQ(ACT_RELU, s->layers[0].actKind);
  EXPECT_EQ(ACT_SIGMOID, s->layers[1].actKind);
  struct Case {
    const char* text;
    std::string message;
  } cases[] = {{"", "getActKindInfo: bad format in Layer_\n"},
               {"LAYER_3-RELU", "getNewActKind: layer Range : 1 <= layer <= 2 (input:3)\n"
                                "getActKindInfo: bad format in Layer_ : 3-RELU\n"},
               {"LAYER_1-FOO", "getActKindInfo: bad format in Layer_ : 1-FOO\n"},
               {"LAYER_1RELU", "getActKindInfo: bad format in Layer_ : 1RELU\n"},
               {"NODE_1-RELU", "getActKindInfo: unknown option in file \"NODE_1-RELU\"\n"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, getActKindInfo(s, &text[0])) << c.text;
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr()) << c.text;
  }
  EXPECT_EQ(ACT_RELU, s->layers[0].actKind);
  freeDNNCFG(s);
}

TEST(DnnDefinitionText, NamesAndTokens) {
  char lay[] = "maxout", act[] = "Tanh2", err[] = "be", unknown[] = "foo";
  EXPECT_EQ(MAXOUT_LAYER, getNNLayKind(lay));
  EXPECT_STREQ("MAXOUT", lay);
  EXPECT_EQ(ACT_TANH2, getNNActKind(act));
  EXPECT_EQ(ERR_BE, getNNErrKind(err));
  EXPECT_EQ(6, getNNLayKind(unknown));
  EXPECT_EQ(3, getNNErrKind(unknown));
  char name[16] = "keep";
  getNNActKindName(name, 6);
  EXPECT_STREQ("keep", name);
  getNNActKindName(name, ACT_RELU);
  EXPECT_STREQ("RELU", name);
  getNNErrKindName(name, ERR_MSE);
  EXPECT_STREQ("MSE", name);
  getNNLayKindName(name, CNN_LAYER);
  EXPECT_STREQ("CNN", name);

  char text[] = "  A_1\tB_2  ", token[sizeof text];
  char* p = getNextDNNCFGInfo(text, token);
  EXPECT_STREQ("A_1", token);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, getNextDNNCFGInfo(p, token));
  EXPECT_STREQ("B_2", token);
}

TEST(DnnDefinitionText, DisplayLinesAreLabelledInAColumn) {
  std::string err;
  _DNNSTRUCTCFG* s = readDefinition(kIn + "LAYER_1_RBM = NUMNODE_8 LRATE_0.5\nLAYER_2_MAXOUT = NUMNODE_4\n"
                                          "LAYER_3_NNET = NUMNODE_3\n",
                                    &err);
  ASSERT_NE(nullptr, s);
  testing::internal::CaptureStderr();
  showDNNCFG(s);
  std::string text = testing::internal::GetCapturedStderr();
  for (const char* line :
       {"   Number of Layers              : 3\n", "   Number of Updatable Layers    : 2\n",
        "   Layer Kind                    : RBM MAXOUT NNET\n\n", "   Number of Hidden Node         : 8 4\n",
        "   Hidden Layer Activation Kind  : TANH LINEAR\n", "   Output Layer Activation Kind  : SOFTMAX\n\n",
        "   Learning Rates                : 5.000000e-01 1.000000e-03\n", "   Error Function Kind           : CE\n",
        "   [RBM Config]\n   Number of Iteration in CD     : 1\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\nin:\n" << text;
  EXPECT_EQ(std::string::npos, text.find("[RNN Config]"));
  freeDNNCFG(s);
}
