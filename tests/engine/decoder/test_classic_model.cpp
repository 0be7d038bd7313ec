// Classic acoustic model files: reading both layouts, byte-exact round trips, relocation,
// chains and lookups, and hostile files that must fail with a report and never crash.
#include <gtest/gtest.h>

#include <cmath>

#include "model/AModel.h"
#include "ClassicModelFile.h"
#include "ErrorLog.h"
#include "base/MemImage.h"
#include "model/ModelChunk.h"
#include "base/SysIo.h"
#include "model/calcBjOtExt.h"

namespace {

ModelDesc sampleModel() {
  ModelDesc m;
  m.svecs = {{{0.5f, -1.0f}, {2.0f, 0.5f}}, {{1.0f}, {4.0f}}, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}};
  m.pdfs = {{1.5f, std::log(0.3f), {0, 1}}, {2.5f, std::log(0.7f), {2}}, {0.1f, 0.0f, {2}}};
  m.gmms = {{0, 1}, {2}, {0, 1, 2}};
  m.transPs = {{0.0f, -0.1f, -0.5f, -0.9f, -0.3f, -1.2f}};
  m.hmms = {{0, {0, 1}}, {0, {1, 2}}};
  return m;
}

struct ClassicModel : ErrorLog {
  AModel* model = nullptr;
  void TearDown() override {
    freeAModel(model);
    setFileVersion(FILE_VERSION_V20);
    setFile_sFlag(0);
    setFile_uFlag(0);
    ErrorLog::TearDown();
  }

  std::string fileOf(const Bytes& bytes, const char* name = "model.bin") {
    std::string path = tempPath(name);
    bytes.write(path);
    return path;
  }
  int read(const std::string& path, bool image = false) {
    freeAModel(model);
    model = createAModel();
    FILE* f = ufopen(path.c_str(), "rb");
    int rc = image ? readAModelImage(f, model, 1) : readAModel(f, model, 1);
    ufclose(f);
    return rc;
  }
  std::vector<uint8_t> save(int (*saver)(FILE*, AModel*, int, int, int), int wide) {
    std::string path = tempPath("saved.bin");
    FILE* f = ufopen(path.c_str(), "wb");
    EXPECT_EQ(saver(f, model, 1, wide, 0), 0);
    ufclose(f);
    return readWholeFile(path);
  }
};

TEST_F(ClassicModel, ReadsAndRelocatesTheV21Layout) {
  ASSERT_EQ(read(fileOf(ModelWriter().write(sampleModel()))), 0);
  EXPECT_EQ(getFileVersion(), FILE_VERSION_V21);
  EXPECT_EQ(model->svecs->count, 3);
  EXPECT_EQ(model->hmms->count, 2);
  EXPECT_EQ(model->dim, 3);
  const PDF* pdf = (const PDF*)model->pdfs->table[0];
  EXPECT_EQ(refPtr(&pdf->svec[1]), model->svecs->table[1]);
  const HMM* hmm = (const HMM*)model->hmms->table[1];
  EXPECT_EQ(refPtr(&hmm->transP), model->transPs->table[0]);
  EXPECT_EQ(((const GMMHandle*)refPtr(&hmm->gmm[1]))->gmm, model->gmms->handles[2].gmm);
  EXPECT_EQ(getGMMIndex(model->gmms, (const GMMHandle*)refPtr(&hmm->gmm[0])), 1);
  EXPECT_EQ(getPDFIndex(model->pdfs, pdf), 0);
  EXPECT_EQ(getSVecIndex(model->svecs, (const SVec*)model->svecs->table[2]), 2);
  EXPECT_EQ(getTransPIndex(model->transPs, nullptr), -1);
  EXPECT_EQ(getHMMIndex(model->hmms, hmm), 1);

  model->hmms->baseId = 1;
  EXPECT_EQ(getHMM(model->hmms, 0), nullptr);
  EXPECT_EQ(getHMM(model->hmms, 1), model->hmms->table[0]);
  EXPECT_EQ(getHMM(model->hmms, 3), nullptr);
}

TEST_F(ClassicModel, SavesTheV21FileByteForByteAndStaysScorable) {
  Bytes file = ModelWriter().write(sampleModel());
  ASSERT_EQ(read(fileOf(file)), 0);
  EXPECT_EQ(save(saveAModelExt, 1), file.data);
  // Saving restores the pointers, and a second save gives the same bytes.
  EXPECT_EQ(refPtr(&((const PDF*)model->pdfs->table[0])->svec[0]), model->svecs->table[0]);
  EXPECT_EQ(save(saveAModelExt, 1), file.data);
}

TEST_F(ClassicModel, NarrowReferencesRoundTripAsAnImage) {
  ModelWriter writer;
  writer.v21 = false;
  writer.width = 4;
  ModelDesc m = sampleModel();
  m.gmms = {{0, 1}, {2, 0}, {1, 2}};  // equal sizes: version 32 has only the fixed-size form
  m.pdfs[0].svecs = {2};
  m.svecs = {{{1.0f}, {1.0f}}, {{2.0f}, {1.0f}}, {{3.0f}, {1.0f}}};
  Bytes file = writer.write(m);
  std::string path = fileOf(file);
  ASSERT_EQ(read(path, true), 0);
  EXPECT_EQ(getFileVersion(), FILE_VERSION_V20);
  EXPECT_EQ(model->pdfs->refWidth, 4);
  std::string out = tempPath("image.bin");
  FILE* f = ufopen(out.c_str(), "wb");
  EXPECT_EQ(saveAModelImage(f, model, 1), 0);
  ufclose(f);
  EXPECT_EQ(readWholeFile(out), file.data);
  // Such a file cannot be relocated: its slots have no room for pointers.
  EXPECT_EQ(read(path), -1);
  EXPECT_TRUE(reported(-20, "relocatePDFSet: References are 4 bytes wide; read the model as an image"));
}

TEST_F(ClassicModel, ExtSaversNeedTheV21Version) {
  ModelWriter writer;
  writer.v21 = false;
  ModelDesc m = sampleModel();
  m.svecs = {{{1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}}};
  m.pdfs = {{0.0f, 0.0f, {0}}};
  m.gmms = {{0}};
  m.hmms = {{0, {0, 0}}};
  ASSERT_EQ(read(fileOf(writer.write(m))), 0);
  std::string path = tempPath("refused.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  EXPECT_EQ(saveAModelExt(f, model, 1, 1, 0), -1);
  ufclose(f);
  EXPECT_TRUE(readWholeFile(path).empty());
  EXPECT_TRUE(reported(-14, "saveAModelExt: Must be Vorel File Version 'V21'"));
  // The plain saver writes version 32 without header and with 4-byte references.
  f = ufopen(path.c_str(), "wb");
  EXPECT_EQ(saveAModel(f, model, 1), 0);
  ufclose(f);
  writer.width = 4;
  EXPECT_EQ(readWholeFile(path), writer.write(m).data);
}

TEST_F(ClassicModel, VariableSizedMixturesUseTheSizeTable) {
  Bytes file = ModelWriter().write(sampleModel());
  ASSERT_EQ(read(fileOf(file)), 0);
  std::vector<uint8_t> saved = save(saveAModelExt, 1);
  ASSERT_EQ(saved, file.data);
  // All three sub-vectors differ in size, so the first chunk is of type 2 with three sizes.
  Bytes head;
  head.words({33, 0, 0, 0, 1, 2, 3, 12 + 16, 12 + 8, 12 + 24});
  EXPECT_TRUE(std::equal(head.data.begin(), head.data.end(), saved.begin()));
}

TEST_F(ClassicModel, BlockedSubVectorsFillTheBlockTable) {
  Bytes file;
  file.i32(-3).words({3, 12 + 8, 0, 12 + 8, 2, 12 + 8});
  for (int i = 0; i < 5; i++) file.words({0, 0, 1}).f32((float)i).f32(1.0f);
  std::string path = fileOf(file);
  setFileVersion(FILE_VERSION_V20);
  SVecSet* set = createSVecSet();
  FILE* f = ufopen(path.c_str(), "rb");
  ASSERT_EQ(readSVecSet(f, set, 1), 0);
  ufclose(f);
  EXPECT_EQ(set->count, 5);
  EXPECT_EQ(set->blockN, 3);
  EXPECT_EQ(set->blockSizes[0], 3);
  EXPECT_EQ(set->blockSizes[1], 0);
  EXPECT_EQ(set->blockSizes[2], 2);
  for (int i = 0; i < 5; i++) EXPECT_EQ(((const SVec*)set->table[i])->pairs[0], (float)i);
  freeSVecSet(set);
}

TEST_F(ClassicModel, ChainsLinkUnlinkAndCount) {
  AModel* a = createAModel();
  AModel* b = createAModel();
  AModel* c = createAModel();
  appendAModel(a, b);
  appendAModel(a, c);
  EXPECT_EQ(getNthAModel(a, 0), a);
  EXPECT_EQ(getNthAModel(a, -2), a);
  EXPECT_EQ(getNthAModel(a, 2), c);
  EXPECT_EQ(getNthAModel(a, 3), nullptr);
  AModel* stranger = createAModel();
  EXPECT_EQ(deleteAModel(a, stranger), nullptr);
  EXPECT_EQ(deleteAModel(a, a), nullptr);
  EXPECT_EQ(deleteAModel(a, b), b);
  EXPECT_EQ(getNthAModel(a, 1), c);
  freeAModel(b);
  freeAModel(stranger);
  freeAModel(a);  // frees c with it
}

TEST_F(ClassicModel, ShowsTheWholeModel) {
  ASSERT_EQ(read(fileOf(ModelWriter().write(sampleModel()))), 0);
  std::string path = tempPath("show.txt");
  FILE* f = ufopen(path.c_str(), "w");
  showAModel(f, model);
  ufclose(f);
  std::vector<uint8_t> bytes = readWholeFile(path);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("======= SVec ========\nNumber of subVectors:     3\n    0:\nMean:       0.50     -1.00\n"
                       "Vari:       2.00      0.50\nNormal Mode AM\n", 0),
            0u);
  EXPECT_NE(text.find("======= TRANSP ========\n[6] \n======= HMM ========\n"), std::string::npos);
}

// Every way a file can lie: each must give -1 with a report, never a crash or a huge allocation.
TEST_F(ClassicModel, HostileFilesFailCleanly) {
  Bytes good = ModelWriter().write(sampleModel());
  for (size_t cut = 0; cut < good.data.size(); cut++) {
    Bytes part;
    part.data.assign(good.data.begin(), good.data.begin() + cut);
    EXPECT_EQ(read(fileOf(part, "cut.bin")), -1) << cut;
  }
  struct Case {
    const char* what;
    size_t offset;  // of the word to replace
    int32_t value;
    int code;
    const char* report;
  };
  // Offsets in the sample file: header 20, svec chunk type 20, count 24, sizes 28..36, records 40..
  const Case cases[] = {
      {"huge count", 24, 0x7fffffff, -11, "readSVecSet21: Fail to read dataP"},
      {"negative size", 28, -8, -11, "readSVecSet21: Fail to read size"},
      {"odd size", 28, 27, -11, "readSVecSet21: Fail to read size"},
      {"dimension beyond the record", 48, 1000, -20, "readSVecSet21: Record larger than its size"},
      {"too many blocks", 24, -40, -11, "readSVecSet21: Fail to read bsize"},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    for (int i = 0; i < 4; i++) bad.data[c.offset + i] = (uint8_t)((uint32_t)c.value >> (8 * i));
    reports().clear();
    EXPECT_EQ(read(fileOf(bad, "bad.bin")), -1) << c.what;
    EXPECT_TRUE(reported(c.code, c.report)) << c.what;
    EXPECT_TRUE(reported(-11, "readAModelV20: Fail to read SVecSet")) << c.what;
  }
}

// Counts and sizes that only arithmetic could turn into trouble: a blocked count with no
// negation, and block sizes whose products would overflow a 64-bit sum before the check.
TEST_F(ClassicModel, ChunkCountsAreCheckedBeforeArithmetic) {
  const int32_t big = 0x7fffffff;
  const ChunkNames names = {"readChunk", "itemN", "sizes", "table"};
  struct Case {
    const char* what;
    Bytes file;
    const char* report;
  } cases[] = {
      {"blocked count INT32_MIN", Bytes().words({INT32_MIN, 0, 0, 0, 0}), "readChunk: Fail to read itemN"},
      {"three huge blocks", Bytes().words({-3, big, big - 3, big, big - 3, big, big - 3}),
       "readChunk: Fail to read dataP"},
  };
  for (Case& c : cases) {
    std::string path = fileOf(c.file, "chunk.bin");
    FILE* f = ufopen(path.c_str(), "rb");
    RecordChunk chunk;
    reports().clear();
    EXPECT_EQ(readRecordChunk(f, &names, 1, 1, &chunk), -1) << c.what;
    EXPECT_TRUE(reported(-11, c.report)) << c.what;
    ufclose(f);
  }
}

// Files with bytes changed at random either fail or give a model whose every reference and
// mixture can be used.
TEST_F(ClassicModel, MutatedFilesFailOrWork) {
  Bytes good = ModelWriter().write(sampleModel());
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  FILE* sink = fopen("/dev/null", "w");
  for (int trial = 0; trial < 400; trial++) {
    Bytes bad = good;
    for (int k = 0; k < 1 + trial % 3; k++) bad.data[(next() >> 8) % bad.data.size()] = (uint8_t)(next() >> 16);
    if (read(fileOf(bad, "mutated.bin")) != 0) continue;
    showAModel(sink, model);
    std::vector<float> x((size_t)model->dim + 1, 0.5f);
    for (int32_t g = 0; g < model->gmms->count; g++) floatCalcGMM(model->gmms->handles[g].gmm, x.data(), nullptr);
    floatCalcSVecSet(model->svecs, x.data());
  }
  fclose(sink);
}

TEST_F(ClassicModel, ReferencesOutsideTheirSetsAreRefused) {
  ModelDesc m = sampleModel();
  m.pdfs[1].svecs = {7};
  EXPECT_EQ(read(fileOf(ModelWriter().write(m))), -1);
  EXPECT_TRUE(reported(-20, "relocatePDFSet: Index 7 out of range"));
  m = sampleModel();
  m.hmms[0].transP = 3;
  EXPECT_EQ(read(fileOf(ModelWriter().write(m))), -1);
  EXPECT_TRUE(reported(-20, "relocateHMMSet: Index 3 out of range"));
  // Three emitting states need eight transition values.
  m = sampleModel();
  m.hmms[0].gmms = {0, 1, 2};
  EXPECT_EQ(read(fileOf(ModelWriter().write(m))), -1);
  EXPECT_TRUE(reported(-20, "relocateHMMSet: TransP of HMM 0 too short for 3 states"));
}

TEST_F(ClassicModel, SaversReportFailedWrites) {
  std::string path = fileOf(ModelWriter().write(sampleModel()));
  ASSERT_EQ(read(path), 0);
  FILE* f = ufopen(path.c_str(), "rb");  // writes to a file opened for reading fail
  EXPECT_EQ(saveAModelExt(f, model, 1, 1, 0), -1);
  EXPECT_TRUE(reported(-14, "saveAModelV20: Fail to write header"));
  setFileVersion(FILE_VERSION_V20);
  EXPECT_EQ(saveAModel(f, model, 1), -1);
  // Version 32 has only the fixed-size chunk, which these sub-vectors do not fit.
  EXPECT_TRUE(reported(-14, "saveSVecSetV20: Fail to write size"));
  EXPECT_TRUE(reported(-14, "saveAModelV20: Fail to save SVecSet"));
  ufclose(f);
  // The failed save still leaves a scorable model.
  EXPECT_EQ(refPtr(&((const PDF*)model->pdfs->table[0])->svec[0]), model->svecs->table[0]);
}

TEST_F(ClassicModel, ShortFilesReportTheHeader) {
  Bytes tiny;
  tiny.i32(5);
  EXPECT_EQ(read(fileOf(tiny)), -1);
  EXPECT_TRUE(reported(-11, "readAModelV20: Fail to read header"));
}

}  // namespace
