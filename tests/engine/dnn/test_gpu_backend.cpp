// The GPU back end on a machine without a device: every device request ends the process with
// status -1 and its message, device queries report no device, and range checks refuse before launching.
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <string>

#include "ops/PomkDNNFunc.h"
#include "gpu/PomkDNNFuncDev.h"
#include "config/PomkDNNCfg.h"
#include "nnet/PomkNNet.h"
#include "dnn_test_net.h"
#include "libvoreldnn2.h"

namespace {

// A device pointer is never dereferenced on the host; without a device no call gets that far.
float* const kDeviceArray = reinterpret_cast<float*>(0x1000);

class GpuWithoutDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (getGPUDeviceCount() > 0) GTEST_SKIP() << "this machine has a GPU";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

}  // namespace

TEST_F(GpuWithoutDevice, DeviceRequestsEndTheProcessWithTheirMessage) {
  struct Case {
    const char* name;
    void (*request)();
    const char* message;
  };
  const Case cases[] = {
      {"allocation", [] { memAllocFloat(1, 0, 4); }, "memAllocFloatDev: CUDA Set Device Fail !"},
      {"copy",
       [] {
         float h[2] = {1, 2};
         memCopyFloatExt(0, 0, 1, h, kDeviceArray, 2);
       },
       "memCopyFloatDev: CUDA Set Device Fail !"},
      {"parameter table", [] { createExtParm(1, 0, 2, 3); }, "createExtParmDev: CUDA Set Device Fail !"},
      {"cuBLAS handle", [] { initDNNBlasFunc(1, 0); }, "initCublasFuncDev: CUDA Set Device Fail !"},
      {"random state", [] { initRandGen(1, 0, 16); }, "initRandDev: CUDA Set Device Fail !"},
      {"memory report", [] { showGPUMemUsedInfo(1, 0); }, "showGPUMemInfo: CUDA Set Device Fail !"},
      {"kernel launch", [] { applySigmoid(1, kDeviceArray, 2, 2); }, "getSigmoidDev: CUDA kernel Fail !"},
      {"column reduction", [] { applySoftmax(1, kDeviceArray, 3, 2); }, "getSoftmaxReduce: CUDA kernel Fail !"},
      {"zero fill", [] { setZeroFloat(1, kDeviceArray, 2, 2); }, "setZeroFloatDev: CUDA Memset Fail !"},
      {"host value reduction", [] { getMaxMatrix(1, kDeviceArray, 2, 2); }, "getMaxMatDev: CUDA Malloc Fail !"},
      {"host round trip", [] { applySymMatInverse(1, kDeviceArray, 2); }, "invSymMatDev: CUDA Memcpy Fail !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.request(), testing::ExitedWithCode(255),
                std::string("Dev Error\t FILE PomkDNNFuncDev.*") + c.message + ": ");
  }
}

TEST_F(GpuWithoutDevice, GpuNetworkAndScorerEndTheProcess) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  ASSERT_NE(nullptr, s);
  std::string prefix = scratchPath("gpu_scorer");
  ASSERT_EQ(0, saveDeepNNetModel(prefix.c_str(), s));
  deleteDeepNNetModel(s);
  s->useGPU = 1;
  ASSERT_EQ(0, createDeepNNetModel(s));
  EXPECT_EXIT(initOptDeepNNetModel(s), testing::ExitedWithCode(255), "CUDA Set Device Fail !");
  EXPECT_EXIT(createDNN2Ext(1, 0, prefix.c_str(), nullptr, nullptr, 4, 0.8f), testing::ExitedWithCode(255),
              "CUDA Set Device Fail");
  freeDNNCFG(s);
}

// A GPU layer's update statistics, and a block's sums of them, live in host memory: its statistics
// step reduces on the device into a device work vector (whose allocation is the first device
// request here) and never hands the host array to cuBLAS as a device vector.
TEST_F(GpuWithoutDevice, LayerStatisticsAreSummedOnTheDeviceIntoHostMemory) {
  auto statisticsStep = [] {
    esNNet layer;
    layer.useGPU = 1;
    layer.layKind = NNET_LAYER;
    layer.nVis = layer.nHid = 2;
    double stats[2] = {0, 0}, blockSums[2] = {0, 0};
    layer.updStat = stats;
    _DNNRUNFBCFG fb{};
    fb.statSum = blockSums;
    const double* deviceS = reinterpret_cast<const double*>(0x2000);
    layer.updateStatBP(deviceS, deviceS, 3, &fb);
  };
  EXPECT_EXIT(statisticsStep(), testing::ExitedWithCode(255), "addRowSums2HostDev: CUDA Malloc Fail !");
}

TEST_F(GpuWithoutDevice, CublasCallWithoutHandleEndsTheProcess) {
  float a[4] = {1, 2, 3, 4};
  EXPECT_EXIT(apply_GEMM(1, 0, 'N', 'N', 2, 2, 1, 1, a, 2, a, 1, 0, a, 2), testing::ExitedWithCode(255),
              "'CUBLAS_STATUS_NOT_INITIALIZED'");
  EXPECT_EXIT(apply_DOT(1, 3, 4, a, 1, a, 1), testing::ExitedWithCode(255), "'CUBLAS_STATUS_NOT_INITIALIZED'");
  EXPECT_EXIT(initDNNBlasFunc(1, 10), testing::ExitedWithCode(255), "GPU index 10 is outside 0-9");
}

TEST_F(GpuWithoutDevice, QueriesReportNoDevice) {
  EXPECT_EQ(0, getGPUDeviceCount());
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, showStatGPUDevices(1));
  EXPECT_EQ(std::string("CUDA version: v") + std::to_string(CUDART_VERSION) + "\nCUDA Devices: 0\n",
            testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, showUseDeviceInfo(1, 1));
  EXPECT_EQ("Number of Device(0) is smaller than what you want(1).\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, showUseDeviceInfo(1, 0));
  // Closing what was never opened does nothing, device or not.
  EXPECT_EQ(0, closeDNNBlasFunc(1, 0));
}

TEST_F(GpuWithoutDevice, SubMatrixRangeIsCheckedBeforeAnyLaunch) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, getSubMatrix(1, kDeviceArray, 4, 3, kDeviceArray, 2, 0, 3, 1));
  EXPECT_EQ(-1, setSubMatrix(1, kDeviceArray, 4, 3, kDeviceArray, 0, 1, 4, 3));
  EXPECT_EQ("out of row range (refNumRow:4, idxFinalRow:5)\nout of col range (refNumCol:3, idxFinalCol:4)\n",
            testing::internal::GetCapturedStderr());
}

TEST_F(GpuWithoutDevice, SamplingWithoutRandomStateEndsTheProcess) {
  EXPECT_EXIT(genUniRand(1, kDeviceArray, 2, 2), testing::ExitedWithCode(255),
              "genUniRandDev: GPU random state of 0 entries is smaller than 4");
}

TEST_F(GpuWithoutDevice, EmptyMatricesLaunchNothing) {
  EXPECT_EQ(0, applySigmoid(1, kDeviceArray, 0, 4));
  EXPECT_EQ(0, applySoftmax(1, kDeviceArray, 3, 0));
  EXPECT_EQ(0, getMaxOut(1, kDeviceArray, kDeviceArray, 6, 2, 0));
  EXPECT_EQ(0, getSubMatrix(1, kDeviceArray, 4, 3, kDeviceArray, 1, 1, 0, 2));
  EXPECT_EQ(0, applyReciprocalDouble(1, reinterpret_cast<double*>(kDeviceArray), 5, 0));
}
