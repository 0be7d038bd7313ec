#include "CConfiguration.h"
#include "CLog.h"
#include "FN.h"
#include "Jov.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

// The server log and the configuration are process-wide, so this program runs them once
// in a working directory of its own, as the server does.
TEST(Jov, ServerLogAndConfigurationFromTheWorkingDirectory)
{
    TempDir dir;
    dir.write("tovan_mwrt.conf",
              "MODULE = (\nNAME = t\nROOT = " + dir.path + "/\nALIVE_INTERVAL = 50\nIP = x\nKEY = k\nMODE = 0\n"
              "LOG_INFO = 3\nLOG_DEBUG = 2\nLOG_ERROR = 2\nCHANEL = 2\n)\n"
              "VOREL = (\nROOT = /m\nTARGET = t\nGPU_YN = no\nCHANNEL = 1\n)\n"
              "DB = (\nPW = hidden\nTYPE = mysql\nHOST = h\nPORT = 1\nNAME = n\nID = i\n"
              "LOG_INFO = 1\nLOG_DEBUG = 1\nLOG_ERROR = 1\n)\nRECORD = (\n)\n"
              "TCPIP = (\nTCP_PORT = 12345\nUDP_PORT_START = 20000\nUDP_PORT_END = 20000\nSERVER_IP = x\n)\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);

    testing::internal::CaptureStdout();
    jovprintf(INFO, "CTest::run() - info %d\n", 1);
    jovprintf(ERROR, "CTest::run() - error only in the file");
    CConfiguration* conf = Jov::conf();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_EQ(Jov::conf(), conf);
    EXPECT_EQ(Jov::getjovout()->s_file, dir.path + "/log/jovout." + FN::yyyymmdd(0) + ".log");
    EXPECT_NE(out.find("][i] CTest::run() - info 1\n"), std::string::npos);
    EXPECT_EQ(out.find("error only in the file"), std::string::npos);
    EXPECT_NE(out.find(" [CONF] DB.PW               : ********\n"), std::string::npos);
    EXPECT_EQ(out.find("hidden"), std::string::npos);

    std::string file = TempDir::read(Jov::getjovout()->s_file);
    EXPECT_NE(file.find("][i] CTest::run() - info 1\n"), std::string::npos);
    EXPECT_NE(file.find("][d] Jov::conf() - Load Configuration from File\n"), std::string::npos);
    EXPECT_NE(file.find("][e] CTest::run() - error only in the file\n"), std::string::npos);
    // What the settings file holds that is likely mistyped is named once, as the server starts,
    // at the level of a warning, which goes where errors go.
    EXPECT_EQ(LogCapture::count(file, "WARN: "), 1) << file;
    EXPECT_NE(file.find("][w] Jov::conf() - WARN: unknown key 'CHANEL' ignored (tovan_mwrt.conf, MODULE)\n"),
              std::string::npos);
    EXPECT_EQ(out.find("WARN"), std::string::npos);
}
