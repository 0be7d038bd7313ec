// The DNN library carries its GPU kernels as sm_75 machine code and compute_75 PTX, every kernel
// included, read from the fat binaries embedded in the built library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const uint32_t kFatbinMagic = 0xBA55ED50;
enum { ENTRY_PTX = 1, ENTRY_ELF = 2 };

struct FatbinEntry {
  int kind;
  int arch;
  std::string payload;
};

template <typename T>
T readAt(const std::string& bytes, size_t at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// Fat binary: magic, version (16 bits), header size (16 bits), body size (64 bits), then entries of
// kind (16), version (16), header size (32), payload size (32), ..., architecture (32) at offset 28.
std::vector<FatbinEntry> fatbinEntries(const std::string& bytes) {
  std::vector<FatbinEntry> entries;
  for (size_t at = 0; at + 16 <= bytes.size(); at++) {
    if (readAt<uint32_t>(bytes, at) != kFatbinMagic) continue;
    size_t entry = at + readAt<uint16_t>(bytes, at + 6), end = entry + readAt<uint64_t>(bytes, at + 8);
    if (end > bytes.size()) continue;
    while (entry + 32 <= end) {
      uint32_t headerSize = readAt<uint32_t>(bytes, entry + 4), payloadSize = readAt<uint32_t>(bytes, entry + 8);
      if (headerSize < 32 || entry + headerSize + payloadSize > end) break;
      entries.push_back({readAt<uint16_t>(bytes, entry), (int)readAt<uint32_t>(bytes, entry + 28),
                         bytes.substr(entry + headerSize, payloadSize)});
      entry += headerSize + payloadSize;
    }
  }
  return entries;
}

const char* const kKernels[] = {"reluDev",
                                "sigmoidDev",
                                "tanhDev",
                                "tanh2Dev",
                                "expDev",
                                "getReciprocalDev",
                                "getDReciprocalDev",
                                "applyFloor",
                                "setValueFltDev",
                                "setValueDblDev",
                                "mulElementsDev",
                                "divElementsDev",
                                "getUnitStepDev",
                                "addScalarDev",
                                "getMVNormDev",
                                "getLogLikelihoodDev",
                                "errBackDropOutDev",
                                "getSoftmaxReduce",
                                "getCorrMatReduce",
                                "getMaxOutFastReduce",
                                "getMaxOutReduce",
                                "getArgMaxOutReduce",
                                "getMaskMaxFastDev",
                                "getMaskMaxDev",
                                "errBackMaxOutFastDev",
                                "errBackMaxOutDev",
                                "getVecMinReduce",
                                "getDVecMinReduce",
                                "getVecMaxReduce",
                                "getDVecMaxReduce",
                                "getVecSumReduce",
                                "getDVecSumReduce",
                                "getTrainErrorAndDerivDev",
                                "getTrainErrorAndDerivBasedOnCrossEntropyDev",
                                "getTrainErrorAndDerivBasedOnMeanSquareErrorDev",
                                "getBackwardErr",
                                "splitExtMat",
                                "setExtMat",
                                "setMatDiag",
                                "setDMatDiag",
                                "copyMatupp2low",
                                "repColsDev",
                                "repRowsDev",
                                "getSubMatrixDev",
                                "setSubMatrixDev",
                                "makeSuperVec",
                                "convIdx2OneHotDataDev",
                                "averageTiedWgt4AEDev",
                                "uniRandDev",
                                "bernoulliSampling",
                                "bernoulliSamplingExt",
                                "getInData2PatchesDev",
                                "getConvOut2MaxPoolDev",
                                "getConvOut2MaxPoolDev1D",
                                "getPatches2InDataDev",
                                "getMaxPool2ConvOutDev",
                                "getMaxPool2ConvOutDev1D",
                                "getRescaledBPInfoFromCNNDev",
                                "getPatchData2QueuePatchDataDev",
                                "getPatchData2QueuePatchDataDev1D",
                                "rescaleCols",
                                "getSqrtVec2",
                                "getRescaleCorrVec",
                                "getSqrtDiag2",
                                "divCols"};

}  // namespace

TEST(GpuBuild, LibraryHoldsSm75MachineCodeOfEveryKernelAndCompute75Ptx) {
  std::ifstream in(DNN_LIBRARY, std::ios::binary);
  ASSERT_TRUE(in) << DNN_LIBRARY;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<FatbinEntry> entries = fatbinEntries(bytes);
  ASSERT_FALSE(entries.empty());

  bool ptx75 = false;
  std::string machineCode;
  for (const FatbinEntry& e : entries) {
    EXPECT_EQ(75, e.arch) << "entry of kind " << e.kind;
    if (e.kind == ENTRY_PTX && e.arch == 75) ptx75 = true;
    if (e.kind == ENTRY_ELF && e.arch == 75) {
      EXPECT_EQ(0, e.payload.compare(0, 4,
                                     "\x7f"
                                     "ELF"));
      machineCode += e.payload;
    }
  }
  EXPECT_TRUE(ptx75);
  EXPECT_EQ(65u, std::size(kKernels));
  for (const char* name : kKernels) {
    std::string section = ".text._Z" + std::to_string(std::strlen(name)) + name;
    EXPECT_NE(std::string::npos, machineCode.find(section)) << name;
  }
}
