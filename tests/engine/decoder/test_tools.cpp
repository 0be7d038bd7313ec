#include <fstream>
#include <sstream>

#include "Bytes.h"
#include "ErrorLog.h"

using Tools = ErrorLog;

static std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

static int run(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

TEST_F(Tools, SymtoolBuildsTheImageInIdOrderAndDumpsIt) {
  std::string list = tempPath("words.txt"), image = tempPath("words.sym.bin"), listing = tempPath("dump.txt");
  // UTF-8 words, a repeat, blank lines, boundary symbols in the middle, CRLF endings.
  std::ofstream(list) << "\xED\x95\x9C\xEA\xB5\xAD\n<s>\r\n#\n\n\xED\x95\x9C\xEA\xB5\xAD\n#sil\n</s>\n#phi\n";
  ASSERT_EQ(run(std::string(DEC_SYMTOOL) + " build " + list + " " + image + " > /dev/null"), 0);

  Bytes expected = Bytes().i32(7).i32(0);
  const char* names[] = {"#phi", "\xC7\xD1\xB1\xB9", "<s>", "</s>", "#", "#sil"};
  for (int id = 1; id <= 6; id++) expected.i32(1).i32(id).name(names[id - 1]);
  EXPECT_EQ(readWholeFile(image), expected.data);

  ASSERT_EQ(run(std::string(DEC_SYMTOOL) + " dump " + image + " > " + listing), 0);
  EXPECT_EQ(slurp(listing), "1\t#phi\n2\t\xED\x95\x9C\xEA\xB5\xAD\n3\t<s>\n4\t</s>\n5\t#\n6\t#sil\n");
}

TEST_F(Tools, SymtoolRefusesBadInput) {
  std::string list = tempPath("bad.txt"), image = tempPath("bad.sym.bin");
  std::ofstream(list) << "ok\n\xE2\x82\xAC\xF0\x9F\x98\x80\n";  // an emoji has no CP949 form
  EXPECT_EQ(run(std::string(DEC_SYMTOOL) + " build " + list + " " + image + " 2> /dev/null"), 1);
  Bytes().words({0x7fffffff, 1}).write(image);
  EXPECT_EQ(run(std::string(DEC_SYMTOOL) + " dump " + image + " 2> /dev/null"), 1);
  EXPECT_EQ(run(std::string(DEC_SYMTOOL) + " 2> /dev/null"), 2);
}

TEST_F(Tools, ConfigShowsTheFileOverTheDefaults) {
  std::string cfg = tempPath("stt_vorel.cfg"), shown = tempPath("shown.txt");
  std::ofstream(cfg) << "# search\nGENBEAM = 180.7\nLM_WEIGHT = 1.25\n";
  ASSERT_EQ(run(std::string(DEC_CONFIG) + " " + cfg + " > " + shown), 0);
  std::string text = slurp(shown);
  EXPECT_NE(text.find("GENBEAM            = 180.00    \n"), std::string::npos);
  EXPECT_NE(text.find("LM_WEIGHT          = 1.20      \n"), std::string::npos);

  // A penalty in the file is listed, with a note that reading the file does not apply it.
  std::ofstream(cfg) << "INS_PENALTY = -2.5\n";
  std::string notes = tempPath("notes.txt");
  ASSERT_EQ(run(std::string(DEC_CONFIG) + " " + cfg + " > " + shown + " 2> " + notes), 0);
  EXPECT_NE(slurp(shown).find("INS_PENALTY        = -2.50     \n"), std::string::npos);
  EXPECT_EQ(slurp(notes), "dec_config: INS_PENALTY -2.50 is stored only: read from a file it changes no arc weight\n");

  std::ofstream(cfg) << "BOGUS = 1\n";
  EXPECT_EQ(run(std::string(DEC_CONFIG) + " " + cfg + " > /dev/null 2> " + shown), 1);
  EXPECT_NE(slurp(shown).find("[-21] setAConfigString: Invalid key SPARAM_BOGUS"), std::string::npos);
}

// --help goes to standard output with status 0; wrong usage shows the usage on the error stream
// with status 2. dec_config once read "--help" as a configuration file and failed.
TEST_F(Tools, HelpGoesToStandardOutputAndWrongUsageToTheErrorStream) {
  struct Case {
    const char* tool;
    std::string args;
    int status;
    bool onOutput;
    const char* usage;
  };
  const Case cases[] = {
      {DEC_SYMTOOL, "--help", 0, true, "usage: dec_symtool build"},
      {DEC_SYMTOOL, "", 2, false, "usage: dec_symtool build"},
      {DEC_SYMTOOL, "--list x", 2, false, "usage: dec_symtool build"},
      {DEC_SIMDIMAGE, "--help", 0, true, "usage: dec_simdimage sam"},
      {DEC_SIMDIMAGE, "", 2, false, "usage: dec_simdimage sam"},
      {DEC_SIMDIMAGE, "sam only.txt", 2, false, "usage: dec_simdimage sam"},
      {DEC_CONFIG, "--help", 0, true, "usage: dec_config"},
      {DEC_CONFIG, "", 2, false, "usage: dec_config"},
      {DEC_CONFIG, "a.cfg b.cfg", 2, false, "usage: dec_config"},
  };
  std::string out = tempPath("usage.out"), err = tempPath("usage.err");
  for (const Case& c : cases) {
    std::string line = std::string(c.tool) + " " + c.args;
    EXPECT_EQ(run(line + " > " + out + " 2> " + err), c.status) << line;
    std::string shown = slurp(c.onOutput ? out : err), other = slurp(c.onOutput ? err : out);
    EXPECT_EQ(shown.rfind(c.usage, 0), 0u) << line << ": " << shown;
    EXPECT_EQ(other, "") << line;
  }
}
