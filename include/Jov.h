// The server's service locator: process-wide objects created on first use, and
// jovprintf, through which every message of the server reaches the server log.
#pragma once

class CConfiguration;
class CFile;
class CLog;
class CVorelManager;

// WARN lines (tagged "w") tell what went wrong without stopping anything; they go where ERROR
// lines go.
enum LOG_TYPE { INFO = 0, DEBUG = 1, ERROR = 2, WARN = 3 };

void jovprintf(LOG_TYPE log_type, const char* msg, ...) __attribute__((format(printf, 2, 3)));
// Whether messages of the type reach standard output.
bool jovprintsOnStdout(LOG_TYPE log_type);

class Jov {
public:
    static CConfiguration* conf();
    static CLog* getjovout();
    // The call recorder; safe when several calls reach their first recording at once.
    static CFile* getCFile();
    // The recogniser pool, its masters loaded on first use (defined with the pool).
    static CVorelManager* getVorelManager();

    static CConfiguration* p_conf;
    static CLog* p_jovout;
    static CFile* p_file;
    static CVorelManager* p_vorel_manager;

    Jov() = delete;
};
