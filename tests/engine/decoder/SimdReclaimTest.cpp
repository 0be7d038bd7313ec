// Align records that no live token reaches are reclaimed during an utterance, and a word end's
// record is made only once its token is taken: every result (best text, timed text, N-best
// from the records, forced output, word graph) stays as it was without either, while the
// pool keeps far fewer records.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LogAdd.h"
#include "SimdFixture.h"
#include "SimdTokenSearch.h"

namespace {

struct SimdReclaim : SimdFixture {
  // How word records are handled: made at once and kept (no word ids), made when taken and
  // never reclaimed, made when taken and reclaimed before every frame.
  enum Records { kPlain, kTaken, kReclaimed };

  // Every result form of an utterance of the words (6 frames each), then `dead` frames that
  // nothing scores.
  std::string results(SARec* rec, const std::string& words, int dead, Records mode, int64_t* records) {
    resetSVorel(rec);
    STokenSearch* s = rec->search;
    if (mode == kPlain) setSTokenSearchWords(s, 0, 0, nullptr);
    if (mode == kTaken) s->alignLimit = INT64_MAX;
    bool reclaim = mode == kReclaimed;
    int t = 0;
    for (size_t i = 0; i < words.size() * 6 + dead; i++, t++) {
      char w = i / 6 < words.size() ? words[i / 6] : ' ';
      s->cache->scores[0] = w == 'A' ? 0.0f : w == 'B' ? -10.0f : LZERO;
      s->cache->scores[1] = w == 'B' ? 0.0f : w == 'A' ? -10.0f : LZERO;
      if (reclaim) s->alignLimit = 0;
      advanceSFrame(s, t);
    }
    *records = getAlignListCount(s->aligns);
    std::string all;
    auto add = [&all](const char* text) { all += std::string(text ? text : "(null)") + "|"; };
    add(getWBAdjustedResultSVorel(rec, t, 1, 2));
    add(getWBAdjustedResultSVorel(rec, t, 1, 1));
    add(getWBAdjustedResultSVorel(rec, t, 3, 1));
    add(getResultSVorelBT(rec, t, 3, 1));
    add(getPartialResultSVorel(rec, t));
    std::string slf = tempPath("graph.slf");
    if (dead == 0 && getResultSLFSVorel(rec, t, slf.c_str()) == 0) {  // a graph needs a final token
      std::stringstream text;
      text << std::ifstream(slf).rdbuf();
      all += text.str();
    }
    return all;
  }
};

TEST_F(SimdReclaim, ReclaimingEveryFrameChangesNoResult) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  struct Case {
    const char* words;
    int dead, expandMode, forced;
  };
  const Case cases[] = {
      {"ABBABAABBBAB", 0, 2, 0}, {"ABBABAABBBAB", 0, 1, 0}, {"AABBAB", 2, 2, 3},
      {"AABBAB", 2, 1, 3},       {"BBBBBBBBBBAA", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " expand mode " + std::to_string(c.expandMode));
    rec->config->expandMode = c.expandMode;
    rec->config->forcedOutput = c.forced;
    int64_t kept = 0, taken = 0, all = 0;
    std::string reclaimed = results(rec, c.words, c.dead, kReclaimed, &kept);
    std::string whenTaken = results(rec, c.words, c.dead, kTaken, &taken);
    std::string plain = results(rec, c.words, c.dead, kPlain, &all);
    EXPECT_EQ(reclaimed, plain);
    EXPECT_EQ(whenTaken, plain);
    EXPECT_NE(plain.find("AA"), std::string::npos) << plain;
    if (c.dead == 0) EXPECT_NE(plain.find("N="), std::string::npos) << plain;  // the word graph was written
    // Every boundary record stays with its chain (word graphs look for them); in mode 2 the
    // word ends that lost the boundary arc to a better one are reclaimed, or never recorded,
    // in mode 1 each word end crosses the boundary on its own and keeps its record.
    if (c.expandMode == 2) EXPECT_LT(kept, all);
    if (c.expandMode == 2) EXPECT_LT(taken, all);
    EXPECT_LE(kept, all);
    EXPECT_LE(taken, all);
  }
  freeSVorel(rec);
}

// Sentence ends are words too, but the N-best from the records collects every one of the last
// frame from the pool: the one that loses where the two meet keeps its record.
TEST_F(SimdReclaim, SentenceEndsThatLoseKeepTheirRecords) {
  build("AA\nBB\n</s>\n",
        "arc 0 1 AA 1\n"
        "arc 0 2 BB 1\n"
        "arc 0 0 # 2\n"
        "arc 0 1 </s> 3\n"
        "arc 0 2 </s> 3\n"
        "arc 0 0 0 4\n"
        "state - 0 1 3 4\n"
        "state - 2\n"
        "state - 0 1 3 4\n"
        "state - 5\n"
        "state 0\n"
        "entry 0\n");
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  rec->config->expandMode = 2;
  int64_t taken = 0, all = 0;
  std::string whenTaken = results(rec, "ABBA", 0, kTaken, &taken);
  std::string plain = results(rec, "ABBA", 0, kPlain, &all);
  EXPECT_EQ(whenTaken, plain);
  EXPECT_LT(taken, all);  // the word ends of AA and BB still wait
  freeSVorel(rec);
}

TEST_F(SimdReclaim, PoolOrderAndChainsSurviveCompaction) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  STokenSearch* s = rec->search;
  feedWords(rec, "ABAB", 6);
  AlignList* pool = s->aligns;
  // Keep every other record by hand: the kept ones move to the front in their old order and
  // their links follow them.
  int64_t n = getAlignListCount(pool);
  ASSERT_GT(n, 4);
  std::vector<Align> before;
  for (int64_t p = 0; p < n; p++) before.push_back(*(const Align*)LP32ToLP64(pool, getAlignHandleAt(pool, p)));
  ASSERT_EQ(startAlignMarks(pool, &s->alignMarks), 0);
  uint32_t last = getAlignHandleAt(pool, n - 1);
  markAlignChainLP32(pool, &s->alignMarks, last);
  int64_t chain = 0;
  for (int64_t p = 0; p < n; p++) chain += s->alignMarks.slots[p] != 0;
  int64_t kept = compactAlignListLP32(pool, &s->alignMarks);
  EXPECT_EQ(kept, chain);
  EXPECT_EQ(getAlignListCount(pool), kept);
  // The moved last record walks back through the same frames, labels and scores.
  auto oldPosition = [&](uint32_t handle) {
    int64_t p = 0;
    while (getAlignHandleAt(pool, p) != handle) p++;
    return p;
  };
  const Align* r = (const Align*)LP32ToLP64(pool, movedAlignLP32(pool, &s->alignMarks, last));
  for (int64_t p = n - 1; r;) {
    EXPECT_EQ(r->frame, before[(size_t)p].frame);
    EXPECT_EQ(r->label, before[(size_t)p].label);
    EXPECT_EQ(r->score, before[(size_t)p].score);
    uint32_t prev = (uint32_t)before[(size_t)p].prev.handle;
    if (!prev) {
      uint64_t link = r->prev.handle;  // a copy: the packed field is not 8-byte aligned
      EXPECT_EQ(link, 0u);
      break;
    }
    p = oldPosition(prev);
    r = (const Align*)LP32ToLP64(pool, (uint32_t)r->prev.handle);
  }
  freeSVorel(rec);
}

}  // namespace
