// The numeric operation table: every numeric step of the toolkit, dispatched on the GPU flag
// (first argument) to the host routines or to the GPU back end. Matrices are column-major floats.
#pragma once

#include <cstddef>
#include <cstdio>

#include "cpu/PomkDNNFuncSys.h"

// Operations without a value of their own return 0, or -1 when they cannot run (no GPU back end);
// operations returning a value give NaN in that case. Every refusal writes one line on stderr.
// With the GPU back end built, a device or cuBLAS fault ends the process with status -1.

void setTraceDNNFunc(int level);

// Memory and devices. dir: 0 host to device, 1 device to host, 2 device to device.
float* memAllocFloat(int useGPU, int idGPU, size_t n);
double* memAllocDouble(int useGPU, int idGPU, size_t n);
int* memAllocInt(int useGPU, int idGPU, size_t n);
int memFreeFloat(int useGPU, int idGPU, float* p);
int memFreeDouble(int useGPU, int idGPU, double* p);
int memFreeInt(int useGPU, int idGPU, int* p);
int memCopyFloat(int useGPU, int idGPU, int dir, const float* src, float* dst, size_t n);
int memCopyDouble(int useGPU, int idGPU, int dir, const double* src, double* dst, size_t n);
int memCopyInt(int useGPU, int idGPU, int dir, const int* src, int* dst, size_t n);
int memCopyFloatExt(int srcOnGPU, int idGPU, int dstOnGPU, const float* src, float* dst, size_t n);
int memCopyDoubleExt(int srcOnGPU, int idGPU, int dstOnGPU, const double* src, double* dst, size_t n);
int memCopyIntExt(int srcOnGPU, int idGPU, int dstOnGPU, const int* src, int* dst, size_t n);
int getDirection4memCopy(int srcOnGPU, int dstOnGPU);
float** createExtParm(int useGPU, int idGPU, int count, size_t size);
void deleteExtParm(float** table, int useGPU, int idGPU, int count);
void* getDNNSamples(int useGPU, int idGPU, const void* src, void* dst, size_t nBytes);
int initDNNBlasFunc(int useGPU, int idGPU);
int closeDNNBlasFunc(int useGPU, int idGPU);
int initRandGen(int useGPU, int idGPU, int n);
int closeRandGen(int useGPU, int idGPU);
int showUseDeviceInfo(int useGPU, int nWanted);
int showGPUMemUsedInfo(int useGPU, int idGPU);
int showStatGPUDevices(int useGPU);
int resetGPUDev(int useGPU);

// Dense linear algebra.
int apply_GEMM(int useGPU, int idGPU, char transA, char transB, int m, int n, int k, float alpha, const float* A,
               int lda, const float* B, int ldb, float beta, float* C, int ldc);
int apply_DGEMM(int useGPU, int idGPU, char transA, char transB, int m, int n, int k, double alpha,
                const double* A, int lda, const double* B, int ldb, double beta, double* C, int ldc);
int apply_GEMV(int useGPU, int idGPU, char trans, int m, int n, float alpha, const float* A, int lda,
               const float* x, int incx, float beta, float* y, int incy);
int apply_DGEMV(int useGPU, int idGPU, char trans, int m, int n, double alpha, const double* A, int lda,
                const double* x, int incx, double beta, double* y, int incy);
// hostSums += A·ones for a rows x cols double matrix A in the network's memory space; hostSums is
// host memory either way (statistics that the host reads and writes).
int addRowSumsToHost(int useGPU, int idGPU, const double* A, int rows, int cols, const double* ones, double* hostSums);
int apply_AXPY(int useGPU, int idGPU, int n, float alpha, const float* x, int incx, float* y, int incy);
int apply_DAXPY(int useGPU, int idGPU, int n, double alpha, const double* x, int incx, double* y, int incy);
int apply_AXPY_DEVMODE(int useGPU, int idGPU, int n, const float* alpha, const float* x, int incx, float* y,
                       int incy);
int apply_SCAL(int useGPU, int idGPU, int n, float alpha, float* x, int incx);
int apply_DSCAL(int useGPU, int idGPU, int n, double alpha, double* x, int incx);
int apply_SCAL_DEVMODE(int useGPU, int idGPU, int n, const float* alpha, float* x, int incx);
int apply_COPY(int useGPU, int idGPU, int n, const float* x, int incx, float* y, int incy);
int apply_DCOPY(int useGPU, int idGPU, int n, const double* x, int incx, double* y, int incy);
float apply_DOT(int useGPU, int idGPU, int n, const float* x, int incx, const float* y, int incy);
double apply_DDOT(int useGPU, int idGPU, int n, const double* x, int incx, const double* y, int incy);
int apply_DOT_DEVMODE(int useGPU, int idGPU, int n, const float* x, int incx, const float* y, int incy,
                      float* result);
float apply_NRM2(int useGPU, int idGPU, int n, const float* x, int incx);
int apply_DSPR(int useGPU, int idGPU, int n, double alpha, const double* x, int incx, double* Ap);

// Matrix utilities.
int setZeroFloat(int useGPU, float* p, int rows, int cols);
int setZeroDouble(int useGPU, double* p, int rows, int cols);
int setValueFloat(int useGPU, float* p, int rows, int cols, float v);
int setValueDouble(int useGPU, double* p, int rows, int cols, double v);
int setDiagMat(int useGPU, float* p, int n, float v);
int setDiagDMat(int useGPU, double* p, int n, double v);
int applySymMatInverse(int useGPU, float* p, int n);
int applySymDMatInverse(int useGPU, double* p, int n);
float getTraceMatrix(int useGPU, const float* p, int rows, int cols);
double getTraceDMatrix(int useGPU, const double* p, int rows, int cols);
float getMaxMatrix(int useGPU, const float* p, int rows, int cols);
float getMinMatrix(int useGPU, const float* p, int rows, int cols);
double getMaxDMatrix(int useGPU, const double* p, int rows, int cols);
double getMinDMatrix(int useGPU, const double* p, int rows, int cols);
int transposeMatrix(int useGPU, int idGPU, const float* p, float* q, int rows, int cols);
int convDMatSp2Full(int useGPU, int idGPU, const double* packed, double* full, int n);
int setSubMatrix(int useGPU, float* big, int bigRows, int bigCols, const float* small, int row0, int col0,
                 int rows, int cols);
int getSubMatrix(int useGPU, const float* big, int bigRows, int bigCols, float* small, int row0, int col0,
                 int rows, int cols);
int repeatCol2Mat(int useGPU, const float* v, float* M, int rows, int cols);
int repeatRow2Mat(int useGPU, const float* v, float* M, int rows, int cols);

// Feature transforms, evaluation output and display.
int getMeanVarNormFeature(int useGPU, int idGPU, float* X, int dim, int frames, const float* mean,
                          const float* div);
int getAffineTransformFeature(int useGPU, int idGPU, float* X, int dim, int frames, float* scratch,
                              const float* M, const float* b);
float getOutputTotalError(int useGPU, int idGPU, const float* E, int rows, int cols, const float* ones);
int getEvaluationResultDNNoutput(int useGPU, const float* Y, int nOut, int frames, const float* labels,
                                 FILE* segFile, FILE* rawFile, int period);
double getSumLog(const float* p, int n);
int printMatrixDNN(int useGPU, const float* p, int rows, int cols, FILE* fp);
int showMatrixDNN(int useGPU, const float* p, int rows, int cols);
int showDMatrixDNN(int useGPU, const double* p, int rows, int cols);
int showIntMatrixDNN(int useGPU, const int* p, int rows, int cols);
int showVectorDNN(int useGPU, const float* p, int n);
int showDVectorDNN(int useGPU, const double* p, int n);
int showIntVectorDNN(int useGPU, const int* p, int n);

// Element-wise arithmetic and activations (in place unless an output is named).
int mulElementsWise(int useGPU, const float* a, const float* b, float* out, int rows, int cols);
int divElementsWise(int useGPU, const float* a, const float* b, float* out, int rows, int cols);
int applyAddScalar(int useGPU, float v, float* p, int rows, int cols);
int applyReciprocal(int useGPU, float* p, int rows, int cols);
int applyReciprocalDouble(int useGPU, double* p, int rows, int cols);
int applyUnitStep(int useGPU, float* p, int rows, int cols);
int applySigmoid(int useGPU, float* p, int rows, int cols);
int applyTanh(int useGPU, float* p, int rows, int cols);
int applyTanh2(int useGPU, float* p, int rows, int cols);
int applyReLU(int useGPU, float* p, int rows, int cols);
int applySoftmax(int useGPU, float* p, int rows, int cols);
int getLogLikelihoodDNNOutNode(int useGPU, float* Y, const float* H, int rows, int cols);
// The same from a softmax layer's pre-activations: Y = ln(softmax(Y)) - H.
int getLogSoftmaxLikelihoodDNNOutNode(int useGPU, float* Y, const float* H, int rows, int cols);
int getMaxOut(int useGPU, const float* in, float* out, int nVis, int nHid, int frames);
int getArgMaxOut(int useGPU, const float* in, float* out, float* mask, int nVis, int nHid, int frames);
int getDropOut(int useGPU, int idGPU, const float* in, float* out, float* mask, int rows, int cols, float prop,
               float scale);
int convOneHotData(int useGPU, int idGPU, const float* labels, float* out, int nClass, int frames);
int averageTiedWeights4AE(int useGPU, float* W2, float* W1, int rows, int cols);

// Output error and back-propagation. labelKind 0: one class number (from 1) per frame; 1: target matrix.
int getEBPTrainErrorAndDerivBasedOnCE(int useGPU, int idGPU, const float* Y, const float* labels,
                                      const float* ref, float w, float* D, float* E, double* S, int nOut,
                                      int frames, int outAct, int labelKind);
int getEBPTrainErrorAndDerivBasedOnMSE(int useGPU, int idGPU, const float* Y, const float* labels,
                                       const float* ref, float w, float* D, float* E, double* S, int nOut,
                                       int frames, int outAct, int labelKind);
int getEBPTrainErrorAndDeriv(int useGPU, const float* Y, const float* labels, const float* ref, float w, float* D,
                             float* E, int nOut, int frames, int errKind, int labelKind);
int getBackwardError(int useGPU, int idGPU, float* err, const float* act, int rows, int cols, int actKind,
                     double* S);
int getBackwardErrorExt(int useGPU, int idGPU, float* out, const float* errIn, const float* act, int rows,
                        int cols, int actKind, double* S);
int getSoftmaxBackwardErr(int useGPU, int idGPU, float* err, const float* Y, int rows, int cols, double* S);
int getSoftmaxBackwardErrExt(int useGPU, int idGPU, float* out, const float* errIn, const float* Y, int rows,
                             int cols, double* S);
int getErrBackMaxOut(int useGPU, const float* errOut, const float* mask, float* errIn, int nVis, int nHid,
                     int frames);
int getErrBackDropOut(int useGPU, const float* errOut, const float* mask, float* errIn, int rows, int cols);

// CNN index tables, gathers and scatters.
int makeMask4Patch(int useGPU, float* patchMap, int B, int numFMap, int hFMap, int wFMap, int hStep, int wStep,
                   int hFilter, int wFilter);
int makeMask4MaxPooling(int useGPU, float* poolMap, int B, int numPatch, int hOut, int wOut, int groups,
                        int numFilter, int hMaxPool, int wMaxPool);
int makeMaskQueue4Patch(int useGPU, int* queueMap, const float* patchMap, int B, int numPatch, int patchArea,
                        int numFMap, int nVis);
int makeMask4PatchAvg(int useGPU, float* counts, const float* patchMap, int B, int patchElems, int nVis);
int makeInData2Patches(int useGPU, const float* patchMap, const float* in, float* patches, int B, int patchElems);
int makeConvOut2MaxPool(int useGPU, float* out, const float* conv, const float* poolMap, int B, int numPatch,
                        int nHidExt);
int makeMaxPool2ConvOut(int useGPU, float* convErr, const float* outErr, const float* poolMap, double* convStat,
                        const double* outStat, int B, int numPatch, int nHidExt);
int makePatches2InData(int useGPU, const float* patchMap, float* inErr, const float* patchErr, double* inStat,
                       const double* patchStat, int B, int patchElems);
int makePatchData2QueuePatchData(int useGPU, const int* queueMap, const float* patchErr, float* queueErr,
                                 const double* patchStat, double* queueStat, int B, int patchElems);
int rescaleBPInfoFromCNN(int useGPU, float* a, const float* b, double* S, int rows, int cols);
int show2DDataSeq(int useGPU, const float* data, int B, int numFMap, int hFMap, int wFMap);
int showPatches(int useGPU, const float* patches, const float* patchMap, int B, int numPatch, int numFMap,
                int patchArea);
int showConvOutput(int useGPU, const float* conv, int B, int numPatch, int nHidExt);
int showMaxPooling(int useGPU, const float* out, int B, int groups, int numFilter, int numPooled, int poolArea);
int showMask4MaxPooling(int useGPU, const float* poolMap, int B, int numPatch, int nHidExt);

// Random numbers (host draws come from the process-wide rand).
int genUniRand(int useGPU, float* p, int rows, int cols);
int applyBernoulliSampling(int useGPU, const float* prob, float* out, int rows, int cols);
int applyBernoulliSamplingExt(int useGPU, const float* prob, float* out, int rows, int cols, float lo, float hi);
int applyNormRand(int useGPU, int idGPU, float* p, int rows, int cols);
float pruneRandNum(float w, float thr, randState* state);

// Gradient preconditioning (natural-gradient style) of dim x N blocks; 0 or -1, the scale a value.
int getPreConditionInfo(int useGPU, int idGPU, int dim, int N, const float* X, float* out, float alpha, int warn);
int getPreConditionPrecision(int useGPU, int idGPU, int dim, int N, const float* X, float* out, float lambda);
int rescalePreCondition(int useGPU, int dim, int N, const float* X, float* out);
float getScaleFactor4LRate(int useGPU, int idGPU, int N, const float* X, int dimX, const float* E, int dimE,
                           float lRate, float maxS);
int comRotnBias2Mat(int useGPU, const float* X, const float* ones, float* Xext, int dim, int N);
int splitMat2RotnBias(int useGPU, const float* Xext, float* X, float* b, int dim, int N);
