#include "Bytes.h"
#include "ErrorLog.h"
#include "base/Symbol.h"
#include "base/SysIo.h"

struct Symbols : ErrorLog {
  SymbolHashSet* set = nullptr;
  FILE* file = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    set = createSymbolHashSet(64);
  }
  void TearDown() override {
    if (file) fclose(file);
    freeSymbolHashSet(set);
    ErrorLog::TearDown();
  }
  int load(const Bytes& image) {
    std::string path = tempPath("image.sym.bin");
    image.write(path);
    if (file) fclose(file);
    file = ufopen(path.c_str(), "rb");
    return readSymbolHashSet(file, set, 0);
  }
  const char* nameOf(int id) { return getSymbolName((Symbol*)getHashData(set, (uint32_t)id)); }
};

TEST_F(Symbols, ImageWrittenByTheCodeMatchesTheLayout) {
  SymbolHashSet* built = createSymbolHashSet(4);
  EXPECT_EQ(getSymbol(built, "#phi"), 0);
  EXPECT_EQ(getSymbol(built, "\xC7\xD1"), 1);  // a CP949 syllable
  EXPECT_EQ(getSymbol(built, "#"), 2);
  EXPECT_EQ(getSymbol(built, "#phi"), 0);
  std::string path = tempPath("built.sym.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(saveSymbolHashSet(f, built, 0), 0);
  ufclose(f);
  Bytes expected = Bytes().i32(4);
  expected.i32(1).i32(0).name("#phi");
  expected.i32(1).i32(1).name("\xC7\xD1");
  expected.i32(1).i32(2).name("#");
  expected.i32(0);
  EXPECT_EQ(readWholeFile(path), expected.data);
  freeSymbolHashSet(built);

  ASSERT_EQ(load(expected), 0);
  EXPECT_EQ(set->bucketN, 4);
  EXPECT_EQ(getSymbolHashSetId(set, "#"), 2);
  EXPECT_STREQ(nameOf(1), "\xC7\xD1");
  EXPECT_EQ(getSymbolHashSetId(set, "#ph"), -1);
}

TEST_F(Symbols, ReadingNamesOfOddSizes) {
  // id 3: only the NUL (the empty name); id 5: four bytes without a NUL.
  Bytes image = Bytes().i32(6).words({0, 0, 0, 1, 3}).name("");
  image.words({0, 1, 5, 4}).raw("abcd");
  ASSERT_EQ(load(image), 0);
  EXPECT_STREQ(nameOf(3), "");
  EXPECT_EQ(getSymbolHashSetId(set, ""), 3);
  EXPECT_STREQ(nameOf(5), "abcd");
  EXPECT_EQ(sizeSymbol((Symbol*)getHashData(set, 5)), 5);
}

TEST_F(Symbols, EmptyImageAndFindOrAdd) {
  ASSERT_EQ(load(Bytes().i32(0)), 0);
  EXPECT_EQ(getSymbolHashSetId(set, "x"), -1);
  EXPECT_EQ(getSymbol(set, "x"), 0);  // a table of size 0 still takes new names
  EXPECT_EQ(getSymbol(set, "y"), 1);
  EXPECT_EQ(getSymbolHashSetId(set, "y"), 1);
}

TEST_F(Symbols, FindOrAddContinuesAfterTheLargestId) {
  Bytes image = Bytes().i32(1).i32(2).i32(41).name("w41").i32(7).name("w7");
  ASSERT_EQ(load(image), 0);
  EXPECT_EQ(getSymbol(set, "w7"), 7);
  EXPECT_EQ(getHashSetUniqueIdOffset(set), 42);
  EXPECT_EQ(getSymbol(set, "new"), 42);
  EXPECT_STREQ(nameOf(42), "new");
  EXPECT_STREQ(nameOf(41), "w41");

  SymbolHashSet* clone = cloneSymbolHashSet(set);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(getSymbolHashSetId(clone, "w41"), 41);
  EXPECT_EQ(getSymbol(clone, "other"), getSymbol(set, "other"));
  freeSymbolHashSet(clone);
  EXPECT_EQ(cloneSymbolHashSet(nullptr), nullptr);
}

TEST_F(Symbols, FindOrAddNeverHandsOutAnIdInUse) {
  Bytes image = Bytes().i32(8).words({0, 0, 0, 1, 3}).name("w3").words({1, 4}).name("w4").words({0, 0, 0});
  ASSERT_EQ(load(image), 0);
  set->idCounter = 3;  // as after a removed word whose id was 3
  EXPECT_EQ(getSymbol(set, "new"), 5);
  EXPECT_STREQ(nameOf(3), "w3");
  EXPECT_STREQ(nameOf(4), "w4");
  EXPECT_STREQ(nameOf(5), "new");
  EXPECT_EQ(getSymbol(set, "w4"), 4);
  EXPECT_EQ(getHashSetUniqueIdOffset(set), 6);
}

TEST_F(Symbols, FirstMatchInBucketOrderWins) {
  Bytes image = Bytes().i32(3).words({0, 1, 1}).name("dup").words({1, 2}).name("dup");
  ASSERT_EQ(load(image), 0);
  EXPECT_EQ(getSymbolHashSetId(set, "dup"), 1);
}

TEST_F(Symbols, UserValues) {
  for (const char* n : {"a", "b", "c"}) getSymbol(set, n);
  std::string path = tempPath("user.bin");
  Bytes().words({5, 10, 11, 12, 13, 14}).write(path);
  EXPECT_EQ(readSymbolHashSetUserData(set, path.c_str()), 0);
  EXPECT_EQ(((Symbol*)getHashData(set, 2))->user, 12);

  Bytes().words({3, 20, 21}).write(path);
  EXPECT_EQ(readSymbolHashSetUserData(set, path.c_str()), -1);
  EXPECT_TRUE(reported(-11, "readSymbolHashSetUserData: Fail to read user"));
  EXPECT_EQ(((Symbol*)getHashData(set, 1))->user, 21);
  EXPECT_EQ(((Symbol*)getHashData(set, 2))->user, 12);

  EXPECT_EQ(readSymbolHashSetUserData(set, (path + ".missing").c_str()), -1);
  EXPECT_TRUE(reported(-11, "readSymbolHashSetUserData: Fail to read tabsize"));
}

TEST_F(Symbols, HostileImagesFailCleanly) {
  const int32_t big = 0x7fffffff;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* text;
  } cases[] = {
      {"negative name size", Bytes().words({1, 1, 0, -5}), "readSymbol: Fail to read size"},
      {"huge name size", Bytes().words({1, 1, 0, big}).raw("ab"), "readSymbol: Fail to read nameP"},
      {"name cut short", Bytes().words({1, 1, 0, 6}).raw("abc"), "readSymbol: Fail to read nameP"},
      {"size missing", Bytes().words({1, 1, 0}), "readSymbol: Fail to read size"},
      {"huge table", Bytes().words({big, 0}), "readHashSet: Fail to read tabsize"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports().clear();
    EXPECT_EQ(load(c.bytes), -1);
    EXPECT_TRUE(reported(-11, c.text)) << (reports().empty() ? "no report" : reports()[0].text);
  }
}

TEST_F(Symbols, GlobalSetIsClearedWhenFreed) {
  SymbolHashSet* other = createSymbolHashSet(4);
  setGlobalSymbolSet(other);
  EXPECT_EQ(getGlobalSymbolSet(), other);
  freeSymbolHashSet(other);
  EXPECT_EQ(getGlobalSymbolSet(), nullptr);

  SymbolHashSet* chained = createSymbolHashSet(4);
  appendHashSet(set, chained);
  setGlobalSymbolSet(set);
  freeSymbolHashSet(set);  // frees the chain too
  set = nullptr;
  EXPECT_EQ(getGlobalSymbolSet(), nullptr);
}

TEST_F(Symbols, AutoSetIdsArePositions) {
  SymbolSet* names = createSymbolSet(0);
  for (const char* n : {"<s>", "a", "</s>", "a"}) {
    Symbol* s = createSymbol();
    setSymbolName(s, n);
    addAutoSetData(names, s);
  }
  EXPECT_EQ(getSymbolAutoSetId(names, "a"), 1);
  EXPECT_EQ(getSymbolAutoSetId(names, "</s>"), 2);
  EXPECT_EQ(getSymbolAutoSetId(names, "b"), -1);
  SymbolSet* clone = cloneSymbolSet(names);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->capacity, names->capacity);
  EXPECT_EQ(getNum(clone), 4);
  EXPECT_NE(getData(clone, 2), getData(names, 2));
  EXPECT_STREQ(getSymbolName((Symbol*)getData(clone, 2)), "</s>");
  freeSymbolSet(clone);
  freeSymbolSet(names);

  Symbol* s = createSymbol();
  EXPECT_EQ(getSymbolName(s), nullptr);
  EXPECT_EQ(getSymbolName(nullptr), nullptr);
  freeSymbol(s);
  freeSymbol(nullptr);
}
