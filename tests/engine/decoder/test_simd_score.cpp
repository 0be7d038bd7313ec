// Mixture scoring on four lanes against a double-precision reference, the scoring driver's
// limits, and the one-frame update of a phone instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/LoadBalance.h"
#include "base/LogAdd.h"
#include "simd/SimdAModel.h"
#include "simd/SimdPInst.h"
#include "simd/SimdPInstPair.h"
#include "base/SysIo.h"

namespace {

// A mixture of `blocks` blocks in 16-byte aligned memory, filled from a simple formula.
struct Mixture {
  std::vector<SFType> storage;
  SGMM* sgmm;
  explicit Mixture(int blocks) : storage(1 + 108 * (size_t)blocks) {
    sgmm = (SGMM*)storage.data();
    sgmm->n = blocks;
    for (int b = 0; b < blocks; b++) {
      SPDF* p = (SPDF*)getSPDF(sgmm, b);
      for (int k = 0; k < 4; k++) {
        p->gconst.v[k] = 10.0f + (float)(b * 4 + k);
        p->weight.v[k] = -0.1f * (float)(k + 1);
        for (int d = 0; d < SIMD_DIM; d++) {
          p->dims[d].mean.v[k] = 0.01f * (float)(d - k);
          p->dims[d].ivar.v[k] = 1.0f + 0.02f * (float)(b + d % 5);
        }
      }
    }
  }
};

double referenceGaussian(const SPDF* p, int k, const float* x, int dim = SIMD_DIM) {
  double acc = p->gconst.v[k];
  for (int d = 0; d < dim; d++) {
    double diff = (double)x[d] - p->dims[d].mean.v[k];
    acc += diff * diff * p->dims[d].ivar.v[k];
  }
  return -0.5 * acc + p->weight.v[k];
}

std::vector<float> frame() {
  std::vector<float> x(SIMD_DIM);
  for (int d = 0; d < SIMD_DIM; d++) x[d] = 0.3f * std::sin((float)d);
  return x;
}

}  // namespace

TEST(SimdScore, MixtureScoresMatchTheDoubleReference) {
  Mixture m(3);
  std::vector<float> x = frame();
  double best = -1e300, sum = 0;
  for (int b = 0; b < 3; b++)
    for (int k = 0; k < 4; k++) {
      double g = referenceGaussian(getSPDF(m.sgmm, b), k, x.data());
      best = std::max(best, g);
      sum += std::exp(g);
    }
  EXPECT_NEAR(calcSGMMLogMax(m.sgmm, SIMD_DIM, x.data()), best, 1e-4 * std::fabs(best));
  setLogAddProc(logAdd);
  EXPECT_NEAR(calcSGMMLogAdd(m.sgmm, SIMD_DIM, x.data()), std::log(sum), 1e-3);
  setLogAddProc(logLookUpAdd);

  Mixture empty(0);
  EXPECT_EQ(calcSGMMLogMax(empty.sgmm, SIMD_DIM, x.data()), LZERO);
}

TEST(SimdScore, EveryBlockAndTheBlocksOwnWeightsCount) {
  // Three hundred blocks, the best Gaussian in the last: log-add takes every block.
  Mixture m(300);
  ((SPDF*)getSPDF(m.sgmm, 299))->gconst.v[2] = -50.0f;
  std::vector<float> x = frame();
  double sum = 0;
  for (int b = 0; b < 300; b++)
    for (int k = 0; k < 4; k++) sum += std::exp(referenceGaussian(getSPDF(m.sgmm, b), k, x.data()));
  setLogAddProc(logAdd);
  EXPECT_NEAR(calcSGMMLogAdd(m.sgmm, SIMD_DIM, x.data()), std::log(sum), 1e-3);
  setLogAddProc(logLookUpAdd);
  // Fewer dimensions than the image holds score those dimensions, with the real weights.
  for (int dim : {39, 40, (int)SIMD_DIM}) {
    double best = -1e300;
    for (int b = 0; b < 300; b++)
      for (int k = 0; k < 4; k++) best = std::max(best, referenceGaussian(getSPDF(m.sgmm, b), k, x.data(), dim));
    EXPECT_NEAR(calcSGMMLogMax(m.sgmm, dim, x.data()), best, 1e-4 * std::fabs(best)) << dim;
    EXPECT_NEAR(calcSGMMLogMaxUnrolling(m.sgmm, dim, x.data()), best, 1e-4 * std::fabs(best)) << dim;
  }
}

TEST(SimdScore, IdenticalGaussiansScoreTheLargestWeight) {
  Mixture m(1);
  SPDF* p = (SPDF*)getSPDF(m.sgmm, 0);
  for (int k = 1; k < 4; k++) {
    p->gconst.v[k] = p->gconst.v[0];
    for (auto& d : p->dims) d.mean.v[k] = d.mean.v[0], d.ivar.v[k] = d.ivar.v[0];
  }
  const float weights[4] = {-3, -1, -2, -4};
  for (int k = 0; k < 4; k++) p->weight.v[k] = weights[k];
  std::vector<float> x = frame();
  double common = referenceGaussian(p, 0, x.data()) - weights[0];
  EXPECT_NEAR(calcSGMMLogMax(m.sgmm, SIMD_DIM, x.data()), common - 1.0, 1e-3);
}

TEST(SimdScore, SetScoringHonoursFlagsAndRefusesASmallCache) {
  // Two mixtures laid out as an image would be: each record 16-byte aligned.
  Mixture a(1), b(2);
  MemImage image = {};
  char* index[2] = {(char*)a.sgmm, (char*)b.sgmm};
  image.count = 2;
  image.index = index;
  SGMMSet set = {&image, 0};
  std::vector<float> x = frame();
  float cache[2] = {7, 7};
  activateSGMMSet(&set, 1);
  EXPECT_EQ(calcSGMMSet(&set, SIMD_DIM, x.data(), 1, cache), -1);
  EXPECT_EQ(cache[0], 7);
  activateSGMMSet(&set, 0);
  EXPECT_EQ(calcSGMMSet(&set, SIMD_DIM, x.data(), 2, cache), 0);
  EXPECT_EQ(cache[0], 7);
  EXPECT_EQ(cache[1], 7);
  activateSGMM(&set, 1, 1);
  EXPECT_EQ(getActiveSGMMNum(&set), 1);
  setNumPerCores(2);
  EXPECT_EQ(calcSGMMSet(&set, SIMD_DIM, x.data(), 2, cache), 0);
  EXPECT_EQ(cache[0], 7);
  EXPECT_EQ(cache[1], calcSGMMLogMax(b.sgmm, SIMD_DIM, x.data()));
  EXPECT_EQ(calcSGMMSetAll(&set, SIMD_DIM, x.data(), 2, cache), 0);
  EXPECT_EQ(cache[0], calcSGMMLogMax(a.sgmm, SIMD_DIM, x.data()));
  EXPECT_EQ(calcSGMMSet(&set, SIMD_DIM + 1, x.data(), 2, cache), -1);  // past the blocks' layout
  setNumPerCores(1);
}

namespace {
SHMM model() {
  SHMM m = {4, 2, {-1, -1}, {{-0.5f, -0.5f, -0.5f, LZERO}}, {{-1, -1, -1, -1}}, {{0, 1, 2, -1}}};
  return m;
}
}  // namespace

TEST(SimdScore, InstanceEntryMovesIntoTheFirstState) {
  alignas(16) SPInst inst;
  SHMM m = model();
  inst.shmm = &m;
  inst.token = nullSToken;
  inst.token.scores[0] = 0;
  inst.token.aligns[0] = 0x55;
  inst.token.arcs[0] = 9;
  const float cache[3] = {-2, -7, -7};
  float best = evalSPInst(&inst, cache);
  EXPECT_EQ(inst.token.scores[1], -3.0f);
  EXPECT_EQ(inst.token.aligns[1], 0x55u);
  EXPECT_EQ(inst.token.arcs[1], 9);
  EXPECT_EQ(inst.token.scores[0], LZERO);
  EXPECT_EQ(inst.token.scores[2], LZERO);  // clamped: log zero plus a transition
  EXPECT_EQ(inst.token.scores[3], LZERO);
  EXPECT_EQ(inst.token.exit.id, nullToken.id);
  EXPECT_EQ(inst.token.exit.score, LZERO);
  EXPECT_EQ(best, -3.0f);
}

TEST(SimdScore, InstanceTiesStayAndTheExitLeavesTheLastState) {
  alignas(16) SPInst inst;
  SHMM m = model();
  inst.shmm = &m;
  inst.token = nullSToken;
  // Lane 2 reached equally by staying (-1.5 - 0.5) and moving from lane 1 (-1 - 1).
  const float scores[4] = {LZERO, -1.0f, -1.5f, -4.0f};
  for (int k = 0; k < 4; k++) {
    inst.token.scores[k] = scores[k];
    inst.token.aligns[k] = 0x10u + (uint32_t)k;
    inst.token.arcs[k] = 20 + k;
  }
  const float cache[3] = {-1, -1, -1};
  evalSPInst(&inst, cache);
  EXPECT_EQ(inst.token.scores[2], -3.0f);
  EXPECT_EQ(inst.token.aligns[2], 0x12u);  // the tie keeps the lane's own path
  EXPECT_EQ(inst.token.arcs[2], 22);
  EXPECT_EQ(inst.token.scores[3], -3.5f);  // moved from lane 2: -1.5 - 1 - 1
  EXPECT_EQ(inst.token.aligns[3], 0x12u);
  EXPECT_EQ(inst.token.exit.id, 22);
  EXPECT_EQ(inst.token.exit.align.handle, 0x12u);
  EXPECT_EQ(inst.token.exit.score, -4.5f);
  EXPECT_EQ(inst.token.aligns[0], 0u);
  EXPECT_EQ(inst.token.arcs[0], 0);
}

TEST(SimdScore, UnrolledScoreMatchesTheReferenceWithALeftoverDimension) {
  Mixture m(2);
  std::vector<float> x = frame();  // exactly 53 values: two left after the last step of three
  double best = -1e300;
  for (int b = 0; b < 2; b++)
    for (int k = 0; k < 4; k++) best = std::max(best, referenceGaussian(getSPDF(m.sgmm, b), k, x.data()));
  EXPECT_NEAR(calcSGMMLogMaxUnrolling(m.sgmm, SIMD_DIM, x.data()), best, 1e-4 * std::fabs(best));
  EXPECT_EQ(calcSGMMLogMaxUnrolling(Mixture(0).sgmm, SIMD_DIM, x.data()), LZERO);
}

TEST(SimdScore, OldInstanceStepMovesScoresAndAlignsButNotArcsOrExit) {
  SHMM m = model();
  const float cache[3] = {-2, -3, -4};
  const float scores[4] = {0.0f, -1.0f, -1.5f, -4.0f};
  alignas(16) SPInst current, old;
  for (SPInst* inst : {&current, &old}) {
    inst->shmm = &m;
    inst->token = nullSToken;
    for (int k = 0; k < 4; k++) {
      inst->token.scores[k] = scores[k];
      inst->token.aligns[k] = 0x10u + (uint32_t)k;
      inst->token.arcs[k] = 20 + k;
    }
  }
  for (int frame = 0; frame < 3; frame++) {
    float best = evalSPInst(&current, cache);
    SFType lanes = evalSPInstOld(&old, cache);
    float oldBest = lanes.v[0];
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(lanes.v[k], current.token.scores[k]) << frame << " " << k;
      EXPECT_EQ(old.token.aligns[k], current.token.aligns[k]) << frame << " " << k;
      EXPECT_EQ(old.token.arcs[k], 20 + k);
      oldBest = std::max(oldBest, lanes.v[k]);
    }
    EXPECT_EQ(oldBest, best);
    EXPECT_EQ(old.token.exit.id, nullSToken.exit.id);
  }
}

namespace {
SPINST_PAIR void stepPairs(SPInst* insts, int n, const float* cache, float* bests) {
  for (int i = 0; i + 1 < n; i += 2) {
    SLanes first, second;
    stepSPInstLanePair(&insts[i], &insts[i + 1], cache, &first, &second);
    bests[i] = leaveSPInst(&insts[i], first);
    bests[i + 1] = leaveSPInst(&insts[i + 1], second);
  }
}
}  // namespace

// The two-instance step of AVX2 processors leaves every lane bit for bit as the one-instance
// step does: ties, the log-zero floor, paths entering and leaving, two models side by side.
TEST(SimdScore, PairedInstanceStepMatchesTheSingleStep) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  SHMM a = model();
  SHMM b = {4, 2, {-1, -1}, {{-0.25f, -2.0f, -0.125f, -3.0f}}, {{-0.75f, -1.0f, -0.5f, -0.5f}}, {{3, 4, 5, -1}}};
  const float cache[6] = {-2, -3, -1, -0.5f, -1, -4};
  const float cases[][4] = {
      {0.0f, LZERO, LZERO, LZERO},  {LZERO, -1.0f, -1.5f, -4.0f}, {-1.0f, -1.5f, -2.0f, -2.5f},
      {LZERO, LZERO, LZERO, -1.0f}, {-9.9e9f, -3.0f, -9.9e9f, 0}, {-0.5f, -0.5f, -0.5f, -0.5f},
  };
  const int n = 6;
  alignas(16) SPInst single[n], paired[n];
  for (int i = 0; i < n; i++) {
    single[i].shmm = i % 3 == 1 ? &b : &a;
    single[i].token = nullSToken;
    for (int k = 0; k < 4; k++) {
      single[i].token.scores[k] = cases[i][k];
      single[i].token.aligns[k] = 0x100u * (uint32_t)i + (uint32_t)k;
      single[i].token.arcs[k] = 10 * i + k;
    }
    paired[i] = single[i];
  }
  for (int frame = 0; frame < 4; frame++) {
    float bests[n];
    stepPairs(paired, n, cache, bests);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(evalSPInst(&single[i], cache), bests[i]) << frame << " " << i;
      EXPECT_EQ(memcmp(&single[i].token, &paired[i].token, sizeof(SToken)), 0) << frame << " " << i;
    }
  }
}

TEST(SimdScore, StandAloneTokensStartEmptyAndTakeOneValueOnEveryLane) {
  STokenList* pool = createSTokenList(4, 2);
  ASSERT_NE(pool, nullptr);
  for (STokenList* from : {pool, (STokenList*)nullptr}) {
    SToken* tokens = createSToken(from, 3);
    ASSERT_NE(tokens, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(memcmp(&tokens[i], &nullSToken, sizeof(SToken)), 0) << i;
    setSTokenScore(&tokens[1], -2.5f);
    setSTokenAlign(&tokens[1], 7u);
    setSTokenArc(&tokens[1], 11);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(tokens[1].scores[k], -2.5f);
      EXPECT_EQ(tokens[1].aligns[k], 7u);
      EXPECT_EQ(tokens[1].arcs[k], 11);
    }
    EXPECT_EQ(tokens[1].exit.score, -2.5f);
    EXPECT_EQ((uint64_t)tokens[1].exit.align.handle, 7u);  // a copy: the packed field is not 8-byte aligned
    EXPECT_EQ(tokens[1].exit.id, 11);
    EXPECT_EQ(memcmp(&tokens[2], &nullSToken, sizeof(SToken)), 0);
    freeSToken(from, tokens);
  }
  EXPECT_EQ(createSToken(pool, 0), nullptr);
  initSTokenList(pool);
  EXPECT_NE(createSToken(pool, 4), nullptr);  // the emptied pool serves again
  freeSTokenList(pool);
}

TEST(SimdScore, BlockDisplayLaneByLaneAndSideBySide) {
  Mixture m(1);
  const SPDF* p = getSPDF(m.sgmm, 0);
  auto shown = [&](int lanes, int dims, int mode) {
    FILE* f = tmpfile();
    showSPDF(f, lanes, dims, p, mode);
    std::string text((size_t)ftell(f), '\0');
    rewind(f);
    EXPECT_EQ(fread(&text[0], 1, text.size(), f), text.size());
    fclose(f);
    return text;
  };
  // From the formula: lane k has gconst 10 + k, means 0.01 (d - k), inverse variances
  // 1 + 0.02 (d % 5) and weight -0.1 (k + 1).
  EXPECT_EQ(shown(1, 2, 0), "gconst:     10.00\nMean:       0.00      0.01\nVari:       1.00      1.02\n"
                            "weight:     -0.10\n");
  EXPECT_EQ(shown(2, 1, 1), "gconst:  [      10.00     11.00 ] \nmean:  [       0.00     -0.01 ] \n"
                            "vari:  [       1.00      1.00 ] \nweight:  [      -0.10     -0.20 ] \n");
}
