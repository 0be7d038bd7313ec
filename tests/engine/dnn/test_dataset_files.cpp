// Data-set file tools: saved sets and their rests, chunk files frame-wise and utterance-wise,
// output names, and super feature files; the files round trip byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/PomkDNNCtrl.h"
#include "dnn_test_net.h"

namespace {

std::vector<unsigned char> floatBytes(const float* v, size_t n) {
  std::vector<unsigned char> b(n * 4);
  memcpy(b.data(), v, b.size());
  return b;
}

std::vector<unsigned char> header(int32_t frames, int dim) {
  std::vector<unsigned char> b(12);
  int32_t head[2] = {frames, 100000};
  int16_t tail[2] = {(int16_t)(dim * 4), 9};
  memcpy(b.data(), head, 8);
  memcpy(b.data() + 8, tail, 4);
  return b;
}

std::vector<unsigned char> join(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<float> ramp(int n) {
  std::vector<float> v(n);
  for (int i = 0; i < n; i++) v[i] = (float)i + 0.25f;
  return v;
}

}  // namespace

TEST(DnnDataSetFiles, SavedSetsKeepWholeMiniBatchesAndTheRestRoundTripsByteExact) {
  const int T = 1000, dim = 3;
  std::vector<float> data = ramp(T * dim), labels = ramp(T);
  std::string dataName = scratchPath("save.in.dat"), labName = scratchPath("save.lab.dat");
  writeBytes(dataName, floatBytes(data.data(), data.size()));
  writeBytes(labName, floatBytes(labels.data(), labels.size()));
  _DNNFEATCFG* f =
      initArkKindDNNFeatConfig(0, 0, dataName.c_str(), labName.c_str(), nullptr, nullptr, 3, 1, 1, 128, 0, 0, 0);
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(0, saveFeatSetDNNSampConfig(nullptr, nullptr, dataName.c_str(), labName.c_str(), nullptr, f, 1, 1000, 1));
  std::string saved = scratchPath("save.in.shuff.bin"), savedLab = scratchPath("save.lab.shuff.bin");
  EXPECT_EQ(join(header(896, 3), floatBytes(data.data(), 896 * 3)), readBytes(saved));
  EXPECT_EQ(join(header(104, 3), floatBytes(data.data() + 896 * 3, 104 * 3)), readBytes(saved + ".res"));
  EXPECT_EQ(floatBytes(labels.data(), 896), readBytes(savedLab));
  EXPECT_EQ(floatBytes(labels.data() + 896, 104), readBytes(savedLab + ".res"));

  // A whole set without header reloads into the same arrays.
  std::remove((scratchPath("save.in.set") + ".res").c_str());
  ASSERT_EQ(0, saveDataSetDNNSampConfigExt(nullptr, "set", dataName.c_str(), labName.c_str(), &f->samp, 0, 0, 1));
  EXPECT_EQ(readBytes(dataName), readBytes(scratchPath("save.in.set")));
  EXPECT_TRUE(readBytes(scratchPath("save.in.set") + ".res").empty());
  EXPECT_EQ("saveDataSetDNNSampConfigExt: Wrong sample size in -s option 1001 vs. 1000\n", stderrOf([&] {
              EXPECT_EQ(-1,
                        saveDataSetDNNSampConfigExt(nullptr, nullptr, dataName.c_str(), nullptr, &f->samp, 0, 1001, 0));
            }));
  closeDNNFeatConfig(f);
}

TEST(DnnDataSetFiles, FrameWiseChunksTakeEveryNthFrame) {
  std::vector<float> data = ramp(10 * 2), labels = ramp(10);
  std::string dir = scratchPath("chunks");
  mkdir(dir.c_str(), 0755);
  std::string dataName = scratchPath("frames.dat"), labName = scratchPath("frames_lab.dat");
  writeBytes(dataName, floatBytes(data.data(), data.size()));
  writeBytes(labName, floatBytes(labels.data(), labels.size()));
  ASSERT_EQ(0, copyDNNFeatSetArkKind(dir.c_str(), dataName.c_str(), labName.c_str(), 3, 2, nullptr));
  auto chunk = [&](const char* name, int c) {
    std::string base = scratchPath(name);
    return dir + base.substr(base.rfind('/')) + "." + std::to_string(c) + ".bin";
  };
  for (int c = 0; c < 3; c++) {
    std::vector<unsigned char> want, wantLab;
    for (int f = c; f < 10; f += 3) {
      want = join(want, floatBytes(&data[f * 2], 2));
      wantLab = join(wantLab, floatBytes(&labels[f], 1));
    }
    EXPECT_EQ(want, readBytes(chunk("frames", c))) << c;
    EXPECT_EQ(wantLab, readBytes(chunk("frames_lab", c))) << c;
  }
  EXPECT_EQ(4u * 2 * 4, readBytes(chunk("frames", 0)).size());  // frames 0, 3, 6 and 9
  EXPECT_EQ("copyDataSetDNNFeatArkKind: Wrong File Size 80(input dim=3, cmp size=2)\n", stderrOf([&] {
              EXPECT_EQ(-1, copyDNNFeatSetArkKindwoLabel(dir.c_str(), dataName.c_str(), 3, 3, nullptr));
            }));
  EXPECT_EQ("openDatFile: over max #files (1001/1000)\n", stderrOf([&] {
              EXPECT_EQ(-1, copyDNNFeatSetArkKindwoLabel(dir.c_str(), dataName.c_str(), 1001, 2, nullptr));
            }));
}

TEST(DnnDataSetFiles, UtteranceWiseChunksKeepUtterancesWholeWithTheirLists) {
  std::vector<float> data = ramp(9);  // dimension 1: utterances of 2, 1, 3, 1, 2 frames
  std::string dataName = scratchPath("utts.dat"), labName = scratchPath("utts_lab.dat");
  writeBytes(dataName, floatBytes(data.data(), data.size()));
  writeBytes(labName, floatBytes(data.data(), data.size()));
  std::string list = writeScratchText("utts.scp", "a 2\nb 1\nc 3\nd 1\ne 2\n");
  ASSERT_EQ(0, copyDNNFeatSetArkKind(nullptr, dataName.c_str(), labName.c_str(), 2, 1, list.c_str()));
  std::vector<unsigned char> listText = readBytes(scratchPath("utts.0.scp"));
  EXPECT_EQ("a 2\nc 3\ne 2\n", std::string(listText.begin(), listText.end()));
  std::vector<float> chunk0 = {data[0], data[1], data[3], data[4], data[5], data[7], data[8]};
  EXPECT_EQ(floatBytes(chunk0.data(), 7), readBytes(scratchPath("utts.0.bin")));
  std::string bad = writeScratchText("utts_bad.scp", "a 2\nb 1\n");
  EXPECT_EQ("copyDataSetDNNFeatUttArkKind: Wrong utt & dat Size (frame in utt=3)(frame in dat=9)\n", stderrOf([&] {
              EXPECT_EQ(-1, copyDNNFeatSetArkKindwoLabel(nullptr, dataName.c_str(), 2, 1, bad.c_str()));
            }));
}

TEST(DnnDataSetFiles, SuperFeatureFilesHoldOneVectorPerFrame) {
  std::vector<float> frames = ramp(4 * 2);
  std::string src = scratchPath("sup.htk"), dst = scratchPath("sup.out");
  writeBytes(src, join(header(4, 2), floatBytes(frames.data(), frames.size())));
  ASSERT_EQ(0, getDNNFeatSetUttKind(nullptr, nullptr, 2, 3, 1, 1, src.c_str(), dst.c_str()));
  int n = 0;
  float* v = loadDataSupVectorFormat(src.c_str(), 2, 3, 1, &n);
  ASSERT_EQ(4, n);
  EXPECT_EQ(join(header(4, 6), floatBytes(v, 4 * 6)), readBytes(dst));
  delete[] v;
  std::string list = writeScratchText("sup.list", src + " " + dst + "2\n");
  ASSERT_EQ(0, getDNNFeatSetUttKind(list.c_str(), nullptr, 2, 3, 1, 0, nullptr, nullptr));
  EXPECT_EQ(4u * 6 * 4, readBytes(dst + "2").size());
  EXPECT_EXIT(getDNNFeatSetUttKind("/nonexistent/list", nullptr, 2, 3, 1, 0, nullptr, nullptr),
              testing::ExitedWithCode(255), "getSuperFeatSetUttKind: cannot open /nonexistent/list");
  // No vectors: nothing is written, not even a header that would describe them.
  std::vector<unsigned char> before = readBytes(dst);
  EXPECT_EQ("saveSupFeatInfo: supData = NULL\n",
            stderrOf([&] { EXPECT_EQ(-1, saveSupFeatInfo(dst.c_str(), 1, nullptr, 2, 3, 4)); }));
  EXPECT_EQ(before, readBytes(dst));
}

// Every tool fails, and leaves no file that looks complete, when an output cannot be written
// whole: a missing directory, a normalisation that does not load, frames too wide for the HTK
// header's 16-bit sample size, or a data and a label output that would share one name.
TEST(DnnDataSetFiles, OutputsThatCannotBeWrittenFailTheTool) {
  std::vector<float> data = ramp(4 * 2), labels = ramp(4);
  std::string dataName = scratchPath("fail.in.dat"), labName = scratchPath("fail.lab.dat");
  std::string twin = scratchPath("fail.in.lab");  // same base as the data: "fail.in"
  writeBytes(dataName, floatBytes(data.data(), data.size()));
  writeBytes(labName, floatBytes(labels.data(), labels.size()));
  writeBytes(twin, floatBytes(labels.data(), labels.size()));
  std::string list = writeScratchText("fail.scp", "a 1\nb 3\n");
  std::string htk = scratchPath("fail.htk"), sup = scratchPath("fail.sup");
  writeBytes(htk, join(header(4, 2), floatBytes(data.data(), data.size())));
  const int wide = 8192;  // 32768 bytes per frame: one more than the sample size holds
  std::vector<float> wideData = ramp(2 * wide);
  std::string wideName = scratchPath("fail_wide.dat");
  writeBytes(wideName, floatBytes(wideData.data(), wideData.size()));
  _DNNFEATCFG* f = initArkKindDNNFeatConfig(0, 0, dataName.c_str(), labName.c_str(), nullptr, nullptr, 2, 1, 1, 2, 0,
                                            0, 0);
  _DNNFEATCFG* w = initArkKindDNNFeatConfig(0, 0, wideName.c_str(), nullptr, nullptr, nullptr, wide, 1, 1, 2, 0, 0, 0);
  ASSERT_NE(nullptr, f);
  ASSERT_NE(nullptr, w);
  const char* gone = "/nonexistent-dir";
  struct Case {
    const char* what;
    std::function<int()> tool;
    std::string leftOver;  // must not exist afterwards ("" for none)
  } cases[] = {
      {"saved set",
       [&] { return saveFeatSetDNNSampConfig(gone, nullptr, dataName.c_str(), nullptr, nullptr, f, 0, 0, 0); }, ""},
      {"frame-wise chunks",
       [&] { return copyDNNFeatSetArkKind(gone, dataName.c_str(), labName.c_str(), 2, 2, nullptr); }, ""},
      {"utterance-wise chunks",
       [&] { return copyDNNFeatSetArkKind(gone, dataName.c_str(), labName.c_str(), 2, 2, list.c_str()); }, ""},
      {"super features",
       [&] { return getDNNFeatSetUttKind(nullptr, nullptr, 2, 1, 1, 1, htk.c_str(), "/nonexistent-dir/x"); }, ""},
      {"normalisation that does not load",
       [&] { return getDNNFeatSetUttKind(nullptr, "/nonexistent/norm", 2, 1, 1, 1, htk.c_str(), sup.c_str()); }, sup},
      {"saved set wider than the header",
       [&] { return saveFeatSetDNNSampConfig(nullptr, nullptr, wideName.c_str(), nullptr, nullptr, w, 1, 0, 0); },
       scratchPath("fail_wide.shuff.bin")},
      {"super features wider than the header",
       [&] { return saveSupFeatInfo(sup.c_str(), 1, wideData.data(), wide, 1, 2); }, sup},
      {"saved set and labels of one base",
       [&] { return saveFeatSetDNNSampConfig(nullptr, nullptr, dataName.c_str(), twin.c_str(), nullptr, f, 0, 0, 0); },
       scratchPath("fail.in.shuff.bin")},
      {"chunks and labels of one base",
       [&] { return copyDNNFeatSetArkKind(nullptr, dataName.c_str(), twin.c_str(), 2, 2, nullptr); },
       scratchPath("fail.in.0.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.leftOver.empty()) std::remove(c.leftOver.c_str());
    std::string err = stderrOf([&] { EXPECT_EQ(-1, c.tool()); });
    EXPECT_NE("", err);
    if (!c.leftOver.empty()) EXPECT_TRUE(readBytes(c.leftOver).empty()) << c.leftOver;
  }
  closeDNNFeatConfig(f);
  closeDNNFeatConfig(w);
}
