// The SIMD recogniser's other results on the tiny two-word loop: word graphs of the final
// tokens, their texts and SLF files, and whole feature files run through a recogniser.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "base/FileIO.h"
#include "results/GLatticeText.h"
#include "base/LogAdd.h"
#include "simd/SimdARec.h"
#include "SimdFixture.h"
#include "simd/SimdGLattice.h"
#include "simd/SimdResult.h"
#include "base/SysIo.h"
#include "results/TokenChain.h"
#include "simd/SimdTokenResult.h"

using SimdOutput = SimdFixture;

namespace {

std::string slurp(const std::string& path) {
  std::vector<uint8_t> data = readWholeFile(path);
  return std::string(data.begin(), data.end());
}

// The frames of the words as the mixtures see them: +1 everywhere for AA, -1 for BB.
std::vector<float> wordFrames(const std::string& words, int framesPerWord) {
  std::vector<float> x;
  for (char w : words) x.insert(x.end(), (size_t)framesPerWord * SIMD_DIM, w == 'A' ? 1.0f : -1.0f);
  return x;
}

// Previous record of a SIMD align record, or null.
const Align* previous(const SARec* rec, uint64_t handle) {
  return handle ? (const Align*)LP32ToLP64(rec->search->aligns, (uint32_t)handle) : nullptr;
}

// A classic network's arcs as "from>to:in/out " in index order.
std::string arcList(const Lattice* path) {
  std::string arcs;
  for (int i = 0; i < getLArcN(path); i++) {
    const Arc* a = getLArc(path, i);
    arcs += std::to_string(a->fromState) + ">" + std::to_string(a->toState) + ":" + std::to_string(a->inSym) + "/" +
            std::to_string(a->outSym) + " ";
  }
  return arcs;
}

}  // namespace

TEST_F(SimdOutput, WordGraphOfTheFinalTokensFollowsTheirAlignChains) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, 20);
  ASSERT_NE(finals, nullptr);
  ASSERT_EQ(finals->count, 2);
  // Each token's chain, walked back by hand: the frames after each record close its word.
  std::vector<std::vector<int>> ends;
  for (int i = 0; i < finals->count; i++) {
    const Token* token = (const Token*)finals->items[i];
    std::vector<int> chain;
    for (const Align* q = previous(rec, token->align.handle); q; q = previous(rec, q->prev.handle))
      chain.insert(chain.begin(), q->frame + 1);
    ends.push_back(chain);
    // Boundary records close no frame and give no arc.
    chain.erase(std::unique(chain.begin(), chain.end()), chain.end());

    GLattice* graph = getSTokenResultGLatticeLP32(token, 20, rec->search->aligns);
    ASSERT_NE(graph, nullptr);
    // The chain graph: states at 0 and at every word end, one arc per word in time order.
    int from = 0;
    for (size_t k = 0; k < chain.size(); k++) {
      int end = chain[k];
      // The last word's arc reaches the final state, which is keyed by the frame count.
      const State* state = getGLState(graph, from);
      ASSERT_NE(getGLState(graph, k + 1 < chain.size() ? end : 20), nullptr);
      ASSERT_NE(state, nullptr) << from;
      ASSERT_EQ(state->count, 1);
      const GArc* arc = getGLArc(graph, state->arcP[0]);
      EXPECT_EQ(arc->start, from);
      EXPECT_EQ(arc->end, end);
      from = end;
    }
    freeGLattice(graph);
  }
  freeTokenAutoSet(finals);
  EXPECT_EQ(ends, (std::vector<std::vector<int>>{{10, 10, 21, 21}, {10, 10, 17, 17, 21, 21}}));

  // Both paths from the start node, one end node each, nodes at the chain ends.
  GLattice* graph = makeSGLattice(rec->search, 20);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->nodes->idCounter, 6);
  EXPECT_EQ(graph->arcs->count, 5);
  EXPECT_EQ(getGLNode(graph, 0)->follN, 2);
  std::string listing = tempPath("listing.txt");
  FILE* file = ufopen(listing.c_str(), "w");
  ASSERT_EQ(writeSGLatticeSLFExt(file, graph, rec->lattice, rec->symbols, 1, 2), 0);  // mode 2: nothing
  ufclose(file);
  EXPECT_EQ(slurp(listing), "");
  freeGLattice(graph);
  freeSVorel(rec);
}

TEST_F(SimdOutput, SLFFileOfARun) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  std::string slf = tempPath("run.slf");
  ASSERT_EQ(getResultSLFSVorel(rec, 20, slf.c_str()), 0);
  EXPECT_EQ(slurp(slf),
            "VERSION=1.0\n"
            "N=6\tL=5\n"
            "I=0\tt=0\tW=!NULL\n"
            "I=1\tt=10\tW=AA\n"
            "I=2\tt=10\tW=AA\n"
            "I=3\tt=17\tW=BB\n"
            "I=4\tt=21\tW=AA\n"
            "I=5\tt=21\tW=BB\n"
            "J=0\tS=0\tE=1\ta=-7.699999\tl=0.0\n"
            "J=1\tS=0\tE=2\ta=-7.699999\tl=0.0\n"
            "J=2\tS=1\tE=5\ta=-7.699998\tl=0.0\n"
            "J=3\tS=2\tE=3\ta=-5.599998\tl=0.0\n"
            "J=4\tS=3\tE=4\ta=-32.800003\tl=0.0\n");
  GLattice* graph = getSARecResultSLFPtr(rec, 20);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->arcs->count, 5);
  freeGLattice(graph);
  EXPECT_EQ(getResultSLFSVorel(rec, 20, "/nonexistent/dir/run.slf"), -1);
  EXPECT_TRUE(reported(-10, "getSARecResultSLF: Fail to open /nonexistent/dir/run.slf"));
  freeSVorel(rec);
}

TEST_F(SimdOutput, BestTextsOfFinalTokensAndNBestText) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  struct Case {
    int nBest, mode;
    const char* text;
  };
  const Case cases[] = {
      {65538, 2, "AABB///\nAABBAA///\n"},
      {1, 2, "AABB"},
      {1, 1, "    0    10         AA      -7.70\n   10    21         BB      -7.70\n.\n"},
      {1, 0, "    0    10          2      -7.70\n   10    21          3      -7.70\n.\n"},
      {3, 0, "AA # BB # \nAA # BB # AA # \n"},
      {3, 2, "AA\n#\nBB\n#\n///\nAA\n#\nBB\n#\nAA\n#\n.\n"},
  };
  for (const Case& c : cases) {
    const char* text = getResultSVorel(rec, 20, c.nBest, c.mode);
    ASSERT_NE(text, nullptr) << c.nBest << " " << c.mode;
    EXPECT_STREQ(text, c.text) << c.nBest << " " << c.mode;
  }
  // With long utterances the best texts are the caller's.
  rec->config->enableLongUttr = 1;
  char* grown = getResultSVorel(rec, 20, 1, 1);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, rec->buffer);
  EXPECT_STREQ(grown, "    0    10         AA      -7.70\n   10    21         BB      -7.70\n.\n");
  ufree(grown);

  std::string listing = tempPath("listing.txt");
  FILE* file = ufopen(listing.c_str(), "w");
  EXPECT_EQ(getSARecResult(rec, file, 20, 1), 1);
  ufclose(file);
  EXPECT_EQ(slurp(listing), "    0    10         AA      -7.70\n   10    21         BB      -7.70\n.\n");
  freeSVorel(rec);
}

TEST_F(SimdOutput, FeatureFilesRunThroughTheRecogniser) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  std::vector<float> x = wordFrames("BA", 12);
  std::string path = tempPath("utt.htk");
  FILE* f = ufopen(path.c_str(), "wb");
  writeHTKHeader(f, 24, 100000, SIMD_DIM * 4, 9, 1);
  for (size_t t = 0; t < x.size(); t += SIMD_DIM) writeHTKFeature(f, SIMD_DIM, &x[t], 1);
  ufclose(f);

  EXPECT_EQ(runSVorel(rec, path.c_str(), SIMD_DIM, 1), 24);
  EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 24, 1, 2), " # BB # AA\n");
  const char* text = runSARecExt(rec, path.c_str(), 1, 1, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "BBAA");
  text = runSARec(rec, path.c_str(), 1, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(strstr(text, "         BB "), nullptr) << text;
  EXPECT_STREQ(text + strlen(text) - 2, ".\n");

  EXPECT_EQ(runSVorel(rec, "/nonexistent.htk", SIMD_DIM, 0), -1);
  EXPECT_EQ(runSARec(rec, "/nonexistent.htk", 0, 1), nullptr);
  freeSVorel(rec);
}

TEST_F(SimdOutput, HostileFeatureFilesFailCleanly) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  std::string path = tempPath("bad.htk");
  struct Case {
    Bytes file;
    int dim, frames;
    bool usable;  // a header runSARec accepts
  };
  std::vector<float> frame(SIMD_DIM, 1.0f);
  Bytes oneFrame = Bytes().i32(1).i32(100000).raw(std::string("\xd4\x00\x09\x00", 4));
  for (float v : frame) oneFrame.f32(v);
  const Case cases[] = {
      {Bytes().raw("short"), SIMD_DIM, 0, false},                                          // no whole header
      {Bytes().i32(5).i32(1).raw(std::string("\x00\x10\x09\x00", 4)), SIMD_DIM, 0, false},  // 1024 values
      {Bytes().i32(5).i32(1).raw(std::string("\xfc\xff\x09\x00", 4)), SIMD_DIM, 0, false},  // negative size
      {Bytes().i32(9).i32(1).raw(std::string("\xd4\x00\x09\x00", 4)).f32(1.0f), SIMD_DIM, 0, true},  // cut frame
      {oneFrame, 60, 0, true},   // wider than the run buffer
      {oneFrame, -3, 0, true},
      {oneFrame, 0, 0, true},    // frames of no values would be read for ever
      {Bytes().i32(1).i32(1).raw(std::string("\x00\x00\x09\x00", 4)), SIMD_DIM, 0, false},  // sample size 0
      {Bytes().i32(1).i32(1).raw(std::string("\x03\x00\x09\x00", 4)), SIMD_DIM, 0, false},  // under one value
      {oneFrame, SIMD_DIM, 1, true},
  };
  for (const Case& c : cases) {
    c.file.write(path);
    EXPECT_EQ(runSVorel(rec, path.c_str(), c.dim, 0), c.frames);
    resetSVorel(rec);
    const char* text = runSARec(rec, path.c_str(), 0, 1);
    if (!c.usable) EXPECT_EQ(text, nullptr);
  }
  freeSVorel(rec);
}

TEST_F(SimdOutput, AlignmentDataOfTheBestPath) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  AlignData* list = getSVorelMultAltHypos(rec, 20);
  ASSERT_NE(list, nullptr);
  // The units of the first final token's chain in time order: words and their boundaries,
  // the last word ending at the last frame it covers.
  std::string units;
  for (const AlignData* a = list; a; a = a->next) {
    units += std::string(a->name) + " " + std::to_string(a->start) + "-" + std::to_string(a->end) + ";";
    EXPECT_EQ(a->count, 1);
  }
  EXPECT_EQ(units, "AA 0-9;# 10-10;BB 10-20;# 21-21;");
  freeAlignData(list);
  resetSVorel(rec);
  EXPECT_EQ(getSVorelMultAltHypos(nullptr, 20), nullptr);
  freeSVorel(rec);
}

TEST_F(SimdOutput, StateAlignmentMergesRunsOfEqualNames) {
  const float s1[] = {1.0f, 2.0f}, s2[] = {10.0f, 20.0f}, s3[] = {5.0f};
  SAlign c = {"b", 9, 12, 1, s3, nullptr};
  SAlign b = {"a", 4, 9, 2, s2, &c};
  SAlign a = {"a", 0, 4, 2, s1, &b};
  AlignData* list = SAlign2AlignData(&a);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, "a");
  EXPECT_EQ(list->start, 0);
  EXPECT_EQ(list->end, 8);
  ASSERT_EQ(list->count, 2);
  EXPECT_FLOAT_EQ(list->scores[0], 11.0f);
  EXPECT_FLOAT_EQ(list->scores[1], 22.0f);
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->name, "b");
  EXPECT_EQ(list->next->start, 9);
  EXPECT_EQ(list->next->end, 11);
  EXPECT_FLOAT_EQ(list->next->scores[0], 5.0f);
  EXPECT_EQ(list->next->next, nullptr);
  freeAlignData(list);
  EXPECT_EQ(SAlign2AlignData(nullptr), nullptr);

  // Records the merge cannot hold are refused whole.
  std::vector<float> many(SALIGN_SCORES_MAX + 1, 1.0f);
  SAlign wide = {"w", 0, 3, (int)many.size(), many.data(), nullptr};
  SAlign nameless = {nullptr, 0, 3, 0, nullptr, nullptr};
  SAlign negative = {"n", 0, 3, -1, nullptr, nullptr};
  for (const SAlign* bad : {&wide, &nameless, &negative}) {
    SAlign lead = {"a", 0, 4, 2, s1, bad};
    EXPECT_EQ(SAlign2AlignData(&lead), nullptr);
  }
  EXPECT_TRUE(reported(-20, "SAlign2AlignData: Out of range"));
}

TEST_F(SimdOutput, ANetworkSetInPlaceDecodesAgain) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  NLattice* network = createNLattice();
  FILE* file = ufopen(sfsm.c_str(), "rb");
  ASSERT_EQ(readNLattice(file, network, 1), 0);
  ufclose(file);
  ASSERT_EQ(setSARecLattice(rec, network, 1), 0);
  EXPECT_EQ(rec->lattice, network);
  resetSVorel(rec);
  feedWords(rec, "BA", 10);
  EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 20, 1, 2), " # BB # AA\n");
  EXPECT_EQ(setSARecLattice(rec, nullptr, 1), -1);
  freeSVorel(rec);
}

TEST_F(SimdOutput, BestPathAsAClassicNetwork) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  // Symbols: AA 2, BB 3, "#" 4; models: AA 1, BB 2. From the highest state down: the records
  // AA, #, BB, # and then the final token's own arc (BB). Adjusting keeps each word where the
  // "#" after it blocks the move and drops the "#" labels.
  const char* expected[] = {"1>0:2/3 2>1:0/4 3>2:2/3 4>3:0/4 5>4:1/2 ", "1>0:2/3 2>1:0/0 3>2:2/3 4>3:0/0 5>4:1/2 "};
  for (int adjust = 0; adjust < 2; adjust++) {
    Lattice* path = getResultLatticeSVorel(rec, 20, adjust);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(arcList(path), expected[adjust]);
    EXPECT_EQ(path->entryState, 5);
    freeLattice(path);
  }
  freeSVorel(rec);
}

TEST(WordBoundary, AWordMovesAlongSingleArcStatesToTheEndOfItsWord) {
  SymbolHashSet* symbols = createSymbolHashSet(8);
  for (const char* name : {"<eps>", "w", "#"}) getSymbol(symbols, name);
  // 4 -> 3 -> 2 -> 1 -> 0 with outputs w, none, none, "#".
  Lattice* chain = createLattice();
  for (int s = 0; s < 5; s++) createLState(chain, s);
  joinLState(chain, 4, 3, 1, 1, 0.0f);
  joinLState(chain, 3, 2, 1, 0, 0.0f);
  joinLState(chain, 2, 1, 1, 0, 0.0f);
  joinLState(chain, 1, 0, 1, 2, 0.0f);
  adjustWordBoundary(chain, symbols);
  int outs[4];
  for (int i = 0; i < 4; i++) outs[i] = getLArc(chain, i)->outSym;
  EXPECT_EQ(std::vector<int>(outs, outs + 4), (std::vector<int>{0, 0, 1, 0}));
  freeLattice(chain);
  freeSymbolHashSet(symbols);
}

// Competing word ends at a word boundary: an alternative ending on a "#" arc is added when
// its closing boundary took a word. Symbols: 1 "#phi", 2 "A", 4 "#"; arcs: 0 outputs A,
// 1 outputs "#", 2 outputs nothing. The alternatives end at frame 15: "A #" (records at
// frames 9 and 14) and a lone "#" without a word (frame 14).
TEST(WordBoundaryAlternatives, AddedWhenTheirClosingBoundaryTookAWord) {
  Bytes image = Bytes().words({33, 0, 0, 0, 1}).words({2, 3, 16, 16, 16});
  image.f32(0.0f).words({1, 2, 0}).f32(0.0f).words({0, 4, 1}).f32(0.0f).words({2, 0, 0});
  image.words({2, 2, 20, 8}).f32(LZERO).words({3, 0, 1, 2}).f32(0.0f).i32(0).i32(0);
  FILE* f = tmpfile();
  fwrite(image.data.data(), 1, image.data.size(), f);
  rewind(f);
  NLattice* network = createNLattice();
  ASSERT_EQ(readNLattice(f, network, 1), 0);
  fclose(f);
  AlignList* pool = createAlignList(16, 1);
  auto record = [&](int frame, int label, float score, uint32_t prev) {
    uint32_t handle = 0;
    Align* r = createAlignLP32(pool, &handle);
    r->frame = frame;
    r->label = label;
    r->score = score;
    r->prev.handle = prev;
    return handle;
  };
  record(14, 1, -12.0f, record(9, 0, -10.0f, 0));  // A #
  record(14, 1, -13.0f, 0);                         // # alone
  struct Case {
    int phiId;
    const char* links;  // label:start-end of every link the alternatives add
  } cases[] = {
      // Without "#phi" the word takes the boundary's place and span.
      {-1, "99:0-20 2:0-15 "},
      // With "#phi" a boundary unit over the word's own frames stays before it by design.
      {1, "99:10-20 2:10-15 4:0-10 "},
  };
  for (const Case& c : cases) {
    GLattice* graph = createGLattice();
    GNode* start = createGLNode(graph, 0);
    GNode* later = createGLNode(graph, 1);
    later->sym = 99;
    later->time = 20;
    gl_memP = pool;
    gl_nn = 2;
    getAlignListGLatticeLP32Ext(pool, graph, nullptr, later, start, 15, -10.0f, 10.0f, 20, network, c.phiId, 4, 0);
    std::string links;
    for (int i = 0; i < graph->arcs->count; i++) {
      const GArc* a = getGLArc(graph, i);
      links += std::to_string(a->sym) + ":" + std::to_string(a->start) + "-" + std::to_string(a->end) + " ";
    }
    EXPECT_EQ(links, c.links) << c.phiId;
    freeGLattice(graph);
  }
  gl_memP = nullptr;
  freeAlignList(pool);
  freeNLattice(network);
}

TEST_F(SimdOutput, JoinedNamesKeepTwoPercentSignsInMemoryAndOneInFiles) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  SymbolHashSet* models = createSymbolHashSet(8);
  for (const char* name : {"eps", "mA", "mB"}) getSymbol(models, name);
  rec->symbols->next = models;  // input names follow the output names
  TokenAutoSet* finals = getFinalSTokenList(rec->search, 20);
  ASSERT_NE(finals, nullptr);
  GLattice* chain = getSTokenResultGLatticeLP32((const Token*)finals->items[0], 20, rec->search->aligns);
  freeTokenAutoSet(finals);
  ASSERT_NE(chain, nullptr);
  EXPECT_STREQ(getSGLatticeStringExt(chain, rec->lattice, rec->symbols, 3, 1),
               "    0    10     AA%%mA      -7.70\n   10    21     BB%%mB      -7.70\n");
  EXPECT_STREQ(getSGLatticeStringExt(chain, rec->lattice, rec->symbols, 2, 2), "mAmB");
  EXPECT_STREQ(getSGLatticeString(chain, rec->lattice, rec->symbols, 3), "AA\nBB");
  EXPECT_STREQ(getSGLatticeString(chain, rec->lattice, rec->symbols, 4), "2 -7.699999\n3 -7.699998");
  freeGLattice(chain);
  // The N-best texts of the align records name them under ALIGN_MODE too.
  rec->config->alignMode = 3;
  EXPECT_STREQ(getResultSVorel(rec, 20, 3, 0), "AA%%mA #%%eps BB%%mB #%%eps \nAA%%mA #%%eps BB%%mB #%%eps AA%%mA #%%eps \n");
  rec->config->alignMode = 2;
  EXPECT_STREQ(getResultSVorel(rec, 20, 3, 2), "mA\neps\nmB\neps\n///\nmA\neps\nmB\neps\nmA\neps\n.\n");
  rec->config->alignMode = 1;

  GLattice* graph = makeSGLattice(rec->search, 20);
  ASSERT_NE(graph, nullptr);
  std::string slf = tempPath("joined.slf");
  FILE* file = ufopen(slf.c_str(), "w");
  ASSERT_EQ(writeSGLatticeSLF(file, graph, rec->lattice, rec->symbols, 3), 0);
  ufclose(file);
  std::string text = slurp(slf);
  EXPECT_NE(text.find("I=1\tt=10\tW=AA%mA\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("%%"), std::string::npos) << text;
  freeGLattice(graph);
  rec->symbols->next = nullptr;
  freeSymbolHashSet(models);
  freeSVorel(rec);
}

TEST_F(SimdOutput, WordBoundaryAdjustedGraph) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  rec->config->latEndBeam = 0.0f;
  std::string slf = tempPath("wb.slf");
  ASSERT_EQ(getResultSLFSVorelExt(rec, 20, slf.c_str(), "#"), 0);
  // Without alternatives (a beam of 0) each final token's units, pushed to the boundaries,
  // form one chain from the start node: "#" over each word's span, the word at its end.
  // First token: # 0-10, AA 10, # 10-21, BB 21; second: # 0-10, AA 10, # 10-17, BB 17,
  // # 17-21, AA 21. Nodes carry the unit's word and end; links its score.
  EXPECT_EQ(slurp(slf),
            "VERSION=1.0\nN=11\tL=10\n"
            "I=0\tt=0\tW=!NULL\nI=1\tt=10\tW=AA\nI=2\tt=10\tW=AA\nI=3\tt=10\tW=#\nI=4\tt=10\tW=#\n"
            "I=5\tt=17\tW=BB\nI=6\tt=17\tW=#\nI=7\tt=21\tW=AA\nI=8\tt=21\tW=BB\nI=9\tt=21\tW=#\n"
            "I=10\tt=21\tW=#\n"
            "J=0\tS=0\tE=3\ta=0.000000\tl=0.0\nJ=1\tS=0\tE=4\ta=0.000000\tl=0.0\n"
            "J=2\tS=1\tE=9\ta=0.000000\tl=0.0\nJ=3\tS=2\tE=6\ta=0.000000\tl=0.0\n"
            "J=4\tS=3\tE=1\ta=-7.699999\tl=0.0\nJ=5\tS=4\tE=2\ta=-7.699999\tl=0.0\n"
            "J=6\tS=5\tE=10\ta=0.000000\tl=0.0\nJ=7\tS=6\tE=5\ta=-5.599998\tl=0.0\n"
            "J=8\tS=9\tE=8\ta=-7.699998\tl=0.0\nJ=9\tS=10\tE=7\ta=-32.800003\tl=0.0\n");
  // With the configured beam, competing word ends join the chains.
  rec->config->latEndBeam = 100.0f;
  GLattice* wide = getSARecResultSLFExtPtr(rec, 20, "#");
  ASSERT_NE(wide, nullptr);
  EXPECT_GT(wide->arcs->count, 10);
  freeGLattice(wide);
  // Without a word, the graph of arc labels.
  GLattice* plain = getSARecResultSLFExtPtr(rec, 20, nullptr);
  GLattice* labels = getSARecResultSLFPtr(rec, 20);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(labels, nullptr);
  EXPECT_EQ(plain->arcs->count, labels->arcs->count);
  freeGLattice(plain);
  freeGLattice(labels);

  Bytes().raw("earlier lattice\n").write(slf);
  EXPECT_EQ(getResultSLFSVorelExt(rec, 20, slf.c_str(), "nosuch"), -1);
  EXPECT_TRUE(reported(-21, "getSARecResultSLFExt: nosuch is invalid"));
  EXPECT_EQ(slurp(slf), "earlier lattice\n");  // a refused word leaves the file alone
  EXPECT_EQ(getSARecResultSLFExtPtr(rec, 20, "nosuch"), nullptr);
  freeSVorel(rec);
}

namespace {

// A token's path copied into records linked by address, the form of the older results.
struct AddressChain {
  std::vector<Align> records;
  Token token;
  AddressChain(const SARec* rec, const Token& from) : token(from) {
    for (const Align* q = previous(rec, from.align.handle); q; q = previous(rec, q->prev.handle))
      records.insert(records.begin(), *q);
    for (size_t i = 0; i < records.size(); i++) records[i].prev.ref = i ? &records[i - 1] : nullptr;
    token.align.ref = records.empty() ? nullptr : &records.back();
  }
};

}  // namespace

TEST_F(SimdOutput, AddressLinkedFormsGiveTheResultsOfTheHandleForms) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, 20);
  ASSERT_NE(finals, nullptr);
  for (int i = 0; i < finals->count; i++) {
    const Token* token = (const Token*)finals->items[i];
    AddressChain chain(rec, *token);
    ASSERT_FALSE(chain.records.empty());
    GLattice* byHandle = getSTokenResultGLatticeLP32(token, 20, rec->search->aligns);
    GLattice* byAddress = getSTokenResultGLattice(&chain.token, 20);
    ASSERT_NE(byHandle, nullptr);
    ASSERT_NE(byAddress, nullptr);
    std::string want = getSGLatticeStringExt(byHandle, rec->lattice, rec->symbols, 3, 1);
    EXPECT_EQ(getSGLatticeStringExt(byAddress, rec->lattice, rec->symbols, 3, 1), want);
    freeGLattice(byHandle);
    freeGLattice(byAddress);

    Lattice* pathByHandle = getSTokenResultLatticeLP32(rec->lattice, token, 20, rec->search->aligns);
    Lattice* pathByAddress = getSTokenResultLattice(rec->lattice, &chain.token);
    ASSERT_NE(pathByHandle, nullptr);
    ASSERT_NE(pathByAddress, nullptr);
    EXPECT_EQ(arcList(pathByAddress), arcList(pathByHandle));
    EXPECT_EQ(pathByAddress->entryState, pathByHandle->entryState);
    freeLattice(pathByHandle);
    freeLattice(pathByAddress);

    // A phone instance whose exit token is the final token: its own arc closes the chain, and
    // the zero-length boundary units stay; the word units are the token's.
    SPInst instance{};
    instance.token.exit = chain.token;
    instance.arc = token->id;
    GLattice* ofInstance = getSResultGLattice(&instance, 20);
    ASSERT_NE(ofInstance, nullptr);
    std::string got = getSGLatticeStringExt(ofInstance, rec->lattice, rec->symbols, 3, 1);
    for (size_t line = 0, next; line < want.size(); line = next + 1) {
      next = want.find('\n', line);
      EXPECT_NE(got.find(want.substr(line, next - line + 1)), std::string::npos) << got;
    }
    EXPECT_EQ(ofInstance->arcs->count, (int)chain.records.size() + 1);
    freeGLattice(ofInstance);
  }
  freeTokenAutoSet(finals);
  freeSVorel(rec);
}

TEST_F(SimdOutput, GraphWithAlternativesOnlyAtBoundaryArcs) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  rec->config->latEndBeam = 100.0f;
  GLattice* all = makeSGLattice(rec->search, 20);
  GLattice* same = makeSGLatticeExtOrg(rec->search, 20, nullptr);
  GLattice* atBoundaries = makeSGLatticeExtOrg(rec->search, 20, rec->symbols);
  ASSERT_NE(all, nullptr);
  ASSERT_NE(same, nullptr);
  ASSERT_NE(atBoundaries, nullptr);
  EXPECT_EQ(same->arcs->count, all->arcs->count);
  // The word arcs of the two paths close no boundary: no alternatives are looked for there.
  EXPECT_LT(atBoundaries->arcs->count, all->arcs->count);
  EXPECT_GE(atBoundaries->arcs->count, 5);
  freeGLattice(all);
  freeGLattice(same);
  freeGLattice(atBoundaries);
  freeSVorel(rec);
}

TEST_F(SimdOutput, AdjustedChainOfOneToken) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  int wb = getSymbolHashSetId(rec->symbols, "#");
  TokenAutoSet* finals = getFinalSTokenList(rec->search, 20);
  ASSERT_NE(finals, nullptr);
  const Token* token = (const Token*)finals->items[0];
  GLattice* chain = getSTokenResultGLatticeLP32AdjustWB(rec->lattice, token, 20, rec->search->aligns, -1, wb);
  ASSERT_NE(chain, nullptr);
  // The first token's records (AA, # at 10; BB, # at 21) as the server's text units: AA over
  // 0-10 from state 0, BB over 10-21 into the state of the frame count.
  std::string units;
  for (int i = 0; i < chain->arcs->count; i++) {
    const GArc* arc = getGLArc(chain, i);
    units += std::to_string(arc->from) + ">" + std::to_string(arc->to) + ":" + std::to_string(arc->sym) + "@" +
             std::to_string(arc->start) + "-" + std::to_string(arc->end) + " ";
  }
  EXPECT_EQ(units, "10>20:3@10-21 0>10:2@0-10 ");
  freeGLattice(chain);
  // The timed text of the token in a buffer of its own, as the caller's-buffer form gives it.
  char mine[256] = "";
  std::string timed = getSTokenResultGLatticeLP32AdjustWBStringMT(rec->lattice, token, 20, rec->search->aligns, -1,
                                                                  wb, rec->symbols, mine, sizeof mine, 1);
  EXPECT_FALSE(timed.empty());
  EXPECT_EQ(getSTokenResultGLatticeLP32AdjustWBString(rec->lattice, token, 20, rec->search->aligns, -1, wb,
                                                      rec->symbols),
            timed);
  EXPECT_EQ(getSTokenResultGLatticeLP32AdjustWBString(rec->lattice, token, 20, rec->search->aligns, -1, wb,
                                                      rec->symbols),
            timed);  // cleared before each call
  Token bare = *token;
  bare.align.handle = 0;
  EXPECT_EQ(getSTokenResultGLatticeLP32AdjustWB(rec->lattice, &bare, 20, rec->search->aligns, -1, wb), nullptr);
  freeTokenAutoSet(finals);
  freeSVorel(rec);
}
