// Process-wide objects of the server. The accessors but getCFile take no lock: their first
// calls fall where no second thread exists yet (the first log line, the main worker's
// preparation).
#include "Jov.h"

#include "CConfiguration.h"
#include "CFile.h"
#include "CLog.h"
#include "FN.h"

#include <cstdarg>
#include <mutex>

static const char* const kConfigFile = "tovan_mwrt.conf";

CConfiguration* Jov::p_conf = nullptr;
CLog* Jov::p_jovout = nullptr;
CFile* Jov::p_file = nullptr;

CConfiguration* Jov::conf()
{
    if (!p_conf) {
        jovprintf(DEBUG, "Jov::conf() - Load Configuration from File");
        p_conf = new CConfiguration(kConfigFile);
        p_conf->fnPrintConfigData();
        for (const std::string& warning : p_conf->getWarnings())
            jovprintf(WARN, "Jov::conf() - WARN: %s", warning.c_str());
    }
    return p_conf;
}

CLog* Jov::getjovout()
{
    if (!p_jovout) {
        CConfiguration settings(kConfigFile);
        p_jovout = new CLog("jovout", settings.g_module.s_root);
        p_jovout->setLogLevel(settings.g_module.n_log_info, settings.g_module.n_log_debug,
                              settings.g_module.n_log_error);
    }
    return p_jovout;
}

CFile* Jov::getCFile()
{
    // The first recordings of two calls can fall at the same moment.
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    if (!p_file) {
        jovprintf(DEBUG, "Jov::getCFile() - Create Instance");
        p_file = new CFile();
    }
    return p_file;
}

// The log's code of a message type, 0 for none of the four.
static int logTypeCode(LOG_TYPE log_type)
{
    switch (log_type) {
    case INFO: return 1;
    case DEBUG: return 2;
    case ERROR: return 3;
    case WARN: return 4;
    default: return 0;
    }
}

bool jovprintsOnStdout(LOG_TYPE log_type)
{
    return Jov::getjovout()->printsOnStdout(logTypeCode(log_type));
}

void jovprintf(LOG_TYPE log_type, const char* msg, ...)
{
    int n_type = logTypeCode(log_type);
    if (n_type == 0)
        return;
    va_list args;
    va_start(args, msg);
    std::string text = formatLogMessage(msg, args);
    va_end(args);
    CLog* log = Jov::getjovout();
    std::string timestamp = FN::yyyymmddhhmmsss(1);
    log->print(n_type, timestamp.c_str(), &text[0]);
}
