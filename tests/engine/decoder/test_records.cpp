#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "results/AData.h"
#include "results/AResult.h"
#include "search/Align.h"
#include "Bytes.h"
#include "simd/Simd.h"
#include "simd/SimdTokenSearch.h"
#include "ErrorLog.h"
#include "base/LogAdd.h"
#include "base/NumberSet.h"
#include "base/SysIo.h"
#include "search/Token.h"

using LogAddition = ErrorLog;

static double referenceLogAdd(double a, double b) {
  double hi = std::max(a, b), lo = std::min(a, b);
  return hi + std::log1p(std::exp(lo - hi));
}

TEST_F(LogAddition, TableAgreesWithTheFormula) {
  for (int i = 0; i < LADD_TABLE_SIZE; i++)
    ASSERT_NEAR(LAddTable[i], std::log1p(std::exp(-i / 10000.0)), 1e-7) << i;
  EXPECT_FLOAT_EQ(LAddTable[0], 0.6931472f);
  EXPECT_NEAR(LAddTable[LADD_TABLE_SIZE - 1], 1.026e-10, 1e-13);
}

TEST_F(LogAddition, AgreesWithDoublePrecisionOverARange) {
  for (double a = -60.0; a <= 20.0; a += 0.37) {
    for (double d = 0.0; d <= 30.0; d += 0.0131) {
      float fa = (float)a, fb = (float)(a - d);
      double ref = referenceLogAdd(fa, fb);
      // One table step moves the sum by at most 5e-5; the float result adds its own rounding.
      double tolerance = 5e-5 + 4 * std::abs(ref) * 6e-8;
      ASSERT_NEAR(logLookUpAdd(fa, fb), ref, tolerance) << a << " " << d;
      ASSERT_NEAR(logLookUpAdd(fb, fa), ref, tolerance);
      ASSERT_NEAR(logAdd(fa, fb), ref, 4 * std::abs(ref) * 6e-8 + 1e-7);
      ASSERT_NEAR(logAdd(fa, fb), logLookUpAdd(fa, fb), 5e-5 + 4 * std::abs(ref) * 6e-8);
    }
  }
}

TEST_F(LogAddition, EdgesOfTheTableAndLogZero) {
  EXPECT_FLOAT_EQ(logLookUpAdd(-3.5f, -3.5f), -3.5f + 0.6931472f);
  EXPECT_EQ(logLookUpAdd(LZERO, LZERO), LZERO);
  EXPECT_EQ(logLookUpAdd(-6e9f, LZERO), LZERO);
  EXPECT_EQ(logLookUpAdd(-4e9f, LZERO), -4e9f);
  EXPECT_EQ(logAdd(-6e9f, LZERO), LZERO);
  EXPECT_EQ(logLookUpAdd(0.0f, -23.0f), LAddTable[230000]);
  EXPECT_NEAR(logLookUpAdd(0.0f, -23.01f), std::log1p(std::exp(-23.01)), 1e-15);
  EXPECT_GT(logLookUpAdd(0.0f, -23.01f), 0.0f);
  EXPECT_EQ(logLookUpAdd(0.0f, -23.03f), 0.0f);
  EXPECT_EQ(logMax(LZERO, LZERO), LZERO);
  EXPECT_EQ(logMax(-7.0f, LZERO), -7.0f);
  EXPECT_EQ(logMax(-7.0f, -2.0f), -2.0f);

  EXPECT_EQ(getLogAddProc(), logLookUpAdd);
  setLogAddProc(logMax);
  EXPECT_EQ(getLogAddProc()(-1.0f, -1.0f), -1.0f);
  setLogAddProc(logLookUpAdd);
}

struct Numbers : ErrorLog {
  NumberSet* set = nullptr;
  FILE* file = nullptr;
  void SetUp() override {
    ErrorLog::SetUp();
    set = createNumberSet();
  }
  void TearDown() override {
    if (file) fclose(file);
    freeNumberSet(set);
    ErrorLog::TearDown();
  }
  int read(const Bytes& b) {
    std::string path = tempPath("numbers.bin");
    b.write(path);
    if (file) fclose(file);
    file = ufopen(path.c_str(), "rb");
    return readNumberSet(set, file);
  }
};

TEST_F(Numbers, ReadScalesAndBecomesActive) {
  EXPECT_EQ(getActiveNumberSet(), nullptr);
  EXPECT_EQ(constValue(200.0f), 200.0f);
  EXPECT_EQ(AL2F(7.5f), 7.5f);
  ASSERT_EQ(read(Bytes().words({99, 10, 16, 3, 4, 5, 6, 2, 7, 8})), 0);
  EXPECT_EQ(getActiveNumberSet(), set);
  EXPECT_EQ(set->scale, 1024.0f);
  // The mean count stays the number of meanIP entries; the shift count is kept beside it.
  EXPECT_EQ(set->meanIN, 3);
  EXPECT_EQ(set->shiftN, 2);
  EXPECT_EQ(constValue(200.0f), 204800.0f);
  EXPECT_EQ(AF2L(1.0f), 1024.0f);
  EXPECT_EQ(AL2F(2048.0f), 2.0f);
  EXPECT_EQ(F2L(set, 0.5f), 512.0f);
  EXPECT_EQ(L2F(set, 512.0f), 0.5f);

  std::string path = tempPath("show.txt");
  FILE* out = ufopen(path.c_str(), "w");
  showNumberSet(set, out);
  ufclose(out);
  auto text = readWholeFile(path);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "Q-point      : 10\nfeatBits : 16\nmeanIN       : 3\nmeanIP       :     4    5    6\n"
            "shiftP       :     7    8\n");

  freeNumberSet(set);
  set = nullptr;
  EXPECT_EQ(getActiveNumberSet(), nullptr);  // freeing the active set clears it
  EXPECT_EQ(constValue(200.0f), 200.0f);
}

TEST_F(Numbers, BadFilesAreRefusedAndLeaveTheActiveSetAlone) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"short head", Bytes().words({0, 10})},
      {"meanIP short", Bytes().words({0, 10, 16, 3, 4})},
      {"negative mean count", Bytes().words({0, 10, 16, -1, 0})},
      {"huge mean count", Bytes().words({0, 10, 16, 0x7fffffff, 0})},
      {"shift count missing", Bytes().words({0, 10, 16, 1, 4})},
      {"Q of 31", Bytes().words({0, 31, 16, 1, 4, 0})},
      {"negative Q", Bytes().words({0, -1, 16, 1, 4, 0})},
      {"integer bits beyond the feature bits", Bytes().words({0, 10, 16, 1, 17, 0})},
      {"feature shift of 31", Bytes().words({0, 10, 40, 1, 9, 0})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.bytes), -1);
    EXPECT_EQ(getActiveNumberSet(), nullptr);
  }
}

TEST_F(Numbers, FeatureConversion) {
  set->featBits = 16;
  set->meanIN = 2;
  set->meanIP = (int32_t*)umalloc(8);
  set->meanIP[0] = set->meanIP[1] = 4;
  const float src[2] = {20.0f, -0.5f};
  float dst[2];
  ASSERT_EQ(float2feat(set, 2, src, 2, dst, 1), 0);
  EXPECT_EQ(dst[0], 61440.0f);
  EXPECT_EQ(dst[1], -2048.0f);
  ASSERT_EQ(float2feat(set, 2, src, 2, dst, 0), 0);
  EXPECT_EQ(dst[0], 81920.0f);
  const float edge[2] = {16.0f, -17.0f};  // exactly +e stays, below -e clips to 1 - e
  ASSERT_EQ(float2feat(set, 2, edge, 2, dst, 1), 0);
  EXPECT_EQ(dst[0], 65536.0f);
  EXPECT_EQ(dst[1], -15.0f * 4096.0f);
  EXPECT_EQ(float2feat(set, 2, src, 1, dst, 1), -1);
  EXPECT_EQ(float2feat(set, 3, edge, 3, dst, 1), -1);  // more dimensions than the set knows

  float copy[2] = {};
  ASSERT_EQ(float2feat(nullptr, 1, src, 2, copy, 1), 0);
  EXPECT_EQ(copy[1], -0.5f);
  set->qPoint = 3;
  set->scale = 8.0f;
  ASSERT_EQ(float2logType(set, 2, src, 2, dst), 0);
  EXPECT_EQ(dst[0], 160.0f);
  EXPECT_EQ(dst[1], -4.0f);
}

using Records = ErrorLog;

TEST_F(Records, AlignPoolHandlesAndDisplay) {
  AlignList* pool = createAlignList(3, 1);
  ASSERT_NE(pool, nullptr);
  uint32_t handles[7];
  Align* records[7];
  for (int i = 0; i < 7; i++) {
    records[i] = createAlignLP32(pool, &handles[i]);
    ASSERT_NE(records[i], nullptr);
    uint64_t prev = records[i]->prev.handle;  // packed field: compared by value
    EXPECT_EQ(prev, 0u);
    records[i]->frame = i;
    records[i]->prev.handle = i ? handles[i - 1] : 0;
  }
  for (int i = 0; i < 7; i++) EXPECT_EQ(LP32ToLP64(pool, handles[i]), records[i]);
  // Walking the chain back through handles meets every record.
  int seen = 0;
  for (uint32_t h = handles[6]; h; h = (uint32_t)((Align*)LP32ToLP64(pool, h))->prev.handle) seen++;
  EXPECT_EQ(seen, 7);

  Align* first = records[0];
  first->frame = 4;
  first->score = -20.0f;
  first->label = 1;
  first->prev.ref = nullptr;
  Align* second = records[1];
  second->frame = 9;
  second->label = 4;
  second->score = -50.0f;
  second->prev.ref = first;
  std::string path = tempPath("align.txt");
  FILE* out = ufopen(path.c_str(), "w");
  showAlign(out, second);
  ufclose(out);
  auto text = readWholeFile(path);
  EXPECT_EQ(std::string(text.begin(), text.end()), "[    5    10     -30.00]     9          4     -50.00\n");

  initAlignList(pool);
  EXPECT_EQ(createAlign(pool), records[0]);
  freeAlignList(pool);
}

TEST_F(Records, TokensStartEmptyAndTakeWeights) {
  Token* tokens = createToken(nullptr, 3);
  ASSERT_NE(tokens, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(std::memcmp(&tokens[i], &nullToken, sizeof(Token)), 0);
  EXPECT_EQ(tokens[1].id, -1);
  EXPECT_EQ(tokens[1].score, LZERO);
  tokens[0] = Token{5, -10.0f, {nullptr}, {-1.0f, -2.0f, -3.0f}};
  addTokenWeight(&tokens[0], -2.5f);
  EXPECT_EQ(tokens[0].score, -12.5f);
  EXPECT_EQ(tokens[0].partial[0], -3.5f);
  EXPECT_EQ(tokens[0].partial[2], -5.5f);
  freeToken(nullptr, tokens);

  TokenList* pool = createTokenList(4, 1);
  Token* a = createToken(pool, 3);
  Token* b = createToken(pool, 3);  // does not fit the first block: starts the second
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((char*)b, pool->blocks[1]);
  EXPECT_EQ(a[2].id, -1);
  freeToken(pool, a);
  freeTokenList(pool);

  TokenAutoSet* set = createTokenAutoSet(2);
  for (int i = 0; i < 3; i++) addAutoSetData(set, createAutoToken());
  EXPECT_EQ(((Token*)getData(set, 2))->id, 0);  // zero-filled
  freeTokenAutoSet(set);

  NTokenList* list = createNTokenList(5, 4, 2);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(createNToken(list, 2), nullptr);
  float* scores = (float*)createMemBlock1DData(list->scores, 2);
  EXPECT_EQ(scores, getNTokenScorePtr(list));
  initNTokenList(list);
  EXPECT_EQ(list->scores->used, 0);
  freeNTokenList(list);
  EXPECT_EQ(createNTokenList(0, 4, 2), nullptr);
  EXPECT_TRUE(reported(-1, "createNTokenList: Fail to create NTokenList"));
}

TEST(ADataList, CleaningDropsOnlyZeroLengthRepeatsOfTheUnitBefore) {
  // (isym, osym, st, et): the repeat at 10-10 goes, and so does the one after it; a zero-length
  // unit of other labels and a repeat that covers frames stay.
  const int units[][4] = {{1, 2, 0, 10}, {1, 2, 10, 10}, {1, 2, 10, 10}, {1, 3, 10, 10}, {1, 3, 10, 14}};
  AData* list = nullptr;
  AData* last = nullptr;
  for (const auto& u : units) {
    AData* unit = createAData(u[0], u[1], u[2], u[3], 1.0f);
    if (last)
      joinAData(last, unit);
    else
      list = unit;
    last = unit;
  }
  cleanAData(list);
  std::vector<std::vector<int>> kept;
  const AData* previous = nullptr;
  for (const AData* u = list; u; previous = u, u = u->next) {
    kept.push_back({u->osym, u->st, u->et});
    EXPECT_EQ(u->prev, previous);
  }
  EXPECT_EQ(kept, (std::vector<std::vector<int>>{{2, 0, 10}, {3, 10, 10}, {3, 10, 14}}));
  freeAData(list);
}

TEST(LaneDisplay, EightValuesShowAsTwoLanesLines) {
  const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  FILE* f = tmpfile();
  showVType(f, "v", values);
  std::string text((size_t)ftell(f), '\0');
  rewind(f);
  ASSERT_EQ(fread(&text[0], 1, text.size(), f), text.size());
  fclose(f);
  EXPECT_EQ(text, "         v :  [   1.00e+00  2.00e+00  3.00e+00  4.00e+00 ]\n"
                  " [   5.00e+00  6.00e+00  7.00e+00  8.00e+00 ]\n");
}

TEST(AResultText, StaticBufferFormsJoinAsTheCallersBufferForms) {
  AResultSet* set = createAResultSet(4);
  for (const char* text : {"a", "b", "a", "c"}) ASSERT_EQ(addAResultSet(set, text, 0.0f), 0);
  char mine[64];
  EXPECT_STREQ(makeAResultSetString(set, 3, 1), makeAResultSetStringMT(set, 3, 1, mine, sizeof mine));
  EXPECT_STREQ(makeAResultSetString(set, 3, 1), "a///\nb///\nc.\n");
  EXPECT_STREQ(makeAResultSetStringExt(set, "|", 1, 0), makeAResultSetStringExtMT(set, "|", 1, 0, mine, sizeof mine));
  EXPECT_STREQ(makeAResultSetStringExt(set, "|", 1, 0), "a|b");
  // The older form keeps repeats and ends with a bare full stop.
  EXPECT_STREQ(makeAResultSetStringOrg(set, 3, 1), "a///\nb///\na.");
  EXPECT_STREQ(makeAResultSetStringOrg(set, 9, 0), "abac");
  // Each form has its own buffer.
  char* plain = makeAResultSetString(set, 1, 0);
  makeAResultSetStringOrg(set, 2, 0);
  EXPECT_STREQ(plain, "a");
  freeAResultSet(set);
}

// Results and final tokens go best first by their scores as they are: log zero, scores
// millions apart and scores a ten-thousandth apart alike; equal scores keep the order of
// addition.
TEST(ScoreOrder, BestFirstHoweverFarOrCloseTheScoresLie) {
  const struct {
    const char* text;
    float score;
  } added[] = {{"zero", LZERO}, {"e1", -7.0f}, {"x1", -5.0004f}, {"top", 0.0f},
               {"e2", -7.0f},   {"far", 3e6f},  {"x2", -5.0001f}};
  AResultSet* set = createAResultSet(8);
  for (const auto& a : added) ASSERT_EQ(addAResultSet(set, a.text, a.score), 0);
  sortAResultSet(set);
  std::string order;
  for (int i = 0; i < set->count; i++) order += std::string(getAResultName((AResult*)set->items[i])) + " ";
  EXPECT_EQ(order, "far top x2 x1 e1 e2 zero ");
  freeAResultSet(set);

  Token tokens[4] = {};
  tokens[0].score = LZERO;
  tokens[1].score = 0.0f;
  tokens[2].score = 0.0005f;
  tokens[3].score = 0.0f;
  auto cmp = [&](int a, int b) {
    const Token* x = &tokens[a];
    const Token* y = &tokens[b];
    return tokCmp(&x, &y);
  };
  EXPECT_GT(cmp(0, 1), 0);
  EXPECT_LT(cmp(1, 0), 0);
  EXPECT_GT(cmp(1, 2), 0);
  EXPECT_LT(cmp(2, 1), 0);
  EXPECT_EQ(cmp(1, 3), 0);
}
