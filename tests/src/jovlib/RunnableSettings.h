// The groups of a settings file that the server runs with, every key given, for tests that need
// the process-wide settings to load but read none of these values.
#pragma once

#include <string>

// MODULE, VOREL and TCPIP, and DB unless the test brings its own.
inline std::string runnableGroups(bool b_with_db = true)
{
    std::string text = "MODULE = (\nNAME = t\nROOT = ./\nALIVE_INTERVAL = 50\nIP = x\nKEY = k\nMODE = 0\n"
                       "LOG_INFO = 1\nLOG_DEBUG = 1\nLOG_ERROR = 1\n)\n"
                       "VOREL = (\nROOT = /m\nTARGET = t\nGPU_YN = no\nCHANNEL = 1\n)\n"
                       "TCPIP = (\nTCP_PORT = 12345\nUDP_PORT_START = 20000\nUDP_PORT_END = 20000\nSERVER_IP = x\n)\n";
    if (b_with_db)
        text += "DB = (\nTYPE = mysql\nHOST = h\nPORT = 1\nNAME = n\nID = i\nPW = p\nLOG_INFO = 1\nLOG_DEBUG = 1\n"
                "LOG_ERROR = 1\n)\n";
    return text;
}
