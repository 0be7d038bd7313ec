// Host (CPU) routines behind the numeric operation table: BLAS and LAPACK wrappers,
// element loops, activations, error terms, CNN index maps and host random numbers.
#pragma once

#include <cstddef>
#include <cstdio>

// Seed word for rand_r; operations given a null state draw from the process-wide rand.
typedef unsigned int randState;

// Dense linear algebra, column-major; a transposition flag means transposed only when 'T'.
void esCPU_gemm(char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                const float* B, int ldb, float beta, float* C, int ldc);
void esCPU_dgemm(char transA, char transB, int m, int n, int k, double alpha, const double* A, int lda,
                 const double* B, int ldb, double beta, double* C, int ldc);
void esCPU_gemv(char trans, int m, int n, float alpha, const float* A, int lda, const float* x, int incx,
                float beta, float* y, int incy);
void esCPU_dgemv(char trans, int m, int n, double alpha, const double* A, int lda, const double* x, int incx,
                 double beta, double* y, int incy);
void esCPU_axpy(int n, float alpha, const float* x, int incx, float* y, int incy);
void esCPU_daxpy(int n, double alpha, const double* x, int incx, double* y, int incy);
void esCPU_scal(int n, float alpha, float* x, int incx);
void esCPU_dscal(int n, double alpha, double* x, int incx);
void esCPU_copy(int n, const float* x, int incx, float* y, int incy);
void esCPU_dcopy(int n, const double* x, int incx, double* y, int incy);
float esCPU_dot(int n, const float* x, int incx, const float* y, int incy);
double esCPU_ddot(int n, const double* x, int incx, const double* y, int incy);
float esCPU_nrm2(int n, const float* x, int incx);
void esCPU_dspr(int n, double alpha, const double* x, int incx, double* Ap);

// In-place inverse through LU factorisation; 0, or -1 for a singular matrix.
int invSymMat(float* p, int n);
int invSymDMat(double* p, int n);

// Matrix utilities.
void setZeroFloatElem(float* p, int rows, int cols);
void setZeroDoubleElem(double* p, int rows, int cols);
void setZeroIntElem(int* p, int rows, int cols);
void setValueFloatElem(float* p, int rows, int cols, float v);
void setValueDoubleElem(double* p, int rows, int cols, double v);
void setDiagMatElem(float* p, int n, float v);
void setDiagDMatElem(double* p, int n, double v);
void scaleElem(float* p, int rows, int cols, float v);
float getTraceMat(const float* p, int rows, int cols);
double getTraceDMat(const double* p, int rows, int cols);
// Trace of a square n x n matrix.
float matStrace(const float* p, int n);
double matDtrace(const double* p, int n);
float getMaxElem(const float* p, int rows, int cols);
float getMinElem(const float* p, int rows, int cols);
double getDMaxElem(const double* p, int rows, int cols);
double getDMinElem(const double* p, int rows, int cols);
void transposeMatSys(const float* p, float* q, int rows, int cols);
void convDMatspack2full(const double* packed, double* full, int n);
void copyMatupper2lower(float* p, int n);
int setSubMat(float* big, int bigRows, int bigCols, const float* small, int row0, int col0, int rows, int cols);
int getSubMat(const float* big, int bigRows, int bigCols, float* small, int row0, int col0, int rows, int cols);
void repeatCols(const float* v, float* M, int rows, int cols);
void repeatRows(const float* v, float* M, int rows, int cols);
void copyMat2Vec(const float* M, float** vecs, int rows, int cols);
void copyVec2Mat(float* const* vecs, float* M, int rows, int cols);
void divideCols(float* M, const float* v, int rows, int cols);

// Feature transforms and evaluation output.
void getMeanVarNormFeat(float* X, int dim, int frames, const float* mean, const float* div);
void getAffineTransFeat(float* X, int dim, int frames, float* scratch, const float* M, const float* b);
// X = M X + b per column with the caller's scratch of dim x frames floats.
void getAffineTransformBatch(float* X, int dim, int frames, float* scratch, const float* M, const float* b);
float elemSumElem(const float* E, int rows, int cols, const float* ones);
int getEvalResultFromDNNoutput(const float* Y, int nOut, int frames, const float* labels, FILE* segFile,
                               FILE* rawFile, int period);
int getResultFromDNNoutput(const float* Y, int nOut, int frames, const int* labels, FILE* segFile,
                           FILE* rawFile, int period);
double sumLog(const float* p, int n);

// Display.
void printMatDNN(const float* p, int rows, int cols, FILE* fp);
void showMatDNN(const float* p, int rows, int cols);
void showDMatDNN(const double* p, int rows, int cols);
void showIntMatDNN(const int* p, int rows, int cols);
void showVecDNN(const float* p, int n);
void showDVecDNN(const double* p, int n);
void showIntVecDNN(const int* p, int n);
void showIntVec(const int* p, int n);

// Element-wise arithmetic and activations.
void mulElementsWiseElem(const float* a, const float* b, float* out, int rows, int cols);
void divElementsWiseElem(const float* a, const float* b, float* out, int rows, int cols);
void applyAddScalarElem(float v, float* p, int rows, int cols);
void applyReciprocalElem(float* p, int rows, int cols);
void applyDReciprocalElem(double* p, int rows, int cols);
void applyUnitStepElem(float* p, int rows, int cols);
void applyFloorElem(float* p, int rows, int cols, float v);
void expElem(float* p, int rows, int cols);
void subElem(const float* a, const float* b, float* out, int rows, int cols);
void subNsqElem(const float* a, const float* b, float* out, int rows, int cols);
void sigmoidElem(float* p, int rows, int cols);
void tanhElem(float* p, int rows, int cols);
void tanh2Elem(float* p, int rows, int cols);
void reluElem(float* p, int rows, int cols);
void getSoftmaxBatch(float* p, int rows, int cols);
float getSoftmaxElem(float* p, int n);
void getDNNLogLikelihood(float* Y, const float* H, int rows, int cols);
// Y = ln(softmax(Y)) - H with the softmax floor, from the output layer's pre-activations.
void getLogSoftmaxLikelihood(float* Y, const float* H, int rows, int cols);
void getMaskMaxElem(const float* p, float* mask, int n, float v);
void getArgMaxElem(const float* p, float* mask, int n);
void convOneHotDataSys(const float* labels, float* out, int nClass, int frames);
void averageTiedWeights4AEElem(float* W2, float* W1, int rows, int cols);

// Maxout: output j takes inputs j*g .. j*g+g-1 (g = nVis / nHid); the last output also the remainder.
void getMaxOutElem(const float* in, float* out, int nVis, int nHid);
void getArgMaxOutElem(const float* in, float* out, float* mask, int nVis, int nHid);
void getErrBackMaxOutElem(const float* errOut, const float* mask, float* errIn, int nVis, int nHid);
void getMaxOutBatch(const float* in, float* out, int nVis, int nHid, int frames);
void getArgMaxOutBatch(const float* in, float* out, float* mask, int nVis, int nHid, int frames);
void getErrBackMaxOutBatch(const float* errOut, const float* mask, float* errIn, int nVis, int nHid, int frames);
void getErrBackDropOutElem(const float* errOut, const float* mask, float* errIn, int rows, int cols);

// Output error, its derivative and back-propagation through an activation.
void getEBPTrainErrorAndDerivBasedOnCrossEntropyElem(const float* Y, const float* labels, const float* ref, float w,
                                                     float* D, float* E, double* S, int nOut, int frames,
                                                     int outAct, int labelKind);
void getEBPTrainErrorAndDerivBasedOnMeanSquareErrorElem(const float* Y, const float* labels, const float* ref,
                                                        float w, float* D, float* E, double* S, int nOut,
                                                        int frames, int outAct, int labelKind);
void getEBPTrainErrorAndDerivElem(const float* Y, const float* labels, const float* ref, float w, float* D,
                                  float* E, int nOut, int frames, int errKind, int labelKind);
void getBackwardErrExtElem(float* out, const float* errIn, const float* act, int rows, int cols, int actKind,
                           double* S);
void getBackwardErrElem(float* err, const float* act, int rows, int cols, int actKind, double* S);
void getSoftmaxBackwardErrExt(float* out, const float* errIn, const float* Y, int rows, int cols, double* S);

// CNN index maps (float arrays of integer indices; the queue map is int) and their gathers and scatters.
void makeMask4PatchElem(float* patchMap, int B, int numFMap, int hFMap, int wFMap, int hStep, int wStep,
                        int hFilter, int wFilter);
void makeMask4MaxPoolingElem(float* poolMap, int B, int numPatch, int hOut, int wOut, int groups, int numFilter,
                             int hMaxPool, int wMaxPool);
void makeMaskQueue4PatchElem(int* queueMap, const float* patchMap, int B, int numPatch, int patchArea,
                             int numFMap, int nVis);
void makeMask4PatchAvgElem(float* counts, const float* patchMap, int B, int patchElems, int nVis);
void makeInData2PatchesElem(const float* patchMap, const float* in, float* patches, int B, int patchElems);
void makeConvOut2MaxPoolElem(float* out, const float* conv, const float* poolMap, int B, int numPatch,
                             int nHidExt);
void makeMaxPool2ConvOutElem(float* convErr, const float* outErr, const float* poolMap, double* convStat,
                             const double* outStat, int B, int numPatch, int nHidExt);
void makePatches2InDataElem(const float* patchMap, float* inErr, const float* patchErr, double* inStat,
                            const double* patchStat, int B, int patchElems);
void makePatchData2QueuePatchDataElem(const int* queueMap, const float* patchErr, float* queueErr,
                                      const double* patchStat, double* queueStat, int B, int patchElems);
void rescaleBPInfoFromCNNElem(float* a, const float* b, double* S, int rows, int cols);

// Debugging prints of CNN data on stderr, frame by frame.
void show2DDataSeqElem(const float* data, int B, int numFMap, int hFMap, int wFMap);
void showPatchesElem(const float* patches, const float* patchMap, int B, int numPatch, int numFMap, int patchArea);
void showConvOutputElem(const float* conv, int B, int numPatch, int nHidExt);
void showMaxPoolingElem(const float* out, int B, int groups, int numFilter, int numPooled, int poolArea);
void showMask4MaxPoolingElem(const float* poolMap, int B, int numPatch, int nHidExt);

// Random numbers.
int genRand(randState* state);
float uniRand(randState* state);
int genRandExt(int lo, int hi, randState* state);
float normRand(randState* state);
void normRandExt(float* out1, float* out2, randState* state);
void initRandSeed(unsigned int* seeds, int n);
void genUniRandElem(float* p, int rows, int cols);
void bernoulliSamplingElem(const float* prob, float* out, int rows, int cols);
void bernoulliSamplingElemExt(const float* prob, float* out, int rows, int cols, float lo, float hi);
void normRandElem(float* p, int rows, int cols);
float pruneRand(float w, float thr, randState* state);

// Host side of the gradient preconditioning.
void rescalePreConditionElem(int dim, int N, const float* X, float* out);
float getScalingFactor4LRate(int N, const float* X, int dimX, const float* E, int dimE, float lRate, float maxS);
// The step scale in parts: the squared norm of one column (summed in double precision, in order),
// and the scale from the columns' squared norms or from the sum of their norm products.
double getColumnSquareNorm(const float* x, int dim);
float getScaleFactorFromColumnNorms(int N, const double* squaresX, const double* squaresE, float lRate, float maxS);
float getScaleFactorFromSum(double s, float lRate, float maxS);
void addBiasTerm2Mat(const float* X, const float* ones, float* Xext, int dim, int N);
void splitExtMat2RotnBias(const float* Xext, float* X, float* b, int dim, int N);
