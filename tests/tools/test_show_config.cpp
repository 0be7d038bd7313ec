// show_config's command line: --help on standard output, wrong usage and a working directory
// without the configuration file refused on the error stream.
#include "ToolRun.h"

namespace {

using ShowConfig = ToolTest;

TEST_F(ShowConfig, HelpGoesToStandardOutputAndWrongUsageToTheErrorStream)
{
    struct Case {
        std::string args;
        int status;
        bool onOutput;
        std::string shown;
    };
    const Case cases[] = {
        {"--help", 0, true, "usage: show_config\n"},
        {"--verbose", 2, false, "usage: show_config\n"},
        {"tovan_mwrt.conf", 2, false, "usage: show_config\n"},
        {"", 2, false, "cannot open input file 'tovan_mwrt.conf'\n"},
    };
    for (const Case& c : cases) {
        // The scratch folder holds no configuration file.
        ToolRun r = run("cd '" + dir + "' && " + SHOW_CONFIG + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_EQ((c.onOutput ? r.out : r.err).rfind(c.shown, 0), 0u) << c.args << ": " << r.out << r.err;
        EXPECT_EQ(c.onOutput ? r.err : r.out, "") << c.args;
    }
}

// The line of each log type is a sample of where that type goes: on a configuration without a
// fault none of them reads as one. The ERROR line once read "UDP Ports - 20000 > 20099".
TEST_F(ShowConfig, TheSampleErrorLineReadsAsASample)
{
    std::string conf = "WORK = " + dir + "/\nMODULE = (\nNAME = tovan_mwrt\nROOT = %WORK%\nALIVE_INTERVAL = 50\n"
                       "IP = 127.0.0.1\nKEY = k\nMODE = 0\nLOG_INFO = 1\nLOG_DEBUG = 1\nLOG_ERROR = 1\n)\n"
                       "VOREL = (\nROOT = /srv/stt/models\nTARGET = my-phrases\nGPU_YN = no\nCHANNEL = 4\n)\n"
                       "DB = (\nTYPE = mysql\nHOST = 127.0.0.1\nPORT = 3306\nNAME = tovan\nID = tovan\nPW = secret\n"
                       "LOG_INFO = 1\nLOG_DEBUG = 1\nLOG_ERROR = 1\n)\nRECORD = (\n";
    for (const char* kind : {"TXT", "PCM", "WAV", "MP3"})
        conf += std::string(kind) + "_USE_YN = no\n" + kind + "_REMOVE_YN = no\n" + kind + "_REMOVE_AFTER = 0\n" + kind +
                "_PATH = %WORK%record/\n";
    conf += ")\nTCPIP = (\nTCP_PORT = 12345\nUDP_PORT_START = 20000\nUDP_PORT_END = 20099\nSERVER_IP = 127.0.0.1\n)\n";
    writeText(path("tovan_mwrt.conf"), conf);
    ToolRun r = run("cd '" + dir + "' && " + SHOW_CONFIG);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string mark = "][e] show_config::main() - ";
    size_t at = r.out.find(mark);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + mark.size(), r.out.find('\n', at) - at - mark.size()),
              "a sample ERROR line, no fault: UDP ports 20000 to 20099");
}

}  // namespace
