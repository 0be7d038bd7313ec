// Classic GMM scoring against a double-precision reference, the pre-computed and fixed-point
// procedures, back-off, multi-condition decoding and alternative mixture sets.
#include <gtest/gtest.h>

#include <cmath>

#include "model/AGMM.h"
#include "model/AModel.h"
#include "ClassicModelFile.h"
#include "ErrorLog.h"
#include "model/GMMBackOff.h"
#include "base/LogAdd.h"
#include "base/MemImage.h"
#include "model/MultiCond.h"
#include "base/SysIo.h"
#include "model/calcBjOtExt.h"

namespace {

// Three one-sub-vector densities over three dimensions, and mixtures of one, two and three.
ModelDesc scoringModel() {
  ModelDesc m;
  m.svecs = {{{0.5f, -1.0f, 2.0f}, {2.0f, 0.5f, 1.0f}},
             {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
             {{-1.0f, 1.0f, 0.5f}, {0.25f, 4.0f, 2.0f}}};
  m.pdfs = {{1.5f, std::log(0.3f), {0}}, {2.5f, std::log(0.5f), {1}}, {0.7f, std::log(0.2f), {2}}};
  m.gmms = {{0}, {0, 1}, {0, 1, 2}};
  m.transPs = {{0.0f, -0.1f, -0.5f, -0.9f}};
  m.hmms = {{0, {0}}};
  return m;
}

// The density's log-likelihood straight from the description, in double precision.
double referencePDF(const ModelDesc& m, int p, const float* x) {
  const auto& pdf = m.pdfs[p];
  double sum = pdf.gconst;
  int at = 0;
  for (int s : pdf.svecs) {
    const auto& sv = m.svecs[s];
    for (size_t i = 0; i < sv.means.size(); i++, at++) {
      double d = (double)x[at] - sv.means[i];
      sum += d * d * sv.vars[i];
    }
  }
  return -0.5 * sum + pdf.weight;
}

double referenceGMM(const ModelDesc& m, int g, const float* x) {
  double total = 0.0;
  for (int p : m.gmms[g]) total += std::exp(referencePDF(m, p, x));
  return std::log(total);
}

struct ClassicScoring : ErrorLog {
  ModelDesc desc = scoringModel();
  AModel* model = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    std::string path = tempPath("model.bin");
    ModelWriter().write(desc).write(path);
    model = createAModel();
    FILE* f = ufopen(path.c_str(), "rb");
    ASSERT_EQ(readAModel(f, model, 1), 0);
    ufclose(f);
    setLogAddProc(logLookUpAdd);
  }
  void TearDown() override {
    freeAModel(model);
    setCalcGMMProc(floatCalcGMM);
    setLogAddProc(logLookUpAdd);
    setAGMMOpProc(nullptr);
    setAGMMNormWeight(0);
    ErrorLog::TearDown();
  }
  GMM* gmm(int i) { return model->gmms->handles[i].gmm; }
};

const float frames[][3] = {{0.0f, 0.0f, 0.0f}, {0.4f, -0.8f, 1.9f}, {-2.0f, 1.5f, 0.3f}, {3.0f, -3.0f, 3.0f}};

TEST_F(ClassicScoring, FloatMixturesMatchTheDoubleReference) {
  for (const auto& x : frames) {
    for (int g = 0; g < 3; g++) {
      double expected = referenceGMM(desc, g, x);
      setLogAddProc(logAdd);
      EXPECT_NEAR(floatCalcGMM(gmm(g), x, nullptr), expected, 1e-4) << g;
      setLogAddProc(logLookUpAdd);
      EXPECT_NEAR(floatCalcGMM(gmm(g), x, nullptr), expected, 1e-3) << g;
      EXPECT_EQ(gmm(g)->cached, 1u);
      EXPECT_FLOAT_EQ(gmm(g)->score, floatCalcGMM(gmm(g), x, nullptr));
    }
  }
  // A hand-computed case: density 1 at the origin is -0.5 * 2.5 + ln 0.5.
  EXPECT_NEAR(floatCalcPDF((const PDF*)model->pdfs->table[1], frames[0]), -1.25 + std::log(0.5), 1e-6);
}

TEST_F(ClassicScoring, PrecomputedDistancesGiveTheSameScores) {
  for (const auto& x : frames) {
    floatCalcSVecSet(model->svecs, x);
    for (int g = 0; g < 3; g++)
      EXPECT_NEAR(floatCachedCalcGMM(gmm(g), x, nullptr), referenceGMM(desc, g, x), 1e-3);
  }
}

TEST_F(ClassicScoring, SplitMixturesTakeTheBetterHalf) {
  setLogAddProc(logAdd);
  const float* x = frames[1];
  double first = referencePDF(desc, 0, x);
  double second = std::log(std::exp(referencePDF(desc, 1, x)) + std::exp(referencePDF(desc, 2, x)));
  EXPECT_NEAR(multiCalcGMM(gmm(2), x, nullptr), std::max(first, second), 1e-4);
  // One density: its half is empty, so the other half decides.
  EXPECT_NEAR(multiCalcGMM(gmm(0), x, nullptr), first, 1e-4);
}

TEST_F(ClassicScoring, FixedPointProceduresAddWithoutTheHalf) {
  setLogAddProc(logMax);
  const float* x = frames[2];
  resetSVecSet(model->svecs);
  double best = -1e30, smallest = 1e30, smallestWeight = 0;
  for (int p : desc.gmms[2]) {
    double v = (referencePDF(desc, p, x) - desc.pdfs[p].weight) * -2.0;  // gconst + distance
    best = std::max(best, v + desc.pdfs[p].weight);
    if (v < smallest) {
      smallest = v;
      smallestWeight = desc.pdfs[p].weight;
    }
  }
  EXPECT_NEAR(fixedCalcGMM(gmm(2), x, nullptr), best, 1e-4);
  for (int s = 0; s < 3; s++) EXPECT_EQ(((const SVec*)model->svecs->table[s])->cached, 1u);
  EXPECT_NEAR(fixedCachedCalcGMM(gmm(2), x, nullptr), smallest + smallestWeight, 1e-4);
}

TEST_F(ClassicScoring, ProcedureSelectionFollowsPrecalcAndNumberFormat) {
  selectCalcGMMProc(1, 0);
  EXPECT_EQ(getCalcGMMProc(), floatCachedCalcGMM);
  selectCalcGMMProc(0, 0);
  EXPECT_EQ(getCalcGMMProc(), floatCalcGMM);
  selectCalcGMMProc(1, 1);
  EXPECT_EQ(getCalcGMMProc(), fixedCachedCalcGMM);
  EXPECT_EQ(getLogAddProc(), logMax);
  selectCalcGMMProc(0, 1);
  EXPECT_EQ(getCalcGMMProc(), fixedCalcGMM);
}

TEST_F(ClassicScoring, BackOffPrefersPenalisedEarlierScores) {
  GMMBackOff* backOff = createGMMBackOff();
  ASSERT_EQ(attachGMMBackOffHook(backOff, model->gmms, 2), 0);
  GMMHandle* h = &model->gmms->handles[0];
  EXPECT_FLOAT_EQ(getGMMBackOffProb(backOff, h, 0, 2, -20.0f, 1.0f), -20.0f);
  EXPECT_FLOAT_EQ(getGMMBackOffProb(backOff, h, 1, 2, -10.0f, 1.0f), -10.0f);
  // History -10 at t-1 and -20 at t-2: candidates -20 and -60 against -40.
  EXPECT_FLOAT_EQ(getGMMBackOffProb(backOff, h, 2, 2, -40.0f, 1.0f), -20.0f);
  EXPECT_FLOAT_EQ(h->gmm->score, -20.0f);
  EXPECT_FLOAT_EQ(((GMMBackOffHistory*)h->hook)->scores[2], -40.0f);
  EXPECT_FLOAT_EQ(getGMMBackOffProb(backOff, h, 1000, 2, -5.0f, 1.0f), -5.0f);
  EXPECT_EQ(((GMMBackOffHistory*)h->hook)->count, 3);
  // The hooks are taken: another refinement cannot attach.
  MultiCond* mc = createMultiCond(model->gmms, 1, 1, 1);
  EXPECT_EQ(attachMultiCondHook(mc), -1);
  EXPECT_EQ(attachAGMMSet(model), -1);
  freeMultiCond(mc);
  detachGMMBackOffHook(backOff);
  freeGMMBackOff(backOff);
  EXPECT_EQ(h->hook, nullptr);
}

TEST_F(ClassicScoring, MultiConditionKeepsTheBestConditionBetweenRechoices) {
  // Mixture 2 has three densities: conditions of one density each.
  MultiCond* mc = createMultiCond(model->gmms, 3, 1, 5);
  ASSERT_EQ(attachMultiCondHook(mc), 0);
  GMMHandle* h = &model->gmms->handles[2];
  MultiCondHook* hook = (MultiCondHook*)h->hook;
  setLogAddProc(logAdd);
  int bestAt1 = 0;
  for (int t = 0; t < 11; t++) {
    const float* x = frames[t % 4];
    stepMultiCondFrame(mc, t);
    float score = multiCondCalcGMM(h->gmm, x, hook);
    if (t % 5 == 0) {
      double best = -1e30;
      int c = -1;
      for (int p = 0; p < 3; p++)
        if (referencePDF(desc, p, x) > best) best = referencePDF(desc, p, x), c = p;
      EXPECT_NEAR(score, best, 1e-4) << t;
      EXPECT_EQ(hook->best, c) << t;
      bestAt1 = c;
    } else {
      EXPECT_NEAR(score, referencePDF(desc, bestAt1, x), 1e-4) << t;
    }
  }
  resetMultiCondHook(mc);
  EXPECT_EQ(hook->best, -1);
  detachMultiCondHook(mc);
  freeMultiCond(mc);
}

TEST_F(ClassicScoring, AlternativeRecordsCombineTheirMembersOncePerFrame) {
  std::string path = tempPath("alt.agmm");
  Bytes file;
  file.words({33, 0, 0, 0, 1, 1, 3, 28});
  file.words({0, 0, 2, 0, 2, 0, 0});  // mixture 0 -> members 0 and 2 of the alternative model
  file.words({0, 0, 1, 1, 0, 0, 0});
  file.words({0, 0, 0, 0, 0, 0, 0});
  file.write(path);
  AModel* alt = createAModel();
  std::string altPath = tempPath("alt.bin");
  ModelWriter().write(desc).write(altPath);
  FILE* f = ufopen(altPath.c_str(), "rb");
  ASSERT_EQ(readAModel(f, alt, 1), 0);
  ufclose(f);
  alt->agmms = createAGMMSet();
  f = ufopen(path.c_str(), "rb");
  ASSERT_EQ(readAGMMSet(f, alt->agmms, 1), 0);
  ufclose(f);
  EXPECT_TRUE(checkAGMMSet(alt->agmms, alt->gmms->count));
  EXPECT_FALSE(checkAGMMSet(alt->agmms, 2));
  appendAModel(model, alt);
  ASSERT_EQ(attachAGMMSet(model), 0);

  setLogAddProc(logAdd);
  const float* x = frames[1];
  double expected = std::max(referenceGMM(desc, 0, x), referenceGMM(desc, 2, x));
  EXPECT_NEAR(getAGMMScore(alt, &model->gmms->handles[0], x, nullptr), expected, 1e-4);
  // Cached for the frame: a changed member does not change the answer until the reset.
  alt->gmms->handles[0].gmm->score = 5.0f;
  EXPECT_NEAR(getAGMMScore(alt, &model->gmms->handles[0], x, nullptr), expected, 1e-4);
  resetAGMMSet(model);
  // With weight normalisation and log addition: the log of the members' average likelihood.
  setAGMMNormWeight(1);
  setAGMMOpProc(logAdd);
  double average = std::log((std::exp(referenceGMM(desc, 0, x)) + std::exp(referenceGMM(desc, 2, x))) / 2);
  EXPECT_NEAR(getAGMMScore(alt, &model->gmms->handles[0], x, nullptr), average, 1e-4);
  // The normalisation leaves the densities' weights as they were.
  EXPECT_FLOAT_EQ(((const PDF*)alt->pdfs->table[0])->weight, std::log(0.3f));
  // No members: log zero.
  EXPECT_EQ(getAGMMScore(alt, &model->gmms->handles[2], x, nullptr), LZERO);
  detachAGMMSet(model);
  EXPECT_EQ(getAGMMScore(alt, &model->gmms->handles[0], x, nullptr), LZERO);
}

TEST_F(ClassicScoring, AlternativeFilesAreChecked) {
  std::string path = tempPath("bad.agmm");
  AGMMSet* set = createAGMMSet();
  Bytes file;
  file.words({1, 28, 0, 0, 9, 0, 0, 0, 0});  // version 32, five members
  file.write(path);
  FILE* f = ufopen(path.c_str(), "rb");
  EXPECT_EQ(readAGMMSet(f, set, 1), -1);
  ufclose(f);
  EXPECT_TRUE(reported(-11, "readAGMMSet: Fail to read state set"));
  Bytes shortFile;
  shortFile.words({1, 2, 3});
  shortFile.write(path);
  f = ufopen(path.c_str(), "rb");
  EXPECT_EQ(readAGMMSet(f, set, 1), -1);
  ufclose(f);
  EXPECT_TRUE(reported(-11, "readAGMMSet: Fail to read header"));
  freeAGMMSet(set);
}

}  // namespace
