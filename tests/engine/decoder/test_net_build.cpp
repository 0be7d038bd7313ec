// The network compiler dec_netbuild: its images for a three-word lexicon equal images written
// by hand through the text-to-image tools, faulty inputs are refused without writing anything,
// scores that favour one word's DNN outputs state by state decode to that word, and an insertion
// penalty set on the recogniser costs each word of the path once.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/AutoSet.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/LoadBalance.h"
#include "base/LogAdd.h"
#include "simd/SimdARec.h"
#include "simd/SimdTokenSearch.h"
#include "Vorel.h"

namespace fs = std::filesystem;

namespace {

struct NetBuild : ErrorLog {
  std::string dir, out;
  std::vector<std::string> phoneList = {"sil", "a", "b", "c"};

  void SetUp() override {
    ErrorLog::SetUp();
    setNumPerCores(1);
    dir = tempPath("netbuild");
    fs::create_directories(dir);
    out = dir + "/out";
  }
  void TearDown() override {
    setGlobalSymbolSet(nullptr);
    fs::remove_all(dir);
    ErrorLog::TearDown();
  }
  static int run(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string phones() {
    std::string text;
    for (auto& p : phoneList) text += p + "\n";
    return file("phones.txt", text);
  }
  // Runs the compiler; its messages land in dir/stderr.txt.
  int compile(const std::string& lexicon, const std::string& grammar) {
    std::string command = std::string(DEC_NETBUILD) + " --phones " + phones() + " --lexicon " +
                          file("lexicon.txt", lexicon) + " --out " + out + " --name net " + grammar + " > " + dir +
                          "/stdout.txt 2> " + dir + "/stderr.txt";
    return run(command);
  }
  std::string errors() { return slurp(dir + "/stderr.txt"); }
};

// UTF-8 words and their CP949 bytes.
const char* kIl = "\xEC\x9D\xBC";   // 일
const char* kI = "\xEC\x9D\xB4";    // 이
const char* kSam = "\xEC\x82\xBC";  // 삼
const char* kSa = "\xEC\x82\xAC";   // 사
const std::string kIl949 = "\xC0\xCF", kI949 = "\xC0\xCC", kSam949 = "\xBB\xEF";

std::string threeWords() {
  return std::string("# three words\n") + kIl + " a b\n" + kI + "\ta\n\n" + kSam + " c b a\n";
}

TEST_F(NetBuild, LoopImagesEqualTheHandWrittenOnes) {
  ASSERT_EQ(compile(threeWords(), "--loop"), 0) << errors();

  // Symbols: #phi 1, the words in lexicon order, then # and #sil (what dec_symtool makes of the
  // list).
  std::string words = file("words.txt", std::string(kIl) + "\n" + kI + "\n" + kSam + "\n#sil\n");
  std::string sym = dir + "/expected.sym.bin";
  ASSERT_EQ(run(std::string(DEC_SYMTOOL) + " build " + words + " " + sym + " > /dev/null"), 0);
  EXPECT_EQ(readWholeFile(out + "/net.sym.bin"), readWholeFile(sym));

  // Network: optional silence (model 1) before the words, the words as a tree whose last arc
  // carries the word, the boundary "#" (5), optional silence, then back to the words or on to
  // the final state 5; beside them the path without a word, through state 6 to one silence that
  // puts out #sil (6). States 0-6 are the grammar's, 7-9 the inner states of the words.
  std::string network = file("network.txt",
                             "arc 0 1 0 1\n"   // 0: 0 -sil-> 1
                             "arc 0 0 0 1\n"   // 1: 0 -> 1
                             "arc 0 2 0 7\n"   // 2: 1 -a-> 7
                             "arc 0 3 2 2\n"   // 3: 7 -b:il-> 2
                             "arc 0 2 3 2\n"   // 4: 1 -a:i-> 2
                             "arc 0 4 0 8\n"   // 5: 1 -c-> 8
                             "arc 0 3 0 9\n"   // 6: 8 -b-> 9
                             "arc 0 2 4 2\n"   // 7: 9 -a:sam-> 2
                             "arc 0 0 5 3\n"   // 8: 2 -#-> 3
                             "arc 0 1 0 4\n"   // 9: 3 -sil-> 4
                             "arc 0 0 0 4\n"   // 10: 3 -> 4
                             "arc 0 0 0 1\n"   // 11: 4 -> 1, the loop
                             "arc 0 0 0 5\n"   // 12: 4 -> 5, the end
                             "arc 0 0 0 6\n"   // 13: 0 -> 6, no word
                             "arc 0 1 6 5\n"   // 14: 6 -sil:#sil-> 5
                             "state - 0 1 13\n"
                             "state - 2 4 5\n"
                             "state - 8\n"
                             "state - 9 10\n"
                             "state - 11 12\n"
                             "state 0\n"
                             "state - 14\n"
                             "state - 3\n"
                             "state - 6\n"
                             "state - 7\n"
                             "entry 0\n");
  std::string sfsm = dir + "/expected.sfsm.bin";
  ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sfsm " + network + " " + sfsm), 0);
  EXPECT_EQ(readWholeFile(out + "/net.sfsm.bin"), readWholeFile(sfsm));

  // Model: phone i (sil, a, b, c) scored by mixtures 3i, 3i+1, 3i+2, which hold no Gaussians
  // (the DNN scores them); every transition log 0.5.
  std::string model;
  for (int m = 0; m < 12; m++) model += "gmm\n";
  for (int i = 0; i < 4; i++)
    model += "hmm -0.69314718 -0.69314718 -0.69314718  -0.69314718 -0.69314718 -0.69314718 -0.69314718  " +
             std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + "\n";
  std::string sam = dir + "/expected.sam.bin";
  ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sam " + file("model.txt", model) + " " + sam), 0);
  EXPECT_EQ(readWholeFile(out + "/net.sam.bin"), readWholeFile(sam));
  EXPECT_NE(slurp(dir + "/stdout.txt").find("4 phones (12 DNN outputs), 3 words"), std::string::npos);
}

TEST_F(NetBuild, FaultyInputIsRefusedWithOneMessageAndNothingWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> phones;
    std::string lexicon, grammar, message;
  };
  std::vector<std::string> good = phoneList;
  std::string lexicon = threeWords();
  const Case cases[] = {
      {"word without phones", good, lexicon + kSa + "\n", "--loop",
       "lexicon.txt:6: word \"" + std::string(kSa) + "\" has no phones"},
      {"unknown phone", good, lexicon + kSa + " a x\n", "--loop",
       "lexicon.txt:6: word \"" + std::string(kSa) + "\": unknown phone \"x\""},
      {"silence inside a word", good, lexicon + kSa + " a sil\n", "--loop", "the silence phone \"sil\" cannot be part"},
      {"empty lexicon", good, "# nothing\n", "--loop", "lexicon.txt: no words"},
      {"empty grammar", good, lexicon, "--grammar " + file("empty.txt", "# no sequences\n\n"),
       "empty.txt: the grammar holds no word sequence"},
      {"word not in the lexicon", good, lexicon,
       "--grammar " + file("grammar.txt", std::string(kIl) + " " + kI + "\n" + kIl + " " + kSa + "\n"),
       "grammar.txt:2: word \"" + std::string(kSa) + "\" is not in the lexicon"},
      {"phone list without leading sil", {"a", "sil", "b", "c"}, lexicon, "--loop",
       "phones.txt:1: the first phone must be \"sil\""},
      {"bad phone name", {"sil", "a", "b-2", "c"}, lexicon, "--loop", "\"b-2\" is not a phone name"},
      {"phone listed twice", {"sil", "a", "b", "a"}, lexicon, "--loop", "phones.txt:4: phone \"a\" is listed twice"},
      {"word not CP949", good, lexicon + "\xF0\x9F\x98\x80 a\n", "--loop", "is not UTF-8 text that CP949 can hold"},
      {"grammar written in CP949", good, lexicon, "--grammar " + file("cp949.txt", std::string(kIl) + "\n\xC0\xCF\n"),
       "cp949.txt:2: not UTF-8"},
      {"missing grammar file", good, lexicon, "--grammar " + dir + "/none.txt", "none.txt: cannot open the file"},
      // A control character other than a tab: a NUL inside a word made a symbol with an empty name.
      {"NUL inside a lexicon word", good, lexicon + std::string(kSa, 3) + std::string(1, '\0') + kI + " a c\n",
       "--loop", "lexicon.txt:6: holds the control character 0x00"},
      {"escape in the phone list", {"sil", "a", "b\x1b", "c"}, lexicon, "--loop",
       "phones.txt:3: holds the control character 0x1B"},
      {"carriage return inside a grammar line", good, lexicon,
       "--grammar " + file("cr.txt", std::string(kIl) + "\r" + kI + "\r\n"), "cr.txt:1: holds the control character 0x0D"},
      {"vertical tab between grammar words", good, lexicon,
       "--grammar " + file("vt.txt", std::string(kIl) + "\n" + kIl + "\v" + kI + "\n"),
       "vt.txt:2: holds the control character 0x0B"},
      {"form feed on a lexicon line of its own", good, lexicon + "\f\n", "--loop",
       "lexicon.txt:6: holds the control character 0x0C"},
  };
  for (const Case& c : cases) {
    phoneList = c.phones;
    EXPECT_EQ(compile(c.lexicon, c.grammar), 1) << c.what;
    std::string text = errors();
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
  phoneList = good;
  EXPECT_EQ(compile(lexicon, ""), 2);  // neither --loop nor --grammar
  EXPECT_EQ(compile(lexicon, "--loop --grammar " + file("g.txt", kIl)), 2);
  EXPECT_EQ(compile(lexicon, "--loop --name ../escape"), 2);
  EXPECT_FALSE(fs::exists(out));

  // An output directory that cannot be made: nothing is left behind, not even partial images.
  fs::create_directories(dir + "/blocked");
  out = dir + "/blocked/file/out";
  std::ofstream(dir + "/blocked/file") << "x";
  EXPECT_EQ(compile(lexicon, "--loop"), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/blocked"), fs::directory_iterator()), 1);
}

// A line of nothing but blanks and tabs (ended by CRLF as a Windows editor writes it) is blank to
// every reader: the images are those of the same files without it. Such a lexicon line crashed
// the compiler; such a grammar line was read as the empty word sequence.
TEST_F(NetBuild, LinesOfOnlyWhiteSpaceAreBlankToEveryReader) {
  const std::string grammar = std::string(kIl) + " " + kI + "\n" + kSam + "\n";
  auto images = [&](const std::string& lexicon, const std::string& grammarText) {
    EXPECT_EQ(compile(lexicon, "--grammar " + file("grammar.txt", grammarText)), 0) << errors();
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* suffix : {".sfsm.bin", ".sym.bin", ".sam.bin"})
      bytes.push_back(readWholeFile(out + "/net" + suffix));
    fs::remove_all(out);
    return bytes;
  };
  const std::vector<std::vector<uint8_t>> expected = images(threeWords(), grammar);
  const std::vector<std::string> good = phoneList;
  for (const char* blank : {"\t", " \t \r"}) {
    struct Case {
      const char* reader;
      std::vector<std::string> phones;
      std::string lexicon, grammar;
    };
    const Case cases[] = {
        {"phones", {"sil", "a", blank, "b", "c"}, threeWords(), grammar},
        {"lexicon", good, threeWords() + blank + "\n", grammar},
        {"grammar", good, threeWords(), grammar + blank + "\n"},
    };
    for (const Case& c : cases) {
      phoneList = c.phones;
      EXPECT_EQ(images(c.lexicon, c.grammar), expected) << c.reader << " with a line of " << (int)blank[0];
    }
  }
}

// DIR holds the old set of images or the new one, never a mix, and is made only for a set that
// arrives; nothing is left beside it.
TEST_F(NetBuild, TheOutputDirectoryHoldsTheOldImagesOrTheNewOnes) {
  std::string lexicon = threeWords(), more = lexicon + kSa + " a c\n";
  auto staged = [&] {
    int n = 0;
    for (auto& entry : fs::directory_iterator(dir))
      n += entry.path().filename().string().rfind(".dec_netbuild", 0) == 0;
    return n;
  };
  // A name too long for a file: no image can be written, and no directory is made.
  EXPECT_EQ(compile(lexicon, "--loop --name " + std::string(300, 'n')), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(staged(), 0);
  // The new set, as it comes out elsewhere.
  std::string target = out;
  out = dir + "/reference";
  ASSERT_EQ(compile(more, "--loop"), 0) << errors();
  out = target;
  // An old set whose model image is a directory that no file can be renamed onto.
  ASSERT_EQ(compile(lexicon, "--loop"), 0) << errors();
  std::string names[3] = {"/net.sfsm.bin", "/net.sym.bin", "/net.sam.bin"};
  std::vector<unsigned char> old[2];
  fs::remove(out + names[2]);
  fs::create_directories(out + names[2] + "/inside");
  for (int i = 0; i < 2; i++) old[i] = readWholeFile(out + names[i]);
  int rc = compile(more, "--loop");
  EXPECT_EQ(staged(), 0);
  for (int i = 0; i < 3; i++) {
    if (rc == 0) {
      EXPECT_EQ(readWholeFile(out + names[i]), readWholeFile(dir + "/reference" + names[i])) << names[i];
    } else if (i < 2) {
      EXPECT_EQ(readWholeFile(out + names[i]), old[i]) << names[i] << ": " << errors();
    } else {
      EXPECT_TRUE(fs::is_directory(out + names[i])) << errors();
    }
  }
}

// Decodes frames whose scores favour, for each phone of `phones` in turn, its three DNN
// outputs 3i, 3i+1, 3i+2 one after the other (4 frames each); every other output scores -8.
std::string decode(SARec* rec, const std::vector<int>& phones) {
  resetSVorel(rec);
  int t = 0;
  for (int phone : phones)
    for (int s = 0; s < 3; s++)
      for (int k = 0; k < 4; k++, t++) {
        float* scores = rec->search->cache->scores;
        for (int o = 0; o < rec->search->cache->n; o++) scores[o] = -8.0f;
        scores[3 * phone + s] = 0.0f;
        advanceSFrame(rec->search, t);
      }
  const char* text = getWBAdjustedResultSVorel(rec, t, 1, 2);
  return text ? text : "(none)";
}

// Sentences that begin alike share their beginning: "일 이", "일 삼" and "일 일 일" make a tree
// of five word edges (일 from the root; 이, 삼 and 일 after it; 일 once more), each followed by
// its own boundary arc, and a path of each sentence decodes to that sentence.
TEST_F(NetBuild, GrammarSentencesShareTheirBeginnings) {
  std::string grammar = file("grammar.txt", std::string(kIl) + " " + kI + "\n" + kIl + " " + kSam + "\n" + kIl +
                                                " " + kIl + " " + kIl + "\n");
  ASSERT_EQ(compile(threeWords(), "--grammar " + grammar), 0) << errors();
  SARec* rec = createSVorel((out + "/net.sam.bin").c_str(), (out + "/net.sfsm.bin").c_str(),
                            (out + "/net.sym.bin").c_str());
  ASSERT_NE(rec, nullptr);
  // Symbols: #phi 1, 일 2, 이 3, 삼 4, # 5, #sil 6.
  std::vector<int> outputs(7, 0);
  for (int a = 0; a < getNArcNum(rec->lattice); a++) {
    int o = getNArc(rec->lattice, a)->out;
    ASSERT_TRUE(o >= 0 && o < 7) << a;
    outputs[(size_t)o]++;
  }
  EXPECT_EQ(outputs[2], 3);  // 일 (one pronunciation each)
  EXPECT_EQ(outputs[3], 1);
  EXPECT_EQ(outputs[4], 1);
  EXPECT_EQ(outputs[5], 5);
  EXPECT_EQ(outputs[6], 1);  // the path without a word
  // Phones: sil 0, a 1, b 2, c 3; 일 = a b, 이 = a, 삼 = c b a.
  EXPECT_EQ(decode(rec, {1, 2, 1}), " # " + kIl949 + " # " + kI949 + "\n");
  EXPECT_EQ(decode(rec, {1, 2, 3, 2, 1}), " # " + kIl949 + " # " + kSam949 + "\n");
  EXPECT_EQ(decode(rec, {1, 2, 1, 2, 1, 2}), " # " + kIl949 + " # " + kIl949 + " # " + kIl949 + "\n");
  freeSVorel(rec);
}

TEST_F(NetBuild, ScoresOfOneWordsOutputsDecodeToThatWord) {
  // Two words with the same phones in opposite order: only the state-to-output mapping tells
  // them apart. The lexicon starts with a byte order mark, which is dropped.
  std::string lexicon = std::string("\xEF\xBB\xBF") + kIl + " a b\n" + kI + " b a\n" + kSam + " c\n";
  std::string grammar = file("grammar.txt", std::string(kIl) + " " + kI + "\n" + kSam + "\n");
  const int sil = 0, a = 1, b = 2, c = 3;
  std::string il = " # " + kIl949, i = " # " + kI949, sam = " # " + kSam949;
  // Both ways of passing word ends on: each exit on its own (1) and gathered first (2, the default).
  for (const char* expandMode : {"1", "2"}) {
    SCOPED_TRACE(std::string("EXPAND_MODE ") + expandMode);
    ASSERT_EQ(compile(lexicon, "--loop"), 0) << errors();
    SARec* rec = createSVorel((out + "/net.sam.bin").c_str(), (out + "/net.sfsm.bin").c_str(),
                              (out + "/net.sym.bin").c_str());
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(setSVorelConfig(rec, "SPARAM_EXPAND_MODE", expandMode), 0);
    // Silence after the last word is a unit without a name: a blank before the line feed.
    EXPECT_EQ(decode(rec, {sil, a, b, sil}), il + " \n");
    EXPECT_EQ(decode(rec, {b, a}), i + "\n");
    EXPECT_EQ(decode(rec, {sil, a, b, sil, c, b, a, sil}), il + sam + i + " \n");
    freeSVorel(rec);

    // A grammar of two sentences: each decodes, and the reversed words give an allowed one.
    ASSERT_EQ(compile(lexicon, "--grammar " + grammar), 0) << errors();
    rec = createSVorel((out + "/net.sam.bin").c_str(), (out + "/net.sfsm.bin").c_str(),
                       (out + "/net.sym.bin").c_str());
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(setSVorelConfig(rec, "SPARAM_EXPAND_MODE", expandMode), 0);
    EXPECT_EQ(decode(rec, {sil, a, b, b, a}), il + i + "\n");
    EXPECT_EQ(decode(rec, {c}), sam + "\n");
    std::string reversed = decode(rec, {b, a, a, b});
    EXPECT_TRUE(reversed == il + i + "\n" || reversed == sam + "\n") << reversed;
    freeSVorel(rec);
  }
}

// Every network holds a path of silence alone, so that a call of the line alone is no word, and
// the search settings' NO_WORD_PENALTY weighs it against the words. Scores of -8 on every output
// but the favoured one make the costs plain: heard as no word, a word's 12 frames cost 96; heard
// as the shortest word, 이 (one phone, three states), silence's 12 frames cost 3 x 8 = 24. So a
// penalty below -24 gives silence a word, and a bonus above 96 takes the word away; LM_WEIGHT
// does not scale the penalty.
TEST_F(NetBuild, SilenceAloneIsNoWordAndThePenaltyWeighsThatPath) {
  const int sil = 0, a = 1;
  // Silence after the word is a unit without a name: a blank before the line feed.
  const std::string noWord = " \n", i = " # " + kI949 + "\n", iThenSilence = " # " + kI949 + " \n";
  struct Case {
    const char* settings;  // a search settings file read after loading
    std::vector<int> phones;
    std::string text;
  };
  const Case cases[] = {
      {"", {sil}, noWord},
      {"", {a}, i},
      {"", {sil, a, sil}, iThenSilence},
      {"NO_WORD_PENALTY = -20\n", {sil}, noWord},
      {"NO_WORD_PENALTY = -30\n", {sil}, i},
      {"LM_WEIGHT = 2\nNO_WORD_PENALTY = -20\n", {sil}, noWord},
      {"NO_WORD_PENALTY = 90\n", {a}, i},
      {"NO_WORD_PENALTY = 100\n", {a}, noWord},
  };
  std::string grammar = file("grammar.txt", std::string(kIl) + " " + kI + "\n" + kI + "\n");
  for (const char* network : {"--loop", "--grammar"}) {
    ASSERT_EQ(compile(threeWords(), network == std::string("--loop") ? network : "--grammar " + grammar), 0)
        << errors();
    for (const char* expandMode : {"1", "2"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(network) + ", EXPAND_MODE " + expandMode + ", " + c.settings);
        SARec* rec = createSVorel((out + "/net.sam.bin").c_str(), (out + "/net.sfsm.bin").c_str(),
                                  (out + "/net.sym.bin").c_str());
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(setSVorelConfig(rec, "SPARAM_EXPAND_MODE", expandMode), 0);
        ASSERT_EQ(readSVorelConfig(rec, file("stt_vorel.cfg", c.settings).c_str()), 0);
        EXPECT_EQ(decode(rec, c.phones), c.text);
        freeSVorel(rec);
      }
    }
  }
}

// A phone list with the caller's hesitations ("fil") gives every place a caller may pause, and the
// line alone, a hesitation with silence or nothing on either side: heard there it is no word, and
// a network of a phone list without it is as before (the hand-written images above).
TEST_F(NetBuild, AHesitationIsHeardAsNoWordWhereACallerMayPause) {
  phoneList.push_back("fil");
  const int sil = 0, a = 1, fil = 4;
  const std::string noWord = " \n", i = " # " + kI949 + "\n", iThenSilence = " # " + kI949 + " \n",
                    twice = " # " + kI949 + " # " + kI949 + "\n";
  const struct {
    std::vector<int> phones;
    std::string text;
  } cases[] = {
      {{fil, sil}, noWord}, {{sil, fil, sil}, noWord},   {{fil, a}, i},
      {{sil, fil, a}, i},   {{a, fil, sil}, iThenSilence}, {{a, sil, fil, sil}, iThenSilence},
  };
  std::string grammar = file("grammar.txt", std::string(kI) + " " + kI + "\n" + kI + "\n");
  for (const char* network : {"--loop", "--grammar"}) {
    ASSERT_EQ(compile(threeWords(), network == std::string("--loop") ? network : "--grammar " + grammar), 0)
        << errors();
    SARec* rec = createSVorel((out + "/net.sam.bin").c_str(), (out + "/net.sfsm.bin").c_str(),
                              (out + "/net.sym.bin").c_str());
    ASSERT_NE(rec, nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(network) + ", case " + std::to_string(&c - cases));
      EXPECT_EQ(decode(rec, c.phones), c.text);
    }
    // Between two words in both networks.
    EXPECT_EQ(decode(rec, {a, fil, a}), twice);
    EXPECT_EQ(decode(rec, {a, sil, fil, sil, a}), twice);
    freeSVorel(rec);
  }
}

// The best text after `frames` frames and its score (log zero when no path ended).
struct Best {
  std::string text;
  float score;
};
Best best(SARec* rec, int frames) {
  const char* text = getWBAdjustedResultSVorel(rec, frames, 1, 2);
  Best result{text ? text : "(none)", LZERO};
  TokenAutoSet* finals = getFinalSTokenList(rec->search, frames);
  if (finals && finals->count > 0) result.score = ((Token*)getData(finals, 0))->score;
  freeTokenAutoSet(finals);
  return result;
}

// Shuts the path without a word, for tests that weigh paths of words against one another: with
// penalties of hundreds on every word, a stream of a word's phones is cheaper heard as no word.
void wordsOnly(Vorel* rec) { ASSERT_EQ(setSVorelConfig(rec, "SPARAM_NO_WORD_PENALTY", "-10000"), 0); }

// The insertion penalty sits on the "#" arc that ends every word, so a path pays it once per
// word. Only the setter puts it on the arcs: a configuration file stores the value and leaves
// the network alone. LM_WEIGHT scales arcs of words that all weigh 0 here, so it changes
// nothing either.
TEST_F(NetBuild, InsertionPenaltyIsPaidOncePerWordWhenSetNotWhenReadFromAFile) {
  // "a a" is one long word or two short ones, with the same phones and transitions either way.
  ASSERT_EQ(compile(std::string(kIl) + " a a\n" + kI + " a\n", "--loop"), 0) << errors();
  const int a = 1, frames = 24;
  const std::string oneWord = " # " + kIl949 + "\n", twoWords = " # " + kI949 + " # " + kI949 + "\n";
  std::string eightWords;
  for (int k = 0; k < 8; k++) eightWords += " # " + kI949;
  eightWords += "\n";
  std::string sam = out + "/net.sam.bin", sfsm = out + "/net.sfsm.bin", sym = out + "/net.sym.bin";
  struct Case {
    const char* what;
    const char* setPenalty;      // set through the recogniser first, when given
    const char* file;            // then a configuration file read, when given
    std::optional<float> shift;  // of the best score against no penalty at all
    std::string text;            // empty: the two readings tie
    float storedPenalty;
  };
  const Case cases[] = {
      {"nothing", nullptr, nullptr, 0, "", 0},
      {"file -300", nullptr, "INS_PENALTY = -300\n", 0, "", -300},
      {"file +30", nullptr, "INS_PENALTY = 30\n", 0, "", 30},
      {"file LM_WEIGHT 5", nullptr, "LM_WEIGHT = 5\n", 0, "", 0},
      {"set -300", "-300", nullptr, -300, oneWord, -300},
      // A small bonus breaks the tie; shorter words would cost more frames than it pays.
      {"set +1", "1", nullptr, 2 * 1, twoWords, 1},
      {"set +1, file LM_WEIGHT 2", "1", "LM_WEIGHT = 2\n", 2 * 2 * 1, twoWords, 1},
      // A large bonus outweighs the frames: as many three-frame words as fit the 24 frames.
      {"set +30", "30", nullptr, std::nullopt, eightWords, 30},
  };
  // The default way of passing word ends on and the server's (2).
  for (const char* expandMode : {"1", "2"}) {
    SCOPED_TRACE(std::string("EXPAND_MODE ") + expandMode);
    float plain = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(setSVorelConfig(rec, "SPARAM_EXPAND_MODE", expandMode), 0);
      wordsOnly(rec);
      if (c.setPenalty) ASSERT_EQ(setSVorelConfig(rec, "SPARAM_INS_PENALTY", c.setPenalty), 0);
      if (c.file) ASSERT_EQ(readSVorelConfig(rec, file("stt_vorel.cfg", c.file).c_str()), 0);
      EXPECT_EQ(rec->config->insPenalty, c.storedPenalty);
      decode(rec, {a, a});
      Best found = best(rec, frames);
      if (!c.setPenalty && !c.file) plain = found.score;
      ASSERT_GT(plain, -50.0f);
      if (c.shift) EXPECT_NEAR(found.score, plain + *c.shift, 1e-3);
      if (c.text.empty())
        EXPECT_TRUE(found.text == oneWord || found.text == twoWords) << found.text;
      else
        EXPECT_EQ(found.text, c.text);
      freeSVorel(rec);
    }

    // Set on a master, the penalty reaches the children, which share its network.
    Vorel* master = createMasterSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(setSVorelConfig(master, "SPARAM_EXPAND_MODE", expandMode), 0);
    wordsOnly(master);
    ASSERT_EQ(setSVorelConfig(master, "SPARAM_INS_PENALTY", "-300"), 0);
    SARec* child = createChildSVorel(master);
    ASSERT_NE(child, nullptr);
    decode(child, {a, a});
    Best found = best(child, frames);
    EXPECT_NEAR(found.score, plain - 300, 1e-3);
    EXPECT_EQ(found.text, oneWord);
    freeChildSVorel(child);
    freeMasterSVorel(master);
  }
}

// A word penalty compiled into the network weighs what the same penalty set on the recogniser
// does, so the server, which never applies INS_PENALTY, still pays it; LM_WEIGHT scales it.
TEST_F(NetBuild, AWordPenaltyCompiledIntoTheNetworkCostsEachWordOnce) {
  const std::string lexicon = std::string(kIl) + " a a\n" + kI + " a\n";
  const int a = 1, frames = 24;
  const std::string oneWord = " # " + kIl949 + "\n", twoWords = " # " + kI949 + " # " + kI949 + "\n";
  std::string sam = out + "/net.sam.bin", sfsm = out + "/net.sfsm.bin", sym = out + "/net.sym.bin";
  struct Case {
    const char* penalty;
    const char* file;  // a configuration file read after loading, when given
    float shift;
    std::string text;
  };
  const Case cases[] = {
      {"0", nullptr, 0, ""},
      {"-300", nullptr, -300, oneWord},
      {"-300", "LM_WEIGHT = 2\n", -600, oneWord},
      {"1", nullptr, 2 * 1, twoWords},
  };
  float plain = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--word-penalty ") + c.penalty + (c.file ? " and LM_WEIGHT 2" : ""));
    ASSERT_EQ(compile(lexicon, std::string("--loop --word-penalty ") + c.penalty), 0) << errors();
    SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(setSVorelConfig(rec, "SPARAM_EXPAND_MODE", "2"), 0);
    wordsOnly(rec);
    if (c.file) ASSERT_EQ(readSVorelConfig(rec, file("stt_vorel.cfg", c.file).c_str()), 0);
    decode(rec, {a, a});
    Best found = best(rec, frames);
    if (c.shift == 0) plain = found.score;
    ASSERT_GT(plain, -50.0f);
    EXPECT_NEAR(found.score, plain + c.shift, 1e-3);
    if (c.text.empty())
      EXPECT_TRUE(found.text == oneWord || found.text == twoWords) << found.text;
    else
      EXPECT_EQ(found.text, c.text);
    freeSVorel(rec);
  }
  EXPECT_EQ(compile(lexicon, "--loop --word-penalty much"), 2);
  EXPECT_NE(errors().find("dec_netbuild: --word-penalty much is not a number"), std::string::npos) << errors();
  // Heavier than the recogniser takes a network's weights.
  EXPECT_EQ(compile(lexicon, "--loop --word-penalty 1e6"), 2);
  EXPECT_NE(errors().find("dec_netbuild: --word-penalty 1e6 is not a number from -10000 to 10000"), std::string::npos)
      << errors();
}

// A filler penalty sits on the arc into every hesitation: heard as one, a filler's 12 frames cost
// the penalty; heard as silence or as the word before drawn out, about 12 x 8 = 96 (the states'
// transitions weigh a little too). So the penalty shifts the best score until that is cheaper, and
// the words either side stay as they were.
TEST_F(NetBuild, AFillerPenaltyCostsEachHesitationUpToWhatSilenceCosts) {
  phoneList.push_back("fil");
  const int a = 1, fil = 4, frames = 3 * 3 * 4;
  const std::string twice = " # " + kI949 + " # " + kI949 + "\n";
  std::string sam = out + "/net.sam.bin", sfsm = out + "/net.sfsm.bin", sym = out + "/net.sym.bin";
  const struct {
    const char* penalty;
    float shift, tolerance;
  } cases[] = {{"0", 0, 1e-3f}, {"-50", -50, 1e-3f}, {"-200", -96, 1}};
  float plain = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--filler-penalty ") + c.penalty);
    ASSERT_EQ(compile(threeWords(), std::string("--loop --filler-penalty ") + c.penalty), 0) << errors();
    SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
    ASSERT_NE(rec, nullptr);
    decode(rec, {a, fil, a});
    Best found = best(rec, frames);
    if (c.shift == 0) plain = found.score;
    ASSERT_GT(plain, -50.0f);
    EXPECT_NEAR(found.score, plain + c.shift, c.tolerance);
    EXPECT_EQ(found.text, twice);
    freeSVorel(rec);
  }
  EXPECT_EQ(compile(threeWords(), "--loop --filler-penalty 1e6"), 2);
  EXPECT_NE(errors().find("dec_netbuild: --filler-penalty 1e6 is not a number from -10000 to 10000"),
            std::string::npos)
      << errors();
}

TEST_F(NetBuild, TheModelImageFitsADnnWithThreeOutputsPerPhone) {
  ASSERT_EQ(compile(threeWords(), "--loop"), 0) << errors();
  std::string dnn = dir + "/final.dnn.adapt", prior = dir + "/prior.bin", norm = dir + "/norm.bin";
  ASSERT_EQ(run(std::string(DNN_MAKE_FIXTURE) + " --model " + dnn + " --featdim 4 --win 1 --layers 8,12 --prior " +
                prior + " --norm " + norm + " --norm-kind mv > /dev/null"),
            0);
  Vorel* master = createMasterVorelDNN((out + "/net.sam.bin").c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), 4,
                                       0, 0.8f, 0, (out + "/net.sfsm.bin").c_str(), (out + "/net.sym.bin").c_str());
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(checkGMMDNNNum(master), 0);
  freeMasterVorelDNN(master);
}

}  // namespace
