// The scorer: mini-batch scores against a double-precision reference of normalisation, layers and
// prior, mini-batch bookkeeping, master and child scorers on many threads, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/PomkDNNApis.h"
#include "dnn_test_net.h"
#include "libvoreldnn2.h"

namespace {

const float kPriorWeight = 0.8f;

enum NormKind { kNoNorm, kMV, kLDA };

// A network saved as a scorer reads it, with its prior and normalisation files and the values
// they hold for the reference.
struct ScorerFiles {
  _DNNSTRUCTCFG* net = nullptr;
  std::string prefix, prior, norm;
  std::vector<double> priors, normA, normB;  // MV mean, divisor; LDA matrix, bias
  NormKind kind = kNoNorm;
  const char* normPath() const { return kind == kNoNorm ? nullptr : norm.c_str(); }
  ~ScorerFiles() { freeTestNet(net); }
};

void writeScorerFiles(ScorerFiles& f, _DNNSTRUCTCFG* net, NormKind kind, const std::string& name) {
  f.net = net;
  f.kind = kind;
  f.prefix = scratchPath(name);
  f.prior = f.prefix + ".prior";
  f.norm = f.prefix + ".norm";
  ASSERT_EQ(0, saveDeepNNetModel(f.prefix.c_str(), net));
  int nOut = net->outCfg.numOutputNode, featDim = net->inCfg.FEATDIM, dim = net->inCfg.numInputNode;
  std::vector<float> p(nOut);
  double sum = 0;
  for (int j = 0; j < nOut; j++) sum += p[j] = 1.0f + (float)((j * 7) % 5);
  std::vector<unsigned char> bytes;
  for (int j = 0; j < nOut; j++) {
    p[j] = (float)(p[j] / sum);
    f.priors.push_back(p[j]);
    const unsigned char* raw = (const unsigned char*)&p[j];
    bytes.insert(bytes.end(), raw, raw + sizeof(float));
  }
  writeBytes(f.prior, bytes);
  if (kind == kMV) {
    std::vector<float> mean(featDim), div(featDim);
    for (int i = 0; i < featDim; i++) {
      f.normA.push_back(mean[i] = 0.1f * (float)i - 0.2f);
      f.normB.push_back(div[i] = 0.5f + 0.25f * (float)i);
    }
    writeBytes(f.norm, mvNormFile(featDim, mean, div));
  } else if (kind == kLDA) {
    for (int c = 0; c < dim; c++)
      for (int r = 0; r < dim; r++) f.normA.push_back((r == c ? 1.0 : 0.0) + 0.05 * std::sin(r * 3.0 + c));
    for (int i = 0; i < dim; i++) f.normB.push_back(0.1 * std::cos(i));
    writeBytes(f.norm, ldaNormFile(dim, f.normA, f.normB));
  }
}

std::vector<float> normalised(const ScorerFiles& f, const float* x, int n) {
  int dim = f.net->inCfg.numInputNode, featDim = f.net->inCfg.FEATDIM;
  std::vector<float> y(x, x + (size_t)dim * n);
  for (int t = 0; t < n; t++) {
    const float* in = x + (size_t)t * dim;
    float* out = y.data() + (size_t)t * dim;
    for (int i = 0; i < dim; i++) {
      if (f.kind == kMV) out[i] = (float)((in[i] - f.normA[i % featDim]) / f.normB[i % featDim]);
      if (f.kind != kLDA) continue;
      double v = f.normB[i];
      for (int j = 0; j < dim; j++) v += f.normA[(size_t)j * dim + i] * in[j];
      out[i] = (float)v;
    }
  }
  return y;
}

// Scores of n frames the way the scorer's batches see them: recurrent layers restart every B frames.
std::vector<double> referenceScores(const ScorerFiles& f, const std::vector<float>& frames, int n, int B) {
  const _DNNSTRUCTCFG* s = f.net;
  int dim = s->inCfg.numInputNode, nOut = s->outCfg.numOutputNode;
  std::vector<double> scores;
  for (int t0 = 0; t0 < n; t0 += B) {
    int m = std::min(B, n - t0);
    std::vector<float> in = normalised(f, frames.data() + (size_t)t0 * dim, m);
    std::vector<double> out;
    for (int k = 0; k < s->numLayer; k++) {
      out = referenceLayer(*s->nets[k], in, m);
      in.assign(out.begin(), out.end());
    }
    for (int t = 0; t < m; t++)
      for (int j = 0; j < nOut; j++)
        scores.push_back(std::log(out[(size_t)t * nOut + j]) - kPriorWeight * std::log(f.priors[j]));
  }
  return scores;
}

// Scores of n frames through calcDNN2SetLogExt; frames holds whole batches, as the caller must.
std::vector<float> scoreUtterance(DNN2* h, std::vector<float>& frames, int n, int nOut) {
  int dim = h->model->inCfg.numInputNode;
  std::vector<float> scores((size_t)n * nOut);
  for (int t = 0; t < n; t++)
    calcDNN2SetLogExt(t, h, dim, frames.data() + (size_t)t * dim, nOut, scores.data() + (size_t)t * nOut);
  return scores;
}

// Frames of whole batches; those beyond n are NaN, so a leak into a real frame's scores shows.
std::vector<float> utterance(int dim, int n, int B, unsigned seed) {
  int padded = (n + B - 1) / B * B;
  std::vector<float> x = randomFrames(dim, padded, seed);
  for (size_t i = (size_t)n * dim; i < x.size(); i++) x[i] = NAN;
  return x;
}

void expectClose(const std::vector<double>& want, const std::vector<float>& got, const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); i++)
    ASSERT_NEAR(want[i], got[i], 2e-3 + 1e-4 * std::fabs(want[i])) << what << " value " << i;
}

_DNNSTRUCTCFG* sigmoidNet(int act) {
  return buildTestNet(5, 3, {{NNET_LAYER, act, 24, {}}, {NNET_LAYER, act, 16, {}}, {NNET_LAYER, ACT_SOFTMAX, 9, {}}},
                      31);
}

}  // namespace

// First in the file: the count is process-wide and tests of one binary share a process.
TEST(DnnScorer, NumOutNodeFollowsMastersOnlyAndNumInNodeEachScorersNetwork) {
  EXPECT_EQ(0, GetNumOutNode());
  ScorerFiles a, b;
  writeScorerFiles(a, sigmoidNet(ACT_SIGMOID), kNoNorm, "count_a");
  writeScorerFiles(b, buildAllKindsNet(3), kNoNorm, "count_b");
  DNN2* ma = createDNN2Ext(0, 0, a.prefix.c_str(), nullptr, nullptr, 4, kPriorWeight);
  ASSERT_NE(nullptr, ma);
  EXPECT_EQ(9, GetNumOutNode());
  DNN2* mb = createDNN2(0, 0, b.prefix.c_str(), nullptr, nullptr, kPriorWeight);
  ASSERT_NE(nullptr, mb);
  EXPECT_EQ(4, GetNumOutNode());
  DNN2* child = createDNN2ExtChild(ma, 0, 0, nullptr, nullptr, nullptr, kPriorWeight, 2);
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(ma->model, child->model);
  EXPECT_EQ(4, GetNumOutNode());
  // The width of a frame the scorer reads is its own network's, 5 values in a window of 3.
  EXPECT_EQ(15, GetNumInNode(ma));
  EXPECT_EQ(15, GetNumInNode(child));
  EXPECT_EQ(0, GetNumInNode(nullptr));
  for (DNN2* h : {child}) freeDNN2Child(h), free(h);
  for (DNN2* h : {ma, mb}) freeDNN2(h), free(h);
}

TEST(DnnScorer, ThreeHundredFramesMatchTheReferenceForEveryNormalisation) {
  struct Case {
    const char* name;
    _DNNSTRUCTCFG* (*net)();
    NormKind norm;
  } cases[] = {{"sigmoid_lda", [] { return sigmoidNet(ACT_SIGMOID); }, kLDA},
               {"all_kinds_mv", [] { return buildAllKindsNet(8); }, kMV},
               {"relu_none", [] { return sigmoidNet(ACT_RELU); }, kNoNorm}};
  const int n = 300, B = 128;
  for (const Case& c : cases) {
    ScorerFiles f;
    writeScorerFiles(f, c.net(), c.norm, c.name);
    int dim = f.net->inCfg.numInputNode, nOut = f.net->outCfg.numOutputNode;
    DNN2* h = createDNN2Ext(0, 0, f.prefix.c_str(), f.normPath(), f.prior.c_str(), B, kPriorWeight);
    ASSERT_NE(nullptr, h) << c.name;
    std::vector<float> x = utterance(dim, n, B, 5);
    expectClose(referenceScores(f, x, n, B), scoreUtterance(h, x, n, nOut), c.name);
    freeDNN2(h);
    free(h);
  }
}

TEST(DnnScorer, BatchOfOneAndOfHundredTwentyEightAgreeAndSingleFrameCallsMatch) {
  ScorerFiles f;
  writeScorerFiles(f, sigmoidNet(ACT_TANH), kMV, "batch_sizes");
  const int n = 300, dim = 15, nOut = 9;
  DNN2* big = createDNN2Ext(0, 0, f.prefix.c_str(), f.normPath(), f.prior.c_str(), 128, kPriorWeight);
  DNN2* one = createDNN2Ext(0, 0, f.prefix.c_str(), f.normPath(), f.prior.c_str(), 1, kPriorWeight);
  DNN2* single = createDNN2(0, 0, f.prefix.c_str(), f.normPath(), f.prior.c_str(), kPriorWeight);
  ASSERT_TRUE(big && one && single);
  EXPECT_EQ(nullptr, single->batchOut);
  std::vector<float> x = utterance(dim, n, 128, 9), x1(x.begin(), x.begin() + n * dim);
  std::vector<float> a = scoreUtterance(big, x, n, nOut), b = scoreUtterance(one, x1, n, nOut);
  std::vector<float> c((size_t)n * nOut);
  for (int t = 0; t < n; t++) calcDNN2SetLog(single, dim, &x1[(size_t)t * dim], nOut, &c[(size_t)t * nOut]);
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_NEAR(a[i], b[i], 1e-4) << i;
    ASSERT_EQ(b[i], c[i]) << i;
  }
  for (DNN2* h : {big, one, single}) freeDNN2(h), free(h);
}

TEST(DnnScorer, OnlyTheFirstFrameOfABatchIsReadAndRecurrentStateRestartsPerBatch) {
  ScorerFiles f;
  writeScorerFiles(f, buildAllKindsNet(4), kNoNorm, "batch_reads");
  const int B = 128, dim = 12, nOut = 4;
  DNN2* h = createDNN2Ext(0, 0, f.prefix.c_str(), nullptr, f.prior.c_str(), B, kPriorWeight);
  ASSERT_NE(nullptr, h);
  std::vector<float> x = utterance(dim, 2 * B, B, 12), scores((size_t)2 * B * nOut), row(nOut);
  for (int t = 0; t < 2 * B; t++)
    calcDNN2SetLogExt(t, h, dim, t % B ? nullptr : &x[(size_t)t * dim], nOut, &scores[(size_t)t * nOut]);
  expectClose(referenceScores(f, x, 2 * B, B), scores, "two batches");
  // A new utterance opens a batch at frame 0 again.
  calcDNN2SetLogExt(0, h, dim, &x[(size_t)B * dim], nOut, row.data());
  for (int j = 0; j < nOut; j++) EXPECT_EQ(scores[(size_t)B * nOut + j], row[j]);
  // With a batch of one every frame starts the recurrent layer from zero.
  DNN2* one = createDNN2Ext(0, 0, f.prefix.c_str(), nullptr, f.prior.c_str(), 1, kPriorWeight);
  ASSERT_NE(nullptr, one);
  std::vector<float> x5(x.begin(), x.begin() + 5 * dim);
  expectClose(referenceScores(f, x5, 5, 1), scoreUtterance(one, x5, 5, nOut), "batch of one");
  for (DNN2* d : {h, one}) freeDNN2(d), free(d);
}

TEST(DnnScorer, UniformPriorIsAConstantOffset) {
  ScorerFiles f;
  writeScorerFiles(f, sigmoidNet(ACT_SIGMOID), kNoNorm, "uniform");
  DNN2* weighted = createDNN2(0, 0, f.prefix.c_str(), nullptr, nullptr, kPriorWeight);
  DNN2* plain = createDNN2(0, 0, f.prefix.c_str(), nullptr, nullptr, 0.0f);
  ASSERT_TRUE(weighted && plain);
  std::vector<float> x = randomFrames(15, 1, 2), a(9), b(9);
  calcDNN2SetLog(weighted, 15, x.data(), 9, a.data());
  calcDNN2SetLog(plain, 15, x.data(), 9, b.data());
  for (int j = 0; j < 9; j++) EXPECT_NEAR(a[j] - b[j], -kPriorWeight * std::log(1.0 / 9), 1e-5);
  for (DNN2* h : {weighted, plain}) freeDNN2(h), free(h);
}

TEST(DnnScorer, EightChildThreadsScoreLikeOneThreadInSequence) {
  ScorerFiles f;
  writeScorerFiles(f, buildAllKindsNet(21), kMV, "threads");
  const int n = 300, B = 128, dim = 12, nOut = 4, threads = 8;
  DNN2* master = createDNN2Ext(0, 0, f.prefix.c_str(), f.normPath(), f.prior.c_str(), B, kPriorWeight);
  ASSERT_NE(nullptr, master);
  std::vector<std::vector<float>> frames, expected;
  for (int t = 0; t < threads; t++) {
    frames.push_back(utterance(dim, n, B, 100 + t));
    expected.push_back(scoreUtterance(master, frames[t], n, nOut));
  }
  std::vector<std::vector<float>> got(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      DNN2* child = createDNN2ExtChild(master, 0, 0, "unused", f.normPath(), f.prior.c_str(), kPriorWeight, B);
      if (!child) return;
      for (int round = 0; round < 3; round++) got[t] = scoreUtterance(child, frames[t], n, nOut);
      freeDNN2Child(child);
      free(child);
    });
  for (auto& t : pool) t.join();
  for (int t = 0; t < threads; t++) EXPECT_EQ(expected[t], got[t]) << "thread " << t;
  freeDNN2(master);
  free(master);
}

// A child takes the normalisation and prior its master read, whatever became of their files since:
// a server's calls once each read them again, and one removed or changed while it served left
// every later call without a recogniser.
TEST(DnnScorer, ChildrenScoreWithWhatTheirMasterReadWhateverBecameOfItsFiles) {
  const int n = 200, B = 64;
  for (NormKind kind : {kMV, kLDA}) {
    ScorerFiles f;
    writeScorerFiles(f, sigmoidNet(ACT_SIGMOID), kind, kind == kMV ? "child_mv" : "child_lda");
    int dim = f.net->inCfg.numInputNode, nOut = f.net->outCfg.numOutputNode;
    DNN2* master = createDNN2Ext(0, 0, f.prefix.c_str(), f.normPath(), f.prior.c_str(), B, kPriorWeight);
    ASSERT_NE(nullptr, master);
    writeBytes(f.norm, mvNormFile(2, std::vector<float>(2, 5.0f), std::vector<float>(2, 0.5f)));
    ASSERT_EQ(0, remove(f.prior.c_str()));
    DNN2* child = createDNN2ExtChild(master, 0, 0, "unused", f.normPath(), f.prior.c_str(), kPriorWeight, B);
    ASSERT_NE(nullptr, child);
    std::vector<float> x = utterance(dim, n, B, 41);
    expectClose(referenceScores(f, x, n, B), scoreUtterance(child, x, n, nOut), f.prefix);
    freeDNN2Child(child);
    free(child);
    freeDNN2(master);
    free(master);
  }
}

TEST(DnnScorer, RefusalsWriteOneLineAndLeaveNothingBehind) {
  ScorerFiles f;
  writeScorerFiles(f, sigmoidNet(ACT_SIGMOID), kMV, "refusals");
  std::string shortPrior = f.prefix + ".short", wrongNorm = f.prefix + ".wrongnorm";
  writeBytes(shortPrior, std::vector<unsigned char>(4 * 8));
  writeBytes(wrongNorm, mvNormFile(4, std::vector<float>(4, 0.0f), std::vector<float>(4, 1.0f)));
  const char* P = f.prefix.c_str();
  struct Case {
    const char* what;
    std::function<DNN2*()> create;
    std::string message;
  } cases[] = {
      {"no prefix", [] { return createDNN2Ext(0, 0, nullptr, nullptr, nullptr, 4, 0.8f); },
       "esInitDNNModel: dnndef file is neccessary"},
      {"missing model", [] { return createDNN2Ext(0, 0, "/nonexistent/model", nullptr, nullptr, 4, 0.8f); },
       "esInitDNNModel: dnndef file Error : /nonexistent/model"},
      {"batch 0", [&] { return createDNN2Ext(0, 0, P, nullptr, nullptr, 0, 0.8f); },
       "createDNN2Ext: mini-batch 0 is below 1"},
      {"missing prior", [&] { return createDNN2Ext(0, 0, P, nullptr, "/nonexistent/prior", 4, 0.8f); },
       "loadPriorProb: Unable to open fn /nonexistent/prior"},
      {"short prior", [&] { return createDNN2Ext(0, 0, P, nullptr, shortPrior.c_str(), 4, 0.8f); },
       "loadPriorProb: " + shortPrior + " holds 32 bytes, not the 36 of 9 floats, one an output of the network"},
      {"norm of other frames", [&] { return createDNN2(0, 0, P, wrongNorm.c_str(), nullptr, 0.8f); },
       "Different Dimension 4(ref:5)"},
      {"GPU without back end", [&] { return createDNN2Ext(1, 0, P, nullptr, nullptr, 4, 0.8f); },
       "no GPU back end in this program"},
  };
  for (const Case& c : cases) {
    DNN2* h = nullptr;
    std::string err = stderrOf([&] { h = c.create(); });
    EXPECT_EQ(nullptr, h) << c.what;
    EXPECT_NE(std::string::npos, err.find(c.message)) << c.what << ": " << err;
  }

  DNN2* master = createDNN2Ext(0, 0, P, nullptr, nullptr, 4, 0.8f);
  DNN2* single = createDNN2(0, 0, P, nullptr, nullptr, 0.8f);
  ASSERT_TRUE(master && single);
  DNN2* child = nullptr;
  EXPECT_NE(std::string::npos, stderrOf([&] { child = createDNN2ExtChild(master, 1, 0, P, nullptr, nullptr, 0.8f, 4); })
                                   .find("createDNN2ExtChild: GPU settings (1, 0) differ from the master's (0, 0)"));
  EXPECT_EQ(nullptr, child);
  EXPECT_NE(std::string::npos, stderrOf([&] { child = createDNN2ExtChild(master, 0, 0, P, nullptr, nullptr, 0.8f, 0); })
                                   .find("createDNN2ExtChild: mini-batch 0 is below 1"));
  EXPECT_EQ(nullptr, child);

  std::vector<float> x = randomFrames(15, 4, 1), dst(10, 7.0f);
  struct Call {
    const char* what;
    std::function<void()> call;
    const char* message;
  } calls[] = {
      {"negative frame", [&] { calcDNN2SetLogExt(-1, master, 15, x.data(), 9, dst.data()); },
       "calcDNN2SetLogExt: frame index -1 is negative"},
      {"batch call on a single-frame scorer", [&] { calcDNN2SetLogExt(0, single, 15, x.data(), 9, dst.data()); },
       "calcDNN2SetLogExt: scorer was made without a mini-batch buffer"},
      {"more outputs than the network", [&] { calcDNN2SetLogExt(0, master, 15, x.data(), 10, dst.data()); },
       "calcDNN2SetLogExt: 10 scores asked of a network with 9 outputs"},
      {"fewer outputs than the network", [&] { calcDNN2SetLog(single, 15, x.data(), 8, dst.data()); },
       "calcDNN2SetLog: 8 scores asked of a network with 9 outputs"},
  };
  for (const Call& c : calls) {
    EXPECT_NE(std::string::npos, stderrOf(c.call).find(c.message)) << c.what;
    EXPECT_EQ(std::vector<float>(10, 7.0f), dst) << c.what << " wrote scores";
  }
  for (DNN2* h : {master, single}) freeDNN2(h), free(h);
}

TEST(DnnScorer, TraceLinesNameEachStepOfABatch) {
  ScorerFiles f;
  writeScorerFiles(f, sigmoidNet(ACT_SIGMOID), kNoNorm, "trace");
  DNN2* h = createDNN2Ext(0, 0, f.prefix.c_str(), nullptr, nullptr, 2, kPriorWeight);
  ASSERT_NE(nullptr, h);
  std::vector<float> x = randomFrames(15, 2, 3), dst(9);
  setDNN2Trace(1);
  std::string err = stderrOf([&] {
    calcDNN2SetLogExt(0, h, 15, x.data(), 9, dst.data());
    calcDNN2SetLogExt(1, h, 15, nullptr, 9, dst.data());
  });
  setDNN2Trace(0);
  EXPECT_EQ("esGetDNNSamples ...\nesGetTransFeatureExt ...\nesCalLogLikelihoodInDNNExt ...\n"
            "esGetLogLikelihoodFromDNN ...\n",
            err);
  freeDNN2(h);
  free(h);
}
