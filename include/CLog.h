// A named log that writes each line to standard output, to a daily file, to both or to
// neither, chosen per message type; the server log "jovout" is one of these.
#pragma once

#include <pthread.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>

enum LOG_LEVEL { LOG_NEVER = 0, LOG_STDOUT = 1, LOG_FILE = 2, LOG_ALL = 3 };

class CLog {
public:
    explicit CLog(std::string in_name);
    CLog(std::string in_name, std::string in_path);
    virtual ~CLog();

    void setLog(std::string in_name, std::string in_path);
    void setLogLevel(int _info, int _debug, int _error);
    // n_type: 1 info, 2 debug, 3 error, 4 warning (at the error's level). The trailing line feed
    // of buf is removed in place.
    void print(int n_type, const char* timestamp, char* buf);
    // Whether lines of the type (1 info, 2 debug, 3 error, 4 warning) go to standard output.
    bool printsOnStdout(int n_type);
    void info(const char* msg, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char* msg, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* msg, ...) __attribute__((format(printf, 2, 3)));

    pthread_mutex_t mutex;
    FILE* fLog;
    std::string s_name;
    std::string s_path;
    std::string s_file;
    std::string s_date;
    int n_info;
    int n_debug;
    int n_error;
    // A file that cannot take a line (cannot be opened, a full disk, its folder gone) leaves
    // its lines to standard error, with one line saying so; it is tried again at the first
    // line this many seconds later.
    int n_retry_seconds = 60;

private:
    // The level of a type, LOG_NEVER for a code outside the four; its tag in tag.
    int levelOf(int n_type, const char** tag) const;
    void openLog();
    // The line that says the file is open and takes lines.
    void sayOpened();
    void closeLog();
    void resetLog();
    bool checkDate();
    // Appends a whole line to the day's file, or to standard error while the file cannot
    // take it.
    void writeFileLine(const char* timestamp, const char* tag, const char* text);
    // 0 once the line is in the file, else the error that kept it out.
    int appendToFile(const char* timestamp, const char* tag, const char* text);

    // errno of the last failed open; the file's lines go to standard error until t_retry.
    int n_open_error = 0;
    bool b_file_failing = false;
    std::chrono::steady_clock::time_point t_retry;
    void printFormatted(int n_type, const char* msg, va_list args);
};

// Formats one message into a bounded buffer (1024 bytes, or the format's length + 2 when
// that is longer); text beyond it is cut.
std::string formatLogMessage(const char* msg, va_list args);
