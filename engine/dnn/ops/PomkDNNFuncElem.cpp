// Operation table: element-wise, activation, error, CNN index and random-number operations.
#include "config/PomkDNNCfg.h"
#include "PomkDNNFunc.h"
#include "PomkDNNFuncOnGPU.h"

int mulElementsWise(int useGPU, const float* a, const float* b, float* out, int rows, int cols) {
  if (useGPU) return ON_GPU(mulElementsWiseDev(a, b, out, rows, cols));
  mulElementsWiseElem(a, b, out, rows, cols);
  return 0;
}

int divElementsWise(int useGPU, const float* a, const float* b, float* out, int rows, int cols) {
  if (useGPU) return ON_GPU(divElementsWiseDev(a, b, out, rows, cols));
  divElementsWiseElem(a, b, out, rows, cols);
  return 0;
}

int applyAddScalar(int useGPU, float v, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(applyAddScalarDev(v, p, rows, cols));
  applyAddScalarElem(v, p, rows, cols);
  return 0;
}

int applyReciprocal(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(applyReciprocalDev(p, rows, cols));
  applyReciprocalElem(p, rows, cols);
  return 0;
}

int applyReciprocalDouble(int useGPU, double* p, int rows, int cols) {
  if (useGPU) return ON_GPU(applyDReciprocalDev(p, rows, cols));
  applyDReciprocalElem(p, rows, cols);
  return 0;
}

int applyUnitStep(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(applyUnitStepDev(p, rows, cols));
  applyUnitStepElem(p, rows, cols);
  return 0;
}

int applySigmoid(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(getSigmoidDev(p, rows, cols));
  sigmoidElem(p, rows, cols);
  return 0;
}

int applyTanh(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(getTanhDev(p, rows, cols));
  tanhElem(p, rows, cols);
  return 0;
}

int applyTanh2(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(getTanh2Dev(p, rows, cols));
  tanh2Elem(p, rows, cols);
  return 0;
}

int applyReLU(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(getReLUDev(p, rows, cols));
  reluElem(p, rows, cols);
  return 0;
}

int applySoftmax(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(getSoftmaxDev(p, rows, cols));
  getSoftmaxBatch(p, rows, cols);
  return 0;
}

int getLogLikelihoodDNNOutNode(int useGPU, float* Y, const float* H, int rows, int cols) {
  if (useGPU) return ON_GPU(getDNNLogLikelihoodDev(Y, H, rows, cols));
  getDNNLogLikelihood(Y, H, rows, cols);
  return 0;
}

int getLogSoftmaxLikelihoodDNNOutNode(int useGPU, float* Y, const float* H, int rows, int cols) {
  if (useGPU) return applySoftmax(1, Y, rows, cols) < 0 ? -1 : getLogLikelihoodDNNOutNode(1, Y, H, rows, cols);
  getLogSoftmaxLikelihood(Y, H, rows, cols);
  return 0;
}

int getMaxOut(int useGPU, const float* in, float* out, int nVis, int nHid, int frames) {
  if (useGPU) return ON_GPU(getMaxOutDev(in, out, nVis, nHid, frames));
  getMaxOutBatch(in, out, nVis, nHid, frames);
  return 0;
}

int getArgMaxOut(int useGPU, const float* in, float* out, float* mask, int nVis, int nHid, int frames) {
  if (useGPU) return ON_GPU(getArgMaxOutDev(in, out, mask, nVis, nHid, frames));
  getArgMaxOutBatch(in, out, mask, nVis, nHid, frames);
  return 0;
}

// Kept elements carry (1 - prop*scale) / (1 - prop), dropped ones scale, so the mask averages 1.
// Built from the table's own operations, so it runs on either back end; only the first step can refuse.
int getDropOut(int useGPU, int idGPU, const float* in, float* out, float* mask, int rows, int cols, float prop,
               float scale) {
  if (genUniRand(useGPU, mask, rows, cols) < 0) return -1;
  applyAddScalar(useGPU, -prop, mask, rows, cols);
  applyUnitStep(useGPU, mask, rows, cols);
  float c = (1 - prop * scale) / (1 - prop) - scale;
  if (c != 1.0f) apply_SCAL(useGPU, idGPU, rows * cols, c, mask, 1);
  if (scale != 0.0f) applyAddScalar(useGPU, scale, mask, rows, cols);
  return mulElementsWise(useGPU, in, mask, out, rows, cols);
}

int convOneHotData(int useGPU, int, const float* labels, float* out, int nClass, int frames) {
  if (useGPU) return ON_GPU(convOneHotDataDev(labels, out, nClass, frames));
  convOneHotDataSys(labels, out, nClass, frames);
  return 0;
}

int averageTiedWeights4AE(int useGPU, float* W2, float* W1, int rows, int cols) {
  if (useGPU) return ON_GPU(averageTiedWeights4AEDev(W2, W1, rows, cols));
  averageTiedWeights4AEElem(W2, W1, rows, cols);
  return 0;
}

int getEBPTrainErrorAndDerivBasedOnCE(int useGPU, int, const float* Y, const float* labels, const float* ref,
                                      float w, float* D, float* E, double* S, int nOut, int frames, int outAct,
                                      int labelKind) {
  if (useGPU)
    return ON_GPU(
        getEBPTrainErrorAndDerivBasedOnCrossEntropyDev(Y, labels, ref, w, D, E, S, nOut, frames, outAct, labelKind));
  getEBPTrainErrorAndDerivBasedOnCrossEntropyElem(Y, labels, ref, w, D, E, S, nOut, frames, outAct, labelKind);
  return 0;
}

int getEBPTrainErrorAndDerivBasedOnMSE(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                       float w, float* D, float* E, double* S, int nOut, int frames, int outAct,
                                       int labelKind) {
  if (useGPU) {
    int rc = ON_GPU(
        getEBPTrainErrorAndDerivBasedOnMeanSquareErrorDev(Y, labels, ref, w, D, E, S, nOut, frames, outAct, labelKind));
    if (rc == 0 && outAct == ACT_SOFTMAX) rc = getSoftmaxBackwardErr(useGPU, idGPU, D, Y, nOut, frames, nullptr);
    return rc;
  }
  getEBPTrainErrorAndDerivBasedOnMeanSquareErrorElem(Y, labels, ref, w, D, E, S, nOut, frames, outAct, labelKind);
  return 0;
}

int getEBPTrainErrorAndDeriv(int useGPU, const float* Y, const float* labels, const float* ref, float w, float* D,
                             float* E, int nOut, int frames, int errKind, int labelKind) {
  if (useGPU) return ON_GPU(getEBPTrainErrorAndDerivDev(Y, labels, ref, w, D, E, nOut, frames, errKind, labelKind));
  getEBPTrainErrorAndDerivElem(Y, labels, ref, w, D, E, nOut, frames, errKind, labelKind);
  return 0;
}

int getBackwardError(int useGPU, int idGPU, float* err, const float* act, int rows, int cols, int actKind, double* S) {
  if (useGPU) return getBackwardErrorExt(useGPU, idGPU, err, err, act, rows, cols, actKind, S);
  getBackwardErrElem(err, act, rows, cols, actKind, S);
  return 0;
}

int getBackwardErrorExt(int useGPU, int idGPU, float* out, const float* errIn, const float* act, int rows, int cols,
                        int actKind, double* S) {
  if (useGPU)
    return ON_GPU(actKind == ACT_SOFTMAX ? getSoftmaxBackwardErrExtDev(idGPU, out, errIn, act, rows, cols, S)
                                         : getBackwardErrExtDev(out, errIn, act, rows, cols, actKind, S));
  getBackwardErrExtElem(out, errIn, act, rows, cols, actKind, S);
  return 0;
}

int getSoftmaxBackwardErr(int useGPU, int idGPU, float* err, const float* Y, int rows, int cols, double* S) {
  if (useGPU) return ON_GPU(getSoftmaxBackwardErrExtDev(idGPU, err, err, Y, rows, cols, S));
  getSoftmaxBackwardErrExt(err, err, Y, rows, cols, S);
  return 0;
}

int getSoftmaxBackwardErrExt(int useGPU, int idGPU, float* out, const float* errIn, const float* Y, int rows, int cols,
                             double* S) {
  if (useGPU) return ON_GPU(getSoftmaxBackwardErrExtDev(idGPU, out, errIn, Y, rows, cols, S));
  getSoftmaxBackwardErrExt(out, errIn, Y, rows, cols, S);
  return 0;
}

int getErrBackMaxOut(int useGPU, const float* errOut, const float* mask, float* errIn, int nVis, int nHid,
                     int frames) {
  if (useGPU) return ON_GPU(getErrBackMaxOutDev(errOut, mask, errIn, nVis, nHid, frames));
  getErrBackMaxOutBatch(errOut, mask, errIn, nVis, nHid, frames);
  return 0;
}

int getErrBackDropOut(int useGPU, const float* errOut, const float* mask, float* errIn, int rows, int cols) {
  if (useGPU) return ON_GPU(getErrBackDropOutDev(errOut, mask, errIn, rows, cols));
  getErrBackDropOutElem(errOut, mask, errIn, rows, cols);
  return 0;
}

int makeMask4Patch(int useGPU, float* patchMap, int B, int numFMap, int hFMap, int wFMap, int hStep, int wStep,
                   int hFilter, int wFilter) {
  if (useGPU) return ON_GPU(makeMask4PatchDev(patchMap, B, numFMap, hFMap, wFMap, hStep, wStep, hFilter, wFilter));
  makeMask4PatchElem(patchMap, B, numFMap, hFMap, wFMap, hStep, wStep, hFilter, wFilter);
  return 0;
}

int makeMask4MaxPooling(int useGPU, float* poolMap, int B, int numPatch, int hOut, int wOut, int groups,
                        int numFilter, int hMaxPool, int wMaxPool) {
  if (useGPU)
    return ON_GPU(makeMask4MaxPoolingDev(poolMap, B, numPatch, hOut, wOut, groups, numFilter, hMaxPool, wMaxPool));
  makeMask4MaxPoolingElem(poolMap, B, numPatch, hOut, wOut, groups, numFilter, hMaxPool, wMaxPool);
  return 0;
}

int makeMaskQueue4Patch(int useGPU, int* queueMap, const float* patchMap, int B, int numPatch, int patchArea,
                        int numFMap, int nVis) {
  if (useGPU) return ON_GPU(makeMaskQueue4PatchDev(queueMap, patchMap, B, numPatch, patchArea, numFMap, nVis));
  makeMaskQueue4PatchElem(queueMap, patchMap, B, numPatch, patchArea, numFMap, nVis);
  return 0;
}

int makeMask4PatchAvg(int useGPU, float* counts, const float* patchMap, int B, int patchElems, int nVis) {
  if (useGPU) return ON_GPU(makeMask4PatchAvgDev(counts, patchMap, B, patchElems, nVis));
  makeMask4PatchAvgElem(counts, patchMap, B, patchElems, nVis);
  return 0;
}

int makeInData2Patches(int useGPU, const float* patchMap, const float* in, float* patches, int B, int patchElems) {
  if (useGPU) return ON_GPU(makeInData2PatchesDev(patchMap, in, patches, B, patchElems));
  makeInData2PatchesElem(patchMap, in, patches, B, patchElems);
  return 0;
}

int makeConvOut2MaxPool(int useGPU, float* out, const float* conv, const float* poolMap, int B, int numPatch,
                        int nHidExt) {
  if (useGPU) return ON_GPU(makeConvOut2MaxPoolDev(out, conv, poolMap, B, numPatch, nHidExt));
  makeConvOut2MaxPoolElem(out, conv, poolMap, B, numPatch, nHidExt);
  return 0;
}

int makeMaxPool2ConvOut(int useGPU, float* convErr, const float* outErr, const float* poolMap, double* convStat,
                        const double* outStat, int B, int numPatch, int nHidExt) {
  if (useGPU) return ON_GPU(makeMaxPool2ConvOutDev(convErr, outErr, poolMap, convStat, outStat, B, numPatch, nHidExt));
  makeMaxPool2ConvOutElem(convErr, outErr, poolMap, convStat, outStat, B, numPatch, nHidExt);
  return 0;
}

int makePatches2InData(int useGPU, const float* patchMap, float* inErr, const float* patchErr, double* inStat,
                       const double* patchStat, int B, int patchElems) {
  if (useGPU) return ON_GPU(makePatches2InDataDev(patchMap, inErr, patchErr, inStat, patchStat, B, patchElems));
  makePatches2InDataElem(patchMap, inErr, patchErr, inStat, patchStat, B, patchElems);
  return 0;
}

int makePatchData2QueuePatchData(int useGPU, const int* queueMap, const float* patchErr, float* queueErr,
                                 const double* patchStat, double* queueStat, int B, int patchElems) {
  if (useGPU)
    return ON_GPU(makePatchData2QueuePatchDataDev(queueMap, patchErr, queueErr, patchStat, queueStat, B, patchElems));
  makePatchData2QueuePatchDataElem(queueMap, patchErr, queueErr, patchStat, queueStat, B, patchElems);
  return 0;
}

int rescaleBPInfoFromCNN(int useGPU, float* a, const float* b, double* S, int rows, int cols) {
  if (useGPU) return ON_GPU(rescaleBPInfoFromCNNDev(a, b, S, cols, rows));
  rescaleBPInfoFromCNNElem(a, b, S, rows, cols);
  return 0;
}

int show2DDataSeq(int useGPU, const float* data, int B, int numFMap, int hFMap, int wFMap) {
  if (useGPU) return ON_GPU(show2DDataSeqDev(data, B, numFMap, hFMap, wFMap));
  show2DDataSeqElem(data, B, numFMap, hFMap, wFMap);
  return 0;
}

int showPatches(int useGPU, const float* patches, const float* patchMap, int B, int numPatch, int numFMap,
                int patchArea) {
  if (useGPU) return ON_GPU(showPatchesDev(patches, patchMap, B, numPatch, numFMap, patchArea));
  showPatchesElem(patches, patchMap, B, numPatch, numFMap, patchArea);
  return 0;
}

int showConvOutput(int useGPU, const float* conv, int B, int numPatch, int nHidExt) {
  if (useGPU) return ON_GPU(showConvOutputDev(conv, B, numPatch, nHidExt));
  showConvOutputElem(conv, B, numPatch, nHidExt);
  return 0;
}

int showMaxPooling(int useGPU, const float* out, int B, int groups, int numFilter, int numPooled, int poolArea) {
  if (useGPU) return ON_GPU(showMaxPoolingDev(out, B, groups, numFilter, numPooled, poolArea));
  showMaxPoolingElem(out, B, groups, numFilter, numPooled, poolArea);
  return 0;
}

int showMask4MaxPooling(int useGPU, const float* poolMap, int B, int numPatch, int nHidExt) {
  if (useGPU) return ON_GPU(showMask4MaxPoolingDev(poolMap, B, numPatch, nHidExt));
  showMask4MaxPoolingElem(poolMap, B, numPatch, nHidExt);
  return 0;
}

int genUniRand(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(genUniRandDev(p, rows, cols));
  genUniRandElem(p, rows, cols);
  return 0;
}

int applyBernoulliSampling(int useGPU, const float* prob, float* out, int rows, int cols) {
  if (useGPU) return ON_GPU(bernoulliSamplingDev(prob, out, rows, cols));
  bernoulliSamplingElem(prob, out, rows, cols);
  return 0;
}

int applyBernoulliSamplingExt(int useGPU, const float* prob, float* out, int rows, int cols, float lo, float hi) {
  if (useGPU) return ON_GPU(bernoulliSamplingDevExt(prob, out, rows, cols, lo, hi));
  bernoulliSamplingElemExt(prob, out, rows, cols, lo, hi);
  return 0;
}

int applyNormRand(int useGPU, int idGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(normRandDev(idGPU, p, rows, cols));
  normRandElem(p, rows, cols);
  return 0;
}

float pruneRandNum(float w, float thr, randState* state) { return pruneRand(w, thr, state); }
