// The server's log: one mutex per log serialises its lines; the file rolls over to a new
// one at the first file-bound line of a new local day.
#include "CLog.h"

#include "FN.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

std::string logDirectory(const std::string& in_path)
{
    return in_path.empty() ? "./log/" : in_path + "log/";
}

}  // namespace

std::string formatLogMessage(const char* msg, va_list args)
{
    size_t n_format = strlen(msg);
    std::vector<char> buf(n_format > 1024 ? n_format + 2 : 1024);
    vsnprintf(buf.data(), buf.size(), msg, args);
    return std::string(buf.data());
}

CLog::CLog(std::string in_name) : CLog(in_name, "") {}

CLog::CLog(std::string in_name, std::string in_path)
    : fLog(nullptr),
      s_name(in_name),
      s_path(logDirectory(in_path)),
      s_date(FN::yyyymmdd(0)),
      n_info(LOG_STDOUT),
      n_debug(LOG_STDOUT),
      n_error(LOG_STDOUT)
{
    pthread_mutex_init(&mutex, nullptr);
    openLog();
}

CLog::~CLog()
{
    pthread_mutex_destroy(&mutex);
    closeLog();
}

void CLog::setLog(std::string in_name, std::string in_path)
{
    s_name = in_name;
    s_path = logDirectory(in_path);
}

void CLog::setLogLevel(int _info, int _debug, int _error)
{
    pthread_mutex_lock(&mutex);
    n_info = _info;
    n_debug = _debug;
    n_error = _error;
    pthread_mutex_unlock(&mutex);
}

void CLog::print(int n_type, const char* timestamp, char* buf)
{
    pthread_mutex_lock(&mutex);
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n')
        buf[n - 1] = '\0';

    const char* tag = "";
    int n_level = levelOf(n_type, &tag);
    if (n_level == LOG_STDOUT || n_level == LOG_ALL) {
        printf("[%s][%s] %s\n", timestamp, tag, buf);
        fflush(stdout);
    }
    if (n_level == LOG_FILE || n_level == LOG_ALL)
        writeFileLine(timestamp, tag, buf);
    pthread_mutex_unlock(&mutex);
}

// The log is the only place a recognised text goes: a line the file cannot take is never
// dropped unsaid.
void CLog::writeFileLine(const char* timestamp, const char* tag, const char* text)
{
    auto now = std::chrono::steady_clock::now();
    int n_error = b_file_failing && now < t_retry ? -1 : appendToFile(timestamp, tag, text);
    if (n_error == 0) {
        // The file takes lines again: said only now, since opening it proved nothing.
        if (b_file_failing)
            sayOpened();
        b_file_failing = false;
        return;
    }
    if (n_error > 0) {
        fprintf(stderr, " = log.%s - cannot write [%s]: %s - its lines go to standard error, the file is tried "
                        "again in %d s\n",
                s_name.c_str(), s_file.c_str(), strerror(n_error), n_retry_seconds);
        b_file_failing = true;
        t_retry = now + std::chrono::seconds(n_retry_seconds);
    }
    fprintf(stderr, "[%s][%s] %s\n", timestamp, tag, text);
}

int CLog::appendToFile(const char* timestamp, const char* tag, const char* text)
{
    if (checkDate()) {
        resetLog();
    } else if (fLog && !s_name.empty()) {
        // A file whose folder was removed takes lines that nobody can read any more.
        struct stat st;
        if (fstat(fileno(fLog), &st) == 0 && st.st_nlink == 0)
            resetLog();
    } else {
        openLog();
    }
    if (!fLog)
        return n_open_error;
    if (fprintf(fLog, "[%s][%s] %s\n", timestamp, tag, text) >= 0 && fflush(fLog) == 0)
        return 0;
    int n_error = errno;
    // What stdio still holds of the line must not reach the file later, out of order.
    closeLog();
    return n_error;
}

int CLog::levelOf(int n_type, const char** tag) const
{
    switch (n_type) {
    case 1: *tag = "i"; return n_info;
    case 2: *tag = "d"; return n_debug;
    case 3: *tag = "e"; return n_error;
    case 4: *tag = "w"; return n_error;
    default: return LOG_NEVER;
    }
}

bool CLog::printsOnStdout(int n_type)
{
    const char* tag = "";
    pthread_mutex_lock(&mutex);
    int n_level = levelOf(n_type, &tag);
    pthread_mutex_unlock(&mutex);
    return n_level == LOG_STDOUT || n_level == LOG_ALL;
}

void CLog::printFormatted(int n_type, const char* msg, va_list args)
{
    std::string text = formatLogMessage(msg, args);
    std::string timestamp = FN::yyyymmddhhmmsss(1);
    print(n_type, timestamp.c_str(), &text[0]);
}

void CLog::info(const char* msg, ...)
{
    va_list args;
    va_start(args, msg);
    printFormatted(1, msg, args);
    va_end(args);
}

void CLog::debug(const char* msg, ...)
{
    va_list args;
    va_start(args, msg);
    printFormatted(2, msg, args);
    va_end(args);
}

void CLog::error(const char* msg, ...)
{
    va_list args;
    va_start(args, msg);
    printFormatted(3, msg, args);
    va_end(args);
}

void CLog::openLog()
{
    if (s_name.empty()) {
        fLog = stdout;
        printf(" = log.%s - OK ! \n", "stdout");
        return;
    }
    // Without its trailing "/", a file standing where the directory belongs is seen as such.
    std::string dir = s_path.substr(0, s_path.size() - 1);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        printf(" = mkdir \n");
        mkdir(dir.c_str(), 0700);
    } else if (!S_ISDIR(st.st_mode)) {
        printf(" = log.%s - path error .. \n . [%s] \n", s_name.c_str(), s_path.c_str());
    }
    s_file = s_path + s_name + "." + FN::yyyymmdd(0) + ".log";
    fLog = fopen(s_file.c_str(), "a+");
    n_open_error = fLog ? 0 : errno;
    // A file that failed to open is said by the first line it cannot take, and one that is
    // tried again after a failure by the first line it takes.
    if (fLog && !b_file_failing)
        sayOpened();
}

void CLog::sayOpened()
{
    printf(" = log.%s - OK ! \n . [%s] \n", s_name.c_str(), s_file.c_str());
    // Before any line on standard error, so that the two streams read in order.
    fflush(stdout);
}

void CLog::closeLog()
{
    if (s_name.empty() || !fLog)
        return;
    fflush(fLog);
    fclose(fLog);
    fLog = nullptr;
}

void CLog::resetLog()
{
    closeLog();
    openLog();
}

bool CLog::checkDate()
{
    std::string today = FN::yyyymmdd(0);
    if (today == s_date)
        return false;
    printf(" = CLog.checkDate(%s) - Date Changed ! %s > %s \n", s_name.c_str(), s_date.c_str(), today.c_str());
    s_date = today;
    return true;
}
