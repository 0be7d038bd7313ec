// Feature configuration and normalisation: mean-variance and LDA against a double-precision
// reference, refused dimensions and damaged files, the mini-batch fetch and the chunk hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "data/PomkDNNFeat.h"
#include "dnn_test_net.h"

namespace {

std::vector<float> frames(int dim, int n) {
  std::vector<float> x((size_t)dim * n);
  for (size_t i = 0; i < x.size(); i++) x[i] = (float)std::sin(0.7 * i) * 3.0f;
  return x;
}

_DNNFEATCFG* loadQuietly(const std::string& path, int featDim, int win, std::string* err = nullptr) {
  testing::internal::CaptureStderr();
  _DNNFEATCFG* f = initOptDNNFeatConfig(0, 0, path.c_str(), featDim, win, 4, 0);
  std::string text = testing::internal::GetCapturedStderr();
  if (err) *err = text;
  return f;
}

}  // namespace

TEST(DnnFeatNorm, MeanVarianceRepeatsOneFrameOverTheWindow) {
  const int featDim = 3, win = 2, n = 4, dim = featDim * win;
  std::vector<float> mean = {1.0f, -2.0f, 0.5f}, div = {2.0f, 0.25f, 4.0f};
  std::string path = scratchPath("mv.norm");
  writeBytes(path, mvNormFile(featDim, mean, div));
  _DNNFEATCFG* f = initOptDNNFeatConfig(0, 0, path.c_str(), featDim, win, n, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(FEATNORM_MV, f->norm.kind);
  EXPECT_EQ(dim, f->norm.dim);
  std::vector<float> x = frames(dim, n), x0 = x;
  ASSERT_EQ(0, applyRunTimeDNNFeatNormConfig(&f->samp, &f->norm, x.data(), nullptr, n));
  for (int t = 0; t < n; t++)
    for (int i = 0; i < dim; i++) {
      double ref = ((double)x0[t * dim + i] - mean[i % featDim]) / div[i % featDim];
      EXPECT_NEAR(ref, x[t * dim + i], 1e-5);
    }

  FILE* fp = tmpfile();
  ASSERT_EQ(0, saveTXTFeatNormConfig(fp, &f->norm, featDim, win));
  EXPECT_EQ("<FEATNORM> 0 3 2\n<BIAS>\n 1.000000e+00 -2.000000e+00 5.000000e-01\n"
            "<SCALE>\n 2.000000e+00 2.500000e-01 4.000000e+00\n",
            fileText(fp));
  fclose(fp);
  closeDNNFeatConfig(f);
}

TEST(DnnFeatNorm, LdaIsAnAffineTransformOfTheWholeWindow) {
  const int featDim = 2, win = 3, n = 5, dim = featDim * win;
  std::vector<double> M(dim * dim), b(dim);
  for (int i = 0; i < dim * dim; i++) M[i] = std::cos(1.3 * i);
  for (int i = 0; i < dim; i++) b[i] = 0.1 * i - 0.2;
  std::string path = scratchPath("lda.norm");
  writeBytes(path, ldaNormFile(dim, M, b));
  _DNNFEATCFG* f = initOptDNNFeatConfig(0, 0, path.c_str(), featDim, win, n, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(FEATNORM_LDA, f->norm.kind);
  std::vector<float> x = frames(dim, n), x0 = x, scratch(dim * n);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, applyRunTimeDNNFeatNormConfig(&f->samp, &f->norm, x.data(), nullptr, n));
  EXPECT_EQ("applyDNNFeatNormConfigExt: featBuf for LDA is NULL.\n", testing::internal::GetCapturedStderr());
  ASSERT_EQ(0, applyRunTimeDNNFeatNormConfig(&f->samp, &f->norm, x.data(), scratch.data(), n));
  for (int t = 0; t < n; t++)
    for (int r = 0; r < dim; r++) {
      double ref = b[r];
      for (int c = 0; c < dim; c++) ref += M[c * dim + r] * x0[t * dim + c];  // value c*dim + r is M(r, c)
      EXPECT_NEAR(ref, x[t * dim + r], 1e-5);
    }
  closeDNNFeatConfig(f);
}

TEST(DnnFeatNorm, WithoutNormalisationFramesStayUnchanged) {
  _DNNFEATCFG* f = initOptDNNFeatConfig(0, 0, nullptr, 3, 2, 4, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(FEATNORM_NONE, f->norm.kind);
  EXPECT_EQ(6, f->samp.nInNode);
  EXPECT_EQ(0, f->featSetKind);
  std::vector<float> x = frames(6, 4), x0 = x;
  EXPECT_EQ(0, applyRunTimeDNNFeatNormConfig(&f->samp, &f->norm, x.data(), nullptr, 4));
  EXPECT_EQ(x0, x);
  closeDNNFeatConfig(f);
}

TEST(DnnFeatNorm, DimensionMismatchesAreRefused) {
  std::string mvWhole = scratchPath("mv_whole.norm"), ldaFrame = scratchPath("lda_frame.norm");
  writeBytes(mvWhole, mvNormFile(6, std::vector<float>(6, 0.0f), std::vector<float>(6, 1.0f)));
  writeBytes(ldaFrame, ldaNormFile(2, std::vector<double>(4, 1.0), std::vector<double>(2, 0.0)));
  std::string err;
  EXPECT_EQ(nullptr, loadQuietly(mvWhole, 2, 3, &err));
  EXPECT_NE(std::string::npos, err.find("getMVFeatNormInfoExt: Different Dimension 6(ref:2).\n"));
  EXPECT_NE(std::string::npos, err.find("getFeatNormDNNFeatSetExt: fail to load MV Norm "));
  EXPECT_NE(std::string::npos, err.find("initOptDNNFeatConfig: Fail to load NormFn: "));
  EXPECT_EQ(nullptr, loadQuietly(ldaFrame, 2, 3, &err));
  EXPECT_NE(std::string::npos, err.find("getLDAFeatTransInfoExt: Different Dimension 2(ref:6).\n"));

  _DNNFEATCFG* f = loadQuietly(mvWhole, 6, 1);
  ASSERT_NE(nullptr, f);
  std::vector<float> x(12);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, applyDNNFeatNormConfigExt(0, 0, &f->norm, x.data(), nullptr, 4, 3));
  _DNNFEATNORMCFG other{FEATNORM_NONE, 0, nullptr, nullptr};
  EXPECT_EQ(-1, getDNNFeatNormConfig(mvWhole.c_str(), &f->samp, &other, 2, 2));
  std::string refusal = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, refusal.find("getDNNFeatNormConfig: dim * win(4) is differ form nInNode(6)\n"));
  closeDNNFeatConfig(f);
}

TEST(DnnFeatNorm, DamagedFilesLeaveNoConfiguration) {
  std::vector<unsigned char> mv = mvNormFile(3, {1, 2, 3}, {1, 1, 1});
  std::vector<unsigned char> lda = ldaNormFile(6, std::vector<double>(36, 0.5), std::vector<double>(6, 0.0));
  std::string path = scratchPath("damaged.norm");
  struct Case {
    const std::vector<unsigned char>* whole;
    size_t keep;
    int kind;  // written over the kind word when >= -1
    const char* what;
  } cases[] = {{&mv, 0, -2, "empty"},          {&mv, 3, -2, "cut kind"},         {&mv, 6, -2, "cut dim"},
               {&mv, 8, -2, "no values"},      {&mv, mv.size() - 1, -2, "short divisor"},
               {&lda, 100, -2, "short matrix"}, {&lda, lda.size() - 4, -2, "short bias"},
               {&mv, mv.size(), 2, "unknown kind"}, {&mv, mv.size(), -1, "negative kind"}};
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes(c.whole->begin(), c.whole->begin() + c.keep);
    if (c.kind >= -1) std::memcpy(bytes.data(), &c.kind, 4);
    writeBytes(path, bytes);
    std::string err;
    int win = c.whole == &mv ? 2 : 3;
    EXPECT_EQ(nullptr, loadQuietly(path, c.whole == &mv ? 3 : 2, win, &err)) << c.what;
    if (c.kind == 2) EXPECT_NE(std::string::npos, err.find("Feat Norm Kind 2 has no parm.\n"));
  }
  std::string err;
  EXPECT_EQ(nullptr, loadQuietly(scratchPath("missing.norm"), 3, 2, &err));
  EXPECT_NE(std::string::npos, err.find("getFeatNormKindFile: Unable to open fn "));
}

// A mean or matrix value that is not finite, or a divisor that is 0 or not finite, would turn
// every normalised frame into NaN or infinity, and one far beyond any feature's range (a
// mean or transform value above 1e4, a divisor outside 1e-4 to 1e4) into noise: the file is
// refused, naming it and the value.
TEST(DnnFeatNorm, ValuesThatCannotNormaliseAreRefusedNamingFileAndValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::string path = scratchPath("unusable.norm");
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int featDim;
    std::string message;
  };
  const Case cases[] = {
      {"zero divisor", mvNormFile(3, {0, 0, 0}, {1, 0, 1}), 3, "getMVFeatNormInfoExt: divisor 1 of " + path + " is 0, beyond any feature's range (from 0.0001 to 10000)"},
      {"infinite divisor", mvNormFile(3, {0, 0, 0}, {1, 1, inf}), 3,
       "getMVFeatNormInfoExt: divisor 2 of " + path + " is inf,"},
      {"mean not a number", mvNormFile(3, {nan, 0, 0}, {1, 1, 1}), 3,
       "getMVFeatNormInfoExt: mean 0 of " + path + " is nan,"},
      {"matrix value not a number", ldaNormFile(2, {1, 0, nan, 1}, {0, 0}), 2,
       "getLDAFeatTransInfoExt: matrix value 2 of " + path + " is nan,"},
      {"infinite bias", ldaNormFile(2, {1, 0, 0, 1}, {0, -INFINITY}), 2,
       "getLDAFeatTransInfoExt: bias 1 of " + path + " is -inf,"},
      {"matrix value beyond single precision", ldaNormFile(2, {1, 0, 0, 1e300}, {0, 0}), 2,
       "getLDAFeatTransInfoExt: matrix value 3 of " + path + " is 1e+300,"},
      {"mean far beyond", mvNormFile(3, {0, -1e5f, 0}, {1, 1, 1}), 3,
       "getMVFeatNormInfoExt: mean 1 of " + path + " is -100000, beyond any feature's range (magnitude 0 to 10000)"},
      {"divisor near 0", mvNormFile(3, {0, 0, 0}, {1, 1e-5f, 1}), 3, "getMVFeatNormInfoExt: divisor 1 of " + path + " is 1e-05,"},
      {"negative divisor", mvNormFile(3, {0, 0, 0}, {-1, 1, 1}), 3, "getMVFeatNormInfoExt: divisor 0 of " + path + " is -1,"},
      {"divisor far beyond", mvNormFile(3, {0, 0, 0}, {1, 1, 1e30f}), 3, "getMVFeatNormInfoExt: divisor 2 of " + path + " is 1e+30,"},
      {"matrix value far beyond", ldaNormFile(2, {1, 0, 2e4, 1}, {0, 0}), 2,
       "getLDAFeatTransInfoExt: matrix value 2 of " + path + " is 20000,"},
  };
  for (const Case& c : cases) {
    writeBytes(path, c.bytes);
    std::string err;
    EXPECT_EQ(nullptr, loadQuietly(path, c.featDim, 1, &err)) << c.what;
    EXPECT_EQ(0u, err.find(c.message)) << c.what << ": " << err;
  }
}

TEST(DnnFeatFetch, LastShortBatchThenNothingAndOneHotColumns) {
  _DNNFEATCFG* f = createDNNFeatConfig();
  setDNNFeatConfig(0, 0, f, 2, 1, 1, 128, 1, 0, 0, 0, 0);
  const int total = 228;
  f->samp.data = new float[total * 2];
  for (int i = 0; i < total * 2; i++) f->samp.data[i] = (float)i;
  setDNNFeatSampConfig(f, total);
  std::vector<float> dst(128 * 2), idx(128);
  EXPECT_EQ(128, getRunTimeDNNSampConfig(&f->samp, dst.data(), nullptr, idx.data(), 128));
  EXPECT_EQ(100, getRunTimeDNNSampConfig(&f->samp, dst.data(), nullptr, idx.data(), 128));
  EXPECT_EQ(256, f->samp.readIdx);
  EXPECT_EQ(256.0f, dst[0]);
  EXPECT_EQ(-1, getRunTimeDNNSampConfig(&f->samp, dst.data(), nullptr, idx.data(), 128));
  resetDNNFeatSampConfig(f);
  EXPECT_EQ(0, f->samp.readIdx);
  closeDNNFeatConfig(f);

  _DNNSAMPCFG* one = createDNNSampConfig();
  one->oneHot = 1;
  one->nInNode = 5;
  std::vector<float> classes = {3, 5};
  std::vector<float> out(10, 7.0f), buf(2);
  EXPECT_EQ(2, getRunTimeDNNSampConfigExt(one, out.data(), nullptr, buf.data(), 4, classes.data(), nullptr, 2));
  EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0, 0, 0, 0, 0, 1}), out);
  delete one;
}

TEST(DnnFeatFetch, SuperVectorsAreWindowsWithoutPadding) {
  std::vector<float> src = {0, 1, 2, 3, 4, 5, 6, 7}, dst(12, -1.0f);  // four frames of two
  makeSuperVector(dst.data(), src.data(), 4, 2, 3);
  EXPECT_EQ((std::vector<float>{0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7}), dst);
}

TEST(DnnFeatHandOff, FourConsumersTakeEveryChunkExactlyOnce) {
  _DNNFEATCFG* f = createDNNFeatConfig();
  setDNNFeatConfig(0, 0, f, 2, 1, 1, 7, 1, 0, 0, 0, 0);
  const int total = 1000;
  f->samp.data = new float[total * 2];
  f->samp.labels = new float[total];
  for (int i = 0; i < total; i++) {
    f->samp.data[2 * i] = f->samp.data[2 * i + 1] = (float)i;
    f->samp.labels[i] = (float)(i % 13);
  }
  setDNNFeatSampConfig(f, total);
  _DISTDNNSAMPCFG* d = openDistributionDNNSampConfig(f);
  ASSERT_NE(nullptr, d);

  const int chunks = (total + 6) / 7;
  std::vector<std::vector<int>> seen(4);
  std::vector<int> bad(4, 0);
  std::vector<std::thread> consumers;
  for (int w = 0; w < 4; w++)
    consumers.emplace_back([&, w] {
      std::vector<float> dst(7 * 2), labels(7), idx(7);
      int frames, chunkNo;
      while (getFeatureDistributionSampConfig(d, dst.data(), labels.data(), idx.data(), &frames, &chunkNo) == 1) {
        seen[w].push_back(chunkNo);
        for (int t = 0; t < frames; t++) {
          int frame = (chunkNo - 1) * 7 + t;
          if (dst[2 * t] != (float)frame || labels[t] != (float)(frame % 13)) bad[w]++;
        }
        if (frames != std::min(7, total - (chunkNo - 1) * 7)) bad[w]++;
      }
    });
  for (int c = 1; c <= chunks; c++) putFeatureDistributionSampConfig(d, &f->samp, 7, c);
  doneFeatureDistributionSampConfig(d);
  for (auto& t : consumers) t.join();

  std::vector<int> all;
  for (int w = 0; w < 4; w++) {
    all.insert(all.end(), seen[w].begin(), seen[w].end());
    EXPECT_EQ(0, bad[w]) << "consumer " << w;
  }
  std::sort(all.begin(), all.end());
  std::vector<int> expected(chunks);
  for (int c = 0; c < chunks; c++) expected[c] = c + 1;
  EXPECT_EQ(expected, all);
  closeDistributionDNNSampConfig(d);
  closeDNNFeatConfig(f);
}

TEST(DnnFeatHandOff, EveryWaitingConsumerSeesTheEndOfAnEmptySet) {
  _DNNFEATCFG* f = createDNNFeatConfig();
  setDNNFeatConfig(0, 0, f, 2, 1, 1, 4, 1, 0, 0, 0, 0);
  _DISTDNNSAMPCFG* d = openDistributionDNNSampConfig(f);
  ASSERT_NE(nullptr, d);
  std::vector<int> results(4, -1);
  std::vector<std::thread> consumers;
  for (int w = 0; w < 4; w++)
    consumers.emplace_back([&, w] {
      std::vector<float> dst(8), idx(4);
      int frames = 0, chunkNo = 0;
      results[w] = getFeatureDistributionSampConfig(d, dst.data(), nullptr, idx.data(), &frames, &chunkNo);
    });
  doneFeatureDistributionSampConfig(d);
  for (auto& t : consumers) t.join();
  EXPECT_EQ(std::vector<int>(4, 0), results);
  closeDistributionDNNSampConfig(d);
  closeDNNFeatConfig(f);
}
