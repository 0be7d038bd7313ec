// HTK feature files and affine transforms: header and frame byte order, block reads, the
// binary and text transform forms, hostile transform files and whole-file transformation.
#include <gtest/gtest.h>

#include <cmath>

#include "Bytes.h"
#include "ErrorLog.h"
#include "base/FileIO.h"
#include "base/SysIo.h"

namespace {

struct FeatureFiles : ErrorLog {
  ALT* alt = createALT();
  void TearDown() override {
    freeALT(alt);
    ErrorLog::TearDown();
  }
  std::string text(const char* name, const std::string& content) {
    std::string path = tempPath(name);
    Bytes().raw(content).write(path);
    return path;
  }
};

TEST_F(FeatureFiles, HeaderByteOrderIsChosenByTheCaller) {
  std::string path = tempPath("h.htk");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(writeHTKHeader(f, 1, 100000, 156, 9, 1), 1);
  ufclose(f);
  EXPECT_EQ(readWholeFile(path), (std::vector<uint8_t>{0, 0, 0, 1, 0, 1, 0x86, 0xa0, 0, 156, 0, 9}));
  int64_t n, period;
  int16_t size, kind;
  f = ufopen(path.c_str(), "rb");
  EXPECT_EQ(readHTKHeader(f, &n, &period, &size, &kind, 1), 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(period, 100000);
  EXPECT_EQ(size, 156);
  EXPECT_EQ(kind, 9);
  rewind(f);
  EXPECT_EQ(readHTKHeader(f, &n, &period, &size, &kind, 0), 1);
  EXPECT_EQ(n, 16777216);
  EXPECT_EQ(readHTKHeader(f, &n, &period, &size, &kind, 0), -1);
  ufclose(f);
  EXPECT_TRUE(reported(-11, "readHTKHeader: Fail to read HDR"));
}

TEST_F(FeatureFiles, FramesSwapOnBothWaysAndPartialFramesEndTheFile) {
  std::string path = tempPath("f.htk");
  float frame[3] = {1.5f, -2.0f, 0.25f};
  FILE* f = ufopen(path.c_str(), "wb");
  EXPECT_EQ(writeHTKFeature(f, 3, frame, 1), 1);
  EXPECT_EQ(writeHTKFeature(f, 2, frame, 1), 1);  // swaps back: the file then ends mid-frame
  ufclose(f);
  // The caller's frame was swapped in place by the first write and back by the second.
  EXPECT_EQ(frame[0], 1.5f);
  float in[3];
  f = ufopen(path.c_str(), "rb");
  // A frame of no values is none: a reading loop asking for it must end.
  EXPECT_EQ(readHTKFeature(f, 0, in, 1), 0);
  EXPECT_EQ(readHTKFeatureExt(f, 0, in, 1, nullptr), 0);
  ASSERT_EQ(readHTKFeature(f, 3, in, 1), 1);
  EXPECT_EQ(in[0], 1.5f);
  EXPECT_EQ(in[1], -2.0f);
  EXPECT_EQ(in[2], 0.25f);
  EXPECT_EQ(readHTKFeature(f, 3, in, 1), 0);
  ufclose(f);
  EXPECT_TRUE(reports().empty());
}

TEST_F(FeatureFiles, FixedPointFramesAreConvertedWithClipping) {
  NumberSet* numbers = createNumberSet();
  numbers->featBits = 8;
  numbers->meanIN = 2;
  numbers->meanIP = (int32_t*)ucalloc(2, 4);
  numbers->meanIP[0] = 2;  // values up to 4, 64 steps per unit
  numbers->meanIP[1] = 4;
  std::string path = tempPath("x.htk");
  Bytes().f32(1.5f).f32(100.0f).f32(0.1f).write(path);
  float frame[2];
  FILE* f = ufopen(path.c_str(), "rb");
  ASSERT_EQ(readHTKFeatureExt(f, 2, frame, 0, numbers), 1);
  EXPECT_EQ(frame[0], 96.0f);
  EXPECT_EQ(frame[1], 15.0f * 16.0f);  // clipped to 2^4 - 1
  EXPECT_EQ(readHTKFeatureExt(f, 2, frame, 0, numbers), 0);
  ufclose(f);
  freeNumberSet(numbers);
}

TEST_F(FeatureFiles, BlockReadsRepeatTheLastCompleteFrame) {
  std::string path = tempPath("b.htk");
  Bytes().f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).write(path);
  float block[12];
  FILE* f = ufopen(path.c_str(), "rb");
  ASSERT_EQ(readHTKFeature_memcpy(f, 12, block, 3, 0), 1);
  const float expected[12] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  for (int i = 0; i < 12; i++) EXPECT_EQ(block[i], expected[i]) << i;
  EXPECT_EQ(readHTKFeature_memcpy(f, 12, block, 3, 0), 0);
  ufclose(f);
}

TEST_F(FeatureFiles, TextTransformMapsFrames) {
  std::string path = text("t.tmf", "# comment\n<BIAS> 2\n1 2\n<XFORM> 2 2\n1 0\n0\n1\n");
  ASSERT_EQ(readTMF2ALT(alt, path.c_str(), 0), 0);
  EXPECT_EQ(getALT(alt), 1);
  float frame[2] = {3, 4};
  ASSERT_EQ(convertALTFrame(alt, frame, frame), 0);
  EXPECT_EQ(frame[0], 4.0f);
  EXPECT_EQ(frame[1], 6.0f);
  unsetALT(alt);
  float out[2] = {-1, -1};
  EXPECT_EQ(convertALTFrame(alt, frame, out), -1);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(setALT(nullptr), -1);
  EXPECT_EQ(getALT(nullptr), 0);
}

TEST_F(FeatureFiles, BinaryTransformWithoutBiasIsAPureMatrix) {
  std::string path = tempPath("t.bin");
  Bytes b;
  b.words({2, 0, 0, 0, 0, 0});
  for (double v : {2.0, 1.0, 0.0, -1.0}) {
    uint64_t u;
    memcpy(&u, &v, 8);
    b.i32((int32_t)u).i32((int32_t)(u >> 32));
  }
  b.write(path);
  ASSERT_EQ(readTMF2ALT(alt, path.c_str(), 1), 0);
  float in[2] = {3, 5}, out[2];
  ASSERT_EQ(convertALTFrame(alt, in, out), 0);
  EXPECT_EQ(out[0], 11.0f);
  EXPECT_EQ(out[1], -5.0f);
}

TEST_F(FeatureFiles, HostileTransformsAreRefused) {
  struct Case {
    const char* what;
    std::string content;
    int binary;
    const char* report;
  };
  Bytes huge;
  huge.words({0x40000000, 1, 0, 0, 0, 0});
  Bytes truncated;
  truncated.words({2, 1, 0, 0, 0, 0, 0, 0});
  const Case cases[] = {
      {"unequal matrix sides", "<BIAS> 2\n1 2\n<XFORM> 2 3\n1 0 0\n0 1 0\n", 0, nullptr},
      {"matrix smaller than the bias", "<BIAS> 3\n1 2 3\n<XFORM> 2 2\n1 0\n0 1\n", 0, "readTMF2ALT: Fail to read altP"},
      {"missing values", "<BIAS> 2\n1\n", 0, "readTMF2ALT: Fail to read altP"},
      {"huge text dimension", "<BIAS> 2000000000\n1 2\n", 0, "readTMF2ALT: Fail to read altP"},
      {"no matrix", "<BIAS> 1\n1\n", 0, "readTMF2ALT: Fail to read altP"},
      {"huge dimension", std::string(huge.data.begin(), huge.data.end()), 1, "readTMF2ALT: Fail to read altP"},
      {"truncated values", std::string(truncated.data.begin(), truncated.data.end()), 1,
       "readTMF2ALT: Fail to read altP"},
      {"short head", std::string("\2\0\0\0", 4), 1, "readTMF2ALT: Fail to read b"},
  };
  for (const Case& c : cases) {
    reports().clear();
    std::string path = text("bad.tmf", c.content);
    EXPECT_EQ(readTMF2ALT(alt, path.c_str(), c.binary), -1) << c.what;
    EXPECT_EQ(getALT(alt), 0) << c.what;
    if (c.report) EXPECT_TRUE(reported(-11, c.report)) << c.what;
  }
  EXPECT_EQ(readTMF2ALT(alt, "/nonexistent/t.tmf", 0), -1);
  EXPECT_TRUE(reported(-10, "readTMF2ALT: Fail to open tmfFn"));
}

TEST_F(FeatureFiles, WholeFilesAreTransformedWithTheirHeader) {
  std::string tmf = text("t.tmf", "<BIAS> 2\n1 2\n<XFORM> 2 2\n2 0\n0 2\n");
  ASSERT_EQ(readTMF2ALT(alt, tmf.c_str(), 0), 0);
  std::string in = tempPath("in.htk"), out = tempPath("out.htk");
  FILE* f = ufopen(in.c_str(), "wb");
  writeHTKHeader(f, 2, 100000, 8, 9, 1);
  float frames[2][2] = {{1, 1}, {3, -1}};
  writeHTKFeature(f, 2, frames[0], 1);
  writeHTKFeature(f, 2, frames[1], 1);
  ufclose(f);
  ASSERT_EQ(saveHTKFeature_ALT(alt, in.c_str(), out.c_str(), 1, 1), 1);
  f = ufopen(out.c_str(), "rb");
  int64_t n, period;
  int16_t size, kind;
  ASSERT_EQ(readHTKHeader(f, &n, &period, &size, &kind, 1), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(size, 8);
  float frame[2];
  ASSERT_EQ(readHTKFeature(f, 2, frame, 1), 1);
  EXPECT_EQ(frame[0], 3.0f);
  EXPECT_EQ(frame[1], 4.0f);
  ASSERT_EQ(readHTKFeature(f, 2, frame, 1), 1);
  EXPECT_EQ(frame[0], 7.0f);
  EXPECT_EQ(frame[1], 0.0f);
  EXPECT_EQ(readHTKFeature(f, 2, frame, 1), 0);
  ufclose(f);
  // A missing input or an output that cannot be made is reported, not fatal.
  EXPECT_EQ(saveHTKFeature_ALT(alt, "/nonexistent/in.htk", out.c_str(), 0, 0), -1);
  EXPECT_EQ(saveHTKFeature_ALT(alt, in.c_str(), "/nonexistent/out.htk", 0, 0), -1);
  EXPECT_TRUE(reported(-10, "saveHTKFeature_ALT: Fail to open \"/nonexistent/out.htk\""));
}

}  // namespace
