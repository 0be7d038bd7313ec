#include <cstring>

#include "base/AutoSet.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/HashSet.h"
#include "base/MemImage.h"
#include "base/SysIo.h"

// int32 items with a file form of their own four bytes.
static void* createWord() { return ucalloc(1, 4); }
static void freeWord(void* p) { ufree(p); }
static int sizeWord(const void*) { return 4; }
static int saveWord(FILE* f, const void* p, int) { return ufwrite(p, 4, 1, f) == 1 ? 0 : -1; }
static int readWord(FILE* f, void* p, int) { return ufread(p, 4, 1, f) == 1 ? 4 : -1; }
static int32_t* word(int32_t v) {
  int32_t* p = (int32_t*)createWord();
  *p = v;
  return p;
}

struct Container : ErrorLog {
  FILE* file = nullptr;
  MemImage* image = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    image = createMemImage();
  }
  void TearDown() override {
    if (file) fclose(file);
    freeMemImage(image);
    setFileVersion(FILE_VERSION_V20);
    ErrorLog::TearDown();
  }
  FILE* open(const Bytes& bytes) {
    std::string path = tempPath("chunk.bin");
    bytes.write(path);
    if (file) fclose(file);
    file = ufopen(path.c_str(), "rb");
    return file;
  }
};

static Bytes threeRecordsOf8() {
  return Bytes().words({3, 8}).words({1, 2, 3, 4, 5, 6});
}

TEST_F(Container, V20AndV21FixedChunksReadAlike) {
  ASSERT_EQ(readMemImageV20(open(threeRecordsOf8()), image, 1), 0);
  EXPECT_EQ(image->count, 3);
  EXPECT_EQ((uintptr_t)image->data % 16, 0u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(image->index[i], image->data + 8 * i);
  EXPECT_EQ(((int32_t*)image->index[2])[1], 6);

  MemImage* v21 = createMemImage();
  Bytes typed = Bytes().i32(CHUNK_FIXED_SIZE);
  Bytes fixed = threeRecordsOf8();
  typed.data.insert(typed.data.end(), fixed.data.begin(), fixed.data.end());
  ASSERT_EQ(readMemImageV21(open(typed), v21, 1), 0);
  EXPECT_EQ(v21->count, 3);
  EXPECT_EQ(std::memcmp(v21->data, image->data, 24), 0);
  freeMemImage(v21);
}

TEST_F(Container, V21VariableChunkIndexesBySizes) {
  Bytes b = Bytes().words({CHUNK_VARIABLE_SIZE, 3, 4, 12, 8}).words({10, 20, 21, 22, 30, 31});
  setFileVersion(FILE_VERSION_V21);
  ASSERT_EQ(readMemImage(open(b), image, 1), 0);
  ASSERT_EQ(image->count, 3);
  EXPECT_EQ(image->index[0], image->data);
  EXPECT_EQ(image->index[1], image->data + 4);
  EXPECT_EQ(image->index[2], image->data + 16);
  EXPECT_EQ(*(int32_t*)image->index[2], 30);
}

TEST_F(Container, EmptyChunkAndNoIndex) {
  ASSERT_EQ(readMemImageV20(open(Bytes().words({0, 8})), image, 1), 0);
  EXPECT_EQ(image->count, 0);

  image->flags = 0;
  ASSERT_EQ(readMemImageV20(open(threeRecordsOf8()), image, 1), 0);
  EXPECT_EQ(image->index, nullptr);
  EXPECT_EQ(image->count, 3);
}

TEST_F(Container, FlagZeroReadsNothing) {
  open(threeRecordsOf8());
  EXPECT_EQ(readMemImage(file, image, 0), 0);
  EXPECT_EQ(ftell(file), 0);
  EXPECT_EQ(image->count, 0);
}

TEST_F(Container, HeaderIsFiveWords) {
  LFHeader header;
  setLFHeader(&header, FILE_VERSION_V21, 0, 0, 0, 1);
  std::string path = tempPath("header.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(ufwrite(&header, sizeof header, 1, f), 1u);
  ufclose(f);
  EXPECT_EQ(readWholeFile(path), Bytes().words({33, 0, 0, 0, 1}).data);
}

TEST_F(Container, HashSetFileFormIsByteExact) {
  HashSet* set = createHashSet(4, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  for (int32_t k : {0, 1, 3}) addHashData(set, (uint32_t)k, word(100 + k));
  std::string path = tempPath("hash.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(saveHashSet(f, set, 0), 0);
  ufclose(f);
  Bytes expected = Bytes().words({4, 1, 0, 100, 1, 1, 101, 0, 1, 3, 103});
  EXPECT_EQ(readWholeFile(path), expected.data);
  freeHashSet(set);

  HashSet* back = createHashSet(64, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  addHashData(back, 7, word(7));  // replaced by the read
  ASSERT_EQ(readHashSet(open(expected), back, 0), 0);
  EXPECT_EQ(back->bucketN, 4);
  EXPECT_EQ(back->idCounter, 4);
  EXPECT_EQ(*(int32_t*)getHashData(back, 3), 103);
  EXPECT_EQ(getHashData(back, 2), nullptr);
  freeHashSet(back);
}

TEST_F(Container, SharedBucketsAreWrittenNewestFirstAndReadReversed) {
  Bytes image2 = Bytes().words({1, 2, 5, 50, 9, 90});  // one bucket holding keys 5 then 9
  HashSet* set = createHashSet(0, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  ASSERT_EQ(readHashSet(open(image2), set, 0), 0);
  // Both keys lie beyond one bucket; the table grows, and both stay findable.
  EXPECT_EQ(*(int32_t*)getHashData(set, 5), 50);
  EXPECT_EQ(*(int32_t*)getHashData(set, 9), 90);
  EXPECT_EQ(set->idCounter, 10);
  freeHashSet(set);

  HashSet* zero = createHashSet(8, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  ASSERT_EQ(readHashSet(open(Bytes().i32(0)), zero, 0), 0);
  EXPECT_EQ(zero->bucketN, 0);
  freeHashSet(zero);
}

TEST_F(Container, AutoSetFileFormRoundTrip) {
  AutoSet* set = createAutoSet(0, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  for (int32_t v : {7, -1, 42}) addAutoSetData(set, word(v));
  std::string path = tempPath("auto.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(saveAutoSet(f, set, 0), 0);
  ufclose(f);
  Bytes expected = Bytes().words({3, 4, 7, 4, -1, 4, 42});
  EXPECT_EQ(readWholeFile(path), expected.data);

  AutoSet* back = createAutoSet(0, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  addAutoSetData(back, word(5));  // released by the read, not leaked
  ASSERT_EQ(readAutoSet(open(expected), back, 0), 0);
  ASSERT_EQ(getNum(back), 3);
  EXPECT_EQ(back->capacity, 3);
  EXPECT_EQ(*(int32_t*)getData(back, 2), 42);
  freeAutoSet(back);
  freeAutoSet(set);
}

TEST_F(Container, SaversReportFailedWrites) {
  std::string path = tempPath("readonly.bin");
  Bytes().i32(0).write(path);
  FILE* f = ufopen(path.c_str(), "rb");  // writes to a file opened for reading fail
  HashSet* hash = createHashSet(2, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  AutoSet* set = createAutoSet(0, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  EXPECT_EQ(saveHashSet(f, hash, 0), -1);
  EXPECT_EQ(saveAutoSet(f, set, 0), -1);
  EXPECT_TRUE(reported(-14, "saveHashSet: Fail to write hashtab"));
  EXPECT_TRUE(reported(-14, "saveAutoSet: Fail to write m_usedN"));
  ufclose(f);
  hash->ops.save = nullptr;
  reports().clear();
  EXPECT_EQ(saveHashSet(stdout, hash, 0), -1);  // no save operation: refused silently
  EXPECT_TRUE(reports().empty());
  freeHashSet(hash);
  freeAutoSet(set);
}

// Hostile inputs: every one fails with its code and text, never crashes, and leaves the
// image as it was.
enum Reader { V20, V21, AUTO, HASH };
struct Hostile {
  const char* what;
  Reader reader;
  Bytes bytes;
  int code;
  const char* text;
};

TEST_F(Container, HostileInputsFailCleanly) {
  const int32_t big = 0x7fffffff;
  const Hostile cases[] = {
      {"empty V20", V20, Bytes(), -11, "readMemImageV20: Fail to read itemN"},
      {"negative count", V20, Bytes().words({-3, 8}), -11, "readMemImageV20: Fail to read itemN"},
      {"size missing", V20, Bytes().i32(3), -11, "readMemImageV20: Fail to read size"},
      {"negative size", V20, Bytes().words({3, -8}), -11, "readMemImageV20: Fail to read size"},
      {"huge records", V20, Bytes().words({big, big, 1}), -11, "readMemImageV20: Fail to read dataP"},
      {"short data", V20, Bytes().words({3, 8, 1, 2}), -11, "readMemImageV20: Fail to read dataP"},
      {"no chunk type", V21, Bytes(), -11, "readMemImageV21: Fail to read Chunk type"},
      {"type 2 without count", V21, Bytes().i32(2), -11, "readMemImageV21: Fail to read itemN"},
      {"type 2 negative count", V21, Bytes().words({2, -1}), -11, "readMemImageV21: Fail to read itemN"},
      {"type 2 huge count", V21, Bytes().words({2, big, 4}), -11, "readMemImageV21: Fail to read size"},
      {"type 2 sizes short", V21, Bytes().words({2, 3, 4, 4}), -11, "readMemImageV21: Fail to read size"},
      {"type 2 negative size", V21, Bytes().words({2, 2, 4, -4, 0, 0}), -11, "readMemImageV21: Fail to read size"},
      {"type 2 huge sizes", V21, Bytes().words({2, 2, big, big, 0}), -11, "readMemImageV21: Fail to read dataP"},
      {"type 1 negative size", V21, Bytes().words({1, 1, -4}), -11, "readMemImageV21: Fail to read size"},
      // Records of no bytes: without the check a 12-byte chunk asks for a 16 GiB index.
      {"records of no bytes", V20, Bytes().words({big, 0}), -11, "readMemImageV20: Fail to read size"},
      {"type 1 records of no bytes", V21, Bytes().words({1, big, 0}), -11, "readMemImageV21: Fail to read size"},
      {"auto set empty", AUTO, Bytes(), -11, "readAutoSet: Fail to read allcN"},
      {"auto set negative count", AUTO, Bytes().i32(-1), -11, "readAutoSet: Fail to read allcN"},
      {"auto set huge count", AUTO, Bytes().words({big, 4, 1}), -11, "readAutoSet: Fail to read allcN"},
      {"auto set size missing", AUTO, Bytes().words({2, 4, 1}), -11, "readAutoSet: Fail to read size"},
      {"hash empty", HASH, Bytes(), -11, "readHashSet: Fail to read tabsize"},
      {"hash negative buckets", HASH, Bytes().i32(-2), -11, "readHashSet: Fail to read tabsize"},
      {"hash huge buckets", HASH, Bytes().words({big, 0}), -11, "readHashSet: Fail to read tabsize"},
      {"hash item count missing", HASH, Bytes().words({2, 1, 5, 7}), -11, "readHashSet: Fail to read item"},
      {"hash huge item count", HASH, Bytes().words({1, big, 0}), -11, "readHashSet: Fail to read item"},
      {"hash negative item count", HASH, Bytes().words({1, -5}), -11, "readHashSet: Fail to read item"},
      {"hash key missing", HASH, Bytes().words({1, 2, 0, 5}), -11, "readHashSet: Fail to read key"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    reports().clear();
    ASSERT_EQ(readMemImageV20(open(threeRecordsOf8()), image, 1), 0);
    char* before = image->data;
    int rc = 0;
    AutoSet* set = createAutoSet(0, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
    HashSet* hash = createHashSet(4, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
    FILE* f = open(c.bytes);
    switch (c.reader) {
      case V20: rc = readMemImageV20(f, image, 1); break;
      case V21: rc = readMemImageV21(f, image, 1); break;
      case AUTO: rc = readAutoSet(f, set, 0); break;
      case HASH: rc = readHashSet(f, hash, 0); break;
    }
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(reported(c.code, c.text)) << (reports().empty() ? "no report" : reports()[0].text);
    EXPECT_EQ(image->data, before);
    EXPECT_EQ(image->count, 3);
    freeAutoSet(set);
    freeHashSet(hash);
  }
}

TEST_F(Container, TruncatedItemKeepsWhatWasRead) {
  // Two items promised, the second cut short: the first stays in the set.
  Bytes b = Bytes().words({1, 2, 4, 40, 6}).raw("\x01\x02");
  HashSet* hash = createHashSet(4, createWord, freeWord, sizeWord, saveWord, readWord, nullptr);
  EXPECT_EQ(readHashSet(open(b), hash, 0), -1);
  EXPECT_EQ(*(int32_t*)getHashData(hash, 4), 40);
  EXPECT_EQ(getHashData(hash, 6), nullptr);
  freeHashSet(hash);
}
