// Copies the five groups of the server's settings file into their records and prints
// them; every key of a group that has definitions is mandatory.
#include "CConfiguration.h"

#include "FN.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

CConfiguration::CConfiguration(std::string s_file) : Config(s_file, nullptr)
{
    getConfig();
}

CConfiguration::~CConfiguration() = default;

// The server cannot run without any of its five groups, so a missing one ends the
// process like a missing key does, naming the group.
Config* CConfiguration::requiredGroup(const std::string& name)
{
    Config* g = group(name);
    if (!g) {
        std::cout << "access of missing group '" << name << "' (" << debugInfo << ")" << std::endl;
        exit(4);
    }
    return g->getSymbols().empty() ? nullptr : g;
}

void CConfiguration::getConfig()
{
    if (Config* g = requiredGroup("MODULE")) {
        g_module.s_name = g->pString("NAME");
        g_module.s_root = g->pString("ROOT");
        g_module.n_interval = g->pInt("ALIVE_INTERVAL");
        g_module.s_ip = g->pString("IP");
        g_module.s_key = g->pString("KEY");
        g_module.n_mode = g->pInt("MODE");
        g_module.n_log_info = g->pInt("LOG_INFO");
        g_module.n_log_debug = g->pInt("LOG_DEBUG");
        g_module.n_log_error = g->pInt("LOG_ERROR");
    }
    if (Config* g = requiredGroup("VOREL")) {
        g_vorel.n_version = 0;
        g_vorel.s_root = g->pString("ROOT");
        g_vorel.s_target = g->pString("TARGET");
        g_vorel.b_gpu = g->pBool("GPU_YN");
        g_vorel.n_channel = g->pInt("CHANNEL");
    }
    if (Config* g = requiredGroup("DB")) {
        g_db.s_type = g->pString("TYPE");
        g_db.s_host = g->pString("HOST");
        g_db.n_port = g->pInt("PORT");
        g_db.s_name = g->pString("NAME");
        g_db.s_id = g->pString("ID");
        g_db.s_pw = g->pString("PW");
        g_db.n_log_info = g->pInt("LOG_INFO");
        g_db.n_log_debug = g->pInt("LOG_DEBUG");
        g_db.n_log_error = g->pInt("LOG_ERROR");
    }
    if (Config* g = requiredGroup("RECORD")) {
        g_record.b_txt = g->pBool("TXT_USE_YN");
        g_record.b_txt_remove = g->pBool("TXT_REMOVE_YN");
        g_record.n_txt_remove_after = g->pInt("TXT_REMOVE_AFTER");
        g_record.s_txt_path = g->pString("TXT_PATH");
        g_record.b_pcm = g->pBool("PCM_USE_YN");
        g_record.b_pcm_remove = g->pBool("PCM_REMOVE_YN");
        g_record.n_pcm_remove_after = g->pInt("PCM_REMOVE_AFTER");
        g_record.s_pcm_path = g->pString("PCM_PATH");
        g_record.b_wav = g->pBool("WAV_USE_YN");
        g_record.b_wav_remove = g->pBool("WAV_REMOVE_YN");
        g_record.n_wav_remove_after = g->pInt("WAV_REMOVE_AFTER");
        g_record.s_wav_path = g->pString("WAV_PATH");
        g_record.b_mp3 = g->pBool("MP3_USE_YN");
        g_record.b_mp3_remove = g->pBool("MP3_REMOVE_YN");
        g_record.n_mp3_remove_after = g->pInt("MP3_REMOVE_AFTER");
        g_record.s_mp3_path = g->pString("MP3_PATH");
    }
    if (Config* g = requiredGroup("TCPIP")) {
        g_tcpip.n_tcp_port = g->pInt("TCP_PORT");
        g_tcpip.n_udp_port_start = g->pInt("UDP_PORT_START");
        g_tcpip.n_udp_port_end = g->pInt("UDP_PORT_END");
        g_tcpip.s_ip = g->pString("SERVER_IP");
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
            bool secret = FN::exists(key, ".PW") || key == "MODULE.KEY";
            printf(" [CONF] %-20s: %s\n", key.c_str(), secret ? "********" : def.second.c_str());
        }
        printf("\n");
    }
    fflush(stdout);
}
