// GPU back end of the operation table: device queries, cuBLAS handles, device memory, the GPU
// random state, cuBLAS wrappers, kernel launchers and host round trips. Any device fault ends the process.
#pragma once

#include <cstddef>
#include <cstdio>

// Error checks: both end the process with status -1 on failure.
int checkDEV(const char* message, const char* file, int line);
void checkDEVB(int status);
#define CHECK_DEV(message) checkDEV(message, __FILE__, __LINE__)

// Device information (stderr).
void showGPUDevStats();
void showGPUDevInfo();
void showGPUDeviceSpec(int device);
void showGPUMemInfo(int device);
int getGPUDeviceCount();
void resetGPUDevice();

// One cuBLAS handle per GPU index 0-9.
void initCublasFuncDev(int gpu);
void closeCublasFuncDev(int gpu);

// Device memory. dir: 0 host to device, 1 device to host, anything else device to device.
int* memAllocIntDev(int gpu, size_t n);
float* memAllocFloatDev(int gpu, size_t n);
double* memAllocDoubleDev(int gpu, size_t n);
void memFreeIntDev(int gpu, int* p);
void memFreeFloatDev(int gpu, float* p);
void memFreeDoubleDev(int gpu, double* p);
void memCopyIntDev(int gpu, int dir, const int* src, int* dst, size_t n);
void memCopyFloatDev(int gpu, int dir, const float* src, float* dst, size_t n);
void memCopyDoubleDev(int gpu, int dir, const double* src, double* dst, size_t n);
void transferDataSys2Dev(const void* src, void* dst, size_t bytes);
void setZeroDoubleDev(double* p, int m, int n);
void setZeroFloatDev(float* p, int m, int n);
void setZeroIntDev(int* p, int m, int n);
float** createExtParmDev(int gpu, int k, size_t n);
void deleteExtParmDev(float** array, int gpu, int k);
size_t saveDataDev(const float* p, int m, int n, FILE* fp);

// GPU random state: one generator per matrix element, seeded from rand.
void initRandDev(int gpu, int n);
void closeRandDev(int gpu);

// cuBLAS wrappers; a transposition flag means transposed only when 'T'.
void esGPU_gemm(int gpu, char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                const float* B, int ldb, float beta, float* D, int ldd);
void esGPU_dgemm(int gpu, char transA, char transB, int m, int n, int k, double alpha, const double* A, int lda,
                 const double* B, int ldb, double beta, double* D, int ldd);
void esGPU_gemv(int gpu, char trans, int m, int n, float alpha, const float* A, int lda, const float* x, int incx,
                float beta, float* y, int incy);
void esGPU_dgemv(int gpu, char trans, int m, int n, double alpha, const double* A, int lda, const double* x, int incx,
                 double beta, double* y, int incy);
void esGPU_copy(int gpu, int n, const float* x, int incx, float* y, int incy);
void esGPU_dcopy(int gpu, int n, const double* x, int incx, double* y, int incy);
void esGPU_axpy(int gpu, int n, float alpha, const float* x, int incx, float* y, int incy);
void esGPU_daxpy(int gpu, int n, double alpha, const double* x, int incx, double* y, int incy);
void esGPU_axpy_devmode(int gpu, int n, const float* alpha, const float* x, int incx, float* y, int incy);
void esGPU_scal(int gpu, int n, float alpha, float* x, int incx);
void esGPU_dscal(int gpu, int n, double alpha, double* x, int incx);
void esGPU_scal_devmode(int gpu, int n, const float* alpha, float* x, int incx);
float esGPU_nrm2(int gpu, int n, const float* x, int incx);
float esGPU_dot(int gpu, int n, const float* x, int incx, const float* y, int incy);
double esGPU_ddot(int gpu, int n, const double* x, int incx, const double* y, int incy);
void esGPU_dot_devmode(int gpu, int n, const float* x, int incx, const float* y, int incy, float* result);
float esGPU_dotExt_devmode(int gpu, int n, const float* x, int incx, const float* y, int incy, float* result);
void esGPU_dspr(int gpu, int n, double alpha, const double* x, int incx, double* AP);
void transposeMatDev(int gpu, const float* A, float* B, int m, int n);
float elemSumDev(int gpu, const float* A, int m, int n, const float* B);
void convDMatspack2fullDev(int gpu, const double* AP, double* A, int n);
void getAffineTransFeatDev(int gpu, float* X, int m, int n, float* T, const float* M, const float* b);
void getAffineTransformDev(int gpu, const float* X, const float* M, const float* b, float* Y, int m, int n);

// Reductions returning a host value.
float getMinMatDev(const float* A, int m, int n);
double getMinDMatDev(const double* A, int m, int n);
float getMaxMatDev(const float* A, int m, int n);
double getMaxDMatDev(const double* A, int m, int n);
float getTraceMatDev(const float* A, int m, int n);
double getTraceDMatDev(const double* A, int m, int n);

// Host round trips through the CPU routines.
int invSymMatDev(float* A, int n);
int invSymDMatDev(double* A, int n);
int getResultFromDNNoutputDev(const float* out, int m, int n, const int* labels, FILE* file1, FILE* file2, int flag);
int getEvalResultFromDNNoutputDev(const float* out, int m, int n, const float* targets, FILE* file1, FILE* file2,
                                  int flag);
void makeMask4PatchDev(float* mask, int c1, int c2, int h, int w, int hStep, int wStep, int hFilter, int wFilter);
void makeMask4PatchAvgDev(float* maskAvg, const float* mask, int a, int b, int c);
void makeMask4MaxPoolingDev(float* mask, int a, int b, int c, int d, int e, int f, int g, int h);
void makeMaskQueue4PatchDev(int* maskQueue, const float* mask, int a, int b, int c, int d, int e);
void printMatDNNDev(const float* A, int m, int n, FILE* fp);
void showVecDNNDev(const float* v, int n);
void showIntVecDNNDev(const int* v, int n);
void showDVecDNNDev(const double* v, int n);
void showMatDNNDev(const float* A, int m, int n);
void showIntMatDNNDev(const int* A, int m, int n);
void showDMatDNNDev(const double* A, int m, int n);
void showPatchesDev(const float* A, const float* B, int a, int b, int c, int d);
void showMask4MaxPoolingDev(const float* A, int a, int b, int c);
void showMaxPoolingDev(const float* A, int a, int b, int c, int d, int e);
void showConvOutputDev(const float* A, int a, int b, int c);
void show2DDataSeqDev(const float* A, int a, int b, int c, int d);
void normRandDev(int gpu, float* p, int m, int n);

// Kernel launchers, on the calling thread's current device.
void getEBPTrainErrorAndDerivDev(const float* output, const float* target, const float* reg, float alpha,
                                 float* derivOut, float* nodeErr, int m, int n, int errKind, int enGenTarget);
void getEBPTrainErrorAndDerivBasedOnCrossEntropyDev(const float* output, const float* target, const float* reg,
                                                    float alpha, float* derivOut, float* nodeErr, double* derivAct,
                                                    int m, int n, int outActKind, int enGenTarget);
void getEBPTrainErrorAndDerivBasedOnMeanSquareErrorDev(const float* output, const float* target, const float* reg,
                                                       float alpha, float* derivOut, float* nodeErr, double* derivAct,
                                                       int m, int n, int outActKind, int enGenTarget);
void getMeanVarNormFeatDev(float* A, int m, int n, const float* mean, const float* divisor);
void copyMatupper2lowerDev(float* A, int n);
void getReLUDev(float* A, int m, int n);
void getSigmoidDev(float* A, int m, int n);
void getTanhDev(float* A, int m, int n);
void getTanh2Dev(float* A, int m, int n);
void getSoftmaxDev(float* A, int m, int n);
void getMaxOutDev(const float* A, float* B, int inDim, int outDim, int nBatch);
void getArgMaxOutDev(const float* A, float* B, float* mask, int inDim, int outDim, int nBatch);
void getErrBackMaxOutDev(const float* derivOut, const float* mask, float* errB, int inDim, int outDim, int nBatch);
void getErrBackDropOutDev(const float* derivOut, const float* mask, float* errB, int dim, int nBatch);
void getSqrtVec2Dev(float* a, float* b, int n);
void getRescaleCorrVecDev(float* s, int n);
void getCorrMatDev(const float* A, const float* B, int m, int n, float* sums);
void getCorrMatSubDev(const float* A, const float* B, int m, int n, float* sums);
void convOneHotDataDev(const float* labels, float* oneHot, int nInNode, int nBatch);
void getDNNLogLikelihoodDev(float* outPr, const float* logPrior, int nOut, int nBatch);
void repeatColsDev(const float* v, float* B, int m, int n);
void repeatRowsDev(const float* v, float* B, int m, int n);
void bernoulliSamplingDev(const float* prob, float* sample, int m, int n);
void bernoulliSamplingDevExt(const float* prob, float* sample, int m, int n, float low, float high);
void genUniRandDev(float* A, int m, int n);
void applyFloorDev(float* A, int m, int n, float floor);
void mulElementsWiseDev(const float* A, const float* B, float* Y, int m, int n);
void divElementsWiseDev(const float* A, const float* B, float* Y, int m, int n);
void applyUnitStepDev(float* A, int m, int n);
void applyReciprocalDev(float* A, int m, int n);
void applyDReciprocalDev(double* A, int m, int n);
void applyAddScalarDev(float alpha, float* A, int m, int n);
void averageTiedWeights4AEDev(float* A, float* B, int m, int n);
void getBackwardErrExtDev(float* errBackward, const float* derivHid, const float* actIn, int m, int n, int actKind,
                          double* derivAct);
void getBackwardErrDev(float* err, const float* actIn, int m, int n, int actKind, double* derivAct);
void setValueFloatDev(float* A, int m, int n, float v);
void setValueDoubleDev(double* A, int m, int n, double v);
int getSubMatDev(const float* A, int m, int n, float* S, int r0, int c0, int rows, int cols);
int setSubMatDev(float* A, int m, int n, const float* S, int r0, int c0, int rows, int cols);
void setDiagMatDev(float* A, int n, float v);
void setDiagDMatDev(double* A, int n, double v);
void rescaleColsDev(const float* scale, float* A, int m, int n);
void addBiasTerm2MatDev(const float* A, const float* bias, float* extA, int m, int n);
void splitExtMat2RotnBiasDev(const float* extA, float* A, float* bias, int m, int n);
void makeInData2PatchesDev(const float* mask, const float* in, float* patched, int batSize, int inDimPatch);
void makeConvOut2MaxPoolDev(float* data4maxpool, const float* outConv, const float* mask, int a, int b, int numFmapOut);
void makePatches2InDataDev(const float* mask, float* in, const float* patched, double* extraIn,
                           const double* extraPatch, int batSize, int inDimPatch);
void makeMaxPool2ConvOutDev(float* outConv, const float* data4maxpool, const float* mask, double* extraConvOut,
                            const double* extraOut, int a, int b, int numFmapOut);
void rescaleBPInfoFromCNNDev(float* in, const float* maskAvg, double* extraIn, int batSize, int dimIn);
void makePatchData2QueuePatchDataDev(const int* maskQueue, const float* patched, float* queue, const double* derivAct,
                                     double* queueDerivAct, int batSize, int inDimPatch);

// Composite operations.
void getSoftmaxBackwardErrExtDev(int gpu, float* out, const float* errIn, const float* Y, int m, int n, double* S);
void rescalePreConditionDev(int m, int n, const float* A, float* B);
// hostSums (host memory, m values) += the row sums A·ones of an m x n device matrix: the sums are
// formed on the device into a work vector and only those m values come down.
void addRowSums2HostDev(int gpu, const double* A, int m, int n, const double* ones, double* hostSums);
float getScalingFactor4LRateDev(int gpu, int n, const float* A, int mA, const float* B, int mB, float scale,
                                float limit);
