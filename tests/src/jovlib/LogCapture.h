// The server log of the process during one test, written to a file of its own so that the
// test can read back what was logged.
#pragma once

#include "CLog.h"
#include "Jov.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <string>

class LogCapture {
public:
    LogCapture()
    {
        testing::internal::CaptureStdout();
        log = new CLog("test", dir.path + "/");
        testing::internal::GetCapturedStdout();
        log->setLogLevel(LOG_FILE, LOG_FILE, LOG_FILE);
        Jov::p_jovout = log;
    }
    ~LogCapture()
    {
        Jov::p_jovout = nullptr;
        delete log;
    }

    // Everything logged so far; clear() forgets it.
    std::string text() const { return TempDir::read(log->s_file).substr(n_seen); }
    void clear() { n_seen = TempDir::read(log->s_file).size(); }

    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

private:
    TempDir dir;
    CLog* log;
    size_t n_seen = 0;
};
