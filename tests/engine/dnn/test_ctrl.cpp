// Control layer end to end on tiny inputs: a new network from its definition, training epochs,
// evaluation with a decoding MLF, bottleneck features, and the option setters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/PomkDNNCtrl.h"
#include "dnn_test_net.h"

namespace {

std::vector<unsigned char> floatBytes(const std::vector<float>& v, int htkFrames = -1, int dim = 0) {
  std::vector<unsigned char> b;
  if (htkFrames >= 0) {
    int32_t head[2] = {htkFrames, 100000};
    int16_t tail[2] = {(int16_t)(dim * 4), 9};
    b.resize(12);
    memcpy(b.data(), head, 8);
    memcpy(b.data() + 8, tail, 4);
  }
  size_t at = b.size();
  b.resize(at + v.size() * 4);
  memcpy(b.data() + at, v.data(), v.size() * 4);
  return b;
}

const char* kToyDef =
    "LAYER_0_IN = WIN_1 FEATDIM_2\n"
    "LAYER_1_NNET = NUMNODE_8 ACT_SIGMOID LRATE_0.05 WGTSTD_0.5\n"
    "LAYER_2_NNET = NUMNODE_2 ACT_SOFTMAX LRATE_0.05 WGTSTD_0.5\n";

// A new toy network saved under the prefix.
std::string newToyNetwork(const std::string& name) {
  std::string def = writeScratchText(name + ".def", kToyDef), prefix = scratchPath(name);
  _DNNCFG* cfg = openDNNConfig4Init(0, 0, def.c_str(), prefix.c_str());
  EXPECT_NE(nullptr, cfg);
  if (!cfg) return prefix;
  EXPECT_EQ(0, saveDNNModel(cfg));
  closeDNNConfig(cfg);
  return prefix;
}

}  // namespace

TEST(DnnCtrl, NewNetworkTrainsForEpochsAndIsSavedWithItsStatistics) {
  std::string in = newToyNetwork("ctrl_new"), out = scratchPath("ctrl_trained");
  const int T = 384;
  std::vector<float> x = randomFrames(2, T, 31), labels(T);
  for (int t = 0; t < T; t++) labels[t] = x[t * 2] - x[t * 2 + 1] > 0 ? 1.0f : 2.0f;
  std::string data = scratchPath("ctrl.dat"), lab = scratchPath("ctrl.lab");
  writeBytes(data, floatBytes(x));
  writeBytes(lab, floatBytes(labels));
  _DNNCFG* cfg = openDNNConfig(0, 0, 7, nullptr, in.c_str(), out.c_str(), 0, 0, 0.0f, 1, 0.5f, 0, ERR_CE, 1);
  ASSERT_NE(nullptr, cfg);
  EXPECT_EQ(1, cfg->dnnCfg->optCfg.enableMomentum);
  ASSERT_EQ(0, setOptionTrainDNNConfig(cfg, 0, 20, 20, 0, 1, 0, 2));
  ASSERT_EQ(0, openDNNFEATConfig(cfg, data.c_str(), lab.c_str(), nullptr, nullptr, 32, 1, 0, 0, 1, 0, 0, 0));
  std::vector<double> errors;
  std::string log = stderrOf([&] {
    for (int epoch = 0; epoch < 6; epoch++) errors.push_back(procTrainDNNConfig(cfg, nullptr));
  });
  EXPECT_NE(std::string::npos, log.find("Total_TRAIN_Error = ")) << log;
  EXPECT_LT(errors.back(), 0.7 * errors.front());
  ASSERT_EQ(0, saveDNNModelExt(cfg));
  EXPECT_FALSE(readBytes(out + ".bin").empty());
  EXPECT_FALSE(readBytes(out + ".stat.bin").empty());
  closeDNNConfig(cfg);

  // Evaluation of two HTK utterances labelled by an MLF, one thread: recognised labels per utterance.
  std::string u1 = scratchPath("ctrl_u1.htk"), u2 = scratchPath("ctrl_u2.htk");
  writeBytes(u1, floatBytes({1, -1, 2, -2, -1, 1}, 3, 2));
  writeBytes(u2, floatBytes({-2, 2}, 1, 2));
  std::string scp = writeScratchText("ctrl.scp", u1 + "\n" + u2 + "\n");
  std::string mlf =
      writeScratchText("ctrl.mlf", "#!MLF!#\n\"u1\"\n0 200000 1\n200000 300000 2\n.\n\"u2\"\n0 100000 2\n.\n");
  std::string decoded = scratchPath("ctrl_dec.mlf");
  cfg = openDNNConfigSimple(0, 0, nullptr, out.c_str(), nullptr);
  ASSERT_NE(nullptr, cfg);
  cfg->numThreads = 1;
  ASSERT_EQ(0, openDNNFEATConfig4Decode(cfg, scp.c_str(), mlf.c_str(), nullptr, 16, 0, 1, decoded.c_str(), nullptr, 0));
  std::string report;
  testing::internal::CaptureStdout();
  log = stderrOf([&] { EXPECT_GT(procEvaluateDNNConfig(cfg), 0.0); });
  report = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, report.find("FRAME: %Correct=100.00 [H=4, S=0, N=4]")) << report << log;
  std::vector<unsigned char> bytes = readBytes(decoded);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ("#!MLF!#\n\"" + u1 + "\"\n0 200000 1\n200000 300000 2\n.\n\"" + u2 + "\"\n0 100000 2\n.\n", text);
  closeDNNConfig(cfg);

  // Bottleneck features of the first utterance with the decoding-only network.
  cfg = openOptDNNConfig(0, 0, nullptr, out.c_str());
  ASSERT_NE(nullptr, cfg);
  ASSERT_EQ(0, openOptDNNFEATConfig(cfg, nullptr, 0, 0, 4, 1));
  std::string bn = scratchPath("ctrl_u1.bn"), list = writeScratchText("ctrl_bn.list", u1 + " " + bn + "\n");
  stderrOf([&] { EXPECT_EQ(0, getBottleNeckFeatDNNConfig(cfg, list.c_str(), 1, 0)); });
  EXPECT_EQ(12u + 3 * 2 * 4, readBytes(bn).size());
  closeOptDNNConfig(cfg);
}

// A writer that cannot create its file fails the save, whichever writer runs after it.
TEST(DnnCtrl, SavingFailsWhenAnyOfItsFilesCannotBeWritten) {
  std::string in = newToyNetwork("ctrl_save");
  struct Case {
    const char* blocked;  // a directory in place of this output file
    int trace;
    bool withStats;
  };
  const Case cases[] = {{".bin", 0, true}, {".bin", 8, false}, {".bin", 8, true}, {".stat.bin", 8, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.blocked) + " trace " + std::to_string(c.trace) + (c.withStats ? " Ext" : ""));
    std::string out = scratchPath("ctrl_save_out" + std::to_string(n++));
    mkdir((out + c.blocked).c_str(), 0755);
    _DNNCFG* cfg = openDNNConfigSimple(0, 0, nullptr, in.c_str(), out.c_str());
    ASSERT_NE(nullptr, cfg);
    setTrace(c.trace);
    stderrOf([&] { EXPECT_EQ(-1, c.withStats ? saveDNNModelExt(cfg) : saveDNNModel(cfg)); });
    setTrace(0);
    closeDNNConfig(cfg);
  }
}

// Class labels must name an output (1..2 here); a data set with any other is not attached.
TEST(DnnCtrl, DataSetsWithLabelsOutsideTheOutputsAreRefused) {
  std::string net = newToyNetwork("ctrl_labels");
  std::vector<float> x = randomFrames(2, 4, 5);
  std::string data = scratchPath("ctrl_labels.dat"), lab = scratchPath("ctrl_labels.lab");
  writeBytes(data, floatBytes(x));
  for (float bad : {3.0f, 0.0f, 0.5f, -1.0f, NAN}) {
    SCOPED_TRACE(bad);
    writeBytes(lab, floatBytes({1, 2, bad, 1}));
    _DNNCFG* cfg = openDNNConfigSimple(0, 0, nullptr, net.c_str(), nullptr);
    ASSERT_NE(nullptr, cfg);
    std::string err = stderrOf([&] {
      EXPECT_EQ(-1, openDNNFEATConfig(cfg, data.c_str(), lab.c_str(), nullptr, nullptr, 4, 1, 0, 0, 0, 0, 0, 0));
      EXPECT_EQ(-1, openDNNFEATConfig4Decode(cfg, data.c_str(), lab.c_str(), nullptr, 4, 1, 0, nullptr, nullptr, 0));
    });
    EXPECT_NE(std::string::npos, err.find("openDNNFEATConfig: label ")) << err;
    EXPECT_NE(std::string::npos, err.find(" of frame 2 is outside 1..2\n")) << err;
    EXPECT_EQ(nullptr, cfg->featCfg);
    closeDNNConfig(cfg);
  }
}

// A recurrent network with a window of 3, frame-wise with shuffling: segments move whole input
// vectors with their labels.
TEST(DnnCtrl, SegmentShuffleOfAWideWindowKeepsEachInputWithItsLabel) {
  std::string def = writeScratchText("ctrl_seg.def",
                                     "LAYER_0_IN = WIN_3 FEATDIM_2\nLAYER_1_RNN = NUMNODE_4 ACT_TANH\n"
                                     "LAYER_2_NNET = NUMNODE_2 ACT_SOFTMAX\n");
  _DNNCFG* cfg = openDNNConfig4Init(0, 0, def.c_str(), nullptr);
  ASSERT_NE(nullptr, cfg);
  const int T = 40, dim = 6;
  std::vector<float> x(T * dim), labels(T);
  for (int t = 0; t < T; t++) {
    for (int i = 0; i < dim; i++) x[t * dim + i] = (float)t;
    labels[t] = (float)(t % 2 + 1);
  }
  std::string data = scratchPath("ctrl_seg.dat"), lab = scratchPath("ctrl_seg.lab");
  writeBytes(data, floatBytes(x));
  writeBytes(lab, floatBytes(labels));
  ASSERT_EQ(0, openDNNFEATConfig(cfg, data.c_str(), lab.c_str(), nullptr, nullptr, 4, 1, 0, 0, 1, 0, 0, 3));
  const _DNNSAMPCFG& s = cfg->featCfg->samp;
  int moved = 0;
  for (int t = 0; t < T; t++) {
    float first = s.data[t * dim];
    for (int i = 1; i < dim; i++) EXPECT_EQ(first, s.data[t * dim + i]) << "frame " << t;
    EXPECT_EQ((float)((int)first % 2 + 1), s.labels[t]) << "frame " << t;
    moved += first != (float)t;
  }
  EXPECT_GT(moved, 0);
  // A width of part of the input vector is refused.
  std::string err = stderrOf([&] { EXPECT_EQ(-1, applySegmentRandomOrderDNNFEATConfig(cfg, 2, 1, 3)); });
  EXPECT_NE(std::string::npos, err.find("applySegmentRandomOrderDNNFeatSet: bad segment 3 or width 2")) << err;
  closeDNNConfig(cfg);
}

TEST(DnnCtrl, OptionSettersFollowTheLayerCountAndTheDevice) {
  std::string def =
      writeScratchText("ctrl5.def",
                       "LAYER_0_IN = WIN_1 FEATDIM_3\nLAYER_1_NNET = NUMNODE_4\nLAYER_2_NNET = NUMNODE_4\n"
                       "LAYER_3_NNET = NUMNODE_4\nLAYER_4_NNET = NUMNODE_4\n"
                       "LAYER_5_NNET = NUMNODE_3 ACT_SOFTMAX\n");
  _DNNCFG* cfg = openDNNConfig4Init(0, 0, def.c_str(), nullptr);
  ASSERT_NE(nullptr, cfg);
  EXPECT_EQ(0, setOptionStartLayDNNConfig(cfg, 2));
  EXPECT_EQ(3, cfg->dnnCfg->optCfg.enableTruncEBP);
  EXPECT_EQ(0, setOptionStartLayDNNConfig(cfg, -1));
  EXPECT_EQ(3, cfg->dnnCfg->optCfg.enableTruncEBP);
  EXPECT_EQ("setOptionStartLayDNNConfig: startLay 5 must be less than numLay 5\n",
            stderrOf([&] { EXPECT_EQ(-1, setOptionStartLayDNNConfig(cfg, 5)); }));
  int featDim, win, labDim;
  getInOutLabDimInfoDNNConfig(cfg, &featDim, &win, &labDim, 1);
  EXPECT_EQ(3, labDim);
  getInOutLabDimInfoDNNConfig(cfg, &featDim, &win, &labDim, 2);
  EXPECT_EQ(1, labDim);
  // Unsupervised training reproduces the input: the output count must equal the input's.
  cfg->dnnCfg->outCfg.numOutputNode = 4;
  EXPECT_EQ("setOptionTrainDNNConfig: #InNode(3) and #Outnode(4) is not same\n",
            stderrOf([&] { EXPECT_EQ(-1, setOptionTrainDNNConfig(cfg, 0, 20, 20, 0, 0, 0, 4)); }));
  cfg->dnnCfg->outCfg.numOutputNode = 3;
  cfg->useGPU = 1;  // the record's choice only: nothing runs here
  EXPECT_EQ(0, setOptionTrainDNNConfig(cfg, 0, 20, 20, 0, 1, 0, 6));
  EXPECT_EQ(1, cfg->numThreads);
  cfg->useGPU = 0;
  EXPECT_EQ("setOptionDNNSTRUCTConfig: unknown option : FOO = 1\n",
            stderrOf([&] { EXPECT_EQ(-1, setOptionIntDNNConfig("FOO", 1, cfg)); }));
  closeDNNConfig(cfg);
}

// Pre-training an RBM top layer ignores the fine-tuning arguments and uses the squared error.
TEST(DnnCtrl, RBMPreTrainingOpensWithTheSquaredError) {
  std::string def =
      writeScratchText("ctrl_rbm.def", "LAYER_0_IN = WIN_1 FEATDIM_3\nLAYER_1_RBM = NUMNODE_2 ACT_SIGMOID\n");
  std::string prefix = scratchPath("ctrl_rbm");
  _DNNCFG* cfg = openDNNConfig4Init(0, 0, def.c_str(), prefix.c_str());
  ASSERT_NE(nullptr, cfg);
  ASSERT_EQ(0, saveDNNModel(cfg));
  float decay = cfg->dnnCfg->optCfg.decay;
  closeDNNConfig(cfg);
  stderrOf([&] { cfg = openDNNConfig(0, 0, 1, nullptr, prefix.c_str(), nullptr, 1, 1, 0.5f, 1, 0.9f, 1, ERR_CE, 0); });
  ASSERT_NE(nullptr, cfg);
  EXPECT_EQ(ERR_MSE, cfg->dnnCfg->errFuncKind);
  EXPECT_EQ(decay, cfg->dnnCfg->optCfg.decay);
  EXPECT_EQ(1, cfg->dnnCfg->rbmCfg.rbmEnableMomentum);
  EXPECT_EQ(0, cfg->dnnCfg->optCfg.enablePreconditioning);
  closeDNNConfig(cfg);
  std::string err = stderrOf([&] {
    EXPECT_EQ(nullptr, openDNNConfig(0, 0, 1, nullptr, "/nonexistent/net", nullptr, 0, 0, 0, 0, 0, 0, 0, 1));
  });
  EXPECT_NE(std::string::npos, err.find("initDNNConfig: dnndef file Error : /nonexistent/net\n"
                                        "openDNNConfig: fail to initialize DNN Config\n"));
}
