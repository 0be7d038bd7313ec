// The private MariaDB server that scripts/db-server runs for the database tests: the shared
// one named by TOVAN_DB_DIR, or one of a test's own.
#pragma once

#include "FN.h"
#include "LogCapture.h"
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

// A server of a test's own, so stopping or freezing it leaves the other database tests alone.
class PrivateServer {
public:
    PrivateServer() : server(dir.path + "/db") { started = server.control("start") == 0; }
    ~PrivateServer() { server.control("stop"); }
    // The server's process, to freeze it (SIGSTOP) as a hung database.
    int pid() const { return FN::stoi(server.value("pid")); }
    TempDir dir;
    DbServer server;
    bool started;
};
