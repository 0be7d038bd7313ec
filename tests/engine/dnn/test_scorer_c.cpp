// The scorer interface from plain C, linked against the toolkit library alone: model files made by
// dnn_make_fixture score to posteriors that, with the prior put back, sum to one per frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int scoreWithCInterface(const char* prefix, const char* norm, const char* prior, int miniBatch, int n,
                                   float* frames, int frameDim, float* masterOut, float* childOut);

TEST(DnnScorerC, MasterAndChildFromPlainC) {
  std::string prefix = testing::TempDir() + std::to_string(getpid()) + "_c_client";
  std::string cmd = std::string(DNN_MAKE_FIXTURE) + " --model " + prefix + " --featdim 6 --win 5 --layers 40,40,11" +
                    " --prior " + prefix + ".prior --norm " + prefix + ".norm --norm-kind lda";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::ifstream in(prefix + ".prior", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(11u * sizeof(float), bytes.size());
  const float* prior = (const float*)bytes.data();

  const int n = 70, B = 32, dim = 30;
  std::vector<float> frames((size_t)96 * dim);
  for (size_t i = 0; i < frames.size(); i++) frames[i] = (float)std::sin(0.37 * i);
  std::vector<float> master((size_t)n * 11), child((size_t)n * 11);
  ASSERT_EQ(11, scoreWithCInterface(prefix.c_str(), (prefix + ".norm").c_str(), (prefix + ".prior").c_str(), B, n,
                                    frames.data(), dim, master.data(), child.data()));
  EXPECT_EQ(master, child);
  for (int t = 0; t < n; t++) {
    double sum = 0;
    for (int j = 0; j < 11; j++) sum += std::exp(master[t * 11 + j] + 0.8 * std::log(prior[j]));
    EXPECT_NEAR(1.0, sum, 1e-4) << "frame " << t;
  }
}
