#include "CConfiguration.h"
#include "TempDir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A complete server settings file; tests replace or drop lines of it.
const char* const kServerConf =
    "# server settings\n"
    "MODULE = (\n"
    "NAME = tovan\n"
    "ROOT = /srv/stt/\n"
    "ALIVE_INTERVAL = 50\n"
    "IP = 127.0.0.1\n"
    "KEY = module-secret\n"
    "MODE = 1\n"
    "LOG_INFO = 3\n"
    "LOG_DEBUG = 2\n"
    "LOG_ERROR = 1\n"
    ")\n"
    "VOREL = (\n"
    "ROOT = /models\n"
    "TARGET = release1\n"
    "GPU_YN = yes\n"
    "CHANNEL = 8\n"
    ")\n"
    "DB = (\n"
    "TYPE = mysql\n"
    "HOST = 127.0.0.1\n"
    "PORT = 3306\n"
    "NAME = stt\n"
    "ID = stt_user\n"
    "PW = db-secret\n"
    "LOG_INFO = 1\n"
    "LOG_DEBUG = 1\n"
    "LOG_ERROR = 1\n"
    ")\n"
    "RECORD = (\n"
    "TXT_USE_YN = no\n"
    "TXT_REMOVE_YN = no\n"
    "TXT_REMOVE_AFTER = 0\n"
    "TXT_PATH = /rec/txt\n"
    "PCM_USE_YN = yes\n"
    "PCM_REMOVE_YN = no\n"
    "PCM_REMOVE_AFTER = 30\n"
    "PCM_PATH = /rec/pcm/\n"
    "WAV_USE_YN = TRUE\n"
    "WAV_REMOVE_YN = no\n"
    "WAV_REMOVE_AFTER = 30\n"
    "WAV_PATH = /rec/wav\n"
    "MP3_USE_YN = 1\n"
    "MP3_REMOVE_YN = no\n"
    "MP3_REMOVE_AFTER = 0\n"
    "MP3_PATH = /rec/mp3\n"
    ")\n"
    "TCPIP = (\n"
    "TCP_PORT = 12345\n"
    "UDP_PORT_START = 20000\n"
    "UDP_PORT_END = 20010\n"
    "SERVER_IP = 0.0.0.0\n"
    ")\n";

std::string withoutLine(std::string text, const std::string& line)
{
    size_t pos = text.find(line + "\n");
    text.erase(pos, line.size() + 1);
    return text;
}

std::string replacingLine(std::string text, const std::string& line, const std::string& by)
{
    size_t pos = text.find(line + "\n");
    text.replace(pos, line.size(), by);
    return text;
}

// The text with the definitions of the group dropped.
std::string emptyGroup(std::string text, const std::string& name)
{
    size_t from = text.find(name + " = (\n") + name.size() + 5;
    text.erase(from, text.find(")\n", from) - from);
    return text;
}

class ConfigFile : public testing::Test {
protected:
    void SetUp() override { testing::FLAGS_gtest_death_test_style = "threadsafe"; }
    std::string write(const std::string& text) { return dir.write("tovan_mwrt.conf", text); }
    TempDir dir;
};

}  // namespace

TEST_F(ConfigFile, DefinitionGrammar)
{
    Config conf(write("ROOT = /a/b/\n"
                      "KEY=/c/\n"
                      "ROOT3  =  /a/b/  \n"
                      "QUOTED = \"v w\"\n"
                      "HALF = v\"\n"
                      "BARE NAME\n"
                      "#COMMENT = 1\n"
                      // A comment is a line whose first non-blank character is "#".
                      " #HASH = 2\n"
                      "A\n"
                      "BASE = /srv\n"
                      "PATH = %BASE%/x\n"
                      "OTHER = %UNDEFINED%/x\n"
                      "TWICE = %BASE%%BASE%\n"
                      // An empty name is a symbol too: from here on "%%" expands to its value.
                      "= novalue\n"
                      "PERCENT = 100%%\n"),
                nullptr);
    std::map<std::string, std::string> expected = {
        {"ROOT", "/a/b/"},      {"KE", "/c/"},  {"ROOT3", "/a/b/"},
        {"QUOTED", "v w"},      {"HALF", "v\""},          {"BARE NAME", ""},
        {"", "novalue"},        {"BASE", "/srv"},        {"PATH", "/srv/x"}, {"OTHER", "%UNDEFINED%/x"},
        {"TWICE", "/srv/srv"}, {"PERCENT", "100novalue"},
    };
    EXPECT_EQ(conf.getSymbols(), expected);
}

// A value is what stands between the blanks, and between one pair of quotes around it, however
// the line ends: LF, CRLF or the end of the file. An empty value once read as "\n" or "\r" (an
// account's password of a line feed), a lone quote at one end was dropped, "" read as a quote,
// and a line of no "=" was a name or nothing by whether a line feed followed it.
TEST_F(ConfigFile, ValuesAreTheSameWhateverEndsTheLine)
{
    const std::string line1 = dir.file("tovan_mwrt.conf") + " line 1: ";
    const std::string oneEnd = "' (quotes around a whole value are dropped)";
    struct Case {
        std::string line, name, value, warning;  // warning "" for none
    } cases[] = {
        {"PW = ", "PW", "", ""},
        {"PW = \t ", "PW", "", ""},
        {"PW = \"\"", "PW", "", ""},
        {"PW = \"se cret\"", "PW", "se cret", ""},
        {"PW = s", "PW", "s", ""},
        // A password is named masked but for its quotes: a WARN line once held it in the clear.
        {"PW = abc\"", "PW", "abc\"",
         line1 + "the value of 'PW' has a double quote at one end only, which is part of it: '***\"" + oneEnd},
        {"PW = \"abc", "PW", "\"abc",
         line1 + "the value of 'PW' has a double quote at one end only, which is part of it: '\"***" + oneEnd},
        {"ROOT = abc\"", "ROOT", "abc\"",
         line1 + "the value of 'ROOT' has a double quote at one end only, which is part of it: 'abc\"" + oneEnd},
        {"PW = \"", "PW", "\"",
         line1 + "the value of 'PW' has a double quote at one end only, which is part of it: '\"" + oneEnd},
        // Quotes at both ends of what the line holds, of which only the outer pair goes: once named
        // a double quote "at one end only".
        {"PW = \"\"\"", "PW", "\"",
         line1 + "the value of 'PW' is '\"': of '\"\"\"' only the pair of double quotes around it is dropped, the rest "
                 "is part of it"},
        {"ROOT = \"x\"\"", "ROOT", "x\"",
         line1 + "the value of 'ROOT' is 'x\"': of '\"x\"\"' only the pair of double quotes around it is dropped, the "
                 "rest is part of it"},
        {"PW = \"x\"\"", "PW", "x\"",
         line1 + "the value of 'PW' is '***\"': of '\"***\"\"' only the pair of double quotes around it is dropped, "
                 "the rest is part of it"},
        {"PW = \"\"\"\"", "PW", "\"\"",
         line1 + "the value of 'PW' is '\"\"': of '\"\"\"\"' only the pair of double quotes around it is dropped, the "
                 "rest is part of it"},
        {"PW = \"a\"b\"", "PW", "a\"b", ""},
        {"AB", "AB", "",
         line1 + "'AB' is neither a comment, a definition nor a group's end, read as the name 'AB' with no value"},
    };
    for (const Case& c : cases)
        for (const std::string end : {"\n", "\r\n", ""}) {
            SCOPED_TRACE(c.line + (end == "\n" ? " LF" : end.empty() ? " at the file's end" : " CRLF"));
            Config conf(write(c.line + end), nullptr);
            EXPECT_EQ(conf.getSymbols(), (std::map<std::string, std::string>{{c.name, c.value}}));
            EXPECT_EQ(conf.getWarnings(), c.warning.empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.warning});
        }
}

TEST_F(ConfigFile, GroupsOpenCloseAndReplace)
{
    Config conf(write("TOP = 1\n"
                      "G = (\n"
                      "A = first\n"
                      ")\n"
                      "G = (\n"
                      "B = second\n"
                      "INNER = (\n"
                      "C = %TOP%-%B%\n"
                      // A ")" in a definition is part of it; a line without "=" that holds one
                      // closes the group.
                      "NOTE = f(x)\n"
                      " ) end of INNER\n"
                      "AFTER = in G again\n"
                      ")\n"
                      ")\n"
                      "END = top level\n"),
                nullptr);
    EXPECT_EQ(conf.getSymbols(), (std::map<std::string, std::string>{{"TOP", "1"}, {"END", "top level"}}));
    Config* g = conf.group("G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getSymbols(),
              (std::map<std::string, std::string>{{"B", "second"}, {"AFTER", "in G again"}}));
    Config* inner = g->group("INNER");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getSymbols(), (std::map<std::string, std::string>{{"C", "1-second"}, {"NOTE", "f(x)"}}));
    EXPECT_EQ(conf.group("MISSING"), nullptr);
}

TEST_F(ConfigFile, OuterDefinitionWinsAndEnvironmentComesLast)
{
    char env1[] = "HOME_DIR=/home/op";
    char env2[] = "X=from-env";
    char* envp[] = {env1, env2, nullptr};
    Config conf(write("X = top\n"
                      "G = (\n"
                      "X = group\n"
                      "Y = %X%:%HOME_DIR%\n"
                      ")\n"),
                envp);
    EXPECT_EQ(conf.group("G")->pString("Y"), "top:/home/op");
}

TEST_F(ConfigFile, TypedGetters)
{
    Config conf(write("T1 = yes\nT2 = Yes\nT3 = YES\nT4 = true\nT5 = True\nT6 = TRUE\n"
                      "F1 = 1\nF2 = y\nF3 = on\nN = 42abc\nD = 2.5x\nZ = abc\n"),
                nullptr);
    for (const char* name : {"T1", "T2", "T3", "T4", "T5", "T6"})
        EXPECT_TRUE(conf.pBool(name)) << name;
    for (const char* name : {"F1", "F2", "F3"})
        EXPECT_FALSE(conf.pBool(name)) << name;
    EXPECT_EQ(conf.pInt("N"), 42);
    EXPECT_DOUBLE_EQ(conf.pDouble("D"), 2.5);
    EXPECT_EQ(conf.pInt("Z"), 0);
}

TEST_F(ConfigFile, LongLinesAreReadWhole)
{
    std::string longValue(1500, 'v');
    Config conf(write("LONG = " + longValue + "\nNEXT = 1\n"), nullptr);
    EXPECT_EQ(conf.pString("LONG"), longValue);
    EXPECT_EQ(conf.pString("NEXT"), "1");
    EXPECT_EQ(conf.getSymbols().size(), 2u);
}

TEST_F(ConfigFile, ServerRecords)
{
    CConfiguration conf(write(kServerConf));
    EXPECT_EQ(conf.g_module.s_root, "/srv/stt/");
    EXPECT_EQ(conf.g_module.n_interval, 50);
    EXPECT_EQ(conf.g_module.n_log_info, 3);
    EXPECT_EQ(conf.g_module.n_log_debug, 2);
    EXPECT_EQ(conf.g_module.n_log_error, 1);
    EXPECT_EQ(conf.g_vorel.n_version, 0);
    EXPECT_EQ(conf.g_vorel.s_root, "/models");
    EXPECT_EQ(conf.g_vorel.s_target, "release1");
    EXPECT_TRUE(conf.g_vorel.b_gpu);
    EXPECT_EQ(conf.g_vorel.n_channel, 8);
    EXPECT_EQ(conf.g_db.s_host, "127.0.0.1");
    EXPECT_EQ(conf.g_db.n_port, 3306);
    EXPECT_EQ(conf.g_db.s_pw, "db-secret");
    EXPECT_TRUE(conf.g_record.b_pcm);
    EXPECT_EQ(conf.g_record.s_pcm_path, "/rec/pcm/");
    EXPECT_TRUE(conf.g_record.b_wav);
    EXPECT_FALSE(conf.g_record.b_mp3);
    EXPECT_EQ(conf.g_tcpip.n_udp_port_start, 20000);
    EXPECT_EQ(conf.g_tcpip.n_udp_port_end, 20010);
    EXPECT_EQ(conf.g_tcpip.n_idle_seconds, 10);

    EXPECT_EQ(conf.g_tcpip.n_udp_buffer_seconds, 10);
    EXPECT_EQ(conf.g_db.n_connect_timeout, 5);
    EXPECT_EQ(conf.g_db.n_statement_timeout, 5);

    CConfiguration idle(write(replacingLine(kServerConf, "SERVER_IP = 0.0.0.0",
                                            "SERVER_IP = 0.0.0.0\nCALL_IDLE_SECONDS = 3\nUDP_BUFFER_SECONDS = 4")));
    EXPECT_EQ(idle.g_tcpip.n_idle_seconds, 3);
    EXPECT_EQ(idle.g_tcpip.n_udp_buffer_seconds, 4);
    CConfiguration db(write(replacingLine(kServerConf, "PORT = 3306",
                                          "PORT = 3306\nCONNECT_TIMEOUT_SECONDS = 300\nSTATEMENT_TIMEOUT_SECONDS = 2")));
    EXPECT_EQ(db.g_db.n_connect_timeout, 300);
    EXPECT_EQ(db.g_db.n_statement_timeout, 2);
    CConfiguration password(write(replacingLine(kServerConf, "PW = db-secret", "PW = se)cret")));
    EXPECT_EQ(password.g_db.s_pw, "se)cret");
    // The channel count may use every port of the range.
    CConfiguration full(write(replacingLine(kServerConf, "CHANNEL = 8", "CHANNEL = 11")));
    EXPECT_EQ(full.g_vorel.n_channel, 11);
}

// Recordings then go to the working folder.
TEST_F(ConfigFile, EmptyRecordGroupKeepsInitialRecord)
{
    CConfiguration conf(write(emptyGroup(kServerConf, "RECORD")));
    EXPECT_EQ(conf.g_record.s_pcm_path, "");
    EXPECT_FALSE(conf.g_record.b_wav);
}

TEST_F(ConfigFile, PrintMasksSecretsInGroupOrder)
{
    CConfiguration conf(write(std::string("TOPLEVEL = not printed\n") + kServerConf));
    testing::internal::CaptureStdout();
    conf.fnPrintConfigData();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" [CONF] DB.PW               : ********\n"), std::string::npos);
    EXPECT_NE(out.find(" [CONF] MODULE.KEY          : ********\n"), std::string::npos);
    EXPECT_NE(out.find(" [CONF] DB.HOST             : 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(out.find("TOPLEVEL"), std::string::npos);
    size_t db = out.find("DB."), module = out.find("MODULE."), record = out.find("RECORD."),
           tcpip = out.find("TCPIP."), vorel = out.find("VOREL.");
    EXPECT_TRUE(db < module && module < record && record < tcpip && tcpip < vorel);
    EXPECT_NE(out.find("DB.TYPE             : mysql\n\n [CONF] MODULE.ALIVE_INTERVAL"), std::string::npos);
}

// The fatal faults print their message, then end the process with their status.
TEST_F(ConfigFile, FatalFaults)
{
    EXPECT_EXIT(Config(dir.file("absent.conf"), nullptr), testing::ExitedWithCode(2),
                "cannot open input file '.*/absent.conf'");
    // A folder opens, then reads as an error: once taken for an empty file.
    std::string folder = dir.file("folder.conf");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EXIT(Config(folder, nullptr), testing::ExitedWithCode(2),
                "cannot read input file '.*/folder.conf': Is a directory");

    struct Case { std::string text, message; } cases[] = {
        {withoutLine(kServerConf, "PW = db-secret"), "access of missing property 'PW' \\(.*tovan_mwrt.conf, DB\\)"},
        {withoutLine(kServerConf, "SERVER_IP = 0.0.0.0"), "access of missing property 'SERVER_IP'"},
        {withoutLine(kServerConf, "TCPIP = ("), "access of missing group 'TCPIP'"},
        {std::string("LOOP = %LOOP%x\nUSE = %LOOP%\n") + kServerConf, "symbol expansion does not end"},
    };
    for (auto& c : cases) {
        std::string path = write(c.text);
        // Missing-property messages go to standard output; the death test reads standard error.
        EXPECT_EXIT((dup2(2, 1), CConfiguration(path)), testing::ExitedWithCode(4), c.message);
    }
}

// Settings a user may mistype are read as before, and each is named in a warning of its own.
TEST_F(ConfigFile, MistypedSettingsAreNamed)
{
    const std::string path = dir.file("tovan_mwrt.conf");
    const std::string mp3 = "'MP3_USE_YN = 1' is neither a yes nor a no, read as no (" + path + ", RECORD)";
    EXPECT_EQ(CConfiguration(write(kServerConf)).getWarnings(), std::vector<std::string>{mp3});
    struct Case {
        std::string line, by, warning;
    } cases[] = {
        {"CHANNEL = 8", "CHANNEL = 8\nCHANEL = 4", "unknown key 'CHANEL' ignored (" + path + ", VOREL)"},
        {"WAV_USE_YN = TRUE", "WAV_USE_YN = Y", "'WAV_USE_YN = Y' is neither a yes nor a no, read as no (" + path +
                                                    ", RECORD)"},
        {"GPU_YN = yes", "GPU_YN = maybe", "'GPU_YN = maybe' is neither a yes nor a no, read as no (" + path + ", VOREL)"},
        {"CHANNEL = 8", "CHANNEL = 4\nCHANNEL = 8", "'CHANNEL' defined twice, the later value '8' counts (" + path +
                                                       ", VOREL)"},
        {"TCP_PORT = 12345", "TCP_PORT = 12399",
         "'TCP_PORT = 12399' is not used: the server listens on TCP port 12345 (" + path + ", TCPIP)"},
        {"VOREL = (", "VOREL = (\nCHANNEL = 2\n)\nVOREL = (", "'VOREL' defined twice, the later group counts (" + path + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        CConfiguration conf(write(replacingLine(kServerConf, c.line, c.by)));
        std::vector<std::string> warnings = conf.getWarnings();
        std::sort(warnings.begin(), warnings.end());
        std::vector<std::string> expected = {c.warning, mp3};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(warnings, expected);
        // Read as the server always read them.
        EXPECT_EQ(conf.g_vorel.n_channel, 8);
        EXPECT_EQ(conf.g_vorel.b_gpu, c.by != "GPU_YN = maybe");
        EXPECT_EQ(conf.g_record.b_wav, c.by != "WAV_USE_YN = Y");
        EXPECT_EQ(conf.g_tcpip.n_tcp_port, c.by == "TCP_PORT = 12399" ? 12399 : 12345);
    }
}

// Lines an operator writes by hand are read as the settings section of the README says (a
// comment's "#" is its first non-blank character, a group ends with a line of ")" alone, a
// value runs to the line's end, however long), and what is likely not meant is named in one
// warning with its line.
TEST_F(ConfigFile, HandWrittenLinesAreReadWholeAndTheUnlikelyOnesNamed)
{
    const std::string path = dir.file("tovan_mwrt.conf");
    const std::string mp3 = "'MP3_USE_YN = 1' is neither a yes nor a no, read as no (" + path + ", RECORD)";
    const std::string longPassword = std::string(1490, 'p') + ")x";
    const std::string longPath = "/" + std::string(1500, 'r') + "/";
    auto lineOf = [](const std::string& text, const std::string& line) {
        return std::to_string(std::count(text.begin(), text.begin() + text.find(line + "\n"), '\n') + 1);
    };
    struct Case {
        const char* what;
        std::string line, by, warning;  // warning "" for none
        std::function<void(const CConfiguration&)> read;
    } cases[] = {
        {"a ')' near the end of a long password", "PW = db-secret", "PW = " + longPassword, "",
         [&](const CConfiguration& c) { EXPECT_EQ(c.g_db.s_pw, longPassword); EXPECT_EQ(c.g_db.n_log_info, 1); }},
        {"a path of 1,500 bytes", "PCM_PATH = /rec/pcm/", "PCM_PATH = " + longPath, "",
         [&](const CConfiguration& c) { EXPECT_EQ(c.g_record.s_pcm_path, longPath); }},
        {"an indented comment holding a ')'", "SERVER_IP = 0.0.0.0",
         "SERVER_IP = 0.0.0.0\n  # idle limit (seconds)\nCALL_IDLE_SECONDS = 30", "",
         [](const CConfiguration& c) { EXPECT_EQ(c.g_tcpip.n_idle_seconds, 30); }},
        {"a setting in a group inside a group", "SERVER_IP = 0.0.0.0",
         "SERVER_IP = 0.0.0.0\nEXTRA = (\nCALL_IDLE_SECONDS = 30\n)",
         path + " line " + std::to_string(std::stoi(lineOf(kServerConf, "SERVER_IP = 0.0.0.0")) + 1) +
             ": group 'EXTRA' inside TCPIP is not read by "
                "the server: its 1 settings are ignored",
         [](const CConfiguration& c) { EXPECT_EQ(c.g_tcpip.n_idle_seconds, 10); }},
        {"a group of its own", "# server settings", "SPARE = (\nNAME = x\n)",
         path + " line 1: group 'SPARE' is not read by the server: its 1 settings are ignored",
         [](const CConfiguration& c) { EXPECT_EQ(c.g_module.s_name, "tovan"); }},
        {"a value ending in ' )'", "PCM_PATH = /rec/pcm/", "PCM_PATH = /rec/pcm/ )",
         path + " line " + lineOf(kServerConf, "PCM_PATH = /rec/pcm/") +
             ": the value of 'PCM_PATH' ends in ' )', which is part of it: '/rec/pcm/ )' (a group ends with a line "
             "of ')' alone)",
         [](const CConfiguration& c) { EXPECT_EQ(c.g_record.s_pcm_path, "/rec/pcm/ )"); }},
        {"a line of no '='", "CHANNEL = 8", "CHANNEL = 8\nGPU ON",
         path + " line " + std::to_string(std::stoi(lineOf(kServerConf, "CHANNEL = 8")) + 1) +
             ": 'GPU ON' is neither a comment, a definition nor a group's end, read as the name 'GPU ON' with no value",
         [](const CConfiguration& c) { EXPECT_EQ(c.g_vorel.n_channel, 8); }},
        {"a ')' after words", "SERVER_IP = 0.0.0.0", "SERVER_IP = 0.0.0.0\nend of TCPIP )",
         path + " line " + std::to_string(std::stoi(lineOf(kServerConf, "SERVER_IP = 0.0.0.0")) + 1) +
             ": 'end of TCPIP )' ends the group " + path + ", TCPIP: a group ends with a line of ')' alone, a "
             "comment begins with '#'",
         [](const CConfiguration& c) { EXPECT_EQ(c.g_tcpip.s_ip, "0.0.0.0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = replacingLine(kServerConf, c.line, c.by);
        if (c.warning.find("group 'SPARE'") != std::string::npos)
            text = c.by + "\n" + kServerConf;
        CConfiguration conf(write(text));
        std::vector<std::string> warnings = conf.getWarnings(), expected = {mp3};
        if (!c.warning.empty())
            expected.push_back(c.warning);
        std::sort(warnings.begin(), warnings.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(warnings, expected);
        c.read(conf);
    }
    // "PW = (" opens a group, as any "NAME = (" does: the group's own ")" then closes it, and DB
    // is left open, which refuses the file after the warning that names the line.
    std::string text = replacingLine(kServerConf, "PW = db-secret", "PW = (");
    EXPECT_EXIT((dup2(2, 1), CConfiguration(write(text))), testing::ExitedWithCode(4),
                "line " + lineOf(kServerConf, "PW = db-secret") +
                    ": group 'PW' inside DB is not read by the server: its 3 settings are ignored\n"
                    "(.|\n)*group not closed");
}

// Settings the server cannot run with are refused at start-up with one line naming them.
TEST_F(ConfigFile, SettingsOutOfRangeAreRefused)
{
    std::string doubling = "X0 = ab\n";
    for (int i = 1; i <= 41; ++i)
        doubling += "X" + std::to_string(i) + " = %X" + std::to_string(i - 1) + "%%X" + std::to_string(i - 1) + "%\n";
    struct Case { std::string line, by, message; } cases[] = {
        {"CHANNEL = 8", "CHANNEL = abc", "invalid setting VOREL.CHANNEL = 'abc': not a whole number"},
        {"CHANNEL = 8", "CHANNEL = 8x", "invalid setting VOREL.CHANNEL = '8x': not a whole number"},
        {"CHANNEL = 8", "CHANNEL = 0", "VOREL.CHANNEL = '0': must lie in 1..11, at most one call per UDP port"},
        {"CHANNEL = 8", "CHANNEL = 100000", "VOREL.CHANNEL = '100000': must lie in 1..11"},
        {"CHANNEL = 8", "CHANNEL = 12", "VOREL.CHANNEL = '12': must lie in 1..11"},
        {"ALIVE_INTERVAL = 50", "ALIVE_INTERVAL = 99999999999", "MODULE.ALIVE_INTERVAL = '99999999999': not a whole"},
        {"UDP_PORT_START = 20000", "UDP_PORT_START = 0", "TCPIP.UDP_PORT_START = '0': must lie in 1..65535"},
        {"UDP_PORT_END = 20010", "UDP_PORT_END = 70001", "TCPIP.UDP_PORT_END = '70001': must lie in 20000..65535"},
        {"UDP_PORT_END = 20010", "UDP_PORT_END = 19999", "TCPIP.UDP_PORT_END = '19999': must lie in 20000..65535"},
        {"UDP_PORT_END = 20010", "UDP_PORT_END = ", "invalid setting TCPIP.UDP_PORT_END = '.*': not a whole number"},
        {"PORT = 3306", "PORT = 65536", "DB.PORT = '65536': must lie in 0..65535"},
        {"SERVER_IP = 0.0.0.0", "SERVER_IP = 0.0.0.0\nCALL_IDLE_SECONDS = 0",
         "TCPIP.CALL_IDLE_SECONDS = '0': must lie in 1..86400"},
        {"SERVER_IP = 0.0.0.0", "SERVER_IP = 0.0.0.0\nUDP_BUFFER_SECONDS = 61",
         "TCPIP.UDP_BUFFER_SECONDS = '61': must lie in 1..60"},
        {"PORT = 3306", "PORT = 3306\nCONNECT_TIMEOUT_SECONDS = 0", "DB.CONNECT_TIMEOUT_SECONDS = '0': must lie in 1..300"},
        {"PORT = 3306", "PORT = 3306\nSTATEMENT_TIMEOUT_SECONDS = x",
         "invalid setting DB.STATEMENT_TIMEOUT_SECONDS = 'x': not a whole number"},
        {"# server settings", doubling, "symbol expansion grows past 65536 bytes in '%X15%%X15%'"},
        {"ALIVE_INTERVAL = 50", "ALIVE_INTERVAL = -5", "MODULE.ALIVE_INTERVAL = '-5': must lie in 1..86400"},
        {"ALIVE_INTERVAL = 50", "ALIVE_INTERVAL = 0", "MODULE.ALIVE_INTERVAL = '0': must lie in 1..86400"},
        // The heartbeat's counter would overflow within a day.
        {"ALIVE_INTERVAL = 50", "ALIVE_INTERVAL = 86401", "MODULE.ALIVE_INTERVAL = '86401': must lie in 1..86400"},
        {"ALIVE_INTERVAL = 50", "ALIVE_INTERVAL = 2147483647", "'2147483647': must lie in 1..86400"},
        // A group left open takes in the groups after it, or ends unclosed with the file.
        {"LOG_ERROR = 1\n)", "LOG_ERROR = 1",
         "group not closed: no '\\)' before the end of the file \\(.*tovan_mwrt.conf, MODULE\\)"},
        {"SERVER_IP = 0.0.0.0\n)", "SERVER_IP = 0.0.0.0", "group not closed: .*tovan_mwrt.conf, TCPIP\\)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.by);
        std::string path = write(replacingLine(kServerConf, c.line, c.by));
        EXPECT_EXIT((dup2(2, 1), CConfiguration(path)), testing::ExitedWithCode(4), c.message);
    }
    // A group that holds nothing would serve with ports 0, no channel, no database or no log.
    for (const char* name : {"MODULE", "VOREL", "DB", "TCPIP"}) {
        SCOPED_TRACE(name);
        std::string path = write(emptyGroup(kServerConf, name));
        EXPECT_EXIT((dup2(2, 1), CConfiguration(path)), testing::ExitedWithCode(4),
                    std::string("empty group '") + name + "': the server cannot run without its settings \\(.*" +
                        "tovan_mwrt.conf, " + name + "\\)");
    }
}
