// Training data sets: HTK files spliced into super vectors, MLF and list labels, ark data and
// labels, utterance lists, the random orders, the LDA transform, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "api/PomkDNNApis.h"
#include "data/PomkDNNFeat.h"
#include "dnn_test_net.h"

namespace {

template <typename T>
void put(std::vector<unsigned char>& b, T v) {
  unsigned char raw[sizeof(T)];
  memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

std::vector<unsigned char> floatBytes(const std::vector<float>& v) {
  std::vector<unsigned char> b;
  for (float x : v) put(b, x);
  return b;
}

// HTK parameter file of frames x dim values; the header can be given odd fields (-1: the true one).
std::string writeHTK(const std::string& name, const std::vector<float>& values, int dim, bool header = true,
                     int32_t frames = -1, int16_t sampSize = -1) {
  std::vector<unsigned char> b;
  if (header) {
    put<int32_t>(b, frames != -1 ? frames : (int32_t)(values.size() / dim));
    put<int32_t>(b, 100000);
    put<int16_t>(b, sampSize != -1 ? sampSize : (int16_t)(dim * 4));
    put<int16_t>(b, 9);
  }
  std::vector<unsigned char> v = floatBytes(values);
  b.insert(b.end(), v.begin(), v.end());
  std::string path = scratchPath(name);
  writeBytes(path, b);
  return path;
}

std::vector<float> sequence(int n, float from) {
  std::vector<float> v(n);
  for (int i = 0; i < n; i++) v[i] = from + (float)i;
  return v;
}

std::vector<float> framesOf(const _DNNSAMPCFG& s, int width) {
  return std::vector<float>(s.data, s.data + (size_t)s.numFrame * width);
}

}  // namespace

TEST(DnnDataSet, UtteranceKindSplicesPaddedWindowsAndReadsMLFLabels) {
  // Two utterances of featDim 2: three frames and one frame; window 3 pads one frame each side.
  std::string a = writeHTK("utt_a.htk", sequence(6, 0), 2), b = writeHTK("utt_b.htk", {10, 11}, 2);
  std::string scp = writeScratchText("utt.scp", a + "\n\n" + b + "\n");
  std::string mlf = writeScratchText("utt.mlf",
                                     "#!MLF!#\n\"*/utt_a.lab\"\n0 100000 5\n100000 250000 2\n250000 250000 9\n.\n"
                                     "\"*/utt_b.lab\"\n0 50000 7\n.\n");
  _DNNFEATCFG* f = initDNNFeatConfig(0, 0, scp.c_str(), mlf.c_str(), nullptr, 2, 3, 1, 4, 0, 1, 1, 0, 0, 0);
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(4, f->samp.numFrame);
  std::vector<float> want = {0,       1,  0,  1,  2,  3, /**/ 0, 1, 2, 3, 4, 5, /**/ 2, 3, 4, 5, 4, 5,
                             /**/ 10, 11, 10, 11, 10, 11};
  EXPECT_EQ(want, framesOf(f->samp, 6));
  // Frame 0 class 5; frames 1-2 class 2 (end 2.5 + 0.5 truncates to 3); the empty line labels nothing.
  EXPECT_EQ((std::vector<float>{5, 2, 2, 7}), std::vector<float>(f->samp.labels, f->samp.labels + 4));
  ASSERT_EQ(2, f->utt.numUtt);
  EXPECT_EQ(3, f->utt.uttFrames[0]);
  EXPECT_EQ(1, f->utt.uttFrames[1]);
  EXPECT_STREQ(b.c_str(), f->utt.uttNames[1]);
  EXPECT_EQ(5, f->utt.maxFrames);
  closeDNNFeatConfig(f);

  // List labels: one label file per utterance; one frame short of the data fails.
  std::string la = writeScratchText("utt_a.lab", "0 300000 1\n"), lb = writeScratchText("utt_b.lab", "junk\n");
  std::string list = writeScratchText("utt.lablist", la + "\n" + lb + "\n");
  std::string err = stderrOf([&] {
    EXPECT_EQ(nullptr, initDNNFeatConfig(0, 0, scp.c_str(), list.c_str(), nullptr, 2, 3, 1, 4, 0, 0, 1, 0, 0, 0));
  });
  EXPECT_NE(std::string::npos,
            err.find("Wrong frame number at Full Traning Data (numFrames of Full Data = 3, nBatchArr = 4\n"));
  EXPECT_EQ(nullptr, initDNNFeatConfig(0, 0, scp.c_str(), mlf.c_str(), nullptr, 2, 3, 2, 4, 0, 0, 1, 0, 0, 0));
}

// A frame that no label line of its utterance covers stays unlabelled (0), whatever came before it.
TEST(DnnDataSet, UnlabelledFramesDoNotInheritAnEarlierUtterancesLabels) {
  std::string a = writeHTK("gap_a.htk", sequence(3, 0), 1), b = writeHTK("gap_b.htk", sequence(3, 5), 1);
  std::string scp = writeScratchText("gap.scp", a + "\n" + b + "\n");
  std::string mlf =
      writeScratchText("gap.mlf", "#!MLF!#\n\"a\"\n0 300000 4\n.\n\"b\"\n0 100000 1\n200000 300000 1\n.\n");
  _DNNFEATCFG* f = initDNNFeatConfig(0, 0, scp.c_str(), mlf.c_str(), nullptr, 1, 1, 1, 4, 0, 1, 1, 0, 0, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<float>{4, 4, 4, 1, 0, 1}), std::vector<float>(f->samp.labels, f->samp.labels + 6));
  closeDNNFeatConfig(f);
}

TEST(DnnDataSet, SuperVectorsOfOneFileAndTheHTKHeaderCheck) {
  std::string one = writeHTK("one.htk", {1, 2, 3}, 3);
  int n = 0;
  float* v = esLoadDataSupVectorFormat(one.c_str(), 3, 11, 1, &n);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(1, n);
  for (int i = 0; i < 33; i++) EXPECT_EQ((float)(i % 3 + 1), v[i]);
  delete[] v;

  std::string swapped = writeHTK("swapped.htk", sequence(6, 0), 3, true, 0x02000000);
  std::string err = stderrOf([&] { EXPECT_EQ(nullptr, loadDataSupVectorFormat(swapped.c_str(), 3, 1, 1, &n)); });
  EXPECT_NE(std::string::npos, err.find("getFeatDataInfo: Data Size Error in file " + swapped +
                                        "\n"
                                        "  Don't support Swapped Data - (numFrame=33554432, sampSize=12)\n"
                                        "  Check whether Data is swapped (ref. numFrame x sampSize = 24)\n"));
  // Without a header any multiple of featDim is accepted; the header bytes are data then (3 floats).
  v = loadDataSupVectorFormat(swapped.c_str(), 3, 1, 0, &n);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(3, n);
  delete[] v;
  err = stderrOf([&] { EXPECT_EQ(nullptr, loadDataSupVectorFormat(swapped.c_str(), 4, 1, 0, &n)); });
  EXPECT_NE(std::string::npos, err.find("  Rest Data Size 1\n  Check whether -R option on/off(0)\n"));
  EXPECT_EQ("loadDataSupVectorFormat: cannot open dataFn /nonexistent/x\n",
            stderrOf([&] { EXPECT_EQ(nullptr, loadDataSupVectorFormat("/nonexistent/x", 3, 1, 1, &n)); }));
}

TEST(DnnDataSet, ArkDataIsCountedInWholeFloatsAndLabelsMustMatchIt) {
  std::vector<unsigned char> data = floatBytes(sequence(40, 0));
  std::string labels = scratchPath("ark.lab");
  writeBytes(labels, floatBytes(sequence(10, 1)));
  for (int stray : {1, 3}) {
    std::vector<unsigned char> d = data;
    d.insert(d.end(), stray, 0xAB);
    std::string path = scratchPath("ark.dat");
    writeBytes(path, d);
    _DNNFEATCFG* f =
        initArkKindDNNFeatConfig(0, 0, path.c_str(), labels.c_str(), nullptr, nullptr, 4, 1, 1, 8, 0, 0, 0);
    ASSERT_NE(nullptr, f) << stray;
    EXPECT_EQ(10, f->samp.numFrame);
    EXPECT_EQ(sequence(40, 0), framesOf(f->samp, 4));
    closeDNNFeatConfig(f);
  }
  std::vector<unsigned char> d = data;
  put(d, 1.0f);
  std::string path = scratchPath("ark.dat");
  writeBytes(path, d);
  EXPECT_EQ("loadDataDNNFeatSetArkKind: Wrong File Size 164 (input dim=4, rest size=1)\n", stderrOf([&] {
              EXPECT_EQ(nullptr,
                        initArkKindDNNFeatConfig(0, 0, path.c_str(), nullptr, nullptr, nullptr, 4, 1, 1, 8, 0, 0, 0));
            }));
  // 41 floats of one-hot input are 41 frames whatever the input dimension.
  _DNNFEATCFG* f = initDNNFeatConfig(0, 0, path.c_str(), nullptr, nullptr, 50, 1, 1, 8, 2, 0, 0, 0, 0, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(41, f->samp.numFrame);
  EXPECT_EQ(1, f->samp.oneHot);
  EXPECT_EQ("loadLabelDNNFeatSetArkKind: Wrong Frames 10 (ref frames=41)\n",
            stderrOf([&] { EXPECT_EQ(-1, loadLabelDNNFeatSetArkKind(labels.c_str(), &f->samp)); }));
  closeDNNFeatConfig(f);
  // Utterance counts that do not add up to the data fail without a message.
  writeBytes(path, data);
  std::string list = writeScratchText("ark.scp", "u1 4\nu2 5\n");
  EXPECT_EQ("", stderrOf([&] {
              EXPECT_EQ(nullptr, initArkKindDNNFeatConfig(0, 0, path.c_str(), nullptr, list.c_str(), nullptr, 4, 1, 1,
                                                          8, 0, 0, 0));
            }));
}

// A value that is NaN or infinite would train the network into NaN: every reader refuses the
// data set at the first one, naming the file and the frame.
TEST(DnnDataSet, FeaturesThatAreNotFiniteAreRefusedByFileAndFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> withNan = sequence(8, 0), withInf = sequence(8, 0);
  withNan[5] = nan;  // frame 2, value 1
  withInf[0] = -inf;
  std::string ark = scratchPath("nonfinite.dat"), good = writeHTK("finite.htk", sequence(6, 0), 2);
  std::string htk = writeHTK("nonfinite.htk", withNan, 2);
  std::string scp = writeScratchText("nonfinite.scp", good + "\n" + htk + "\n");
  int n = 0;
  struct Case {
    const char* what;
    std::function<bool()> load;  // true when the set was refused
    std::string message;
  };
  const Case cases[] = {
      {"ark data",
       [&] {
         writeBytes(ark, floatBytes(withNan));
         _DNNFEATCFG* f = initArkKindDNNFeatConfig(0, 0, ark.c_str(), nullptr, nullptr, nullptr, 2, 1, 1, 4, 0, 0, 0);
         closeDNNFeatConfig(f);
         return f == nullptr;
       },
       "loadDataDNNFeatSetArkKind: frame 2 of " + ark + " holds nan (value 1 of the frame)\n"},
      {"ark data, first value",
       [&] {
         writeBytes(ark, floatBytes(withInf));
         _DNNFEATCFG* f = initDNNFeatConfig(0, 0, ark.c_str(), nullptr, nullptr, 2, 1, 1, 4, 1, 0, 0, 0, 0, 0);
         closeDNNFeatConfig(f);
         return f == nullptr;
       },
       "loadDataDNNFeatSetArkKind: frame 0 of " + ark + " holds -inf (value 0 of the frame)\n"},
      {"second file of a script list",
       [&] {
         _DNNFEATCFG* f = initDNNFeatConfig(0, 0, scp.c_str(), nullptr, nullptr, 2, 3, 1, 4, 0, 0, 1, 0, 0, 0);
         closeDNNFeatConfig(f);
         return f == nullptr;
       },
       "loadDataUttKind: frame 2 of " + htk + " holds nan (value 1 of the frame)\n"},
      {"one file's super vectors",
       [&] { return loadDataSupVectorFormat(htk.c_str(), 2, 3, 1, &n) == nullptr; },
       "loadDataSupVectorFormat: frame 2 of " + htk + " holds nan (value 1 of the frame)\n"},
  };
  for (const Case& c : cases) {
    std::string text = stderrOf([&] { EXPECT_TRUE(c.load()) << c.what; });
    EXPECT_EQ(0u, text.find(c.message)) << c.what << ": " << text;
  }
}

// Pairs of input and label stay together, and every frame appears once.
TEST(DnnDataSet, ShufflesKeepInputsWithTheirLabelsAndRepeatWithTheSameGenerator) {
  const int T = 1005;
  std::string path = scratchPath("shuffle.dat"), labels = scratchPath("shuffle.lab");
  std::vector<float> in(T * 2), lab(T);
  for (int t = 0; t < T; t++) {
    in[t * 2] = (float)t;
    in[t * 2 + 1] = (float)-t;
    lab[t] = (float)t;
  }
  writeBytes(path, floatBytes(in));
  writeBytes(labels, floatBytes(lab));
  auto load = [&](int shuffleBuf, bool withLabels) {
    return initArkKindDNNFeatConfig(0, 0, path.c_str(), withLabels ? labels.c_str() : nullptr, nullptr, nullptr, 2, 1,
                                    1, 8, 0, shuffleBuf, 0);
  };
  auto frameOrder = [&](_DNNFEATCFG* f) {
    std::vector<int> order;
    for (int t = 0; t < T; t++) {
      EXPECT_EQ(f->samp.data[t * 2], -f->samp.data[t * 2 + 1]);
      if (f->samp.labels) EXPECT_EQ(f->samp.data[t * 2], f->samp.labels[t]);
      order.push_back((int)f->samp.data[t * 2]);
    }
    return order;
  };
  std::map<int, std::vector<int>> orders;
  for (int K : {0, 1, 16}) {
    srand(77);
    _DNNFEATCFG* f = load(K, true);
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(0, applyRandomOrderDNNFeatSet(&f->samp));
    orders[K] = frameOrder(f);
    std::vector<int> sorted = orders[K];
    std::sort(sorted.begin(), sorted.end());
    for (int t = 0; t < T; t++) ASSERT_EQ(t, sorted[t]) << K;
    closeDNNFeatConfig(f);
  }
  for (int t = 0; t < T; t++) EXPECT_EQ(t, orders[1][t]);  // one slot keeps the order
  EXPECT_NE(orders[0], orders[16]);
  srand(77);
  _DNNFEATCFG* again = load(0, false);
  ASSERT_EQ(0, applyRandomOrderDNNFeatSet(&again->samp));
  EXPECT_EQ(orders[0], frameOrder(again));  // the same draws without labels: only input moves
  closeDNNFeatConfig(again);

  // Segments of 10: whole segments move, the last 5 frames stay.
  _DNNFEATCFG* f = load(0, true);
  ASSERT_EQ(0, applySegmentRandomOrderDNNFeatSet(&f->samp, 2, 1, 10));
  std::vector<int> order = frameOrder(f);
  for (int s = 0; s < 100; s++)
    for (int k = 1; k < 10; k++) EXPECT_EQ(order[s * 10] + k, order[s * 10 + k]);
  for (int t = 1000; t < T; t++) EXPECT_EQ(t, order[t]);
  EXPECT_NE(order, orders[1]);
  closeDNNFeatConfig(f);
  _DNNSAMPCFG empty{};
  EXPECT_EQ("applyRandomOrderDNNFeatSet: No traning data\n",
            stderrOf([&] { EXPECT_EQ(-1, applyRandomOrderDNNFeatSet(&empty)); }));
}

TEST(DnnDataSet, UtteranceShuffleMovesWholeUtterancesWithTheirTable) {
  std::string path = scratchPath("utts.dat"), list = writeScratchText("utts.scp", "a 3\nb 1\nc 2\nd 4\n");
  writeBytes(path, floatBytes(sequence(10, 0)));
  srand(5);
  _DNNFEATCFG* f = initArkKindDNNFeatConfig(0, 0, path.c_str(), nullptr, list.c_str(), nullptr, 1, 1, 1, 8, 1, 0, 0);
  ASSERT_NE(nullptr, f);
  const std::map<std::string, std::pair<int, int>> original = {
      {"a", {0, 3}}, {"b", {3, 1}}, {"c", {4, 2}}, {"d", {6, 4}}};
  int at = 0;
  for (int u = 0; u < 4; u++) {
    auto span = original.at(f->utt.uttNames[u]);
    ASSERT_EQ(span.second, f->utt.uttFrames[u]);
    for (int k = 0; k < span.second; k++) EXPECT_EQ((float)(span.first + k), f->samp.data[at + k]);
    at += span.second;
  }
  closeDNNFeatConfig(f);
}

TEST(DnnDataSet, LDATransformAndNormalisationKindNames) {
  std::string path = scratchPath("lda.dat");
  writeBytes(path, floatBytes({1, 2, 3, 4}));
  _DNNFEATCFG* f = initArkKindDNNFeatConfig(0, 0, path.c_str(), nullptr, nullptr, nullptr, 2, 1, 1, 8, 0, 0, 0);
  ASSERT_NE(nullptr, f);
  float M[4] = {1, 2, 0, 1}, b[2] = {0.5f, -1};  // column-major [[1, 0], [2, 1]]
  _DNNFEATNORMCFG norm{FEATNORM_LDA, 2, b, M};
  ASSERT_EQ(0, applyLDAFeatTransInfo(&f->samp, &norm));
  EXPECT_EQ((std::vector<float>{1.5f, 3, 3.5f, 9}), framesOf(f->samp, 2));
  closeDNNFeatConfig(f);
  char mv[] = "mv", lda[] = "Lda", other[] = "pca", name[8] = "none";
  EXPECT_EQ(0, getFNormKind(mv));
  EXPECT_STREQ("MV", mv);
  EXPECT_EQ(1, getFNormKind(lda));
  EXPECT_EQ(2, getFNormKind(other));
  getFeatNormKindName(name, 1);
  EXPECT_STREQ("LDA", name);
  getFeatNormKindName(name, 7);
  EXPECT_STREQ("LDA", name);
}

// Files that lie about their sizes, times far outside the data and negative counts are refused
// or clipped without reading or writing outside the buffers.
TEST(DnnDataSet, HostileFilesAreRefusedOrClipped) {
  std::string a = writeHTK("h_a.htk", sequence(4, 0), 2);
  std::string scp = writeScratchText("h.scp", a + "\n");
  for (const char* text : {"#!MLF!#\n-5e30 5e30 3\n.\n", "#!MLF!#\n1e12 2e12 1\n", "#!MLF!#\n0 1e40 2\n.\n",
                           "#!MLF!#\nnan nan 1\n0 -100000 2\n"}) {
    std::string mlf = writeScratchText("h.mlf", text);
    _DNNFEATCFG* f = nullptr;
    stderrOf([&] { f = initDNNFeatConfig(0, 0, scp.c_str(), mlf.c_str(), nullptr, 2, 1, 1, 4, 0, 0, 1, 0, 0, 0); });
    closeDNNFeatConfig(f);
  }
  std::string mlf = writeScratchText("h.mlf", "#!MLF!#\n-5e30 5e30 3\n.\n");
  _DNNFEATCFG* f = initDNNFeatConfig(0, 0, scp.c_str(), mlf.c_str(), nullptr, 2, 1, 1, 4, 0, 0, 1, 0, 0, 0);
  ASSERT_NE(nullptr, f);  // clipped to the utterance's two frames
  EXPECT_EQ(3.0f, f->samp.labels[1]);
  closeDNNFeatConfig(f);
  std::string neg = writeHTK("h_neg.htk", sequence(4, 0), 2, true, -4, -4);
  std::string big = writeHTK("h_big.htk", sequence(4, 0), 2, true, 0x7fffffff, 0x7fff);
  int n;
  for (const std::string& p : {neg, big})
    EXPECT_NE("", stderrOf([&] { EXPECT_EQ(nullptr, loadDataSupVectorFormat(p.c_str(), 2, 3, 1, &n)); }));
  std::string data = scratchPath("h.dat");
  writeBytes(data, floatBytes(sequence(8, 0)));
  for (const char* list : {"u -3\nv 11\n", "u 2147483647\nv 2147483647\n", "u\n", "u 4 extra\nv\n"}) {
    std::string path = writeScratchText("h.list", list);
    stderrOf([&] {
      EXPECT_EQ(nullptr,
                initArkKindDNNFeatConfig(0, 0, data.c_str(), nullptr, path.c_str(), nullptr, 2, 1, 1, 4, 1, 0, 0));
    });
  }
  // An even window has no centre frame.
  EXPECT_NE("", stderrOf([&] {
              EXPECT_EQ(nullptr, initDNNFeatConfig(0, 0, scp.c_str(), nullptr, nullptr, 2, 2, 1, 4, 0, 0, 1, 0, 0, 0));
            }));
}
