// Results of the classic search: result texts of align chains, per-token word graphs and
// alignment data, competing word ends, and the word lattice of a decoded utterance as SLF.
#include <gtest/gtest.h>

#include "ErrorLog.h"
#include "results/GLatticeText.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"
#include "TinyRecogniser.h"
#include "classic/TokenResult.h"

namespace {

struct ClassicResult : ErrorLog {
  Lattice* net = tiny::network();
  SymbolHashSet* symbols = tiny::symbols();
  void SetUp() override {
    ErrorLog::SetUp();
    setGlobalSymbolSet(symbols);
  }
  void TearDown() override {
    setGlobalSymbolSet(nullptr);
    freeSymbolHashSet(symbols);
    freeLattice(net);
    ErrorLog::TearDown();
  }
};

// <s> (arc 0) ending at frame 4, A (arc 1) at 9, </s> (arc 3) at 19.
struct Chain {
  Align s{4, 0, -20.0f, {nullptr}, {-21, 0, 0}};
  Align a{9, 1, -50.0f, {&s}, {-55, 0, 0}};
  Align e{19, 3, -80.0f, {&a}, {-90, 0, 0}};
};

TEST_F(ClassicResult, ChainTexts) {
  Chain c;
  char out[RESULT_TEXT_SIZE];
  float total = 0;
  makeAResult("", net, &c.e, &total, out, 0);
  EXPECT_STREQ(out, "A \n");
  EXPECT_FLOAT_EQ(total, -80.0f);
  total = 0;
  makeAResult("", net, &c.e, &total, out, 1);
  EXPECT_STREQ(out, "    0     5        <s>     -20.00\n    5    10          A     -30.00\n"
                    "   10    20       </s>     -30.00\n");
  total = 0;
  makeAResultExt("", net, &c.a, &total, out, 2, 1);
  EXPECT_STREQ(out, "<s>\nA\n");
}

TEST_F(ClassicResult, TokenGraphsAndAlignData) {
  Chain c;
  Token token{3, -85.0f, {&c.e}, {-97, 0, 0}};
  // The last record is at T - 1: no final arc.
  GLattice* graph = getTokenResultGLattice(&token, 20);
  ASSERT_NE(graph, nullptr);
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, symbols, 2), "A");
  EXPECT_EQ(graph->arcs->count, 3);
  freeGLattice(graph);
  graph = getTokenResultGLattice(&token, 25);
  EXPECT_EQ(graph->arcs->count, 4);
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, symbols, 4),
               "1 -20.000000\n3 -30.000000\n2 -30.000000\n2 -5.000000");
  freeGLattice(graph);
  // Alternative 1 by length: A gained -34 over five frames.
  graph = getTokenResultGLatticeExt(&token, 19, 1, 1);
  char text[256];
  getGLatticeStringExtMT(graph, net->arcs, symbols, 1, 1, text, sizeof text);
  EXPECT_NE(std::string(text).find("    5    10                    A      -6.80\n"), std::string::npos) << text;
  freeGLattice(graph);
  AlignData* data = getTokenResultAlignData(net, symbols, 1, &token, 19, 2);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->name, "<s>");
  EXPECT_EQ(data->end, 4);
  EXPECT_STREQ(data->next->name, "A");
  EXPECT_FLOAT_EQ(data->next->scores[1], -34.0f);
  EXPECT_STREQ(data->next->next->name, "</s>");
  EXPECT_EQ(data->next->next->next, nullptr);  // the final segment would start after T
  freeAlignData(data);
  // No records at all: one arc over the whole utterance.
  Token bare{3, -7.0f, {nullptr}, {0, 0, 0}};
  graph = getTokenResultGLattice(&bare, 12);
  EXPECT_EQ(graph->arcs->count, 1);
  EXPECT_EQ(getGLArc(graph, 0)->start, 0);
  EXPECT_EQ(getGLArc(graph, 0)->end, 12);
  freeGLattice(graph);
}

TEST_F(ClassicResult, ConfusionLinesListCompetitorsBestFirst) {
  AConfig* config = createAConfig();
  TokenSearch* search = createTokenSearch(nullptr, net, config);
  Align* s = createAlign(search->aligns);
  *s = Align{4, 0, -20.0f, {nullptr}, {0, 0, 0}};
  Align* a = createAlign(search->aligns);
  *a = Align{9, 1, -50.0f, {s}, {0, 0, 0}};
  Align* b = createAlign(search->aligns);
  *b = Align{9, 2, -60.0f, {s}, {0, 0, 0}};
  Align* e = createAlign(search->aligns);
  *e = Align{9, 3, -55.0f, {s}, {0, 0, 0}};
  Align* late = createAlign(search->aligns);
  *late = Align{10, 2, -52.0f, {s}, {0, 0, 0}};  // ends a frame later: no competitor
  char out[RESULT_TEXT_SIZE];
  makeConfusionResult(search, "", a, out, 0);
  EXPECT_STREQ(out, "<s>\nA | </s> | B\n\n");
  // Competitors must share the word's user value.
  ((Symbol*)getHashData(symbols, 4))->user = 1;
  makeConfusionResult(search, "", a, out, 1);
  EXPECT_STREQ(out, "<s>\nA | </s>\n");
  // The N-best list: the chains whose last record ends the utterance without a word or in "</s>".
  AResultSet* nBest = getTokenSearchNBest(search, symbols, 10, 0);
  ASSERT_EQ(nBest->count, 1);
  EXPECT_STREQ(((AResult*)nBest->items[0])->text, "\n");
  EXPECT_FLOAT_EQ(((AResult*)nBest->items[0])->score, -55.0f);
  freeAResultSet(nBest);
  // Without final tokens the best is taken as 0: every such chain below it counts.
  nBest = getTokenSearchNBestExt(search, symbols, 10, 0);
  EXPECT_EQ(nBest->count, 1);
  freeAResultSet(nBest);
  freeTokenSearch(search);
  freeAConfig(config);
}

// A pool of competing ends at boundary 10 with gaps 1, 2, ... n below refScore 0.
AlignList* competitors(int n) {
  AlignList* pool = createAlignList(64, 2);
  for (int i = 1; i <= n; i++) {
    Align* r = createAlign(pool);
    *r = Align{9, 1, -(float)i * 0.2f, {nullptr}, {0, 0, 0}};
  }
  return pool;
}

TEST_F(ClassicResult, CompetingEndsAreBoundedByTheHypothesisNumber) {
  for (int n : {15, 40}) {
    gl_memP = competitors(n);
    GLattice* graph = createGLattice();
    GNode* entry = createGLNode(graph, 0);
    GNode* later = createGLNode(graph, 1);
    later->time = 20;
    gl_nn = 2;
    ASSERT_EQ(getAlignListGLattice(graph, nullptr, later, entry, 10, 20, 0.0f, 10.0f, 0), 0);
    // Each branch: its node linked to the later node and from the entry.
    int branches = (gl_nn - 2);
    if (n == 15) EXPECT_EQ(branches, 15);
    // With 40 ends: r = 2, L = 8 - 7.8 / 20 = 7.61, so gaps below 8.61: all 40 (up to 8.0).
    if (n == 40) EXPECT_EQ(branches, 40);
    double stats = latEndStatistics(10, 20, 0, 0.0f, 10.0f);
    if (n == 40) EXPECT_NEAR(stats, 10.0 - (8.0 - 7.8 / 20.0), 1e-4);
    EXPECT_EQ(graph->arcs->count, 2 * branches);
    freeGLattice(graph);
    freeAlignList(gl_memP);
    gl_memP = nullptr;
  }
  EXPECT_NEAR(latEndStatistics(10, 20, 0, 0.0f, 10.0f), 10.0 + 1e10, 1);
}

}  // namespace
