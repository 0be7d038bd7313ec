// The private MariaDB server that scripts/db-server runs for the database tests: the shared
// one named by TOVAN_DB_DIR, or one of a test's own.
#pragma once

#include "FN.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "db/CDBMySQL.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>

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

    // Freezes the server and returns once every thread of it has stopped: a thread the stop has
    // not reached yet (on a busy machine) still reads and answers what a client sends.
    bool freeze() const
    {
        const int n_pid = pid();
        if (kill(n_pid, SIGSTOP) != 0)
            return false;
        const std::string s_tasks = "/proc/" + std::to_string(n_pid) + "/task";
        for (;;) {
            bool b_stopped = true;
            std::error_code error;
            for (const auto& task : std::filesystem::directory_iterator(s_tasks, error)) {
                std::ifstream in(task.path() / "stat");
                const std::string s_stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // The state follows the command name, which is in parentheses and may hold any.
                const size_t n_at = s_stat.rfind(')');
                if (n_at != std::string::npos && n_at + 2 < s_stat.size() &&
                    std::string("TtZX").find(s_stat[n_at + 2]) == std::string::npos)
                    b_stopped = false;
            }
            if (error)
                return false;
            if (b_stopped)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    TempDir dir;
    DbServer server;
    bool started;
};
