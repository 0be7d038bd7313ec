// What the database tests share: the private MariaDB server that scripts/db-server runs
// (the shared one named by TOVAN_DB_DIR, or one of a test's own), and a server log whose
// lines a test can read back.
#pragma once

#include "CLog.h"
#include "FN.h"
#include "Jov.h"
#include "TempDir.h"
#include "db/CDBMySQL.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

class DbServer {
public:
    explicit DbServer(const std::string& dir) : dir(dir) {}

    // The server started once for all database tests.
    static DbServer shared()
    {
        const char* dir = getenv("TOVAN_DB_DIR");
        if (!dir)
            ADD_FAILURE() << "TOVAN_DB_DIR names no database server folder";
        return DbServer(dir ? dir : "");
    }

    // Runs scripts/db-server start, stop or status on this server's folder.
    int control(const std::string& action) const
    {
        std::string command = "'" TOVAN_DB_SERVER "' " + action + " '" + dir + "' >/dev/null";
        return FN::runCommand(command.c_str());
    }

    std::string value(const std::string& name) const { return FN::trim(TempDir::read(dir + "/" + name)); }
    int port() const { return FN::stoi(value("port")); }

    void connectInfo(CDBMySQL& db) const
    {
        db.fnSetConnectionInfo("127.0.0.1", port(), value("database"), value("user"), value("password"));
    }

    std::string dir;
};

// The server log of the process during one test: every line goes to a file of its own.
class LogCapture {
public:
    LogCapture()
    {
        testing::internal::CaptureStdout();
        log = new CLog("db", dir.path + "/");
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
