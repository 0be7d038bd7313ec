// The server's settings: "tovan_mwrt.conf" parsed, then the keys of the groups MODULE,
// VOREL, DB, RECORD and TCPIP copied into plain records that the rest of the server reads.
#pragma once

#include "ext/Config.h"

#include <string>

typedef struct _MODULE {
    std::string s_name;
    int n_interval = 0;
    std::string s_root;
    std::string s_ip;
    std::string s_key;
    int n_mode = 0;
    int n_log_info = 0;
    int n_log_debug = 0;
    int n_log_error = 0;
} stMODULE;

typedef struct _VOREL {
    int n_version = 0;
    std::string s_root;
    std::string s_target;
    bool b_gpu = false;
    int n_channel = 0;
    // TARGET as the file gives it, and whether an engine-version row in use has replaced
    // s_target since: the line that names the model folder served says which of the two won.
    std::string s_target_conf;
    bool b_target_from_row = false;
} stVOREL;

typedef struct _DB {
    std::string s_type;
    std::string s_host;
    int n_port = 0;
    std::string s_name;
    std::string s_id;
    std::string s_pw;
    int n_log_info = 0;
    int n_log_debug = 0;
    int n_log_error = 0;
    // CONNECT_TIMEOUT_SECONDS and STATEMENT_TIMEOUT_SECONDS, keys with defaults: how long a
    // connection attempt, and each read or write of a statement, may wait for the database.
    // A database on the server's network answers in milliseconds; a hung one must neither
    // hold the start nor the heartbeat for long.
    int n_connect_timeout = 5;
    int n_statement_timeout = 5;
} stDB;

typedef struct _RECORD {
    bool b_txt = false;
    bool b_txt_remove = false;
    int n_txt_remove_after = 0;
    std::string s_txt_path;
    bool b_pcm = false;
    bool b_pcm_remove = false;
    int n_pcm_remove_after = 0;
    std::string s_pcm_path;
    bool b_wav = false;
    bool b_wav_remove = false;
    int n_wav_remove_after = 0;
    std::string s_wav_path;
    bool b_mp3 = false;
    bool b_mp3_remove = false;
    int n_mp3_remove_after = 0;
    std::string s_mp3_path;
} stRECORD;

typedef struct _TCPIP {
    // The acceptor's port: TCP_PORT does not change it.
    static const int kTcpPort = 12345;
    int n_tcp_port = 0;
    int n_udp_port_start = 0;
    int n_udp_port_end = 0;
    std::string s_ip;
    // CALL_IDLE_SECONDS, a key with a default: a call whose caller sends no datagram
    // for this long, or keeps the line this long after its result, is ended.
    int n_idle_seconds = 10;
    // UDP_BUFFER_SECONDS, a key with a default: the audio a call's socket holds while the
    // call's thread is busy, in seconds of the smallest usual datagram (10 ms).
    int n_udp_buffer_seconds = 10;
} stTCPIP;

class CConfiguration : public Config {
public:
    explicit CConfiguration(std::string s_file);
    ~CConfiguration();

    void getConfig();
    void fnPrintConfigData();

    stMODULE g_module;
    stVOREL g_vorel;
    stDB g_db;
    stRECORD g_record;
    stTCPIP g_tcpip;

private:
    // The group, ending the process when it is missing or, unless b_may_be_empty, empty; null
    // for an empty group that may be.
    Config* requiredGroup(const std::string& name, bool b_may_be_empty = false);
    // The whole value as a decimal integer; anything else ends the process.
    int wholeNumber(Config* g, const std::string& group, const std::string& key);
    // The same for a key with a default: n_value is left when the key is absent.
    void optionalNumber(Config* g, const std::string& group, const std::string& key, int& n_value);
    // Ends the process when a setting read lies outside what the server can run with.
    void checkRanges();
    // Warns of every group the server does not read, each naming the line that opened it: a
    // top-level group but the five, and any group inside one of them.
    void noteUnreadGroups();
};
