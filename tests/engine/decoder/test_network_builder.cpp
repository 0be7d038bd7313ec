// The network builder: phone and context files, triphone lookup, tree and linear word
// expansion, grammar slots with attach and detach, and the pronunciation database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netbuild/APron.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/LogAdd.h"
#include "netbuild/NetworkBuilder.h"
#include "base/SysIo.h"

namespace {

// Phones sil 0, a 1, b 2, sp 3; model id of table entry e is 100 + e.
struct Builder : ErrorLog {
  NetworkBuilder* builder = nullptr;
  Lattice* net = nullptr;
  SymbolHashSet* symbols = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    builder = builderOf({"sil", "a", "b", "sp"});
    ASSERT_NE(builder, nullptr);
  }
  // A builder over the named phones (values in order) and a full context table of them.
  NetworkBuilder* builderOf(const std::vector<const char*>& names) {
    std::string phones = tempPath("phones.bin"), contexts = tempPath("ctx.bin");
    int n = (int)names.size(), entries = (n * n * n + 1) / 2 * 2;
    Bytes p;
    p.i32(n);
    for (int i = 0; i < n; i++) p.i32((int32_t)strlen(names[(size_t)i])).raw(names[(size_t)i]).i32(i);
    p.write(phones);
    Bytes c;
    c.i32(n).i32(entries);
    for (int e = 0; e < entries; e += 2) c.i32((100 + e) | ((100 + e + 1) << 16));
    c.write(contexts);
    return createNetBuilder(phones.c_str(), contexts.c_str());
  }
  void TearDown() override {
    freeNetBuilder(builder);
    freeLattice(net);
    freeSymbolHashSet(symbols);
    ErrorLog::TearDown();
  }
  // A network with a slot arc 0 -(0:SLOT)-> 1 and a further arc 1 -(7:0)-> 2.
  void slotNetwork() {
    net = createLattice();
    symbols = createSymbolHashSet(16);
    getSymbol(symbols, "<eps>");
    int slot = getSymbol(symbols, "SLOT");
    for (int s = 0; s < 3; s++) createLState(net, s);
    joinLState(net, 0, 1, 0, slot, -0.5f);
    joinLState(net, 1, 2, 7, 0, 0.0f);
  }
  static int model(int left, int centre, int right) { return 100 + left * 16 + right * 4 + centre; }
};

TEST_F(Builder, TriphoneLookup) {
  ContextSet* big = createContextSet();
  big->baseN = 40;
  big->symN = 64000;
  big->symP = (uint16_t*)ucalloc(64000, 2);
  for (int i = 0; i < 64000; i++) big->symP[i] = (uint16_t)i;
  EXPECT_EQ(getCtxSymbol(big, 3, 7, 5), 5007);
  appendCtxIndSymbol(big, 7);
  EXPECT_EQ(getCtxSymbol(big, 3, 7, 5), 7);
  EXPECT_EQ(getCtxSymbol(big, -1, 8, 5), -1);  // outside the table
  for (int i = 1; i < 32; i++) EXPECT_EQ(appendCtxIndSymbol(big, 100 + i), 0);
  EXPECT_EQ(appendCtxIndSymbol(big, 200), -1);
  freeContextSet(big);
  EXPECT_EQ(builder->contexts->ciN, 2);
  EXPECT_EQ(builder->contexts->ci[0], 0);
  EXPECT_EQ(builder->contexts->ci[1], 3);
  EXPECT_EQ(getPhoneSetValue(builder->phones, "b"), 2);
  EXPECT_EQ(getPhoneSetValue(builder->phones, "c"), -1);
  EXPECT_STREQ(getPhoneSetName(builder->phones, 1), "a");
}

TEST_F(Builder, TreesShareCommonPrefixes) {
  ASSERT_EQ(prepareNetBuilder(builder), 0);
  const char* w1[] = {"a", "b", "a"};
  const char* w2[] = {"a", "b", "b"};
  const char* w3[] = {"b"};
  ASSERT_EQ(expandPron(builder, 0, 1, 11, 3, w1), 0);
  ASSERT_EQ(expandPron(builder, 0, 1, 12, 3, w2), 0);
  ASSERT_EQ(expandPron(builder, 0, 1, 13, 1, w3), 0);
  Lattice* built = getNetBuilderLattice(builder);
  // a(sil,b) shared; b(a,a) and b(a,b) branch; then one last arc each; b(sil,sil) alone.
  ASSERT_EQ(getLArcN(built), 6);
  EXPECT_EQ(getLArc(built, 0)->inSym, model(0, 1, 2));
  EXPECT_EQ(getLArc(built, 0)->outSym, 0);
  EXPECT_EQ(getLArc(built, 1)->inSym, model(1, 2, 1));
  EXPECT_EQ(getLArc(built, 2)->inSym, model(2, 1, 0));
  EXPECT_EQ(getLArc(built, 2)->outSym, 11);
  EXPECT_EQ(getLArc(built, 3)->inSym, model(1, 2, 2));
  EXPECT_EQ(getLArc(built, 5)->inSym, model(0, 2, 0));
  EXPECT_EQ(getLArc(built, 5)->outSym, 13);
  EXPECT_EQ(getLArc(built, 5)->toState, getLArc(built, 2)->toState);
  expandCrossWord(builder);
  EXPECT_EQ(getLArcN(built), 6);  // keys 0 and 1 are not in both maps
  expandWordPairs(builder, 1, 0);
  EXPECT_EQ(getLArc(built, 6)->inSym, 0);
  EXPECT_EQ(getNetBuilderLattice(builder)->entryState, -1);  // the loop back leaves no state without incoming arcs
  unprepareNetBuilder(builder);
  freeLattice(built);
  const char* unknown[] = {"a", "zz"};
  ASSERT_EQ(prepareNetBuilder(builder), 0);
  EXPECT_EQ(expandPron(builder, 0, 1, 14, 2, unknown), -1);
  EXPECT_EQ(getLArcN(builder->net), 0);
  unprepareNetBuilder(builder);
  freeLattice(builder->net);
}

TEST_F(Builder, SlotWordsAttachAndDetach) {
  slotNetwork();
  const char* pron[] = {"a", "b", "a"};
  ASSERT_EQ(attachWordToSlot(net, symbols, builder, "SLOT", 1, 0, "WORD", 3, pron), 0);
  int word = getSymbolHashSetId(symbols, "WORD");
  EXPECT_EQ(getLArc(net, 0)->weight, LZERO);
  ASSERT_EQ(getLArcN(net), 5);
  EXPECT_EQ(getLArc(net, 2)->fromState, 0);
  EXPECT_EQ(getLArc(net, 2)->outSym, word);
  EXPECT_EQ(getLArc(net, 2)->inSym, model(0, 1, 2));
  EXPECT_EQ(getLArc(net, 3)->outSym, 0);
  EXPECT_EQ(getLArc(net, 4)->toState, 1);
  EXPECT_NE(getLState(net, 4), nullptr);
  // A word known already cannot be attached as new; nothing changes.
  getLArc(net, 0)->weight = -0.5f;
  EXPECT_EQ(attachWordToSlot(net, symbols, builder, "SLOT", 1, 0, "WORD", 3, pron), -1);
  EXPECT_EQ(getLArc(net, 0)->weight, -0.5f);
  EXPECT_EQ(attachWordToSlot(net, symbols, builder, "NOSLOT", 1, 0, "OTHER", 3, pron), -1);
  // Detaching removes the three arcs and both states and renumbers what follows.
  joinLState(net, 1, 2, 8, 0, 0.0f);  // arc 5
  ASSERT_EQ(detachWordFromSlot(net, symbols, "SLOT", "WORD"), 0);
  EXPECT_EQ(getLArcN(net), 3);
  EXPECT_EQ(getLState(net, 3), nullptr);
  EXPECT_EQ(getLState(net, 4), nullptr);
  EXPECT_EQ(getLState(net, 1)->arcP[1], 2);
  EXPECT_EQ(getLArc(net, 2)->inSym, 8);
  EXPECT_EQ(getLState(net, 0)->count, 1);
  EXPECT_EQ(net->states->idCounter, 3);
  EXPECT_EQ(detachWordFromSlot(net, symbols, "SLOT", "WORD"), 0);
  EXPECT_EQ(detachWordFromBlank(net, symbols, "SLOT", "WORD"), -1);
  EXPECT_EQ(getSymbolHashSetId(symbols, "WORD"), word);
}

TEST_F(Builder, TreeWordsDetachAndLeaveWhatOthersShare) {
  slotNetwork();
  const char* w1[] = {"a", "b", "a"};
  const char* w2[] = {"a", "b", "b"};
  // 0 -a-> 3, then 3 -b(a,a)-> 4 -a[W1]-> 1 and 3 -b(a,b)-> 5 -b[W2]-> 1: the words sit on
  // their last arcs and share the first.
  ASSERT_EQ(attachWordToSlot(net, symbols, builder, "SLOT", 1, 1, "W1", 3, w1), 0);
  ASSERT_EQ(attachWordToSlot(net, symbols, builder, "SLOT", 1, 1, "W2", 3, w2), 0);
  ASSERT_EQ(getLArcN(net), 7);
  ASSERT_EQ(getLArc(net, 4)->outSym, getSymbolHashSetId(symbols, "W1"));
  ASSERT_EQ(getLArc(net, 4)->fromState, 4);
  ASSERT_EQ(detachWordFromSlot(net, symbols, "SLOT", "W1"), 0);
  // W1's own arcs and state go; the shared first arc stays for W2.
  EXPECT_EQ(getLArcN(net), 5);
  EXPECT_EQ(getLState(net, 4), nullptr);
  ASSERT_NE(getLState(net, 3), nullptr);
  EXPECT_EQ(getLState(net, 3)->count, 1);
  std::string left;
  for (int i = 0; i < getLArcN(net); i++)
    left += std::to_string(getLArc(net, i)->fromState) + ">" + std::to_string(getLArc(net, i)->toState) + " ";
  EXPECT_EQ(left, "0>1 1>2 0>3 3>5 5>1 ");
  for (int32_t s : {0, 3, 5})
    for (int32_t i = 0; i < getLState(net, s)->count; i++) EXPECT_EQ(getLArc(net, getLState(net, s)->arcP[i])->fromState, s);
  ASSERT_EQ(detachWordFromSlot(net, symbols, "SLOT", "W2"), 0);
  EXPECT_EQ(getLArcN(net), 2);
  EXPECT_EQ(getLState(net, 3), nullptr);
  EXPECT_EQ(getLState(net, 5), nullptr);
  EXPECT_EQ(getLState(net, 0)->count, 1);
  EXPECT_EQ(net->states->idCounter, 3);
  // A one-phone word in tree form sits on an arc from the slot's from-state.
  const char* w3[] = {"b"};
  ASSERT_EQ(attachWordToSlot(net, symbols, builder, "SLOT", 1, 1, "W3", 1, w3), 0);
  ASSERT_EQ(detachWordFromSlot(net, symbols, "SLOT", "W3"), 0);
  EXPECT_EQ(getLArcN(net), 2);
}

TEST_F(Builder, BlankWordsTakeIdsNoOtherSymbolHolds) {
  slotNetwork();
  int x = getSymbol(symbols, "X"), y = getSymbol(symbols, "Y");
  // A removed word lowers the id counter to its own id, below Y's.
  delHashData(symbols, (uint32_t)x);
  symbols->idCounter = x;
  const char* pron[] = {"a"};
  for (const char* word : {"Z", "W"}) {
    ASSERT_EQ(attachWordToBlank(net, symbols, builder, "SLOT", word, 1, pron), 0) << word;
    int id = getLArc(net, getLArcN(net) - 1)->outSym;
    EXPECT_STREQ(getSymbolName((const Symbol*)getHashData(symbols, (uint32_t)id)), word);
  }
  EXPECT_EQ(getSymbolHashSetId(symbols, "Y"), y);
  EXPECT_STREQ(getSymbolName((const Symbol*)getHashData(symbols, (uint32_t)y)), "Y");
}

TEST_F(Builder, ContextFreePhonesAreOnlyThoseTheSetHas) {
  NetworkBuilder* noSp = builderOf({"sil", "a", "b"});
  ASSERT_NE(noSp, nullptr);
  ASSERT_EQ(noSp->contexts->ciN, 1);
  EXPECT_EQ(noSp->contexts->ci[0], 0);
  freeNetBuilder(noSp);
}

TEST_F(Builder, TriphoneAndBlankAttachments) {
  slotNetwork();
  unsigned ids[] = {5, 6};
  ASSERT_EQ(attachTriphoneWordToSlot(net, symbols, nullptr, "SLOT", 1, 0, "TRI", 2, ids), 0);
  EXPECT_EQ(getLArc(net, 2)->inSym, 5);
  EXPECT_EQ(getLArc(net, 3)->inSym, 6);
  // Context names given: the first phone's left and the last phone's right context.
  const char* pron[] = {"a"};
  ASSERT_EQ(attachWordToSlotExt(net, symbols, builder, "SLOT", 1, 0, "EXT", 1, pron, "b", "a"), 0);
  EXPECT_EQ(getLArc(net, 4)->inSym, model(2, 1, 1));
  // A blank always adds the word under a new id and keeps its own weight.
  ASSERT_EQ(attachWordToBlank(net, symbols, builder, "SLOT", "TRI", 1, pron), 0);
  EXPECT_NE(getLArc(net, 5)->outSym, getSymbolHashSetId(symbols, "TRI"));
  EXPECT_EQ(getLArc(net, 0)->weight, LZERO);
  const char* slots[] = {"SLOT"};
  getLArc(net, 0)->weight = 0.0f;
  EXPECT_EQ(resetMultiSlot(net, symbols, 1, slots), 0);
  EXPECT_EQ(getLArc(net, 0)->weight, LZERO);
  const char* missing[] = {"NONE"};
  EXPECT_EQ(resetMultiSlot(net, symbols, 1, missing), -1);
  EXPECT_EQ(resetSlot(net, symbols, "NONE"), nullptr);
  EXPECT_EQ(resetSlot(net, symbols, "SLOT"), getLArc(net, 0));
}

TEST_F(Builder, PronunciationDatabase) {
  std::string path = tempPath("pron.db");
  Bytes db;
  db.words({2, 12, 17});  // word 0 at 12, word 1 at 17
  db.data.insert(db.data.end(), {1, 3, 1, 2, 1});  // one pronunciation: a b a
  db.data.push_back(1);
  db.data.push_back(70);
  for (int i = 0; i < 70; i++) db.data.push_back(1);
  db.write(path);
  APron* handle = openAPronDB(path.c_str());
  ASSERT_NE(handle, nullptr);
  int phones[64], length = 64;
  ASSERT_EQ(seekAPronDB(handle, 0), 0);
  ASSERT_EQ(readAPron(handle, &length, phones), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(phones[1], 2);
  length = 64;
  EXPECT_EQ(readAPron(handle, &length, phones), -1);  // no pronunciation left
  ASSERT_EQ(seekAPronDB(handle, 1), 0);
  EXPECT_EQ(readAPron(handle, &length, phones), -1);
  EXPECT_EQ(length, 70);
  EXPECT_EQ(seekAPronDB(handle, 50), -1);
  EXPECT_EQ(seekAPronDB(handle, -1), -1);
  closeAPronDB(handle);
  EXPECT_EQ(openAPronDB("/nonexistent/pron.db"), nullptr);
}

TEST_F(Builder, HostileBuilderFilesFailCleanly) {
  std::string phones = tempPath("bad_phones.bin"), contexts = tempPath("bad_ctx.bin");
  Bytes p;
  p.words({1, 5000});
  p.write(phones);
  Bytes c;
  c.words({4, 0x7fffffff});
  c.write(contexts);
  PhoneSet* set = createPhoneSet();
  EXPECT_EQ(loadPhoneSet(phones.c_str(), set), -1);
  EXPECT_TRUE(reported(-11, "loadPhoneSet: Fail to read name"));
  freePhoneSet(set);
  EXPECT_EQ(createNetBuilder(phones.c_str(), contexts.c_str()), nullptr);
  EXPECT_EQ(createNetBuilder("/nonexistent/p", contexts.c_str()), nullptr);
  EXPECT_TRUE(reported(-10, "loadPhoneSet: Fail to open \"/nonexistent/p\""));
  FILE* f = ufopen(contexts.c_str(), "rb");
  ContextSet* ctx = createContextSet();
  EXPECT_EQ(readContextSet(f, ctx), -1);
  EXPECT_TRUE(reported(-11, "readContextSet: Fail to read symN"));
  ufclose(f);
  freeContextSet(ctx);
}

}  // namespace
