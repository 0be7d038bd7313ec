// Align records that no result can read are reclaimed during an utterance, and a word end's
// record is made only once its token is taken (or owed, when a word graph could read it):
// every result (best text, timed text, N-best from the records, forced output, both word
// graphs) stays as it was without either, while the pool keeps far fewer records.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/LogAdd.h"
#include "SimdFixture.h"
#include "simd/SimdTokenSearch.h"

namespace {

struct SimdReclaim : SimdFixture {
  // How word records are handled: made at once and kept (no symbols), made when taken and
  // never reclaimed, made when taken and reclaimed before every frame.
  enum Records { kPlain, kTaken, kReclaimed };

  // Every result form of an utterance of the words (6 frames each; the other word's mixture
  // scores `rival` a frame; "b": BB -0.5 a frame, AA -1), then `dead` frames that nothing scores.
  // With `callAt`, results are also asked for after that many frames.
  std::string results(SARec* rec, const std::string& words, int dead, Records mode, int64_t* records,
                      float rival = -10.0f, int callAt = -1) {
    resetSVorel(rec);
    STokenSearch* s = rec->search;
    if (mode == kPlain) setSTokenSearchWords(s, nullptr);
    if (mode == kTaken) s->keep.alignLimit = INT64_MAX;
    bool reclaim = mode == kReclaimed;
    int t = 0;
    for (size_t i = 0; i < words.size() * 6 + dead; i++, t++) {
      char w = i / 6 < words.size() ? words[i / 6] : ' ';
      s->cache->scores[0] = w == 'A' ? 0.0f : w == 'B' ? rival : w == 'b' ? -1.0f : LZERO;
      s->cache->scores[1] = w == 'B' ? 0.0f : w == 'A' ? rival : w == 'b' ? -0.5f : LZERO;
      if (reclaim) s->keep.alignLimit = 0;
      advanceSFrame(s, t);
      if (t + 1 == callAt) {
        getWBAdjustedResultSVorel(rec, callAt, 1, 2);
        getWBAdjustedResultSVorel(rec, callAt, 3, 1);
      }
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
    for (const char* word : {(const char*)nullptr, "#"}) {
      if (dead == 0 && getResultSLFSVorelExt(rec, t, slf.c_str(), word) == 0) {  // a graph needs a final token
        std::stringstream text;
        text << std::ifstream(slf).rdbuf();
        all += text.str();
      }
    }
    return all;
  }

  // Checks that an utterance gives the plain search's results with records handled as `mode`
  // says; the records left after its last frame (*made) and the plain search's (*all).
  void expectPlainResults(SARec* rec, const std::string& words, int dead, Records mode, int64_t* made, int64_t* all,
                          float rival = -10.0f) {
    std::string got = results(rec, words, dead, mode, made, rival);
    EXPECT_EQ(got, results(rec, words, dead, kPlain, all, rival)) << (mode == kTaken ? "made when taken" : "reclaimed");
  }

  // Images whose symbols have the given ids from 1 on, in that order.
  void buildOrdered(const std::vector<std::string>& names, const char* network) {
    build("AA\nBB\n#x\n", network);
    SymbolHashSet* set = createSymbolHashSet(64);
    getHashSetUniqueId(set);  // id 0 stays free
    for (const std::string& name : names) getSymbol(set, name.c_str());
    FILE* out = fopen(sym.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(saveSymbolHashSet(out, set, 1), 0);
    fclose(out);
    freeSymbolHashSet(set);
    std::string net = tempPath("ordered.txt");
    std::ofstream(net) << network;
    ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sfsm " + net + " " + sfsm + " " + sym), 0);
  }
};

// Two sentences, each word of two phones with the word on its second, each sentence with its
// own boundary arc, as the network compiler makes grammars: AA = phones 1 2, BB = phones 2 1.
const char* kGrammar =
    "arc 0 1 0 1\n"
    "arc 0 2 AA 2\n"
    "arc 0 2 0 3\n"
    "arc 0 1 BB 4\n"
    "arc 0 0 # 0\n"
    "arc 0 0 # 0\n"
    "state - 0 2\n"
    "state - 1\n"
    "state 0 4\n"
    "state - 3\n"
    "state 0 5\n"
    "entry 0\n";

// Two sentences, "AA BB" and "BB AA", of one-phone words, each word end with its own boundary
// arc into the next word.
const char* kSentences =
    "arc 0 1 AA 1\n"
    "arc 0 0 # 2\n"
    "arc 0 2 BB 3\n"
    "arc 0 0 # 4\n"
    "arc 0 2 BB 5\n"
    "arc 0 0 # 6\n"
    "arc 0 1 AA 7\n"
    "arc 0 0 # 4\n"
    "state - 0 4\n"
    "state - 1\n"
    "state - 2\n"
    "state - 3\n"
    "state 0\n"
    "state - 5\n"
    "state - 6\n"
    "state - 7\n"
    "entry 0\n";

TEST_F(SimdReclaim, ReclaimingEveryFrameChangesNoResult) {
  struct Case {
    const char* network;
    const char* words;
    int dead, expandMode, forced;
    float rival;  // a frame, for the word that is not spoken
    int alignMode, timeDelta;
    float genBeam = 200;
  };
  const Case cases[] = {
      {kNetwork, "ABBABAABBBAB", 0, 2, 0, -10, 1, 0}, {kNetwork, "ABBABAABBBAB", 0, 1, 0, -10, 1, 0},
      {kNetwork, "AABBAB", 2, 2, 3, -10, 1, 0},       {kNetwork, "AABBAB", 2, 1, 3, -10, 1, 0},
      {kNetwork, "BBBBBBBBBBAA", 0, 2, 0, -10, 1, 0},
      // Competitors close enough to the path to join its word graph.
      {kNetwork, "ABBABAABBBAB", 0, 2, 0, -1, 1, 0},  {kNetwork, "ABBABAABBBAB", 0, 1, 0, -1, 1, 0},
      {kNetwork, "ABBABAABBBAB", 0, 2, 0, -0.5, 1, 0}, {kNetwork, "ABBABAABBBAB", 0, 1, 0, -0.5, 1, 0},
      {kNetwork, "ABBABAABBBAB", 0, 2, 0, -0.2, 1, 0}, {kNetwork, "ABBABAABBBAB", 0, 1, 0, -0.2, 1, 0},
      {kNetwork, "ABBABAABBBAB", 0, 2, 0, -0.5, 1, 3}, {kNetwork, "AABBAB", 2, 2, 3, -0.5, 1, 0},
      // Records of phones and of several boundary arcs.
      {kGrammar, "ABBABAABBBAB", 0, 2, 0, -1, 1, 0},  {kGrammar, "ABBABAABBBAB", 0, 1, 0, -1, 2, 0},
      {kGrammar, "ABBABAABBBAB", 0, 2, 0, -1, 3, 0},  {kGrammar, "ABBABAABBBAB", 0, 2, 0, -10, 2, 0},
      {kGrammar, "AABBABAB", 3, 2, 2, -1, 3, 0},
      // A word end that led in its frame and lost later, which the "#" graph compares with the
      // score before its path's word.
      {kSentences, "bB", 0, 2, 0, -10, 1, 0, 20}, {kSentences, "bB", 0, 1, 0, -10, 1, 0, 20},
  };
  const char* built = nullptr;
  SARec* rec = nullptr;
  for (const Case& c : cases) {
    if (c.network != built) {
      if (rec) freeSVorel(rec);
      build("AA\nBB\n", c.network);
      rec = recogniser();
      ASSERT_NE(rec, nullptr);
      built = c.network;
    }
    SCOPED_TRACE(std::string(c.words) + " expand mode " + std::to_string(c.expandMode) + " rival " +
                 std::to_string(c.rival) + " align mode " + std::to_string(c.alignMode) + " delta " +
                 std::to_string(c.timeDelta) + (c.network == kNetwork ? " loop" : " grammar"));
    rec->config->expandMode = c.expandMode;
    rec->config->forcedOutput = c.forced;
    rec->config->alignMode = c.alignMode;
    rec->config->latTimeDelta = c.timeDelta;
    rec->config->genBeam = c.genBeam;
    int64_t kept = 0, taken = 0, all = 0;
    expectPlainResults(rec, c.words, c.dead, kReclaimed, &kept, &all, c.rival);
    expectPlainResults(rec, c.words, c.dead, kTaken, &taken, &all, c.rival);
    std::string plain = results(rec, c.words, c.dead, kPlain, &all, c.rival);
    EXPECT_NE(plain.find("AA"), std::string::npos) << plain;
    if (c.dead == 0) EXPECT_NE(plain.find("N="), std::string::npos) << plain;  // the word graph was written
    // Records that no result can read go: word ends that lost far behind, and the records of
    // boundary arcs and phones on their chains. Only in mode 2, where word ends meet at a
    // shared boundary arc, do those that lost there wait unmade.
    if (c.rival <= -10) EXPECT_LT(kept * 3, all * 2) << kept << " of " << all;
    if (c.expandMode == 2 && c.network == kNetwork) EXPECT_LT(taken, all);
  }
  freeSVorel(rec);
}

// A result asked for during an utterance leaves the search as it found it: the records its walk
// to the final states made go with it, so that no later result finds them.
TEST_F(SimdReclaim, AResultAskedForDuringTheUtteranceChangesNoLaterResult) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  struct Case {
    int dead, callAt, forced;
  };
  // After 23 of 24 frames; and after the last frame before all paths die, when forced output
  // looks back for the records that end nearest the end.
  for (Case c : {Case{0, 23, 0}, Case{3, 24, 3}}) {
    SCOPED_TRACE("result after " + std::to_string(c.callAt) + " frames");
    rec->config->forcedOutput = c.forced;
    int64_t records = 0, all = 0;
    std::string asked = results(rec, "ABBA", c.dead, kPlain, &records, -10.0f, c.callAt);
    std::string plain = results(rec, "ABBA", c.dead, kPlain, &all);
    EXPECT_EQ(asked, plain);
    EXPECT_EQ(records, all);
  }
  // The 3-best after the last frame (the third form) holds the one utterance that reached the end.
  rec->config->forcedOutput = 0;
  int64_t records = 0;
  std::stringstream forms(results(rec, "ABBA", 0, kPlain, &records, -10.0f, 23));
  std::string nBest;
  for (int k = 0; k < 3; k++) std::getline(forms, nBest, '|');
  EXPECT_EQ(nBest.find("///"), std::string::npos) << nBest;
  freeSVorel(rec);
}

// What evaluation leaves per listed instance grows to twice its room when the list outgrows
// it, not to the list's new size, which moves it again at each new largest list.
TEST_F(SimdReclaim, TheListedArrayGrowsByDoubling) {
  build("AA\nBB\n", kGrammar);
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  STokenSearch* s = rec->search;
  s->listedCapacity = 3;  // of the 4096 it has: four instances will not fit
  feedWords(rec, "ABAB", 6);
  EXPECT_GE(s->listedCapacity, 6);
  freeSVorel(rec);
}

// With the boundary symbol below the words, or other symbols among them, what results look
// for by name stays: every forced text, from records of "#" symbols wherever their ids lie.
TEST_F(SimdReclaim, RecordsAreKeptByTheNamesResultsLookFor) {
  const char* network =
      "arc 0 1 AA 1\n"
      "arc 0 2 BB 1\n"
      "arc 0 0 # 2\n"
      "arc 0 0 #x 2\n"
      "state - 0 1\n"
      "state - 2 3\n"
      "state 0 0 1\n"
      "entry 0\n";
  for (const std::vector<std::string>& names : {std::vector<std::string>{"#phi", "#", "AA", "BB", "#x"},
                                                std::vector<std::string>{"#phi", "AA", "#x", "BB", "#"}}) {
    SCOPED_TRACE(names[1] + " " + names[2]);
    buildOrdered(names, network);
    SARec* rec = recogniser();
    ASSERT_NE(rec, nullptr);
    rec->config->forcedOutput = 4;
    int64_t kept = 0, all = 0;
    expectPlainResults(rec, "ABBABAABBBABAB", 3, kReclaimed, &kept, &all);
    EXPECT_LT(kept * 3, all * 2) << kept << " of " << all;
    freeSVorel(rec);
  }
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
  expectPlainResults(rec, "ABBA", 0, kTaken, &taken, &all);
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
  ASSERT_EQ(startAlignMarks(pool, &s->keep.alignMarks), 0);
  uint32_t last = getAlignHandleAt(pool, n - 1);
  markAlignChainLP32(pool, &s->keep.alignMarks, last);
  int64_t chain = 0;
  for (int64_t p = 0; p < n; p++) chain += s->keep.alignMarks.slots[p] != 0;
  int64_t kept = compactAlignListLP32(pool, &s->keep.alignMarks);
  EXPECT_EQ(kept, chain);
  EXPECT_EQ(getAlignListCount(pool), kept);
  // The moved last record walks back through the same frames, labels and scores.
  auto oldPosition = [&](uint32_t handle) {
    int64_t p = 0;
    while (getAlignHandleAt(pool, p) != handle) p++;
    return p;
  };
  const Align* r = (const Align*)LP32ToLP64(pool, movedAlignLP32(pool, &s->keep.alignMarks, last));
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
