// dnn_join: the joined network scores every frame as the normalised geometric mean of its
// members' posteriors, and members that cannot be joined are refused with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dnn_test_net.h"

namespace {

int tool(const std::string& path, const std::string& args) {
  return WEXITSTATUS(std::system((path + " " + args + " 2>/dev/null").c_str()));
}

std::vector<float> posteriors(const std::string& prefix, const std::vector<float>& x, int B) {
  _DNNSTRUCTCFG* s = loadNetForScoring(prefix);
  if (!s) return {};
  std::vector<float> out = forwardAllLayers(s, x, B);
  deleteOptDeepNNetModel(s);
  freeDNNCFG(s);
  return out;
}

}  // namespace

TEST(DnnJoinTool, ScoresAsTheGeometricMeanOfItsMembers) {
  std::string a = scratchPath("join_a"), b = scratchPath("join_b"), c = scratchPath("join_c"),
              joined = scratchPath("join_ab");
  ASSERT_EQ(0, tool(DNN_MAKE_FIXTURE, "--model " + a + " --featdim 5 --win 3 --layers 24,12,7 --seed 4"));
  ASSERT_EQ(0, tool(DNN_MAKE_FIXTURE, "--model " + b + " --featdim 5 --win 3 --layers 10,16,7 --seed 9"));
  ASSERT_EQ(0, tool(DNN_MAKE_FIXTURE, "--model " + c + " --featdim 5 --win 3 --layers 10,16,6 --seed 9"));
  ASSERT_EQ(0, tool(DNN_JOIN, "--out " + joined + " " + a + " " + b));

  const int B = 6, O = 7;
  std::vector<float> x(15 * B);
  for (size_t i = 0; i < x.size(); i++) x[i] = (float)(2.0 * std::sin(0.7 * i));
  std::vector<float> pa = posteriors(a, x, B), pb = posteriors(b, x, B), pj = posteriors(joined, x, B);
  ASSERT_EQ(pj.size(), (size_t)(O * B));
  for (int t = 0; t < B; t++) {
    double sum = 0;
    std::vector<double> mean(O);
    for (int j = 0; j < O; j++) sum += mean[j] = std::sqrt((double)pa[t * O + j] * pb[t * O + j]);
    for (int j = 0; j < O; j++) EXPECT_NEAR(mean[j] / sum, pj[t * O + j], 1e-5) << "frame " << t << " output " << j;
  }

  // Other outputs, another input, and no members at all.
  std::string d = scratchPath("join_d");
  ASSERT_EQ(0, tool(DNN_MAKE_FIXTURE, "--model " + d + " --featdim 4 --win 3 --layers 10,16,7 --seed 9"));
  EXPECT_EQ(1, tool(DNN_JOIN, "--out " + joined + " " + a + " " + c));
  EXPECT_EQ(1, tool(DNN_JOIN, "--out " + joined + " " + a + " " + d));
  EXPECT_EQ(1, tool(DNN_JOIN, "--out " + joined + " " + a + " " + scratchPath("join_none")));
  EXPECT_EQ(2, tool(DNN_JOIN, "--out " + joined));
}
