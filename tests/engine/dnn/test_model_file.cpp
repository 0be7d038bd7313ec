// Network structure and model files: arrangement, golden bytes from an independent writer,
// save-load-save identity, hostile and truncated files, priors and statistics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "dnn_test_net.h"
#include "libvoreldnn2.h"

namespace {

// Little-endian byte writer, independent of the library's writers.
struct Bytes {
  std::vector<unsigned char> b;
  Bytes& i32(int v) {
    for (int k = 0; k < 4; k++) b.push_back((unsigned char)((unsigned)v >> (8 * k)));
    return *this;
  }
  Bytes& f32(float v) {
    unsigned u;
    std::memcpy(&u, &v, 4);
    return i32((int)u);
  }
};

void putInt(std::vector<unsigned char>& bytes, size_t at, int v) { std::memcpy(&bytes[at], &v, 4); }

std::string saveAllKindsModel(const std::string& name) {
  _DNNSTRUCTCFG* s = buildAllKindsNet(21);
  std::string prefix = scratchPath(name);
  EXPECT_EQ(0, saveDeepNNetModel(prefix.c_str(), s));
  freeTestNet(s);
  return prefix;
}

void freeScoringNet(_DNNSTRUCTCFG* s) {
  deleteOptDeepNNetModel(s);
  freeDNNCFG(s);
}

}  // namespace

TEST(DnnStructure, ArrangementDerivesInputsAndLargestBuffer) {
  _DNNSTRUCTCFG* one = createDNNSTRUCTConfig(1);
  one->inCfg = _DNNINCFG{11, 40, 440};
  one->layers[0].NUMNODE = 300;
  EXPECT_EQ(0, arrangeDNNSTRUCTConfig(one));
  EXPECT_EQ(440, one->layers[0].numIn);
  EXPECT_EQ(-1, one->layers[0].inActKind);
  EXPECT_EQ(440, one->maxNodes);
  EXPECT_EQ(300, one->outCfg.numOutputNode);
  EXPECT_EQ(ACT_SOFTMAX, one->outCfg.outActKind);
  freeDNNCFG(one);

  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig(2);
  s->inCfg = _DNNINCFG{1, 12, 12};
  s->layers[0].NUMNODE = 16;
  s->layers[1].layKind = MAXOUT_LAYER;
  s->layers[1].NUMNODE = 8;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, arrangeDNNSTRUCTConfig(s));
  EXPECT_EQ("arrangeDNNSTRUCTConfig: Output Layer should not be LayKind MAXOUT\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(16, s->layers[1].numIn);
  EXPECT_EQ(ACT_TANH, s->layers[1].inActKind);
  freeDNNCFG(s);
}

TEST(DnnStructure, CopyKeepsTheTargetsSharedWeightSetting) {
  _DNNSTRUCTCFG* src = buildAllKindsNet(1);
  ASSERT_NE(nullptr, src);
  src->layers[0].cnnCfg->SHAREDWGT = 0;
  _DNNSTRUCTCFG* dst = createDNNSTRUCTConfig(src->numLayer);
  ASSERT_EQ(0, copyDNNSTRUCTConfigInfo(dst, src));
  ASSERT_NE(nullptr, dst->layers[0].cnnCfg);
  EXPECT_EQ(1, dst->layers[0].cnnCfg->SHAREDWGT);
  EXPECT_EQ(4, dst->layers[0].cnnCfg->HFMAP);
  EXPECT_EQ(16, dst->layers[1].numIn);
  _NNETLAYCFG flipped;
  initNNetLayerConfig(&flipped);
  ASSERT_EQ(0, copyNNetLayerConfig(&flipped, &src->layers[2], 1));
  EXPECT_EQ(src->layers[2].NUMNODE, flipped.numIn);
  EXPECT_EQ(src->layers[2].numIn, flipped.NUMNODE);
  _DNNSTRUCTCFG* other = createDNNSTRUCTConfig(2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, copyDNNSTRUCTConfigInfo(other, src));
  EXPECT_EQ("copyDNNSTRUCTConfigInfo: different number of layers src(6) and dst(2)\n",
            testing::internal::GetCapturedStderr());
  freeDNNCFG(other);
  freeDNNCFG(dst);
  freeTestNet(src);
}

TEST(DnnModelFile, GoldenBytesOfATinyModelLoadScoreAndSaveBack) {
  Bytes g;
  g.i32(1).i32(2).i32(1).i32(2);                                            // 1 layer, FEATDIM 2, WIN 1
  g.i32(NNET_LAYER).i32(ACT_SOFTMAX).i32(3).f32(0.001f).f32(0.5f).f32(0.2f).f32(4.0f).f32(10.0f);
  g.i32(2).i32(3);                                                           // block sizes
  for (float w : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) g.f32(w);            // W, output 0 first
  for (float b : {-1.0f, 0.0f, 1.0f}) g.f32(b);
  std::string prefix = scratchPath("golden");
  writeBytes(prefix + ".bin", g.b);

  _DNNSTRUCTCFG* s = loadNetForScoring(prefix);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(2, s->inCfg.numInputNode);
  EXPECT_EQ(3, s->outCfg.numOutputNode);
  EXPECT_EQ(ERR_CE, s->errFuncKind);
  EXPECT_EQ(1, s->optCfg.enablePreconditioning);
  EXPECT_FLOAT_EQ(0.5f, s->layers[0].WGTSTD);

  // Hand-computed: x = (1, 2): pre-activations 0.5 - 1, 1.1, 1.7 + 1.
  std::vector<float> x = {1, 2}, y(3);
  _DNNRUNFBCFG* fb = createOptDNNRUNFBConfig(s->nets[0], 1);
  ASSERT_EQ(0, s->nets[0]->getActivation(x.data(), y.data(), 1, fb));
  double z[3] = {-0.5, 1.1, 2.7}, sum = std::exp(z[0]) + std::exp(z[1]) + std::exp(z[2]);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(std::exp(z[j]) / sum, y[j], 1e-6);
  deleteOptDNNRUNFBConfig(s->nets[0], fb);

  std::string again = scratchPath("golden_again");
  ASSERT_EQ(0, saveDeepNNetModel(again.c_str(), s));
  EXPECT_EQ(g.b, readBytes(again + ".bin"));
  freeScoringNet(s);
}

TEST(DnnModelFile, SaveLoadSaveIsByteIdenticalForEveryLayerKind) {
  std::string prefix = saveAllKindsModel("all_kinds");
  std::vector<unsigned char> first = readBytes(prefix + ".bin");
  _DNNSTRUCTCFG* s = loadNetForScoring(prefix);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ((long long)first.size(), getModelFileBytesDNNCFG(s));
  EXPECT_EQ(16, s->nets[0]->nHid);
  std::string again = scratchPath("all_kinds_again");
  ASSERT_EQ(0, saveDeepNNetModel(again.c_str(), s));
  EXPECT_EQ(first, readBytes(again + ".bin"));
  freeScoringNet(s);
}

TEST(DnnModelFile, TruncatedFilesGiveNoNetwork) {
  std::string prefix = saveAllKindsModel("truncate_src");
  std::vector<unsigned char> whole = readBytes(prefix + ".bin");
  // Header 16 bytes; CNN layer head 32 + 44; five more heads of 32; blocks from byte 252.
  const size_t cuts[] = {0, 2, 4, 15, 16, 40, 48, 70, 92, 200, 251, 252, 256, 260, 268, 300, whole.size() - 1};
  std::string cut = scratchPath("truncated");
  for (size_t n : cuts) {
    writeBytes(cut + ".bin", std::vector<unsigned char>(whole.begin(), whole.begin() + n));
    testing::internal::CaptureStderr();
    _DNNSTRUCTCFG* s = loadNetForScoring(cut);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, s) << "cut at " << n;
    if (s) freeScoringNet(s);
  }
}

TEST(DnnModelFile, HostileHeadersAreRefusedBeforeAllocating) {
  std::string prefix = saveAllKindsModel("hostile_src");
  std::vector<unsigned char> whole = readBytes(prefix + ".bin");
  struct Case {
    size_t at;
    int value;
    const char* what;
  } cases[] = {
      {0, -1, "negative layer count"},           {0, 0, "no layers"},
      {0, 1000000, "a million layers"},          {0, 0x7fffffff, "largest layer count"},
      {0, 5, "fewer layers than stored"},        {12, 13, "numInputNode is not FEATDIM x WIN"},
      {4, 0, "FEATDIM 0"},                       {16, 9, "unknown layer kind"},
      {96, 7, "hidden layer with invalid activation"}, {100, 1 << 30, "huge layer"},
      {24, 0, "layer without nodes"},            {52, 2, "feature maps disagree with the input"},
      {76, 0, "zero convolution step"},          {84, 0, "zero pooling height"},
      {56, -4, "negative map height"},           {252, 13, "stored inputs differ"},
      {132, 0x7fffffff, "recurrent layer of 2^31 nodes"},
  };
  std::string bad = scratchPath("hostile");
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes = whole;
    putInt(bytes, c.at, c.value);
    writeBytes(bad + ".bin", bytes);
    testing::internal::CaptureStderr();
    _DNNSTRUCTCFG* s = loadNetForScoring(bad);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, s) << c.what;
    if (s) freeScoringNet(s);
  }
}

// Small files whose sizes describe no network that can be made: an output layer that cannot
// classify, widths that no weight backs, CNN fields whose products or differences would wrap.
// Neither the reader nor the scorer takes them, and nothing sized by them is allocated.
TEST(DnnModelFile, FilesOfImpossibleSizesAreRefusedBeforeAllocating) {
  auto head = [](Bytes& b, int kind, int act, int nodes) -> Bytes& {
    b.i32(kind).i32(act).i32(nodes);
    for (int k = 0; k < 5; k++) b.f32(0.1f);
    return b;
  };
  auto cnn = [&](int numFMap, int hFMap, int wFMap, int hFilter, int wFilter) {
    Bytes b;
    b.i32(2).i32(1).i32(1).i32(1);
    head(b, CNN_LAYER, ACT_LINEAR, 1).i32(1).i32(numFMap).i32(hFMap).i32(wFMap).i32(1).i32(hFilter).i32(wFilter);
    b.i32(1).i32(1).i32(1).i32(1);
    head(b, NNET_LAYER, ACT_SOFTMAX, 1);
    for (int k = 0; k < 16; k++) b.i32(1);
    return b.b;
  };
  Bytes maxoutOnly, maxoutBelow;
  head(maxoutOnly.i32(1).i32(1 << 28).i32(1).i32(1 << 28), MAXOUT_LAYER, ACT_LINEAR, 1).i32(1 << 28).i32(1);
  head(maxoutBelow.i32(2).i32(1 << 28).i32(1).i32(1 << 28), MAXOUT_LAYER, ACT_LINEAR, 1);
  head(maxoutBelow, NNET_LAYER, ACT_SOFTMAX, 1).i32(1 << 28).i32(1).i32(1).i32(1).f32(0.5f).f32(0.5f);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* message;
  } cases[] = {
      {"last layer MAXOUT over 2^28 inputs", maxoutOnly.b, "Output Layer should not be LayKind MAXOUT"},
      {"MAXOUT over 2^28 inputs below the output", maxoutBelow.b, "checkLayerWidths: "},
      {"filters of 2^90 weights", cnn(1 << 30, 1, 1, 1 << 30, 1 << 30), "checkCNNLayers: "},
      {"2^90 patch values", cnn(1 << 30, 1 << 30, 1 << 30, 1, 1), "checkCNNLayers: "},
      {"map height minus a negative filter", cnn(1, 0x7fffffff, 1, -5, 1), "checkCNNLayers: "},
  };
  std::string bad = scratchPath("impossible");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(bad + ".bin", c.bytes);
    _DNNSTRUCTCFG* s = nullptr;
    DNN2* h = nullptr;
    std::string err = stderrOf([&] {
      s = readDeepNNetModelStructure(bad.c_str());
      h = createDNN2Ext(0, 0, bad.c_str(), nullptr, nullptr, 1, 0.8f);
    });
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(nullptr, h);
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    if (s) freeDNNCFG(s);
  }
}

TEST(DnnModelFile, LoadingIntoAStructureWithOtherLayersFails) {
  std::string prefix = saveAllKindsModel("other_layers");
  _DNNSTRUCTCFG* s = buildTestNet(12, 1, {{NNET_LAYER, ACT_SOFTMAX, 4, {}}}, 1);
  ASSERT_NE(nullptr, s);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, loadDeepNNetModel(prefix.c_str(), s));
  EXPECT_EQ(-1, loadDeepNNetModel(scratchPath("missing").c_str(), s));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("does not have 1 layers"));
  EXPECT_NE(std::string::npos, err.find("loadDeepNNetModelExt: cannot open DNNDef! "));
  freeTestNet(s);
}

TEST(DnnModelFile, WritersReportFailure) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, saveDeepNNetModel("/nonexistent-dir/model", s));
  EXPECT_EQ(-1, saveUpdateStatDeepNNetModel("/nonexistent-dir/model", s));
  std::string full = scratchPath("full");
  ASSERT_EQ(0, symlink("/dev/full", (full + ".bin").c_str()));  // opens, but every write fails
  EXPECT_EQ(-1, saveDeepNNetModel(full.c_str(), s));
  unlink((full + ".bin").c_str());
  testing::internal::GetCapturedStderr();
  freeTestNet(s);
}

TEST(DnnModelFile, UpdateStatisticsRoundTrip) {
  _DNNSTRUCTCFG* s = buildAllKindsNet(2);
  ASSERT_NE(nullptr, s);
  s->nets[0]->updStatCount = 7;
  s->nets[0]->updStat[1] = 2.5;
  std::string prefix = scratchPath("stats");
  ASSERT_EQ(0, saveUpdateStatDeepNNetModel(prefix.c_str(), s));
  // Updatable layers only: CNN (2 outputs), RNN (6), RBM (5), NNET (4), each with its count.
  EXPECT_EQ((size_t)8 * (4 + 2 + 6 + 5 + 4), readBytes(prefix + ".stat.bin").size());
  s->nets[0]->updStatCount = 0;
  s->nets[0]->updStat[1] = 0;
  ASSERT_EQ(0, loadUpdateStatDeepNNetModel(prefix.c_str(), s));
  EXPECT_EQ(7, s->nets[0]->updStatCount);
  EXPECT_EQ(2.5, s->nets[0]->updStat[1]);
  freeTestNet(s);
}

// A prior is one float an output, nothing more: bytes after the last float (one, or a float's
// worth) were once taken as a whole prior, and a file appended to or of a network of more
// outputs served.
TEST(DnnPriorFile, OnlyOneFloatAnOutputIsAPriorAndOtherSizesAreRefusedNamingTheBytes) {
  std::string path = scratchPath("prior");
  const std::vector<unsigned char> whole = Bytes().f32(0.25f).f32(0.5f).f32(0.25f).b;
  writeBytes(path, whole);
  float* p = loadPriorProb(path.c_str(), 3);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0.5f, p[1]);
  delete[] p;
  for (size_t bytes : {11u, 13u, 15u, 16u, 76u}) {
    std::vector<unsigned char> damaged = whole;
    damaged.resize(bytes, 0);
    writeBytes(path, damaged);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, loadPriorProb(path.c_str(), 3)) << bytes;
    EXPECT_EQ("loadPriorProb: " + path + " holds " + std::to_string(bytes) +
                  " bytes, not the 12 of 3 floats, one an output of the network\n",
              testing::internal::GetCapturedStderr());
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, readPriorProb(0, 0, scratchPath("no_prior").c_str(), 3, 1.0f, 2));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("loadPriorProb: Unable to open fn "));
}

// A prior that is no share of the outputs (not finite, not above 1e-11, or in a file whose
// priors do not sum to 1 within float rounding) is a damaged file: refused with one line naming the output and file.
// Zero once became log zero for its output, and 1e-30 gave its output 55 points in every frame.
TEST(DnnPriorFile, PriorsThatAreNoShareOfTheOutputsAreRefusedNamingOutputAndFile) {
  std::string path = scratchPath("prior_not_share");
  const struct {
    float value;
    std::string fault;
  } cases[] = {
      {NAN, "prior of output 2 in " + path + " is nan, not a share of the outputs (1e-11 to 1)"},
      {INFINITY, "prior of output 2 in " + path + " is inf, not a share of the outputs (1e-11 to 1)"},
      {-INFINITY, "prior of output 2 in " + path + " is -inf, not a share of the outputs (1e-11 to 1)"},
      {0.0f, "prior of output 2 in " + path + " is 0, not a share of the outputs (1e-11 to 1)"},
      {-0.25f, "prior of output 2 in " + path + " is -0.25, not a share of the outputs (1e-11 to 1)"},
      {1e-30f, "prior of output 2 in " + path + " is 1e-30, not a share of the outputs (1e-11 to 1)"},
      {1e-40f, "prior of output 2 in " + path + " is 9.99995e-41, not a share of the outputs (1e-11 to 1)"},
      {0.5f, "the priors of " + path + " sum to 1.25, 0.25 off 1 (a distribution's shares sum to 1 within 1e-06)"},
      // An entry a ten-thousandth short: float rounding is off by 6e-8 at most.
      {0.2499f, "the priors of " + path + " sum to 0.999899998, -0.0001 off 1 (a distribution's shares sum to 1 within "
                "1e-06)"},
  };
  for (const auto& c : cases) {
    writeBytes(path, Bytes().f32(0.5f).f32(0.25f).f32(c.value).b);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, loadPriorProb(path.c_str(), 3));
    EXPECT_EQ(nullptr, readPriorProb(0, 0, path.c_str(), 3, 0.8f, 2));
    std::string line = "loadPriorProb: " + c.fault + "\n";
    EXPECT_EQ(line + line, testing::internal::GetCapturedStderr());
  }
  // Float rounding of the shares, and a share as small as a count of half a frame, are taken.
  writeBytes(path, Bytes().f32(1.0f / 3).f32(2.0f / 3).f32(2e-11f).b);
  float* p = loadPriorProb(path.c_str(), 3);
  EXPECT_NE(nullptr, p);
  delete[] p;
}

TEST(DnnPriorFile, HookIsTheWeightedLogPrior) {
  std::string path = scratchPath("prior_hook");
  writeBytes(path, Bytes().f32(0.5f).f32(0.25f).f32(0.125f).f32(0.125f).b);
  float* hook = readPriorProb(0, 0, path.c_str(), 4, 0.8f, 2);
  ASSERT_NE(nullptr, hook);
  const double prior[] = {0.5, 0.25, 0.125, 0.125};
  for (int f = 0; f < 2; f++)
    for (int j = 0; j < 4; j++) EXPECT_FLOAT_EQ((float)(0.8 * std::log(prior[j])), hook[4 * f + j]);
  memFreeFloat(0, 0, hook);

  float* uniform = readPriorProb(0, 0, nullptr, 4, 0.8f, 1);
  ASSERT_NE(nullptr, uniform);
  for (int j = 0; j < 4; j++) EXPECT_FLOAT_EQ((float)(0.8 * std::log(0.25)), uniform[j]);
  memFreeFloat(0, 0, uniform);
}

TEST(DnnTextDump, LayersNormalisationAndUniformOrStoredPriors) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  ASSERT_NE(nullptr, s);
  float w[4] = {1, 2, 3, 4}, b[2] = {5, 6};
  std::copy(w, w + 4, s->nets[0]->W);
  std::copy(b, b + 2, s->nets[0]->hBias);
  const std::string layers =
      "<NUMLAYERS> 1\n<LAYKINDS><NNET>\n<ACTKINDS><SOFTMAX>\n";
  const std::string block =
      "<NNET> 1 0 2 2\n<INTERACT>\n 1.000000e+00 3.000000e+00\n 2.000000e+00 4.000000e+00\n"
      "<HBIAS>\n 5.000000e+00 6.000000e+00\n";
  std::string dump = scratchPath("dump.txt");
  ASSERT_EQ(0, saveTXTDeepNNetModel(dump.c_str(), s, nullptr, nullptr));
  std::vector<unsigned char> text = readBytes(dump);
  EXPECT_EQ(layers + "<FEATNORM> -1\n" + block + "<PRIORPROB> 2\n 5.000000e-01 5.000000e-01\n",
            std::string(text.begin(), text.end()));

  std::string norm = scratchPath("dump.norm"), prior = scratchPath("dump.prior");
  writeBytes(norm, Bytes().i32(0).i32(2).f32(1).f32(2).f32(3).f32(4).b);
  writeBytes(prior, Bytes().f32(0.25f).f32(0.75f).b);
  ASSERT_EQ(0, saveTXTDeepNNetModel(dump.c_str(), s, norm.c_str(), prior.c_str()));
  text = readBytes(dump);
  EXPECT_EQ(layers + "<FEATNORM> 0 2 1\n<BIAS>\n 1.000000e+00 2.000000e+00\n<SCALE>\n 3.000000e+00 4.000000e+00\n" +
                block + "<PRIORPROB> 2\n 2.500000e-01 7.500000e-01\n",
            std::string(text.begin(), text.end()));
  freeTestNet(s);
}
