// Classic models and networks written as SIMD images: the converted recogniser decodes the
// same words as the classic one on the same frames, and unconvertible records are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classic/ARec.h"
#include "AVorel.h"
#include "Bytes.h"
#include "ClassicModelFile.h"
#include "ErrorLog.h"
#include "base/FileIO.h"
#include "base/LoadBalance.h"
#include "base/LogAdd.h"
#include "simd/SimdARec.h"
#include "convert/SimdConvert.h"
#include "base/SysIo.h"
#include "TinyRecogniser.h"
#include "Vorel.h"

namespace {

// The tiny world in the SIMD layout: 53 dimensions, four equal densities per mixture and
// three emitting states per phone model (silence at 0, A at +1, B at -1).
ModelDesc wideModel() {
  ModelDesc m;
  for (float mean : {0.0f, 1.0f, -1.0f})
    m.svecs.push_back({std::vector<float>(SIMD_DIM, mean), std::vector<float>(SIMD_DIM, 4.0f)});
  float gconst = SIMD_DIM * std::log(2.0f * (float)M_PI), quarter = std::log(0.25f);
  for (int s = 0; s < 3; s++)
    for (int k = 0; k < 4; k++) m.pdfs.push_back({gconst, quarter, {s}});
  m.gmms = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
  float half = std::log(0.5f);
  // v[1] leaves the last state; state s stays by v[2(3-s)+2] and is entered by v[2(3-s)+3].
  m.transPs = {{0.0f, half, half, half, half, half, half, 0.0f}};
  m.hmms = {{0, {0, 0, 0}}, {0, {1, 1, 1}}, {0, {2, 2, 2}}};
  return m;
}

struct SimdConvert : ErrorLog {
  std::string am, fsm, sym, sam, sfsm;
  ARec* classic = nullptr;
  SARec* simd = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    setNumPerCores(1);
    am = tempPath("wide.am");
    fsm = tempPath("wide.fsm");
    sym = tempPath("wide.sym");
    sam = tempPath("wide.sam.bin");
    sfsm = tempPath("wide.sfsm.bin");
    ModelWriter().write(wideModel()).write(am);
    tiny::writeNetworkFiles(tiny::network(), tiny::symbols(), fsm, sym);
  }
  void TearDown() override {
    enableSingleArcDirectAccess(nullptr);
    enableToSaveExitStateWeight(nullptr);
    enableToSaveOnlyUsedStates(0);
    freeSVorel(simd);
    freeAVorel(classic);
    setGlobalSymbolSet(nullptr);
    ErrorLog::TearDown();
  }
  std::string features(const std::string& units, int length) {
    std::string path = tempPath("utt.htk");
    FILE* f = ufopen(path.c_str(), "wb");
    writeHTKHeader(f, (int64_t)(units.size() * length), 100000, SIMD_DIM * 4, 9, 0);
    int t = 0;
    for (char u : units)
      for (int i = 0; i < length; i++, t++) {
        std::vector<float> x(SIMD_DIM, u == 'A' ? 1.0f : u == 'B' ? -1.0f : 0.0f);
        for (int d = 0; d < SIMD_DIM; d++) x[d] += 0.1f * std::sin(0.7f * (float)(t + d));
        writeHTKFeature(f, SIMD_DIM, x.data(), 0);
      }
    ufclose(f);
    return path;
  }
  // Converts the classic recogniser's model and network into the SIMD images.
  void convert() {
    FILE* f = ufopen(sam.c_str(), "wb");
    ASSERT_EQ(saveAModel2MemImage(f, classic->model, 1), 0);
    ufclose(f);
    enableToSaveExitStateWeight(classic->net->exits);
    f = ufopen(sfsm.c_str(), "wb");
    ASSERT_EQ(saveNLattice2MemImage(f, classic->net, 1), 0);
    ufclose(f);
  }
};

}  // namespace

TEST_F(SimdConvert, ConvertedImagesDecodeTheClassicRecognisersWords) {
  classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(classic, nullptr);
  convert();
  simd = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(simd, nullptr);
  for (const char* units : {"sAs", "sBs", "sAAs"}) {
    std::string path = features(units, 10);
    const char* expected = runARecExt(classic, path.c_str(), 0, 65537, 2);
    ASSERT_NE(expected, nullptr) << units;
    std::string want = expected;
    const char* got = runSARecExt(simd, path.c_str(), 0, 65537, 2);
    ASSERT_NE(got, nullptr) << units;
    EXPECT_EQ(got, want) << units;
  }
  EXPECT_EQ(std::string(runSARecExt(simd, features("sBs", 10).c_str(), 0, 65537, 2)), "B");
}

TEST_F(SimdConvert, DirectArcsAndEmptyFoldedStatesDecodeAlike) {
  classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(classic, nullptr);
  std::string path = features("sBs", 10);
  std::string want = runARecExt(classic, path.c_str(), 0, 65537, 2);
  enableSingleArcDirectAccess(classic->net->states);
  enableToSaveOnlyUsedStates(1);
  convert();
  // Arcs A and B lead to state 2, whose only arc is 3: both name that arc; the final state
  // keeps its index. State 2 is left without a record.
  NLattice* image = createNLattice();
  FILE* f = ufopen(sfsm.c_str(), "rb");
  ASSERT_EQ(readNLattice(f, image, 1), 0);
  ufclose(f);
  EXPECT_EQ(getNArc(image, 1)->to, -3);
  EXPECT_EQ(getNArc(image, 2)->to, -3);
  EXPECT_EQ(getNArc(image, 3)->to, 3);
  EXPECT_EQ(getNArc(image, 0)->to, 1);  // state 1 has two arcs
  freeNLattice(image);
  std::vector<uint8_t> bytes = readWholeFile(sfsm);
  // After the header and the arc chunk (type, count, sizes, records): the state sizes.
  size_t arcs = (size_t)getLArcN(classic->net);
  size_t sizes = 20 + 8 + arcs * 4 + arcs * 16 + 8;
  int32_t stateSize[4];
  memcpy(stateSize, bytes.data() + sizes, sizeof stateSize);
  EXPECT_EQ(std::vector<int32_t>(stateSize, stateSize + 4), (std::vector<int32_t>{12, 16, 0, 8}));

  simd = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(simd, nullptr);
  const char* got = runSARecExt(simd, path.c_str(), 0, 65537, 2);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, want);
}

TEST_F(SimdConvert, RecordsTheImagesCannotHoldAreRefused) {
  ModelDesc six = wideModel();
  six.gmms[1] = {4, 5, 6, 7, 8, 9};
  ModelWriter().write(six).write(am);
  classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(classic, nullptr);
  FILE* f = ufopen(sam.c_str(), "wb");
  EXPECT_EQ(saveAModel2MemImage(f, classic->model, 1), -1);
  ufclose(f);
  EXPECT_TRUE(reported(-20, "GMM2SGMM: "));
  EXPECT_TRUE(reported(-14, "saveAModel2MemImage: "));

  // Transition rows of two values: three per state are too many; one (a table only a model
  // made in memory can have, files hold at least two) would be read past.
  const struct {
    size_t values;
    const char* report;
  } widths[] = {{12, "HMM2SHMM: Too large width"}, {4, "HMM2SHMM: Too small width"}};
  for (const auto& w : widths) {
    ModelDesc odd = wideModel();
    odd.transPs[0].resize(std::max<size_t>(w.values, 8), 0.0f);
    ModelWriter().write(odd).write(am);
    freeAVorel(classic);
    classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
    ASSERT_NE(classic, nullptr);
    const HMM* hmm = getHMM(classic->model->hmms, 1);
    ((TransP*)refPtr(&hmm->transP))->n = (uint32_t)w.values;
    SHMM shmm;
    EXPECT_EQ(HMM2SHMM(&shmm, hmm, classic->model->gmms), -1) << w.values;
    EXPECT_TRUE(reported(-20, w.report));
  }

  // Densities of another dimension do not fit a block.
  ModelDesc narrow = wideModel();
  for (auto& s : narrow.svecs) s.means.resize(2), s.vars.resize(2);
  ModelWriter().write(narrow).write(am);
  freeAVorel(classic);
  classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(classic, nullptr);
  f = ufopen(sam.c_str(), "wb");
  EXPECT_EQ(saveAModel2MemImage(f, classic->model, 1), -1);
  ufclose(f);
  f = ufopen(sfsm.c_str(), "wb");
  EXPECT_EQ(saveNLattice2MemImage(f, classic->net, 0), -1);  // networks are saved with flag 1
  ufclose(f);
}

TEST_F(SimdConvert, ScaledNetworkImagesHoldIntegerWeights) {
  Lattice* net = createLattice();
  for (int s = 0; s < 3; s++) createLState(net, s);
  joinLState(net, 0, 1, 1, 0, -2.55f);
  joinLState(net, 1, 2, 1, 0, LZERO);
  checkEntryState(net);
  std::string plain = tempPath("plain.sfsm.bin"), one = tempPath("one.sfsm.bin"), ten = tempPath("ten.sfsm.bin");
  enableToSaveExitStateWeight(net->exits);
  enableToSaveOnlyUsedStates(1);
  for (auto [path, scale] : {std::pair<std::string, float>{one, 1.0f}, {ten, 10.0f}}) {
    FILE* f = ufopen(path.c_str(), "wb");
    ASSERT_EQ(saveNLattice2MemImageExt(f, net, 1, scale), 0);
    ufclose(f);
  }
  FILE* f = ufopen(plain.c_str(), "wb");
  ASSERT_EQ(saveNLattice2MemImage(f, net, 1), 0);
  ufclose(f);
  EXPECT_EQ(readWholeFile(one), readWholeFile(plain));
  std::vector<uint8_t> bytes = readWholeFile(ten);
  int32_t weights[2], finalExit;
  memcpy(&weights[0], bytes.data() + 20 + 8 + 2 * 4, 4);
  memcpy(&weights[1], bytes.data() + 20 + 8 + 2 * 4 + 16, 4);
  EXPECT_EQ(weights[0], -25);
  EXPECT_EQ(weights[1], -1073741823);
  // States 0 and 1 (12 bytes each) and the final state 2: its exit weight 0, then no arcs.
  size_t states = 20 + 8 + 2 * 4 + 2 * 16 + 8 + 3 * 4;
  memcpy(&finalExit, bytes.data() + states + 24, 4);
  EXPECT_EQ(finalExit, 0);
  int32_t notFinal;
  memcpy(&notFinal, bytes.data() + states, 4);
  EXPECT_EQ(notFinal, -1073741824);
  freeLattice(net);
}

TEST_F(SimdConvert, OlderImageListsEachArcsSuccessors) {
  Lattice* net = tiny::network();
  std::string path = tempPath("tiny.slat.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  ASSERT_EQ(saveLattice2MemImage(f, net, 1), 0);
  ufclose(f);
  float half = std::log(0.5f);
  // Arcs 0 sil (to 1: arcs 1, 2), 1 A and 2 B (to 2: arc 3), 3 sil (to the final state 3).
  Bytes expected = Bytes().words({33, 0, 0, 0, 1}).words({2, 4, 24, 20, 20, 16});
  expected.f32(0.0f).words({tiny::SIL, 1, 2, 1, 2});
  expected.f32(half).words({tiny::HMM_A, 3, 1, 3});
  expected.f32(half).words({tiny::HMM_B, 4, 1, 3});
  expected.f32(0.0f).words({tiny::SIL, 2, 0});
  expected.words({1, 1, 20}).f32(0.0f).words({0, 0, 1, 0});
  EXPECT_EQ(readWholeFile(path), expected.data);
  freeLattice(net);
}

namespace {

void writeHeader(FILE* f) {
  int32_t header[5] = {33, 0, 0, 0, 1};
  ufwrite(header, 4, 5, f);
}

void writeChunkHead(FILE* f, const std::vector<int32_t>& sizes) {
  int32_t head[2] = {2, (int32_t)sizes.size()};
  ufwrite(head, 4, 2, f);
  ufwrite(sizes.data(), 4, sizes.size(), f);
}

}  // namespace

// The images assembled record by record with the record savers are the images the whole-image
// savers write.
TEST_F(SimdConvert, RecordSaversAssembleTheSameImages) {
  classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(classic, nullptr);
  convert();
  GMMSet* gmms = classic->model->gmms;
  HMMSet* hmms = classic->model->hmms;
  std::string byRecord = tempPath("records.sam.bin");
  FILE* f = ufopen(byRecord.c_str(), "wb");
  writeHeader(f);
  std::vector<int32_t> sizes;
  for (int32_t i = 0; i < gmms->count; i++) sizes.push_back(sizeGMM2SGMM(gmms->handles[i].gmm));
  writeChunkHead(f, sizes);
  std::vector<SPDF> blocks(8);
  for (int32_t i = 0; i < gmms->count; i++) {
    ASSERT_EQ(GMM2SGMM((SGMM*)blocks.data(), gmms->handles[i].gmm), 0);
    ASSERT_EQ(saveSGMM(f, (const SGMM*)blocks.data(), 1), 0);
  }
  writeHeader(f);
  writeChunkHead(f, std::vector<int32_t>((size_t)hmms->count, 64));
  for (int32_t i = 0; i < hmms->count; i++) {
    SHMM shmm;
    ASSERT_EQ(HMM2SHMM(&shmm, (const HMM*)hmms->table[i], gmms), 0);
    ASSERT_EQ(saveSHMM(f, &shmm, 1), 0);
    ASSERT_EQ(saveSHMM(f, &shmm, 0), 0);  // flag 0 writes nothing
  }
  ufclose(f);
  EXPECT_EQ(readWholeFile(byRecord), readWholeFile(sam));

  // The network in the exit-weight form, which convert() chose.
  Lattice* net = classic->net;
  byRecord = tempPath("records.sfsm.bin");
  f = ufopen(byRecord.c_str(), "wb");
  writeHeader(f);
  writeChunkHead(f, std::vector<int32_t>((size_t)getLArcN(net), 16));
  for (int i = 0; i < getLArcN(net); i++) {
    NArc narc;
    Arc2NArc(&narc, getLArc(net, i));
    ASSERT_EQ(saveNArc(f, &narc, 1), 0);
  }
  sizes.clear();
  for (int32_t id = 0; id < net->states->idCounter; id++) sizes.push_back(8 + 4 * getLState(net, id)->count);
  writeChunkHead(f, sizes);
  std::vector<int32_t> room(16);
  for (int32_t id = 0; id < net->states->idCounter; id++) {
    MEState* mestate = (MEState*)room.data();
    State2MEState(mestate, getLState(net, id));
    ASSERT_EQ(saveMEState(f, mestate, 1), 0);
  }
  int32_t entry = 0;
  ufwrite(&entry, 4, 1, f);
  ufclose(f);
  EXPECT_EQ(readWholeFile(byRecord), readWholeFile(sfsm));
}

TEST_F(SimdConvert, OlderMixtureChunkHoldsTheSameRecordsWithoutSizes) {
  classic = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(classic, nullptr);
  GMMSet* gmms = classic->model->gmms;
  std::string v20 = tempPath("v20.bin"), v21 = tempPath("v21.bin");
  FILE* f = ufopen(v20.c_str(), "wb");
  ASSERT_EQ(saveGMMSet2SGMMSetV20(f, gmms, 1), 0);
  ufclose(f);
  f = ufopen(v21.c_str(), "wb");
  ASSERT_EQ(saveGMMSet2SGMMSetV21(f, gmms, 1), 0);
  ASSERT_EQ(saveGMMSet2SGMMSetV21(f, gmms, 0), 0);  // flag 0 writes nothing
  ufclose(f);
  std::vector<uint8_t> old = readWholeFile(v20), current = readWholeFile(v21);
  int32_t size = 16 + 1728;
  Bytes head = Bytes().words({gmms->count, size});
  ASSERT_GT(old.size(), head.data.size());
  EXPECT_EQ(std::vector<uint8_t>(old.begin(), old.begin() + 8), head.data);
  size_t v21Head = 8 + 4 * (size_t)gmms->count;
  EXPECT_EQ(std::vector<uint8_t>(old.begin() + 8, old.end()), std::vector<uint8_t>(current.begin() + (long)v21Head, current.end()));
}

TEST_F(SimdConvert, PlainArcAndStateFormsIgnoreTheSwitches) {
  Lattice* net = tiny::network();
  enableSingleArcDirectAccess(net->states);
  enableToSaveExitStateWeight(net->exits);
  NArc direct, plain;
  const Arc* a = getLArc(net, 1);  // A, into state 2 whose only arc is 3
  Arc2NArc(&direct, a);
  Arc2NArcOrg(&plain, a);
  EXPECT_EQ(direct.to, -3);
  EXPECT_EQ(plain.to, a->toState);
  EXPECT_EQ(plain.weight, direct.weight);
  std::vector<int32_t> room(8);
  MState* mstate = (MState*)room.data();
  State2MState(mstate, getLState(net, 1));
  EXPECT_EQ(std::vector<int32_t>(room.begin(), room.begin() + 3), (std::vector<int32_t>{2, 1, 2}));
  State2MState(mstate, nullptr);
  EXPECT_EQ(mstate->n, 0);
  // A folded state leaves no bytes in the used-states form; others are written whole.
  std::string path = tempPath("mex.bin");
  FILE* f = ufopen(path.c_str(), "wb");
  MEState* mestate = (MEState*)room.data();
  State2MEState(mestate, getLState(net, 2));
  EXPECT_EQ(saveMEXState(f, mestate, getLState(net, 2)->flag, 1), 0);
  EXPECT_EQ(saveMEXStateExt(f, mestate, 0, 1, 10.0f), 0);
  ufclose(f);
  Bytes expected = Bytes().words({-1073741824, 1, 3});
  EXPECT_EQ(readWholeFile(path), expected.data);
  freeLattice(net);
}

TEST_F(SimdConvert, EachRecordWriterWritesItsRecordSize) {
  // Records of two arc indices each, laid out as head words then the indices.
  std::vector<int32_t> state{2, 5, 6}, exitState{0, 2, 5, 6}, arc{0, 1, 2, 2, 5, 6};
  const NArc narc = {-0.5f, 1, 2, 3};
  const MState* mstate = (const MState*)state.data();
  const MEState* mestate = (const MEState*)exitState.data();
  const MArc* marc = (const MArc*)arc.data();
  struct Case {
    const char* what;
    std::function<int(FILE*)> save;
    int64_t size;
  };
  const Case cases[] = {
      {"NArc", [&](FILE* f) { return saveNArc(f, &narc, 1); }, sizeNArc(&narc)},
      {"MArc", [&](FILE* f) { return saveMArc(f, marc, 1); }, sizeMArc(marc)},
      {"MState", [&](FILE* f) { return saveMState(f, mstate, 1); }, sizeMState(mstate)},
      {"MEState", [&](FILE* f) { return saveMEState(f, mestate, 1); }, sizeMEState(mestate)},
      {"MEXState", [&](FILE* f) { return saveMEXState(f, mestate, 0, 1); }, sizeMEXState(mestate, 0)},
      {"folded MEXState", [&](FILE* f) { return saveMEXState(f, mestate, STATE_FOLDED, 1); },
       sizeMEXState(mestate, STATE_FOLDED)},
  };
  for (const Case& c : cases) {
    FILE* f = tmpfile();
    ASSERT_EQ(c.save(f), 0) << c.what;
    EXPECT_EQ((int64_t)ftell(f), c.size) << c.what;
    fclose(f);
  }
  EXPECT_EQ(sizeMState(mstate), 12);
  EXPECT_EQ(sizeMEState(mestate), 16);
  EXPECT_EQ(sizeMArc(marc), 24);
  EXPECT_EQ(sizeMEXState(mestate, STATE_FOLDED), 0);
}
