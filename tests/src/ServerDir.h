// A scratch working directory laid out as the server expects it: "tovan_mwrt.conf", the
// silence table and a model directory with the demo front-end option files and
// post-processor models; the test process works inside it until the end of the test.
#pragma once

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

struct ServerSettings {
    int n_channel = 2;
    int n_udp_start = 20400;
    int n_udp_end = 20409;
    int n_idle_seconds = 10;
    int n_interval = 50;
    std::string s_db_host = "127.0.0.1";
    int n_db_port = 1;
    std::string s_db_name = "tovan";
    std::string s_db_user = "tovan";
    std::string s_db_password = "none";
    int n_log = 2;
    // RECORD.WAV_USE_YN.
    bool b_wav = false;
    // VOREL.ROOT and TARGET; the model directory is ROOT/TARGET/.
    std::string s_model_root = "%WORK%models";
    std::string s_target = "demo";
    // TCPIP.UDP_BUFFER_SECONDS, DB.CONNECT_TIMEOUT_SECONDS and DB.STATEMENT_TIMEOUT_SECONDS;
    // 0 leaves the key out.
    int n_udp_buffer_seconds = 0;
    int n_db_connect_timeout = 0;
    int n_db_statement_timeout = 0;
    // The working folder's silence table tools/sil_dnn.data (the demo model's).
    bool b_silence_table = true;
};

class ServerDir {
public:
    explicit ServerDir(const ServerSettings& settings = ServerSettings())
    {
        std::string root = dir.path + "/";
        system(("mkdir -p '" + root + "models/demo/conf' '" + root + "models/demo/stt_images_dnn' '" + root +
                "tools' '" + root + "record'")
                   .c_str());
        copy(TOVAN_DEMO_CONF "/frontend_53.cfg", root + "models/demo/conf/");
        copy(TOVAN_DEMO_CONF "/frontend_dnn.cfg", root + "models/demo/conf/");
        copy(TOVAN_POSTPROC_DEMO "/tagging.release.bin", root + "models/demo/stt_images_dnn/");
        copy(TOVAN_POSTPROC_DEMO "/chunking.release.bin", root + "models/demo/stt_images_dnn/");
        copy(TOVAN_POSTPROC_DEMO "/user_dic.txt", root + "models/demo/stt_images_dnn/");
        if (settings.b_silence_table)
            copy(TOVAN_SIL_TABLE, root + "tools/");
        dir.write("models/demo/stt_images_dnn/stt_release.sam.bin", "image");
        dir.write("models/demo/conf/stt_vorel.cfg", "# search settings\n");
        std::string log = std::to_string(settings.n_log);
        dir.write("tovan_mwrt.conf",
                  "WORK = " + root + "\n"
                  "MODULE = (\nNAME = tovan_mwrt\nROOT = %WORK%\nALIVE_INTERVAL = " +
                      std::to_string(settings.n_interval) +
                      "\nIP = 127.0.0.1\nKEY = k\nMODE = 0\nLOG_INFO = " + log + "\nLOG_DEBUG = " + log +
                      "\nLOG_ERROR = " + log +
                      "\n)\n"
                      "VOREL = (\nROOT = " + settings.s_model_root + "\nTARGET = " + settings.s_target + "\nGPU_YN = no\nCHANNEL = " +
                      std::to_string(settings.n_channel) +
                      "\n)\n"
                      "DB = (\nTYPE = mysql\nHOST = " +
                      settings.s_db_host + "\nPORT = " + std::to_string(settings.n_db_port) + "\nNAME = " +
                      settings.s_db_name + "\nID = " + settings.s_db_user + "\nPW = " + settings.s_db_password +
                      "\nLOG_INFO = 1\nLOG_DEBUG = 1\nLOG_ERROR = 1\n" +
                      optionalKey("CONNECT_TIMEOUT_SECONDS", settings.n_db_connect_timeout) +
                      optionalKey("STATEMENT_TIMEOUT_SECONDS", settings.n_db_statement_timeout) + ")\n"
                      "RECORD = (\nTXT_USE_YN = no\nTXT_REMOVE_YN = no\nTXT_REMOVE_AFTER = 0\nTXT_PATH = %WORK%record/\n"
                      "PCM_USE_YN = yes\nPCM_REMOVE_YN = no\nPCM_REMOVE_AFTER = 0\nPCM_PATH = %WORK%record/\n"
                      "WAV_USE_YN = " + std::string(settings.b_wav ? "yes" : "no") +
                      "\nWAV_REMOVE_YN = no\nWAV_REMOVE_AFTER = 0\nWAV_PATH = %WORK%record/\n"
                      "MP3_USE_YN = no\nMP3_REMOVE_YN = no\nMP3_REMOVE_AFTER = 0\nMP3_PATH = %WORK%record/\n)\n"
                      "TCPIP = (\nTCP_PORT = 12345\nUDP_PORT_START = " +
                      std::to_string(settings.n_udp_start) + "\nUDP_PORT_END = " +
                      std::to_string(settings.n_udp_end) + "\nSERVER_IP = 127.0.0.1\nCALL_IDLE_SECONDS = " +
                      std::to_string(settings.n_idle_seconds) + "\n" +
                      optionalKey("UDP_BUFFER_SECONDS", settings.n_udp_buffer_seconds) + ")\n");
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)))
            previous = cwd;
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
    }

    ~ServerDir()
    {
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previous;
    }

    std::string path(const std::string& name) const { return dir.file(name); }
    std::string modelDir() const { return dir.path + "/models/demo/"; }

    TempDir dir;

private:
    static std::string optionalKey(const std::string& key, int n_value)
    {
        return n_value > 0 ? key + " = " + std::to_string(n_value) + "\n" : "";
    }
    static void copy(const std::string& from, const std::string& to)
    {
        ASSERT_EQ(system(("cp '" + from + "' '" + to + "'").c_str()), 0) << from;
    }
    std::string previous;
};

// True when UTF-8 text, blanks and line feeds aside, is one or more words of the demo
// recogniser's vocabulary (models/demo-src/decoder/words.txt) in a row.
inline bool isDemoWordSequence(const std::string& utf8)
{
    static const char* const words[] = {"안녕하세요", "감사합니다", "네", "아니요", "상담원"};
    std::string rest;
    for (char c : utf8)
        if (c != ' ' && c != '\n')
            rest += c;
    if (rest.empty())
        return false;
    while (!rest.empty()) {
        bool matched = false;
        for (const char* word : words) {
            std::string w = word;
            if (rest.compare(0, w.size(), w) == 0) {
                rest.erase(0, w.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}
