// Epoch procedures: chunk sizes, single-thread and parallel passes over the same set, the
// configuration checks, and bottleneck features written per source file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/PomkDNN.h"
#include "config/PomkDNNCfgEdit.h"
#include "ops/PomkDNNFunc.h"
#include "train/PomkDNNProc.h"
#include "dnn_test_net.h"

namespace {

std::vector<unsigned char> floatBytes(const std::vector<float>& v) {
  std::vector<unsigned char> b(v.size() * sizeof(float));
  memcpy(b.data(), v.data(), b.size());
  return b;
}

// A separable two-class set of T frames of dimension 2 (class 1 when x0 + x1 > 0) as ark files.
_DNNFEATCFG* toySet(int T, int miniBatch, const char* tag) {
  std::vector<float> in = randomFrames(2, T, 17), labels(T);
  for (int t = 0; t < T; t++) labels[t] = in[t * 2] + in[t * 2 + 1] > 0 ? 1.0f : 2.0f;
  std::string data = scratchPath(std::string(tag) + ".dat"), lab = scratchPath(std::string(tag) + ".lab");
  writeBytes(data, floatBytes(in));
  writeBytes(lab, floatBytes(labels));
  return initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, 2, 1, 1, miniBatch, 0, 0, 0);
}

_DNNSTRUCTCFG* toyNet(float lRate) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SIGMOID, 8, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 6);
  for (int k = 0; s && k < s->numLayer; k++) {
    s->nets[k]->enablePrecon = 0;
    s->nets[k]->enableMomentum = 0;
    s->nets[k]->lRate = lRate;
  }
  return s;
}

}  // namespace

TEST(DnnProc, ChunksFollowUtterancesTruncationAndMiniBatch) {
  int frames[3] = {40, 45, 7};
  char a[] = "a", b[] = "b", c[] = "c";
  char* names[3] = {a, b, c};
  _DNNUTTCFG utt{1, 100000, 3, names, frames, 45, nullptr, nullptr, 0, 0};
  std::vector<int> chunks;
  for (int n; (n = getFramesFromUttConfig(128, &utt, 1, 20, 1, nullptr)) != -1;) chunks.push_back(n);
  EXPECT_EQ((std::vector<int>{20, 20, 20, 20, 5, 7}), chunks);
  resetUttIdx(&utt);
  chunks.clear();
  for (int n; (n = getFramesFromUttConfig(128, &utt, 1, 20, 0, nullptr)) != -1;) chunks.push_back(n);
  EXPECT_EQ((std::vector<int>{40, 45, 7}), chunks);
  utt.uttMode = 0;
  EXPECT_EQ(20, getFramesFromUttConfig(128, &utt, 1, 20, 1, nullptr));
  EXPECT_EQ(128, getFramesFromUttConfig(128, &utt, 1, 20, 0, nullptr));
  EXPECT_EXIT(getFramesFromUttConfig(0, &utt, 0, 20, 0, nullptr), testing::ExitedWithCode(255),
              "getFramesFromUttConfig: Data have error \\(0\\)");
}

// The same error and frame count whichever worker takes which chunk: every chunk is processed once.
TEST(DnnProc, ParallelPassesCoverEveryChunkOnceLikeTheSingleThreadPass) {
  _DNNFEATCFG* feat = toySet(1000, 128, "proc_cover");
  ASSERT_NE(nullptr, feat);
  _DNNSTRUCTCFG* s = toyNet(0.0f);  // no change: every pass sees the same network
  ASSERT_NE(nullptr, s);
  double simpleEval = 0, simpleTrain = 0;
  std::string out = stderrOf([&] {
    resetDNNFeatSampConfig(feat);
    simpleEval = procEvaluateDNNModelSimple(s, feat);
    resetDNNFeatSampConfig(feat);
    simpleTrain = procTrainDNNModelSimple(s, nullptr, feat, nullptr);
  });
  EXPECT_NE(std::string::npos, out.find("(Total Frames:1000)"));
  EXPECT_NEAR(simpleEval, simpleTrain, 1e-5);
  for (int N : {1, 4}) {
    double parallelEval = 0, parallelTrain = 0;
    out = stderrOf([&] {
      resetDNNFeatSampConfig(feat);
      parallelEval = procEvaluateDNNModelParallel(s, feat, N);
      resetDNNFeatSampConfig(feat);
      parallelTrain = procTrainDNNModelParallel(s, nullptr, feat, N, nullptr);
    });
    EXPECT_NE(std::string::npos, out.find("Total_EVAL_Error = " + std::to_string(parallelEval).substr(0, 6)));
    EXPECT_NE(std::string::npos, out.find("(Total Frames:1000, approximated Frames=1000)")) << out;
    EXPECT_NEAR(simpleEval, parallelEval, 1e-5) << N;
    EXPECT_NEAR(simpleEval, parallelTrain, 1e-5) << N;
  }
  freeTestNet(s);
  closeDNNFeatConfig(feat);
}

TEST(DnnProc, ParallelTrainingEpochsLowerTheError) {
  _DNNFEATCFG* feat = toySet(512, 32, "proc_train");
  ASSERT_NE(nullptr, feat);
  _DNNSTRUCTCFG* s = toyNet(0.05f);
  ASSERT_NE(nullptr, s);
  std::vector<double> errors;
  stderrOf([&] {
    for (int epoch = 0; epoch < 6; epoch++) {
      resetDNNFeatSampConfig(feat);
      errors.push_back(procTrainDNNModelParallel(s, nullptr, feat, 3, nullptr));
    }
  });
  EXPECT_LT(errors.back(), 0.6 * errors.front());
  freeTestNet(s);
  closeDNNFeatConfig(feat);
}

TEST(DnnProc, TruncatedRecurrentTrainingReportsApproximatedFrames) {
  std::vector<float> in = randomFrames(2, 100, 3), labels(100, 1.0f);
  std::string data = scratchPath("proc_rnn.dat"), lab = scratchPath("proc_rnn.lab");
  writeBytes(data, floatBytes(in));
  writeBytes(lab, floatBytes(labels));
  _DNNFEATCFG* feat = initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, 2, 1, 1, 10, 0, 0, 0);
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{RNN_LAYER, ACT_TANH, 3, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  ASSERT_NE(nullptr, s);
  s->rnnCfg = _RNNTRCFG{1, 20, 10};
  std::string out = stderrOf([&] { procTrainDNNModelSimple(s, nullptr, feat, nullptr); });
  EXPECT_NE(std::string::npos, out.find("(Total Frames:100, ratio=0.50, approximated Frames=50)")) << out;
  // Chunks of the truncation length (20) pass the hand-off whole: no frame is lost.
  resetDNNFeatSampConfig(feat);
  out = stderrOf([&] { procTrainDNNModelParallel(s, nullptr, feat, 2, nullptr); });
  EXPECT_NE(std::string::npos, out.find("(Total Frames:100, approximated Frames=50)")) << out;
  freeTestNet(s);
  closeDNNFeatConfig(feat);
}

// Truncated recurrent training in frame-wise mode with a mini-batch (4) below the back-propagation
// window (8): one worker sees the same chunks in the same order as the single-thread pass, so
// both leave the same network.
TEST(DnnProc, ParallelTruncatedTrainingWithSmallMiniBatchesTrainsLikeTheSingleThreadPass) {
  std::vector<float> in = randomFrames(2, 64, 8), labels(64);
  for (int t = 0; t < 64; t++) labels[t] = in[t * 2] > 0 ? 1.0f : 2.0f;
  std::string data = scratchPath("proc_tbptt.dat"), lab = scratchPath("proc_tbptt.lab");
  writeBytes(data, floatBytes(in));
  writeBytes(lab, floatBytes(labels));
  _DNNFEATCFG* feat = initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, 2, 1, 1, 4, 0, 0, 0);
  ASSERT_NE(nullptr, feat);
  _DNNSTRUCTCFG* nets[2];
  for (_DNNSTRUCTCFG*& s : nets) {
    s = buildTestNet(2, 1, {{RNN_LAYER, ACT_TANH, 3, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 4);
    ASSERT_NE(nullptr, s);
    s->rnnCfg = _RNNTRCFG{1, 8, 8};
    for (int k = 0; k < 2; k++) {
      s->nets[k]->enablePrecon = s->nets[k]->enableMomentum = 0;
      s->nets[k]->lRate = 0.1f;
    }
  }
  double simple = 0, parallel = 0;
  stderrOf([&] {
    resetDNNFeatSampConfig(feat);
    simple = procTrainDNNModelSimple(nets[0], nullptr, feat, nullptr);
    resetDNNFeatSampConfig(feat);
    parallel = procTrainDNNModelParallel(nets[1], nullptr, feat, 1, nullptr);
  });
  EXPECT_GT(simple, 0.0);
  EXPECT_NEAR(simple, parallel, 1e-6);
  for (int k = 0; k < 2; k++) {
    const esNNet *a = nets[0]->nets[k], *b = nets[1]->nets[k];
    for (int i = 0; i < a->nVis * a->nHid; i++) EXPECT_FLOAT_EQ(a->W[i], b->W[i]) << k << " " << i;
  }
  for (_DNNSTRUCTCFG* s : nets) freeTestNet(s);
  closeDNNFeatConfig(feat);
}

TEST(DnnProc, ConfigurationFaultsEndTheProcess) {
  _DNNFEATCFG* feat = toySet(40, 8, "proc_bad");
  ASSERT_NE(nullptr, feat);
  _DNNSTRUCTCFG* wide = buildTestNet(3, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  EXPECT_EXIT(procTrainDNNModelSimple(wide, nullptr, feat, nullptr), testing::ExitedWithCode(255),
              "checkDimInfoConfig: dim\\(Model\\)=3, dim\\(Feat\\)=2");
  _DNNSTRUCTCFG* s = toyNet(0.1f);
  delete[] feat->samp.labels;
  feat->samp.labels = nullptr;
  EXPECT_EXIT(procEvaluateDNNModelSimple(s, feat), testing::ExitedWithCode(255),
              "procEvaluateDNNModelSimple: Data or Lab is NULL");
  _DNNSTRUCTCFG* three = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 1);
  EXPECT_EXIT(procTrainDNNModelSimple(three, nullptr, feat, nullptr), testing::ExitedWithCode(255),
              "checkTrainConfig: no labels, and 3 outputs cannot reproduce 2 inputs");
  freeTestNet(three);
  feat->samp.numFrame = 0;
  EXPECT_EXIT(procTrainDNNModelSimple(s, nullptr, feat, nullptr), testing::ExitedWithCode(255),
              "checkConfig: No Data \\(numFrame = 0\\)");
  freeTestNet(wide);
  freeTestNet(s);
  closeDNNFeatConfig(feat);
}

// Bottleneck outputs of three sources, the second missing: the first and third are written.
TEST(DnnProc, BottleneckFeaturesAreWrittenPerReadableSource) {
  _DNNSTRUCTCFG* s = toyNet(0.0f);
  ASSERT_NE(nullptr, s);
  _DNNFEATCFG* feat = initOptDNNFeatConfig(0, 0, nullptr, 2, 1, 4, 0);
  ASSERT_NE(nullptr, feat);
  _DNNRUNCFG* run = initOptRunTimeDNNConfig(s, feat, 4);
  ASSERT_NE(nullptr, run);
  std::vector<float> first = randomFrames(2, 6, 1), third = randomFrames(2, 3, 2);
  std::string a = scratchPath("bn_a.raw"), c = scratchPath("bn_c.raw");
  writeBytes(a, floatBytes(first));
  writeBytes(c, floatBytes(third));
  std::string outA = scratchPath("bn_a.out"), outB = scratchPath("bn_b.out"), outC = scratchPath("bn_c.out");
  std::remove(outB.c_str());
  std::string list =
      writeScratchText("bn.list", a + " " + outA + "\n/nonexistent/b " + outB + "\n" + c + " " + outC + "\n");
  stderrOf([&] { procGetBottleNeckFeatDNNModel(run, feat, list.c_str(), 1, 0); });
  std::vector<unsigned char> bytes = readBytes(outA);
  ASSERT_EQ(12u + 6 * 2 * 4, bytes.size());
  int32_t frames;
  memcpy(&frames, bytes.data(), 4);
  EXPECT_EQ(6, frames);
  std::vector<float> expected = forwardAllLayers(s, first, 6);
  for (int i = 0; i < 12; i++) {
    float v;
    memcpy(&v, bytes.data() + 12 + i * 4, 4);
    EXPECT_NEAR(expected[i], v, 1e-6);
  }
  EXPECT_TRUE(readBytes(outB).empty());
  EXPECT_EQ(12u + 3 * 2 * 4, readBytes(outC).size());
  stderrOf([&] { procGetBottleNeckFeatDNNModel(run, feat, list.c_str(), 0, 1); });
  std::vector<unsigned char> mlf = readBytes(outC + ".mlf");
  std::string text(mlf.begin(), mlf.end());
  EXPECT_EQ('.', text[text.size() - 2]);
  EXPECT_EXIT(procGetBottleNeckFeatDNNModel(run, feat, "/nonexistent/list", 0, 0), testing::ExitedWithCode(255),
              "procGetBottleNeckFeatDNNModel: cannot open /nonexistent/list");
  closeOptRunTimeDNNConfig(s, feat, run);
  closeDNNFeatConfig(feat);
  freeTestNet(s);
}

// 8192 outputs make 32768 bytes per frame, one more than the HTK header's sample size holds: the
// destination is not written rather than written with a wrapped header.
TEST(DnnProc, BottleneckFeaturesTooWideForTheHTKHeaderAreNotWritten) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SIGMOID, 8192, {}}}, 3);
  ASSERT_NE(nullptr, s);
  _DNNFEATCFG* feat = initOptDNNFeatConfig(0, 0, nullptr, 2, 1, 4, 0);
  _DNNRUNCFG* run = initOptRunTimeDNNConfig(s, feat, 4);
  ASSERT_NE(nullptr, run);
  std::string src = scratchPath("bn_wide.raw"), dst = scratchPath("bn_wide.out");
  writeBytes(src, floatBytes(randomFrames(2, 3, 4)));
  std::string list = writeScratchText("bn_wide.list", src + " " + dst + "\n");
  std::remove(dst.c_str());
  std::string err = stderrOf([&] { procGetBottleNeckFeatDNNModel(run, feat, list.c_str(), 1, 0); });
  EXPECT_NE(std::string::npos, err.find("saveHTKHeaderInfo4DNN: 3 frames of 8192 values do not fit")) << err;
  EXPECT_TRUE(readBytes(dst).empty());
  stderrOf([&] { procGetBottleNeckFeatDNNModel(run, feat, list.c_str(), 0, 0); });
  EXPECT_EQ(3u * 8192 * 4, readBytes(dst).size());  // without a header the values are written
  closeOptRunTimeDNNConfig(s, feat, run);
  closeDNNFeatConfig(feat);
  freeTestNet(s);
}

// A reference network regularises only with a scale above 0; either way the pass runs through.
TEST(DnnProc, TrainingWithAReferenceNetwork) {
  _DNNFEATCFG* feat = toySet(64, 16, "proc_ref");
  ASSERT_NE(nullptr, feat);
  _DNNSTRUCTCFG* s = toyNet(0.05f);
  _DNNSTRUCTCFG* ref = toyNet(0.0f);
  for (float scale : {0.0f, 0.5f}) {
    s->optCfg.adaptRegScale = scale;
    resetDNNFeatSampConfig(feat);
    double e = 0;
    stderrOf([&] { e = procTrainDNNModelSimple(s, ref, feat, nullptr); });
    EXPECT_TRUE(std::isfinite(e) && e > 0) << scale;
    resetDNNFeatSampConfig(feat);
    stderrOf([&] { e = procTrainDNNModelParallel(s, ref, feat, 2, nullptr); });
    EXPECT_TRUE(std::isfinite(e) && e > 0) << scale;
  }
  freeTestNet(ref);
  freeTestNet(s);
  closeDNNFeatConfig(feat);
}

// Four workers train one network (steps in turn, their products shared with the helpers): every
// layer kind with plain and preconditioned momentum steps, wide layers whose products are shared,
// and an RBM output layer pre-trained without labels. Under the thread sanitizer this shows the
// sharing is race-free.
TEST(DnnProc, FourWorkersTrainOneNetwork) {
  const int T = 768;
  std::vector<float> in = randomFrames(12, T, 21), labels(T);
  for (int t = 0; t < T; t++) labels[t] = (float)((in[t * 12] > 0) + 2 * (in[t * 12 + 1] > 0) + 1);
  std::string data = scratchPath("proc_kinds.dat"), lab = scratchPath("proc_kinds.lab");
  writeBytes(data, floatBytes(in));
  writeBytes(lab, floatBytes(labels));
  _DNNFEATCFG* feat = initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, 4, 3, 1, 32, 0, 0, 0);
  ASSERT_NE(nullptr, feat);
  struct Case {
    const char* name;
    std::function<_DNNSTRUCTCFG*()> build;
    int precon;
  };
  auto wide = [] {
    LayerSpec hidden{NNET_LAYER, ACT_SIGMOID, 128, {}};
    return buildTestNet(4, 3, {hidden, hidden, {NNET_LAYER, ACT_SOFTMAX, 4, {}}}, 4);
  };
  const std::vector<Case> cases = {{"every kind", [] { return buildAllKindsNet(4); }, 0},
                                   {"every kind, preconditioned", [] { return buildAllKindsNet(4); }, 1},
                                   {"wide", wide, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _DNNSTRUCTCFG* s = c.build();
    ASSERT_NE(nullptr, s);
    s->rnnCfg.tbpttEnable = 0;
    for (int k = 0; k < s->numLayer; k++) {
      s->nets[k]->enablePrecon = c.precon;
      s->nets[k]->enableMomentum = 1;
      s->nets[k]->lRate = 0.01f;
    }
    double e = 0;
    resetDNNFeatSampConfig(feat);
    std::string out = stderrOf([&] { e = procTrainDNNModelParallel(s, nullptr, feat, 4, nullptr); });
    EXPECT_TRUE(std::isfinite(e) && e > 0);
    EXPECT_NE(std::string::npos, out.find("(Total Frames:768, approximated Frames=768)")) << out;
    EXPECT_EQ(std::string::npos, out.find("ThreadSanitizer")) << out;  // its reports land in the captured text
    freeTestNet(s);
  }
  _DNNSTRUCTCFG* rbm = buildTestNet(4, 3, {{RBM_LAYER, ACT_SIGMOID, 5, {}}}, 2);
  ASSERT_NE(nullptr, rbm);
  delete[] feat->samp.labels;
  feat->samp.labels = nullptr;
  resetDNNFeatSampConfig(feat);
  double e = 0;
  stderrOf([&] { e = procTrainDNNModelParallel(rbm, nullptr, feat, 4, nullptr); });
  EXPECT_TRUE(std::isfinite(e) && e > 0);
  freeTestNet(rbm);
  closeDNNFeatConfig(feat);
}

// Networks wide enough that every step shares its products with the helper threads, or, wider
// still, that a team of threads takes each whole step, each thread its own frames and its own
// blocks of the weight updates: the parallel passes take the single-thread pass's steps one at a
// time in its order, so four threads leave the same weights to the rounding of the kernels' sums,
// with momentum and preconditioned steps too, and a preconditioning pass sums the same
// statistics. Steps taken in another order, or a chunk left out, move the weights by far more.
TEST(DnnProc, FourThreadPassesTakeTheSingleThreadSteps) {
  struct Shape {
    const char* name;
    int dim, outputs;
  };
  for (const Shape& shape : {Shape{"products shared", 64, 4}, Shape{"whole steps shared", 256, 256}}) {
    SCOPED_TRACE(shape.name);
    const int T = 640, dim = shape.dim, numLayer = 3;
    std::vector<float> in = randomFrames(dim, T, 31), labels(T);
    for (int t = 0; t < T; t++) labels[t] = (float)((in[t * dim] > 0) + 2 * (in[t * dim + 1] > 0) + 1);
    std::string data = scratchPath("proc_exact.dat"), lab = scratchPath("proc_exact.lab");
    writeBytes(data, floatBytes(in));
    writeBytes(lab, floatBytes(labels));
    _DNNFEATCFG* feat =
        initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, dim, 1, 1, 128, 0, 0, 0);
    ASSERT_NE(nullptr, feat);
    auto wide = [&](int momentum, int precon) {
      LayerSpec hidden{NNET_LAYER, ACT_SIGMOID, 256, {}};
      _DNNSTRUCTCFG* s = buildTestNet(dim, 1, {hidden, hidden, {NNET_LAYER, ACT_SOFTMAX, shape.outputs, {}}}, 5);
      for (int k = 0; s && k < s->numLayer; k++) {
        s->nets[k]->enableMomentum = momentum;
        s->nets[k]->enablePrecon = precon;
        s->nets[k]->lRate = 0.002f;
      }
      return s;
    };
    auto parameters = [&](const _DNNSTRUCTCFG* s) {
      std::vector<double> p;
      for (int k = 0; k < numLayer; k++) {
        const esNNet* L = s->nets[k];
        p.insert(p.end(), L->W, L->W + L->nVis * L->nHid);
        p.insert(p.end(), L->hBias, L->hBias + L->nHid);
      }
      return p;
    };
    struct Case {
      const char* name;
      int momentum, precon;
    };
    for (const Case& c : {Case{"plain", 0, 0}, Case{"momentum", 1, 0}, Case{"momentum, preconditioned", 1, 1}}) {
      SCOPED_TRACE(c.name);
      _DNNSTRUCTCFG* single = wide(c.momentum, c.precon);
      _DNNSTRUCTCFG* parallel = wide(c.momentum, c.precon);
      ASSERT_TRUE(single && parallel);
      ASSERT_EQ(parameters(single), parameters(parallel));  // the same start
      std::vector<double> e1, e4;
      stderrOf([&] {
        for (int epoch = 0; epoch < 2; epoch++) {
          resetDNNFeatSampConfig(feat);
          e1.push_back(procTrainDNNModelSimple(single, nullptr, feat, nullptr));
          resetDNNFeatSampConfig(feat);
          e4.push_back(procTrainDNNModelParallel(parallel, nullptr, feat, 4, nullptr));
        }
      });
      EXPECT_LT(largestRelativeDifference(e1, e4), 1e-4);
      EXPECT_LT(largestRelativeDifference(parameters(single), parameters(parallel)), 1e-4);
      _DNNSTRUCTCFG* untrained = wide(c.momentum, c.precon);
      EXPECT_GT(largestRelativeDifference(parameters(single), parameters(untrained)), 1e-3);  // they did train
      freeTestNet(untrained);
      if (c.precon) {
        _DNNSTRUCTCFG* models[2] = {single, parallel};
        _DNNCOMBINECFG* combine = createDNNCOMBINEConfigExt(2, numLayer);
        const int packed = 2 * numLayer * (2 * numLayer + 1) / 2;
        std::vector<double> P1;
        stderrOf([&] {
          resetDNNFeatSampConfig(feat);
          procPreconditionTrDNNModelSimple(single, models, combine, feat);
          P1.assign(combine->statPackedMat, combine->statPackedMat + packed);
          resetDNNFeatSampConfig(feat);
          procPreconditionTrDNNModelParallel(single, models, combine, feat, 4);
        });
        EXPECT_GT(P1[0], 0.0);
        std::vector<double> P4(combine->statPackedMat, combine->statPackedMat + packed);
        EXPECT_LT(largestRelativeDifference(P1, P4), 1e-4);
        deleteDNNCOMBINEConfig(combine);
      }
      freeTestNet(single);
      freeTestNet(parallel);
    }
    closeDNNFeatConfig(feat);
  }
}
