// The recogniser-level and older names of the SIMD recogniser's entry points: each reaches the
// behaviour of the interface function it stands for, over the tiny two-word loop.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AResult.h"
#include "FileIO.h"
#include "SimdARec.h"
#include "SimdFixture.h"
#include "SimdResult.h"
#include "SysIo.h"
#include "TokenResult.h"

using SimdEntry = SimdFixture;

namespace {

std::vector<std::string> textsOf(AResultSet* set) {
  std::vector<std::string> texts;
  for (int i = 0; set && i < set->count; i++) texts.push_back(((const AResult*)set->items[i])->text);
  freeAResultSet(set);
  return texts;
}

std::string fileText(FILE* file) {
  std::string text((size_t)ftell(file), '\0');
  rewind(file);
  if (!text.empty()) EXPECT_EQ(fread(&text[0], 1, text.size(), file), text.size());
  return text;
}

}  // namespace

TEST_F(SimdEntry, NBestExtListsTheFinalTokensThenTheWeakerSentenceEnds) {
  // On the two-word loop no align record ends the utterance, so both lists are the final
  // tokens' chains.
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  for (int mode : {0, 1, 2}) {
    std::vector<std::string> plain = textsOf(getSTokenSearchNBest(rec->search, rec->symbols, 20, mode));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(textsOf(getSTokenSearchNBestExt(rec->search, rec->symbols, 20, mode)), plain) << mode;
    EXPECT_EQ(textsOf(getSTokenSearchNBest2(rec->search, rec->symbols, 20, mode)), plain) << mode;
  }
  freeSVorel(rec);

  // A sentence end after each boundary: the records that reach it in the last frame end the
  // utterance. The final tokens come first; of those records only the one scoring below the
  // best final token (the AA path, which ended earlier) is added.
  build("AA\nBB\n</s>\n",
        "arc -1 1 AA 1\n"
        "arc -1 2 BB 1\n"
        "arc 0 0 # 2\n"
        "arc 0 0 </s> 3\n"
        "state - 0 1\n"
        "state - 2\n"
        "state - 0 1 3\n"
        "state 0\n"
        "entry 0\n");
  rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  AResultSet* ends = getSTokenSearchNBest(rec->search, rec->symbols, 20, 2);
  AResultSet* ext = getSTokenSearchNBestExt(rec->search, rec->symbols, 20, 2);
  ASSERT_NE(ends, nullptr);
  ASSERT_NE(ext, nullptr);
  ASSERT_EQ(ends->count, 2);
  ASSERT_EQ(ext->count, 3);
  const AResult* best = (const AResult*)ends->items[0];
  const AResult* weaker = (const AResult*)ends->items[1];
  EXPECT_STREQ(best->text, "AA\n#\nBB\n#\n</s>\n");
  EXPECT_STREQ(weaker->text, "AA\n#\nBB\n#\nAA\n#\n</s>\n");
  EXPECT_STREQ(((const AResult*)ext->items[0])->text, best->text);
  EXPECT_EQ(((const AResult*)ext->items[0])->score, best->score);
  for (int i : {1, 2}) {
    EXPECT_STREQ(((const AResult*)ext->items[i])->text, weaker->text) << i;
    EXPECT_EQ(((const AResult*)ext->items[i])->score, weaker->score) << i;
  }
  freeAResultSet(ends);
  freeAResultSet(ext);
  freeSVorel(rec);
}

TEST_F(SimdEntry, DebugPrintsFollowTheAlignHandles) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  // A chain made by hand: AA over frames 0-9, then the boundary "#" (arc 2) at frame 10; an
  // instance on BB's arc (1) holds the exit token that follows it.
  AlignList* pool = rec->search->aligns;
  initAlignList(pool);
  uint32_t first, second;
  Align* aa = createAlignLP32(pool, &first);
  Align* boundary = createAlignLP32(pool, &second);
  ASSERT_NE(aa, nullptr);
  ASSERT_NE(boundary, nullptr);
  *aa = Align{9, 0, -7.5f, {}, {0, 0, 0}};
  aa->prev.handle = 0;
  *boundary = Align{9, 2, -7.5f, {}, {0, 0, 0}};
  boundary->prev.handle = first;
  SPInst inst{};
  inst.token.exit.score = -15.0f;
  inst.token.exit.align.handle = second;
  inst.arc = 1;

  // The same chain linked by address, held by a classic instance of one emitting state.
  Align aaByAddress = *aa, boundaryByAddress = *boundary;
  aaByAddress.prev.ref = nullptr;
  boundaryByAddress.prev.ref = &aaByAddress;
  HMM hmm{};
  hmm.S = 1;
  Token tokens[3] = {};
  tokens[2].score = -15.0f;
  tokens[2].align.ref = &boundaryByAddress;
  PInst classic{1, 1, &hmm, tokens, 0.0f};

  const std::function<void(FILE*)> prints[] = {
      [&](FILE* f) { backtrackingSPInst(&inst, 20, pool, f); },
      [&](FILE* f) { backtrackingPInst(&classic, 20, f); },
  };
  for (const auto& print : prints) {
    FILE* file = tmpfile();
    print(file);
    EXPECT_EQ(fileText(file),
              "         0\t        10\t         0\t -7.500000\n"
              "        10\t        10\t         2\t  0.000000\n"
              "        10\t        20\t         1\t -7.500000\n"
              "\n");
    fclose(file);
  }

  // Every record's chain, names from the global symbol set, which the recogniser set.
  FILE* file = tmpfile();
  showSTokenSearchAlignList(rec->search, file);
  EXPECT_EQ(fileText(file),
            "    0    10         AA      -7.50\n"
            "\n"
            "    0    10         AA      -7.50\n"
            "   10    10          #       0.00\n"
            "\n");
  fclose(file);
  freeSVorel(rec);
}
