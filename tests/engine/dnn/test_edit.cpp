// Editing commands on tiny stored networks against hand results, the edit command file, and the
// analysis command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/PomkDNN.h"
#include "control/PomkDNNAnal.h"
#include "control/PomkDNNCtrl.h"
#include "control/PomkDNNEdit.h"
#include "dnn_test_net.h"

namespace {

// Saves a test network (with its update statistics) under a scratch prefix.
std::string storeNet(const std::string& name, const std::vector<LayerSpec>& layers, int featDim = 6,
                     unsigned seed = 1) {
  _DNNSTRUCTCFG* s = buildTestNet(featDim, 1, layers, seed);
  std::string prefix = scratchPath(name);
  EXPECT_EQ(0, saveDeepNNetModel(prefix.c_str(), s));
  EXPECT_EQ(0, saveUpdateStatDeepNNetModel(prefix.c_str(), s));
  freeTestNet(s);
  return prefix;
}

_DNNSTRUCTCFG* loadNet(const std::string& prefix) {
  _DNNSTRUCTCFG* s = getDeepNNetModelStructure(prefix.c_str());
  if (s && initDNNModelExt(s, prefix.c_str()) < 0) {
    freeTestNet(s);
    return nullptr;
  }
  return s;
}

struct Editor {
  _DNNCFG* cfg;
  std::string out;
  explicit Editor(const std::string& name, const char* prior = nullptr) : out(scratchPath(name)) {
    cfg = initDNNConfig4Edit(nullptr, out.c_str(), prior, nullptr);
  }
  ~Editor() { freeDNNConfig(cfg); }
  int run(int kind, const std::string& args) { return procEditDNNConfig(cfg, args.c_str(), nullptr, kind); }
};

const LayerSpec kHidden{NNET_LAYER, ACT_SIGMOID, 4, {}};

}  // namespace

TEST(DnnEdit, CommandFileRunsKnownCommandsAndStopsAtAnUnknownOne) {
  std::string net = storeNet("edit_net1", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  Editor ed("edit_out1");
  std::string file = writeScratchText(
      "edit1.cmd", "# dump and show\nPRINTOUT : " + net + "\nSHOWHEADINFO : " + net + "\nprintout : " + net + "\n");
  EXPECT_EQ(0, ed.run(-1, file));
  EXPECT_FALSE(readBytes(ed.out).empty());
  file = writeScratchText("edit2.cmd",
                          "SHOWHEADINFO : " + net + "\nREMOVELAYER : /nonexistent/x\nPRINTOUT : " + net + "\n");
  // The second command fails and the third still runs, but the file reports the failure.
  std::remove(ed.out.c_str());
  stderrOf([&] { EXPECT_EQ(-1, ed.run(-1, file)); });
  EXPECT_FALSE(readBytes(ed.out).empty());
  file = writeScratchText("edit3.cmd", "SHOWHEADINFO : " + net + "\nSTRETCH : " + net + "\nREMOVELAYER : /x\n");
  std::string err = stderrOf([&] { EXPECT_EQ(-1, ed.run(-1, file)); });
  EXPECT_NE(std::string::npos, err.find("procDNNEdit: Command STRETCH not recognized\n"));
  EXPECT_EQ(std::string::npos, err.find("/x"));
  EXPECT_EQ("procDNNEdit: Direct Proc Kind  not supported\n", stderrOf([&] { EXPECT_EQ(-1, ed.run(12, net)); }));
  EXPECT_EQ("procDNNEdit: cannot open edit command file /nonexistent\n",
            stderrOf([&] { EXPECT_EQ(-1, ed.run(-1, "/nonexistent")); }));
  EXPECT_EQ(4, getDNNEditCmdIndex("SHOWHEADINFO"));
  EXPECT_EQ(12, getDNNEditCmdIndex(""));
  EXPECT_EQ(-1, getDNNEditCmdIndex("showheadinfo"));
}

TEST(DnnEdit, LearningRatesByListOrByExponentialSchedule) {
  std::string net = storeNet("edit_lr", {kHidden, kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  Editor ed("edit_lr_out");
  std::string err = stderrOf([&] { EXPECT_EQ(-1, ed.run(5, net + " DRC 0.01 0.02")); });
  EXPECT_NE(std::string::npos, err.find("changeLRateInfoDNNEdit : input format error ... (ref=3/3, cmp=2/"));
  ASSERT_EQ(0, ed.run(5, net + " DRC 0.01 0.02 0.03 0.04"));
  _DNNSTRUCTCFG* s = loadNet(ed.out);
  ASSERT_NE(nullptr, s);
  EXPECT_FLOAT_EQ(0.03f, s->layers[2].LRATE);
  freeTestNet(s);
  for (const auto& c : {std::pair<const char*, float>{"0 10", 0.1f}, {"10 10", 0.001f}, {"5 10", 0.01f}}) {
    ASSERT_EQ(0, ed.run(5, net + " EXP " + c.first + " 0.1 0.001 1"));
    s = loadNet(ed.out);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(c.second, s->layers[k].LRATE, 1e-6) << c.first;
    freeTestNet(s);
  }
  // The factor reaches the last two updatable layers.
  ASSERT_EQ(0, ed.run(5, net + " EXP 0 10 0.1 0.001 2"));
  s = loadNet(ed.out);
  EXPECT_FLOAT_EQ(0.1f, s->layers[0].LRATE);
  EXPECT_FLOAT_EQ(0.2f, s->layers[1].LRATE);
  EXPECT_FLOAT_EQ(0.2f, s->layers[2].LRATE);
  freeTestNet(s);
  EXPECT_NE("", stderrOf([&] { EXPECT_EQ(-1, ed.run(5, net + " EXP 0 10 0.1 0.001 1 7")); }));
}

TEST(DnnEdit, RemoveCopyAndInsertLayersKeepTheParametersThatStillFit) {
  std::string four = storeNet("edit_four", {kHidden, kHidden, kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  Editor ed("edit_shape");
  ASSERT_EQ(0, ed.run(11, four));
  _DNNSTRUCTCFG* old = loadNet(four);
  _DNNSTRUCTCFG* s = loadNet(ed.out);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(3, s->numLayer);
  EXPECT_EQ(std::vector<float>(old->nets[2]->W, old->nets[2]->W + 16),
            std::vector<float>(s->nets[2]->W, s->nets[2]->W + 16));
  freeTestNet(s);

  // COPYLAYER 1 2 on a one-layer 6-4 network: 6-4-6 with the transposed weights on top.
  std::string one = storeNet("edit_one", {{NNET_LAYER, ACT_SIGMOID, 4, {}}});
  ASSERT_EQ(0, ed.run(10, one + " 1 2"));
  s = loadNet(ed.out);
  _DNNSTRUCTCFG* o = loadNet(one);
  ASSERT_EQ(2, s->numLayer);
  EXPECT_EQ(6, s->outCfg.numOutputNode);
  for (int v = 0; v < 6; v++)
    for (int h = 0; h < 4; h++) EXPECT_EQ(o->nets[0]->W[h * 6 + v], s->nets[1]->W[v * 4 + h]);
  freeTestNet(s);
  freeTestNet(o);
  EXPECT_NE("", stderrOf([&] { EXPECT_EQ(-1, ed.run(10, four + " 1 3")); }));
  EXPECT_EQ("copyLayerDNNEdit : N2(1) must be greater than N1(2).\n",
            stderrOf([&] { EXPECT_EQ(-1, ed.run(10, four + " 2 1")); }));

  // INSERTHIDLAYER as layer 2: layer 1 and the output layer keep their parameters.
  ASSERT_EQ(0, ed.run(2, four + " LAYER_2_NNET = NUMNODE_5 ACT_TANH"));
  s = loadNet(ed.out);
  ASSERT_EQ(5, s->numLayer);
  EXPECT_EQ(5, s->layers[1].NUMNODE);
  EXPECT_EQ(std::vector<float>(old->nets[0]->W, old->nets[0]->W + 24),
            std::vector<float>(s->nets[0]->W, s->nets[0]->W + 24));
  EXPECT_EQ(std::vector<float>(old->nets[3]->W, old->nets[3]->W + 12),
            std::vector<float>(s->nets[4]->W, s->nets[4]->W + 12));
  freeTestNet(s);
  EXPECT_NE("", stderrOf([&] { EXPECT_EQ(-1, ed.run(2, four + " LAYER_9_NNET")); }));
  freeTestNet(old);
}

TEST(DnnEdit, ReorderAverageFixAndDropoutRemoval) {
  std::string net = storeNet("edit_re", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  std::string prior = scratchPath("edit_re.prior");
  std::vector<unsigned char> bytes(12);
  float p[3] = {0.5f, 0.3f, 0.2f};
  memcpy(bytes.data(), p, 12);
  writeBytes(prior, bytes);
  Editor ed("edit_re_out", prior.c_str());
  std::string list = writeScratchText("edit_re.list", "2\n0\n1\n");
  _DNNSTRUCTCFG* old = loadNet(net);
  for (int j = 0; j < 3; j++) old->nets[1]->updStat[j] = 0.5 + j;
  ASSERT_EQ(0, saveUpdateStatDeepNNetModel(net.c_str(), old));
  ASSERT_EQ(0, ed.run(8, net + " " + list));
  _DNNSTRUCTCFG* s = loadNet(ed.out);
  int order[3] = {2, 0, 1};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(old->nets[1]->hBias[order[i]], s->nets[1]->hBias[i]);
    for (int v = 0; v < 4; v++) EXPECT_EQ(old->nets[1]->W[order[i] * 4 + v], s->nets[1]->W[i * 4 + v]);
  }
  std::vector<unsigned char> reordered = readBytes(ed.out + ".prior.bin");
  ASSERT_EQ(12u, reordered.size());
  float q[3];
  memcpy(q, reordered.data(), 12);
  EXPECT_EQ(0.2f, q[0]);
  EXPECT_EQ(0.5f, q[1]);
  // The output layer's update statistics move with its units.
  ASSERT_EQ(0, loadUpdateStatDeepNNetModel(ed.out.c_str(), s));
  for (int i = 0; i < 3; i++) EXPECT_EQ(0.5 + order[i], s->nets[1]->updStat[i]) << i;
  freeTestNet(s);
  // A prior file that does not load fails the command before the network is written.
  Editor noPrior("edit_re_noprior", "/nonexistent/prior");
  std::remove((noPrior.out + ".bin").c_str());
  stderrOf([&] { EXPECT_EQ(-1, noPrior.run(8, net + " " + list)); });
  EXPECT_TRUE(readBytes(noPrior.out + ".bin").empty());
  std::string longList = writeScratchText("edit_re4.list", "0\n1\n2\n0\n");
  EXPECT_EQ("reorderOutputNode : different output nodes (4 / 3)\n",
            stderrOf([&] { EXPECT_EQ(-1, ed.run(8, net + " " + longList)); }));
  EXPECT_EQ("reorderOutLayerDNNEdit : bad format : " + net + "\n", stderrOf([&] { EXPECT_EQ(-1, ed.run(8, net)); }));

  // AVERAGE of two networks: their mean.
  std::string other = storeNet("edit_re2", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 6, 9);
  std::string models = writeScratchText("edit_avg.list", net + "\n" + other + "\n");
  stderrOf([&] { EXPECT_EQ(0, ed.run(1, models)); });
  _DNNSTRUCTCFG* b = loadNet(other);
  s = loadNet(ed.out);
  for (int i = 0; i < 24; i++) EXPECT_NEAR(0.5 * (old->nets[0]->W[i] + b->nets[0]->W[i]), s->nets[0]->W[i], 1e-6);
  freeTestNet(s);
  freeTestNet(b);

  // FIXDNNPARM needs the statistics; a unit seen at ratio 0.05 is halved.
  _DNNSTRUCTCFG* w = loadNet(net);
  loadUpdateStatDeepNNetModel(net.c_str(), w);
  w->nets[0]->updStatCount = 100;
  for (int k = 0; k < 4; k++) w->nets[0]->updStat[k] = k == 1 ? 1.25 : 10.0;
  std::string fixIn = scratchPath("edit_fix");
  ASSERT_EQ(0, saveDeepNNetModel(fixIn.c_str(), w));
  ASSERT_EQ(0, saveUpdateStatDeepNNetModel(fixIn.c_str(), w));
  ASSERT_EQ(0, ed.run(3, fixIn + " minratio_0.1"));
  s = loadNet(ed.out);
  EXPECT_FLOAT_EQ(0.5f * w->nets[0]->hBias[1], s->nets[0]->hBias[1]);
  EXPECT_FLOAT_EQ(w->nets[0]->hBias[0], s->nets[0]->hBias[0]);
  freeTestNet(s);
  freeTestNet(w);
  freeTestNet(old);

  std::string drop =
      storeNet("edit_drop", {kHidden, {DROPOUT_LAYER, ACT_SIGMOID, 4, {}}, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  ASSERT_EQ(0, ed.run(9, drop));
  s = loadNet(ed.out);
  ASSERT_EQ(2, s->numLayer);
  freeTestNet(s);
  EXPECT_EQ("removeDropoutLayerDNNEdit : [NOTICE] No Dropout Layer\n", stderrOf([&] { EXPECT_EQ(0, ed.run(9, net)); }));
}

TEST(DnnEdit, ActivationChangeAndLearningRatesFromTwoVersions) {
  std::string prev = storeNet("edit_prev", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  std::string cur = storeNet("edit_cur", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 6, 5);
  Editor ed("edit_act_out");
  ASSERT_EQ(0, ed.run(7, cur + " layer_1-relu"));
  _DNNSTRUCTCFG* s = loadNet(ed.out);
  EXPECT_EQ(ACT_RELU, s->layers[0].actKind);
  freeTestNet(s);
  EXPECT_EQ("changeActKindDNNEdit : bad format in : " + cur + "\n", stderrOf([&] { EXPECT_EQ(-1, ed.run(7, cur)); }));
  ASSERT_EQ(0, ed.run(6, prev + " " + cur + " AVGLR_0.01"));
  s = loadNet(ed.out);
  EXPECT_NEAR(0.01, std::sqrt((double)s->layers[0].LRATE * s->layers[1].LRATE), 1e-6);
  freeTestNet(s);
}

TEST(DnnAnal, AnalysisKinds) {
  std::string net = storeNet("anal_net", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  _DNNCFG* cfg = initDNNConfig4Anal(nullptr, net.c_str(), nullptr, 0);
  ASSERT_NE(nullptr, cfg);
  EXPECT_EQ("", stderrOf([&] { EXPECT_EQ(0, procAnalDNNConfig(cfg, -1)); }));
  EXPECT_EQ("procDNNAnal: Direct Proc Kind  not supported\n",
            stderrOf([&] { EXPECT_EQ(-1, procAnalDNNConfig(cfg, 1)); }));
  EXPECT_EQ(0, procAnalDNNConfig(cfg, 0));
  EXPECT_EQ(0, getDNNAnalCmdIndex("SAVEWGTDNNANAL"));
  freeDNNConfig(cfg);
}

// Garbage, overlong lines and out-of-range arguments end in -1 or are skipped, never out of bounds.
TEST(DnnEdit, HostileCommandAndOptionFiles) {
  std::string net = storeNet("edit_host", {kHidden, {NNET_LAYER, ACT_SOFTMAX, 3, {}}});
  std::string garbage;
  unsigned seed = 3;
  for (int i = 0; i < 6000; i++) garbage += (char)(rand_r(&seed) % 255 + 1);
  std::string longLine = "DNNEDIT_INSLAY_STDSCALE = " + std::string(5000, '7') + "\n";
  for (const std::string& text : {garbage, longLine, std::string("= 3\nDNNEDIT_INSLAY_STDSCALE\n===\n")}) {
    std::string file = writeScratchText("host.opt", text);
    _DNNEDITCFG* e = createDNNEDITConfig();
    _DNNCOMBINECFG* c = createDNNCOMBINEConfig();
    stderrOf([&] {
      readDNNEDITConfig(file.c_str(), e);
      readDNNCOMBINEConfig(file.c_str(), c);
    });
    deleteDNNEDITConfig(e);
    deleteDNNCOMBINEConfig(c);
  }
  std::string negative = writeScratchText("host_neg.list", "-1\n0\n1\n");
  std::string huge = writeScratchText("host_huge.list", "99999999999\n0\n1\n");
  Editor ed("edit_host_out");
  const std::vector<std::string> commands = {
      "PRINTOUT :\n",
      "COPYLAYER : " + net + " 1 2 3 4 5\n",
      "COPYLAYER : " + net + " 0 2\n",
      "COPYLAYER : " + net + " 1 2 -1\n",
      "REMOVELAYER : " + net + " 99\n",
      "REMOVELAYER : " + net + " -4\n",
      "REORDEROUTLAYER : " + net + " " + negative + "\n",
      "REORDEROUTLAYER : " + net + " " + huge + "\n",
      "CHANGELRATE : " + net + " EXP 1 2\n",
      "CHANGEACTKIND : " + net + " LAYER_9-RELU\n",
      "FIXDNNPARM : " + net + " MINRATIO_" + std::string(3000, '1') + "\n",
      "INSERTHIDLAYER : " + net + " LAYER_2_NNET = NUMNODE_-5\n",
      "AVERAGE : " + net + "\n",
      garbage.substr(0, 2000) + "\n",
  };
  for (const std::string& c : commands) {
    std::string file = writeScratchText("host.cmd", c);
    stderrOf([&] { EXPECT_GE(0, ed.run(-1, file)) << c.substr(0, 60); });
  }
}
