// The classic recognition network: FSM files (both layouts, exit records, round trips and
// hostile files), entry and final states, weights, label pushing, depth, sub-networks and
// the merge, concatenation, union and clone of networks.
#include <gtest/gtest.h>

#include "Bytes.h"
#include "ErrorLog.h"
#include "network/Lattice.h"
#include "base/LogAdd.h"
#include "base/MemImage.h"
#include "base/SysIo.h"

namespace {

// One FSM record: the presence byte and the fields it announces.
struct FsmRecord {
  uint8_t present;
  int32_t from, to, in, out;
  float weight;
};

Bytes fsmFile(const std::vector<FsmRecord>& records, int32_t stateN, bool header = false) {
  Bytes b;
  if (header) b.words({33, 0, 0, 0, 1});
  b.i32((int32_t)records.size()).i32(stateN);
  for (const FsmRecord& r : records) {
    b.data.push_back(r.present);
    if (r.present & 1) b.i32(r.from);
    if (r.present & 2) b.i32(r.to);
    if (r.present & 4) b.i32(r.in);
    if (r.present & 8) b.i32(r.out);
    if (r.present & 16) b.f32(r.weight);
  }
  return b;
}

struct Network : ErrorLog {
  Lattice* net = nullptr;
  void TearDown() override {
    freeLattice(net);
    setFileVersion(FILE_VERSION_V20);
    ErrorLog::TearDown();
  }
  int read(const Bytes& bytes) {
    freeLattice(net);
    net = createLattice();
    std::string path = tempPath("net.fsm");
    bytes.write(path);
    FILE* f = ufopen(path.c_str(), "rb");
    int rc = readFSMLattice(f, net, 1);
    ufclose(f);
    return rc;
  }
  std::vector<uint8_t> saved(int binary) {
    std::string path = tempPath("saved.fsm");
    FILE* f = ufopen(path.c_str(), "wb");
    EXPECT_EQ(saveFSMLattice(f, net, binary), 0);
    ufclose(f);
    return readWholeFile(path);
  }
};

// 0 -(1:5)-> 1 -(2:0)-> 2, exit record on 2 with weight -1.5.
const std::vector<FsmRecord> chain = {
    {31, 0, 1, 1, 5, -0.5f}, {31, 1, 2, 2, 0, 0.0f}, {0x1D, 2, 0, 0, 0, -1.5f}};

TEST_F(Network, ReadsArcsExitRecordsAndTheEntry) {
  ASSERT_EQ(read(fsmFile(chain, 2, true)), 0);
  EXPECT_EQ(getFileVersion(), FILE_VERSION_V21);
  EXPECT_EQ(getLArcN(net), 3);
  EXPECT_EQ(net->entryState, 0);
  EXPECT_EQ(getLEntryState(net)->id, 0);
  const State* s2 = getLState(net, 2);
  EXPECT_EQ(s2->flag, 1);
  EXPECT_EQ(s2->count, 0);  // the exit record takes an arc index but stays out of the list
  EXPECT_EQ(getLArc(net, 2)->toState, -1);
  EXPECT_FLOAT_EQ(getExitStateWeight(net->exits, 2), -1.5f);
  EXPECT_FLOAT_EQ(getExitStateWeight(net->exits, 1), 0.0f);
  EXPECT_EQ(getLState(net, 0)->arcP[0], 0);
  EXPECT_EQ(isLArcConnected(net, getLState(net, 0), 1, 5), getLState(net, 1));
  EXPECT_EQ(findLArc(net, 1, 5), getLArc(net, 0));
  EXPECT_EQ(findLArcExt(net, 0, 1, 1), getLArc(net, 1));
  EXPECT_EQ(findArcFromState(net, getLState(net, 1), 0, 2), 1);
  EXPECT_EQ(getLArc(net, 3), nullptr);
}

TEST_F(Network, BinaryFilesRoundTripByteForByte) {
  Bytes file = fsmFile(chain, 2);
  ASSERT_EQ(read(file), 0);
  EXPECT_EQ(saved(1), file.data);
  std::vector<uint8_t> text = saved(0);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "0 1 1 5 -0.500000\n1 2 2 0 0.000000\n2 -1 0 0 -1.500000\n");
}

TEST_F(Network, EmptyAndHeaderlessFiles) {
  ASSERT_EQ(read(fsmFile({}, -1, true)), 0);
  EXPECT_EQ(net->entryState, -1);
  EXPECT_EQ(getLEntryState(net), nullptr);
  EXPECT_EQ(getLatticeDepth(net), 0);
  // A headerless file whose arcN happens to be 33 is taken as having a header.
  std::vector<FsmRecord> many(33, FsmRecord{31, 0, 1, 1, 0, 0.0f});
  read(fsmFile(many, 1));
  EXPECT_EQ(getFileVersion(), FILE_VERSION_V21);
  Bytes tiny;
  tiny.i32(0);
  EXPECT_EQ(read(tiny), -1);
  EXPECT_TRUE(reported(-11, "readFSMLattice: Fail to read header"));
}

TEST_F(Network, HostileFilesFailCleanly) {
  Bytes good = fsmFile(chain, 2, true);
  for (size_t cut = 20; cut < good.data.size(); cut++) {
    Bytes part;
    part.data.assign(good.data.begin(), good.data.begin() + cut);
    EXPECT_EQ(read(part), -1) << cut;
  }
  struct Case {
    const char* what;
    Bytes file;
    const char* report;
  };
  Bytes huge;
  huge.words({33, 0, 0, 0, 1, 0x7fffffff, 2});
  const Case cases[] = {
      {"huge arcN", huge, "readFSMLattice: Fail to read arcN"},
      {"huge stateN", fsmFile(chain, 0x7ffffff0, true), "readFSMLattice: Fail to read stateN"},
      {"state beyond stateN", fsmFile({{31, 0, 9, 1, 0, 0.0f}}, 2, true), "readFSMLattice: Fail to read toState"},
      {"negative state", fsmFile({{31, -5, 1, 1, 0, 0.0f}}, 2, true), "readFSMLattice: Fail to read fromState"},
      {"no from-state", fsmFile({{0x12, 0, 1, 0, 0, 0.0f}}, 2, true), "readFSMLattice: Fail to read fromState"},
  };
  for (const Case& c : cases) {
    reports().clear();
    EXPECT_EQ(read(c.file), -1) << c.what;
    EXPECT_TRUE(reported(-11, c.report)) << c.what;
  }
}

TEST_F(Network, EpsilonCyclesAndLaddersAreRefused) {
  // Tokens cross epsilon arcs within a frame along every path.
  std::vector<FsmRecord> ladder = {{31, 0, 1, 1, 0, 0.0f}};
  for (int k = 1; k <= 30; k++) {
    ladder.push_back({31, k, k + 1, 0, 0, 0.0f});
    ladder.push_back({31, k, k + 1, 0, 0, -1.0f});
  }
  struct Case {
    const char* what;
    Bytes file;
    int rc;
    const char* report;
  };
  const Case cases[] = {
      // 92 bytes: 0 -> 1 and two zero-weight arcs each way between 1 and 2.
      {"two epsilon arcs on a cycle",
       fsmFile({{31, 0, 1, 0, 0, 0.0f}, {31, 1, 2, 0, 0, 0.0f}, {31, 2, 1, 0, 0, 0.0f}, {31, 2, 1, 0, 0, 0.0f}}, 2),
       -1, "readFSMLattice: Epsilon arcs: cycle"},
      {"epsilon self-loop", fsmFile({{31, 0, 1, 0, 0, 0.0f}, {31, 1, 1, 0, 0, 0.0f}}, 1), -1,
       "readFSMLattice: Epsilon arcs: cycle"},
      {"a billion epsilon paths", fsmFile(ladder, 31), -1, "readFSMLattice: Epsilon arcs: paths"},
      {"a cycle through an HMM arc", fsmFile({{31, 0, 1, 0, 0, 0.0f}, {31, 1, 0, 7, 0, 0.0f}}, 1), 0, nullptr},
      {"exit records", fsmFile(chain, 2), 0, nullptr},
  };
  for (const Case& c : cases) {
    reports().clear();
    EXPECT_EQ(read(c.file), c.rc) << c.what;
    if (c.report) EXPECT_TRUE(reported(-20, c.report)) << c.what;
  }
}

TEST_F(Network, WeightsAndPenalties) {
  ASSERT_EQ(read(fsmFile(chain, 2)), 0);
  applyLMWeight(net, 2.0f);
  EXPECT_FLOAT_EQ(getLArc(net, 0)->weight, -1.0f);
  EXPECT_FLOAT_EQ(getLArc(net, 2)->weight, -3.0f);  // exit records are scaled too
  applyInsPenalty(net, -1, -0.25f);
  EXPECT_FLOAT_EQ(getLArc(net, 0)->weight, -1.25f);
  EXPECT_FLOAT_EQ(getLArc(net, 1)->weight, 0.0f);  // no output: unchanged
  applyInsPenalty(net, 7, -1.0f);
  EXPECT_FLOAT_EQ(getLArc(net, 0)->weight, -1.25f);
}

// A chain of arcs built by hand: 0 -(a:W)-> 1 -(b:0)-> 2 -(c:0)-> 3.
Lattice* handChain() {
  Lattice* net = createLattice();
  for (int s = 0; s < 4; s++) createLState(net, s);
  joinLState(net, 0, 1, 1, 9, 0.0f);
  joinLState(net, 1, 2, 2, 0, 0.0f);
  joinLState(net, 2, 3, 3, 0, 0.0f);
  return net;
}

TEST_F(Network, LabelsTravelAlongUnbranchedChains) {
  net = handChain();
  pushLabel(net);
  EXPECT_EQ(getLArc(net, 0)->outSym, 0);
  EXPECT_EQ(getLArc(net, 2)->outSym, 9);
  freeLattice(net);
  net = handChain();
  createLState(net, 4);
  joinLState(net, 4, 2, 4, 0, 0.0f);  // a second incoming arc at state 2
  pushLabel(net);
  EXPECT_EQ(getLArc(net, 1)->outSym, 9);
  EXPECT_EQ(getLArc(net, 2)->outSym, 0);
  // On an unbranched cycle the label goes round a bounded number of times.
  freeLattice(net);
  net = createLattice();
  for (int s = 0; s < 3; s++) createLState(net, s);
  joinLState(net, 1, 2, 1, 9, 0.0f);
  joinLState(net, 2, 1, 2, 0, 0.0f);
  pushLabel(net);
  EXPECT_EQ(getLArc(net, 0)->outSym + getLArc(net, 1)->outSym, 9);
}

TEST_F(Network, DepthCountsInputArcsToTheFirstFinalState) {
  net = handChain();
  createLState(net, 4);
  joinLState(net, 3, 4, 0, 0, 0.0f);
  checkEntryState(net);
  EXPECT_EQ(getLState(net, 4)->flag, 1);
  EXPECT_EQ(getLatticeDepth(net), 3);
  // A cycle back to the start ends too.
  joinLState(net, 3, 0, 5, 0, 0.0f);
  EXPECT_EQ(getLatticeDepth(net), 3);
}

TEST_F(Network, SubNetworkSets) {
  net = createLattice();
  int ids[] = {3, 5, 7}, out[3];
  EXPECT_EQ(getActiveSubNets(net, 3, out), 0);
  EXPECT_EQ(deactivateSubNets(net, 1, ids), -1);
  ASSERT_EQ(activateSubNets(net, 3, ids), 0);
  EXPECT_EQ(activateSubNets(net, 1, ids), 0);  // present already
  EXPECT_EQ(getActiveSubNets(net, 1, out), -3);
  EXPECT_EQ(deactivateSubNets(net, 1, ids + 1), 0);
  EXPECT_EQ(getActiveSubNets(net, 3, out), 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(setActiveSubNets(net, 0), 0);
  EXPECT_EQ(getActiveSubNets(net, 3, out), 0);
  EXPECT_EQ(setActiveSubNets(net, 1), 0);
  EXPECT_EQ(net->activeSubNets, nullptr);
}

Lattice* oneArc(int in) {
  Lattice* net = createLattice();
  createLState(net, 0);
  createLState(net, 1);
  joinLState(net, 0, 1, in, 0, 0.0f);
  checkEntryState(net);
  return net;
}

TEST_F(Network, ConcatenationJoinsFinalStatesToTheOtherEntry) {
  net = oneArc(1);
  Lattice* other = oneArc(2);
  ASSERT_EQ(concatLattice(net, other), net);
  ASSERT_EQ(getLArcN(net), 3);
  EXPECT_EQ(getLArc(net, 1)->fromState, 2);
  EXPECT_EQ(getLArc(net, 1)->toState, 3);
  const Arc* eps = getLArc(net, 2);
  EXPECT_EQ(eps->fromState, 1);
  EXPECT_EQ(eps->toState, 2);
  EXPECT_EQ(eps->inSym, 0);
  EXPECT_EQ(net->entryState, 0);
  EXPECT_EQ(getLState(net, 3)->flag & 1, 1);
  EXPECT_EQ(getLState(net, 1)->flag & 1, 0);
  EXPECT_EQ(getLatticeDepth(net), 2);
  freeLattice(other);
}

TEST_F(Network, UnionStartsBothFromTheFirstEntry) {
  net = oneArc(1);
  Lattice* other = oneArc(2);
  setExitStateWeight(other->exits, 1, -2.0f);
  ASSERT_EQ(unionLattice(net, other), net);
  EXPECT_EQ(getLEntryState(net)->count, 2);
  EXPECT_EQ(getLArc(net, getLEntryState(net)->arcP[1])->inSym, 2);
  EXPECT_FLOAT_EQ(getExitStateWeight(net->exits, 3), -2.0f);
  EXPECT_EQ(unionLattice(net, nullptr), nullptr);
  freeLattice(other);
}

TEST_F(Network, MergeRenamesOutputsThroughTheSymbolSets) {
  net = oneArc(1);
  Lattice* other = oneArc(2);
  net->symbols = createSymbolHashSet(8);
  other->symbols = createSymbolHashSet(8);
  getSymbol(net->symbols, "A");
  int b = getSymbol(other->symbols, "B");
  getLArc(other, 0)->outSym = b;
  int32_t offset = -1;
  ASSERT_EQ(mergeLattice(net, other, &offset), net);
  EXPECT_EQ(offset, 2);
  EXPECT_EQ(getLArc(net, 1)->outSym, getSymbolHashSetId(net->symbols, "B"));
  Lattice* clone = cloneLattice(net);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(getLArcN(clone), 2);
  EXPECT_EQ(getLState(clone, 3)->id, 3);
  EXPECT_EQ(getSymbolHashSetId(clone->symbols, "B"), getSymbolHashSetId(net->symbols, "B"));
  freeSymbolHashSet(clone->symbols);
  freeLattice(clone);
  freeSymbolHashSet(net->symbols);
  freeSymbolHashSet(other->symbols);
  freeLattice(other);
}

TEST_F(Network, StateFilesRoundTripAndAreChecked) {
  net = handChain();
  std::string path = tempPath("states.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(saveStateHashSet(f, net->states, 1), 0);
  ufclose(f);
  std::vector<uint8_t> saved = readWholeFile(path);
  StateHashSet* copy = createStateHashSet(1);
  f = ufopen(path.c_str(), "rb");
  ASSERT_EQ(readStateHashSet(f, copy, 1), 0);
  ufclose(f);
  EXPECT_EQ(((const State*)getHashData(copy, 2))->arcP[0], 2);
  f = ufopen(path.c_str(), "wb");
  saveStateHashSet(f, copy, 1);
  ufclose(f);
  EXPECT_EQ(readWholeFile(path), saved);
  freeStateHashSet(copy);
  // One state in an auto set: id 7, three arcs claimed within a capacity of two.
  Bytes bad;
  bad.words({1, 24, 7, 2, 3, 1, 2, 3});
  bad.write(path);
  StateSet* set = createStateSet(1);
  f = ufopen(path.c_str(), "rb");
  EXPECT_EQ(readStateSet(f, set, 1), -1);
  ufclose(f);
  freeStateSet(set);
  StateList* pool = createStateList(4, 1);
  State* pooled = createStateExt(pool);
  EXPECT_EQ(pooled->id, -1);
  freeStateExt(pooled);
  freeStateList(pool);
}

TEST_F(Network, StateListsGrowAndShrink) {
  State* s = createState();
  for (int i = 0; i < 5; i++) addArc(s, i * 10);
  EXPECT_EQ(s->count, 5);
  EXPECT_EQ(detachArc(s, 20), 0);
  EXPECT_EQ(detachArc(s, 20), -1);
  syncStateArcs(s, 10, 1);
  EXPECT_EQ(s->arcP[0], 0);
  EXPECT_EQ(s->arcP[1], 10);
  EXPECT_EQ(s->arcP[2], 29);
  delArc(s, 0);
  EXPECT_EQ(s->arcP[0], 10);
  EXPECT_EQ(s->count, 3);
  freeState(s);
}

}  // namespace
