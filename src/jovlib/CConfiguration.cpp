// Copies the five groups of the server's settings file into their records and prints
// them; every key of a group that has definitions is mandatory, but the few with defaults.
#include "CConfiguration.h"

#include "FN.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

CConfiguration::CConfiguration(std::string s_file) : Config(s_file, nullptr)
{
    getConfig();
}

CConfiguration::~CConfiguration() = default;

// The server cannot run without any of its five groups, so a missing one ends the
// process like a missing key does, naming the group; so does an empty one but RECORD, whose
// empty record keeps every call's recording in the working folder.
Config* CConfiguration::requiredGroup(const std::string& name, bool b_may_be_empty)
{
    Config* g = group(name);
    if (!g) {
        std::cout << "access of missing group '" << name << "' (" << debugInfo << ")" << std::endl;
        exit(4);
    }
    if (!g->getSymbols().empty())
        return g;
    if (!b_may_be_empty) {
        std::cout << "empty group '" << name << "': the server cannot run without its settings (" << debugInfo
                  << ", " << name << ")" << std::endl;
        exit(4);
    }
    return nullptr;
}

void CConfiguration::getConfig()
{
    noteUnreadGroups();
    // Whatever follows a group left open is read into it, away from where it belongs. What the
    // file held that is likely not meant (a "NAME = (" that opened a group) is said first: it is
    // what left the group open.
    if (!unclosedGroup().empty()) {
        for (const std::string& warning : getWarnings())
            std::cout << "WARN: " << warning << std::endl;
        std::cout << "group not closed: no ')' before the end of the file (" << unclosedGroup() << ")" << std::endl;
        exit(4);
    }
    if (Config* g = requiredGroup("MODULE")) {
        g_module.s_name = g->pString("NAME");
        g_module.s_root = g->pString("ROOT");
        g_module.n_interval = wholeNumber(g, "MODULE", "ALIVE_INTERVAL");
        g_module.s_ip = g->pString("IP");
        g_module.s_key = g->pString("KEY");
        g_module.n_mode = wholeNumber(g, "MODULE", "MODE");
        g_module.n_log_info = wholeNumber(g, "MODULE", "LOG_INFO");
        g_module.n_log_debug = wholeNumber(g, "MODULE", "LOG_DEBUG");
        g_module.n_log_error = wholeNumber(g, "MODULE", "LOG_ERROR");
    }
    if (Config* g = requiredGroup("VOREL")) {
        g_vorel.n_version = 0;
        g_vorel.s_root = g->pString("ROOT");
        g_vorel.s_target = g->pString("TARGET");
        g_vorel.s_target_conf = g_vorel.s_target;
        g_vorel.b_gpu = g->pBool("GPU_YN");
        g_vorel.n_channel = wholeNumber(g, "VOREL", "CHANNEL");
    }
    if (Config* g = requiredGroup("DB")) {
        g_db.s_type = g->pString("TYPE");
        g_db.s_host = g->pString("HOST");
        g_db.n_port = wholeNumber(g, "DB", "PORT");
        g_db.s_name = g->pString("NAME");
        g_db.s_id = g->pString("ID");
        g_db.s_pw = g->pString("PW");
        g_db.n_log_info = wholeNumber(g, "DB", "LOG_INFO");
        g_db.n_log_debug = wholeNumber(g, "DB", "LOG_DEBUG");
        g_db.n_log_error = wholeNumber(g, "DB", "LOG_ERROR");
        optionalNumber(g, "DB", "CONNECT_TIMEOUT_SECONDS", g_db.n_connect_timeout);
        optionalNumber(g, "DB", "STATEMENT_TIMEOUT_SECONDS", g_db.n_statement_timeout);
    }
    if (Config* g = requiredGroup("RECORD", true)) {
        g_record.b_txt = g->pBool("TXT_USE_YN");
        g_record.b_txt_remove = g->pBool("TXT_REMOVE_YN");
        g_record.n_txt_remove_after = wholeNumber(g, "RECORD", "TXT_REMOVE_AFTER");
        g_record.s_txt_path = g->pString("TXT_PATH");
        g_record.b_pcm = g->pBool("PCM_USE_YN");
        g_record.b_pcm_remove = g->pBool("PCM_REMOVE_YN");
        g_record.n_pcm_remove_after = wholeNumber(g, "RECORD", "PCM_REMOVE_AFTER");
        g_record.s_pcm_path = g->pString("PCM_PATH");
        g_record.b_wav = g->pBool("WAV_USE_YN");
        g_record.b_wav_remove = g->pBool("WAV_REMOVE_YN");
        g_record.n_wav_remove_after = wholeNumber(g, "RECORD", "WAV_REMOVE_AFTER");
        g_record.s_wav_path = g->pString("WAV_PATH");
        g_record.b_mp3 = g->pBool("MP3_USE_YN");
        g_record.b_mp3_remove = g->pBool("MP3_REMOVE_YN");
        g_record.n_mp3_remove_after = wholeNumber(g, "RECORD", "MP3_REMOVE_AFTER");
        g_record.s_mp3_path = g->pString("MP3_PATH");
    }
    if (Config* g = requiredGroup("TCPIP")) {
        g_tcpip.n_tcp_port = wholeNumber(g, "TCPIP", "TCP_PORT");
        g_tcpip.n_udp_port_start = wholeNumber(g, "TCPIP", "UDP_PORT_START");
        g_tcpip.n_udp_port_end = wholeNumber(g, "TCPIP", "UDP_PORT_END");
        g_tcpip.s_ip = g->pString("SERVER_IP");
        optionalNumber(g, "TCPIP", "CALL_IDLE_SECONDS", g_tcpip.n_idle_seconds);
        optionalNumber(g, "TCPIP", "UDP_BUFFER_SECONDS", g_tcpip.n_udp_buffer_seconds);
    }
    checkRanges();
    for (const char* name : {"MODULE", "VOREL", "DB", "RECORD", "TCPIP"})
        if (Config* g = group(name))
            for (const std::string& key : g->unreadNames())
                warnings.push_back("unknown key '" + key + "' ignored (" + debugInfo + ", " + name + ")");
    if (g_tcpip.n_tcp_port != stTCPIP::kTcpPort)
        warnings.push_back("'TCP_PORT = " + std::to_string(g_tcpip.n_tcp_port) +
                           "' is not used: the server listens on TCP port " + std::to_string(stTCPIP::kTcpPort) + " (" +
                           debugInfo + ", TCPIP)");
}

namespace {

const int kHighestPort = 65535;
// The heartbeat counter, an int, adds ALIVE_INTERVAL every 50 s and starts again every day: a
// day's worth of steps of at most a day stays far below its limit.
const int kMostAliveInterval = 86400;
// A day: far beyond any pause of a live caller.
const int kMostIdleSeconds = 86400;
// Longer waits for the database only hold the start, the heartbeat and the stop.
const int kMostDbTimeoutSeconds = 300;
// Beyond a call's longest utterance (302 datagrams of 40 ms) with room to spare.
const int kMostBufferSeconds = 60;

[[noreturn]] void refuseSetting(const std::string& key, const std::string& value, const std::string& why,
                                const std::string& debugInfo)
{
    std::cout << "invalid setting " << key << " = '" << value << "': " << why << " (" << debugInfo << ")"
              << std::endl;
    exit(4);
}

void requireRange(const std::string& key, int n_value, int n_low, int n_high, const std::string& debugInfo,
                  const std::string& what = "")
{
    if (n_value < n_low || n_value > n_high)
        refuseSetting(key, std::to_string(n_value),
                      "must lie in " + std::to_string(n_low) + ".." + std::to_string(n_high) + what, debugInfo);
}

}  // namespace

int CConfiguration::wholeNumber(Config* g, const std::string& group, const std::string& key)
{
    std::string value = g->pString(key);
    errno = 0;
    char* end = nullptr;
    long n = strtol(value.c_str(), &end, 10);
    bool b_number = !value.empty() && !isspace(static_cast<unsigned char>(value[0])) && end != value.c_str() &&
                    *end == '\0';
    if (!b_number || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        refuseSetting(group + "." + key, value, "not a whole number", debugInfo);
    return static_cast<int>(n);
}

void CConfiguration::optionalNumber(Config* g, const std::string& group, const std::string& key, int& n_value)
{
    if (g->getSymbols().count(key))
        n_value = wholeNumber(g, group, key);
}

// Values the server cannot run with are refused here, before anything starts: a channel
// count without enough UDP ports, or a port range that would give every caller one port.
void CConfiguration::checkRanges()
{
    // The heartbeat counter must move for the database to see the server alive.
    requireRange("MODULE.ALIVE_INTERVAL", g_module.n_interval, 1, kMostAliveInterval, debugInfo);
    requireRange("TCPIP.UDP_PORT_START", g_tcpip.n_udp_port_start, 1, kHighestPort, debugInfo);
    requireRange("TCPIP.UDP_PORT_END", g_tcpip.n_udp_port_end, g_tcpip.n_udp_port_start, kHighestPort, debugInfo,
                 ", from UDP_PORT_START on");
    requireRange("TCPIP.CALL_IDLE_SECONDS", g_tcpip.n_idle_seconds, 1, kMostIdleSeconds, debugInfo);
    requireRange("TCPIP.UDP_BUFFER_SECONDS", g_tcpip.n_udp_buffer_seconds, 1, kMostBufferSeconds, debugInfo);
    requireRange("DB.PORT", g_db.n_port, 0, kHighestPort, debugInfo);
    requireRange("DB.CONNECT_TIMEOUT_SECONDS", g_db.n_connect_timeout, 1, kMostDbTimeoutSeconds, debugInfo);
    requireRange("DB.STATEMENT_TIMEOUT_SECONDS", g_db.n_statement_timeout, 1, kMostDbTimeoutSeconds, debugInfo);
    requireRange("VOREL.CHANNEL", g_vorel.n_channel, 1, g_tcpip.n_udp_port_end - g_tcpip.n_udp_port_start + 1,
                 debugInfo, ", at most one call per UDP port");
}

void CConfiguration::noteUnreadGroups()
{
    static const std::set<std::string> kServerGroups = {"MODULE", "VOREL", "DB", "RECORD", "TCPIP"};
    auto unread = [this](Config* g, const std::string& name, const std::string& where) {
        warnings.push_back(debugInfo + " line " + std::to_string(g->openedOnLine()) + ": group '" + name + "'" + where +
                           " is not read by the server: its " + std::to_string(g->getSymbols().size()) +
                           " settings are ignored");
    };
    for (auto& top : getGroups()) {
        if (!top.second)
            continue;
        if (!kServerGroups.count(top.first)) {
            unread(top.second, top.first, "");
            continue;
        }
        for (auto& inner : top.second->getGroups())
            if (inner.second)
                unread(inner.second, inner.first, " inside " + top.first);
    }
}

// Secrets are printed masked: the database password and the module key.
void CConfiguration::fnPrintConfigData()
{
    for (auto& grp : getGroups()) {
        if (!grp.second)
            continue;
        for (auto& def : grp.second->getSymbols()) {
            std::string key = grp.first + "." + def.first;
            bool secret = isSecret(grp.first, def.first);
            printf(" [CONF] %-20s: %s\n", key.c_str(), secret ? "********" : def.second.c_str());
        }
        printf("\n");
    }
    fflush(stdout);
}
