// Word graphs: records and their files, output names, the six result-text kinds, file
// listings and SLF output against golden text.
#include <gtest/gtest.h>

#include <algorithm>

#include "results/AlignData.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "results/GLattice.h"
#include "results/GLatticeText.h"
#include "network/Lattice.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

namespace {

// Network arcs naming the words: 0 "<s>", 1 "A", 2 "B", 3 "</s>"; input names "m0".."m3".
struct WordGraph : ErrorLog {
  Lattice* net = createLattice();
  SymbolHashSet* words = createSymbolHashSet(16);
  SymbolHashSet* models = createSymbolHashSet(16);
  GLattice* graph = createGLattice();

  void SetUp() override {
    ErrorLog::SetUp();
    for (const char* w : {"<eps>", "<s>", "A", "B", "</s>"}) getSymbol(words, w);
    for (const char* m : {"m0", "m1", "m2", "m3", "m4"}) getSymbol(models, m);
    for (int s = 0; s < 5; s++) createLState(net, s);
    for (int i = 0; i < 4; i++) joinLState(net, i, i + 1, i + 1, i + 1, 0.0f);
  }
  void TearDown() override {
    freeGLattice(graph);
    freeLattice(net);
    freeSymbolHashSet(words);
    freeSymbolHashSet(models);
    ErrorLog::TearDown();
  }
  // The state chain <s> A B </s> over frames 0, 5, 12, 20, 24 with scores -5, -30, -40, -4.
  void chain() {
    const int frames[] = {0, 5, 12, 20, 24};
    const float scores[] = {-5, -30, -40, -4};
    for (int f : frames) createGLState(graph, f);
    for (int i = 0; i < 4; i++) joinGLState(graph, frames[i], frames[i + 1], i, frames[i], frames[i + 1], scores[i]);
  }
  std::string fileText(void (*write)(FILE*, WordGraph*)) {
    std::string path = tempPath("out.txt");
    FILE* f = ufopen(path.c_str(), "w");
    write(f, this);
    ufclose(f);
    std::vector<uint8_t> bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(WordGraph, NodesArcsAndTheirFileForms) {
  EXPECT_EQ(graph->nodes->idCounter, 0);
  EXPECT_EQ(getGLEntryNode(graph), nullptr);
  createGLNode(graph, 0);
  createGLNode(graph, 1);
  GArc* arc = linkGLNode(graph, 0, 1, 2, 0, 9, -3.5f);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(getGLNode(graph, 0)->farcP[0], 0);
  EXPECT_EQ(getGLNode(graph, 1)->parcP[0], 0);
  EXPECT_EQ(createGLNode(graph, 1), nullptr);  // taken
  std::string path = tempPath("nodes.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(saveGNodeHashSet(f, graph->nodes, 1), 0);
  ufclose(f);
  HashSet* copy = createGNodeHashSet(1);
  f = ufopen(path.c_str(), "rb");
  ASSERT_EQ(readGNodeHashSet(f, copy, 1), 0);
  ufclose(f);
  const GNode* back = (const GNode*)getHashData(copy, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->predN, 1);
  EXPECT_EQ(back->parcP[0], 0);
  freeGNodeHashSet(copy);
  // A node file that claims more indices than it holds is refused.
  Bytes bad;
  bad.words({1, 1, 7, 1, 2, 3, 0, 0x7fffffff, 0});
  bad.write(path);
  copy = createGNodeHashSet(1);
  f = ufopen(path.c_str(), "rb");
  EXPECT_EQ(readGNodeHashSet(f, copy, 1), -1);
  ufclose(f);
  freeGNodeHashSet(copy);
  GArc* fresh = createGArc();
  std::string shown = tempPath("garc.txt");
  f = ufopen(shown.c_str(), "w");
  showGArc(f, fresh);
  ufclose(f);
  std::vector<uint8_t> text = readWholeFile(shown);
  EXPECT_EQ(std::string(text.begin(), text.end()), "   -1    -1    -1 -10000000000.000000\n");
  freeGArc(fresh);
}

TEST_F(WordGraph, OutputNamesByFlags) {
  char buffer[OUTSYM_NAME_SIZE] = "kept";
  const Arc* a = getLArc(net, 1);
  EXPECT_STREQ(getOutSymNameMT(a, words, 0, buffer), "kept");
  EXPECT_STREQ(getOutSymNameMT(a, words, 2, buffer), "kept");  // no chained input set
  EXPECT_STREQ(getOutSymNameMT(a, words, 3, buffer), "A");
  appendHashSet(words, models);
  EXPECT_STREQ(getOutSymNameMT(a, words, 3, buffer), "A%%m2");
  EXPECT_STREQ(getOutSymNameMT(a, words, 2, buffer), "m2");
  EXPECT_STREQ(getOutSymName(a, words, 1), "A");
  deleteHashSet(words, models);
  EXPECT_EQ(isItNullString("SENT_STR"), 1);
  EXPECT_EQ(isItNullString("A"), 0);
}

TEST_F(WordGraph, TextKinds) {
  chain();
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 2), "AB");
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 3), "A\nB");
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 4), "1 -5.000000\n2 -30.000000\n3 -40.000000\n4 -4.000000");
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 5), "AB -79.000000");
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 1),
               "    0     5        <s>      -5.00\n    5    12          A     -30.00\n"
               "   12    20          B     -40.00\n   20    24       </s>      -4.00\n");
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 9), "");
  char small[8];
  EXPECT_STREQ(getGLatticeStringExtMT(graph, net->arcs, words, 1, 3, small, sizeof small), "A\nB");
  char tiny[3];
  EXPECT_STREQ(getGLatticeStringExtMT(graph, net->arcs, words, 1, 4, tiny, sizeof tiny), "1 ");
  appendHashSet(words, models);
  EXPECT_STREQ(getGLatticeStringExt(graph, net->arcs, words, 3, 0),
               "    0     5                    1      -5.00\n    5    12                    2     -30.00\n"
               "   12    20                    3     -40.00\n   20    24                    4      -4.00\n");
  char* text = getGLatticeLongStringExt(graph, net->arcs, words, 3, 1);
  EXPECT_NE(std::string(text).find("A%%m2"), std::string::npos);
  ufree(text);
  std::string listing = fileText([](FILE* f, WordGraph* w) { decorateGLatticeFP(f, w->graph, w->net->arcs, w->words, 3); });
  EXPECT_NE(listing.find("    5    12       A%m2     -30.00\n"), std::string::npos);
  deleteHashSet(words, models);
  text = getGLatticeLongString(graph, net->arcs, words, 0);
  EXPECT_STREQ(text, "    0     5          1      -5.00\n    5    12          2     -30.00\n"
                     "   12    20          3     -40.00\n   20    24          4      -4.00\n");
  ufree(text);
}

TEST_F(WordGraph, EmptyGraphText) {
  createGLState(graph, 0);
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 1), "");
  EXPECT_STREQ(getGLatticeString(graph, net->arcs, words, 5), " 0.000000");
}

TEST_F(WordGraph, SlfGolden) {
  // Nodes at times 0, 12 and 30 (ids 0, 2, 1), and a fourth at 12 scoring 2 lower than node 2.
  for (int id = 0; id < 4; id++) createGLNode(graph, id);
  GNode* n0 = getGLNode(graph, 0);
  n0->time = 0;
  GNode* n1 = getGLNode(graph, 1);
  n1->time = 30, n1->sym = 3, n1->score = -4;
  GNode* n2 = getGLNode(graph, 2);
  n2->time = 12, n2->sym = 1, n2->score = -100;
  GNode* n3 = getGLNode(graph, 3);
  n3->time = 12, n3->sym = 2, n3->score = -102;
  linkGLNode(graph, 2, 1, 3, 12, 30, -4.0f);
  linkGLNode(graph, 0, 2, 1, 0, 12, -100.0f);
  linkGLNode(graph, 0, 3, 2, 0, 12, -102.0f);
  linkGLNode(graph, 3, 1, 3, 12, 30, -3.5f);
  std::string slf = fileText([](FILE* f, WordGraph* w) { EXPECT_EQ(writeGLatticeSLF(f, w->graph, w->net->arcs, w->words), 0); });
  EXPECT_EQ(slf,
            "VERSION=1.0\n"
            "N=4\tL=4\n"
            "I=0\tt=0\tW=!NULL\n"
            "I=1\tt=12\tW=B\n"
            "I=2\tt=12\tW=A\n"
            "I=3\tt=30\tW=</s>\n"
            "J=0\tS=0\tE=1\ta=-102.000000\tl=0.0\n"
            "J=1\tS=0\tE=2\ta=-100.000000\tl=0.0\n"
            "J=2\tS=1\tE=3\ta=-3.500000\tl=0.0\n"
            "J=3\tS=2\tE=3\ta=-4.000000\tl=0.0\n");
  // Nodes of one time go by their scores as they are, however close or far apart (log zero
  // included), and by id only when the scores are equal.
  struct Case {
    float a, b;  // scores of nodes 2 (word A) and 3 (word B)
    const char* order;
  } cases[] = {
      {-100.4f, -100.9f, "I=1\tt=12\tW=B\nI=2\tt=12\tW=A\n"},
      {-100.9f, -100.4f, "I=1\tt=12\tW=A\nI=2\tt=12\tW=B\n"},
      {-50.0f, -50.0f, "I=1\tt=12\tW=A\nI=2\tt=12\tW=B\n"},
      {0.0f, LZERO, "I=1\tt=12\tW=B\nI=2\tt=12\tW=A\n"},
      {LZERO, 3e9f, "I=1\tt=12\tW=A\nI=2\tt=12\tW=B\n"},
  };
  for (const Case& c : cases) {
    n2->score = c.a;
    n3->score = c.b;
    slf = fileText([](FILE* f, WordGraph* w) { writeGLatticeSLF(f, w->graph, w->net->arcs, w->words); });
    EXPECT_NE(slf.find(c.order), std::string::npos) << c.a << " " << c.b;
  }
}

TEST_F(WordGraph, SlfNodeOrderIsTotalOverManyCloseScores) {
  // Scores 0.4 apart: a tolerance of one would call neighbours equal but the ends not, which
  // no sort can honour; every node must come after the nodes that score lower.
  const int n = 200;
  for (int id = 0; id < n; id++) {
    GNode* node = createGLNode(graph, id);
    node->time = id == 0 ? 0 : 7;
    node->sym = 1;
    node->score = id == 0 ? 0.0f : (float)((id * 37) % n) * 0.4f;
  }
  fileText([](FILE* f, WordGraph* w) { writeGLatticeSLF(f, w->graph, w->net->arcs, w->words); });
  // The writer stores each node's position in its index.
  std::vector<std::pair<int, float>> byPosition;
  for (int id = 1; id < n; id++) byPosition.push_back({getGLNode(graph, id)->index, getGLNode(graph, id)->score});
  std::sort(byPosition.begin(), byPosition.end());
  for (size_t i = 1; i < byPosition.size(); i++) EXPECT_LT(byPosition[i - 1].second, byPosition[i].second) << i;
}

TEST_F(WordGraph, AlignDataLists) {
  float scores[2] = {-1.5f, -2.0f};
  AlignData* c = createAlignData(net->arcs, words, 3, 10, 14, 2, scores, 1);
  AlignData* b = createAlignData(net->arcs, words, 2, 5, 9, 2, scores, 1);
  AlignData* a = createSAlignData("X", 0, 4, 1, scores);
  a->next = b;
  b->next = c;
  std::string path = tempPath("align.txt");
  FILE* f = ufopen(path.c_str(), "w");
  showAlignData(f, a);
  ufclose(f);
  std::vector<uint8_t> bytes = readWholeFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "                             X          0          4      -1.50\n"
            "                             B          5          9      -1.50      -2.00\n"
            "                          </s>         10         14      -1.50      -2.00\n");
  freeAlignData(a);
}

}  // namespace
