#include "TestDatabase.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

TEST(CDBMySQL, ReconnectsAfterTheServerComesBack)
{
    PrivateServer own;
    ASSERT_TRUE(own.started);
    LogCapture log;
    CDBMySQL db;
    own.server.connectInfo(db);
    ASSERT_TRUE(db.fnGetConnection());
    std::string heartbeat = " UPDATE TB_SVR_CON  SET SC_STATUS = 50  WHERE (1=1)  AND SC_USEYN = 1  ; ";
    ASSERT_TRUE(db.fnExeQuery(heartbeat));

    ASSERT_EQ(own.server.control("stop"), 0);
    log.clear();
    EXPECT_FALSE(db.fnExeQuery(heartbeat));
    std::string text = log.text();
    // Each failed try, then the failed reconnection, three times over.
    size_t at = 0;
    for (int n_left = 3; n_left >= 1; --n_left) {
        at = text.find("[e] CDBMySQL::fnExeQuery() - Error(", at);
        ASSERT_NE(at, std::string::npos) << text;
        at = text.find(")\n(" + std::to_string(n_left) + ")" + heartbeat + "\n", at);
        ASSERT_NE(at, std::string::npos) << text;
        at = text.find("[e] CDBMySQL::fnGetConnection() - Can't connect", at);
        ASSERT_NE(at, std::string::npos) << text;
    }
    EXPECT_EQ(LogCapture::count(text, "[e]"), 6) << text;
    EXPECT_EQ(db.mConnection, nullptr);

    // Result sets wait for a statement that reconnects.
    log.clear();
    EXPECT_EQ(db.fnGetResultSet("SELECT 1"), nullptr);
    EXPECT_EQ(log.text(), "");

    ASSERT_EQ(own.server.control("start"), 0);
    log.clear();
    EXPECT_TRUE(db.fnExeQuery(heartbeat));
    text = log.text();
    size_t failed = text.find("[e] CDBMySQL::fnExeQuery() - Error(not connected)\n(3)" + heartbeat + "\n");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(failed, text.find("[i] CDBMySQL::fnExeQuery() - " + heartbeat + "\n"));
    EXPECT_EQ(LogCapture::count(text, "[e]"), 1) << text;
    MYSQL_RES* mRS = db.fnGetResultSet("SELECT 1");
    EXPECT_NE(mRS, nullptr);
    mysql_free_result(mRS);
}

// Bytes that one client, by its own port, has sent to the server at the TCP port and the server
// has not read yet. Only that connection counts: another's bytes left unread when the server
// froze (the quit of the client that saw it start, on a busy machine) are not the statement's.
static long unreadFrom(int n_client_port, int n_port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    long n_unread = 0;
    while (std::getline(in, line)) {
        unsigned n_local_port = 0, n_remote_port = 0;
        unsigned long n_tx = 0, n_rx = 0;
        if (sscanf(line.c_str(), "%*d: %*8x:%x %*8x:%x %*x %lx:%lx", &n_local_port, &n_remote_port, &n_tx, &n_rx) ==
                4 &&
            static_cast<int>(n_local_port) == n_port && static_cast<int>(n_remote_port) == n_client_port)
            n_unread += static_cast<long>(n_rx);
    }
    return n_unread;
}

// The local port of a connection's socket.
static int clientPort(MYSQL* p_connection)
{
    struct sockaddr_in address = {};
    socklen_t n_length = sizeof(address);
    if (getsockname(static_cast<int>(mysql_get_socket(p_connection)), reinterpret_cast<sockaddr*>(&address),
                    &n_length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

// A hung server (frozen with SIGSTOP): a statement gives up after its timeout, and a cancel
// from another thread ends one under way at once, with no further try.
TEST(CDBMySQL, FrozenServerFailsStatementsWithinTheirTimeoutAndACancelEndsOneAtOnce)
{
    PrivateServer own;
    ASSERT_TRUE(own.started);
    LogCapture log;
    const std::string heartbeat = " UPDATE TB_SVR_CON  SET SC_STATUS = 50  WHERE (1=1)  AND SC_USEYN = 1  ; ";
    CDBMySQL patient, brief;
    own.server.connectInfo(patient);
    patient.conn_info.n_statement_timeout = 600;
    own.server.connectInfo(brief);
    brief.conn_info.n_connect_timeout = 1;
    brief.conn_info.n_statement_timeout = 1;
    ASSERT_TRUE(patient.fnGetConnection());
    ASSERT_TRUE(brief.fnGetConnection());
    ASSERT_TRUE(own.freeze());

    const int n_patient_port = clientPort(patient.mConnection);
    ASSERT_GT(n_patient_port, 0);
    auto statement = std::async(std::launch::async, [&] { return patient.fnExeQuery(heartbeat); });
    // The statement is under way once the frozen server holds it unread; one that ended before
    // that was answered or refused, which the checks below say.
    while (unreadFrom(n_patient_port, own.server.port()) == 0 &&
           statement.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
    }
    patient.fnCancel();
    EXPECT_FALSE(statement.get());
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "[e] CDBMySQL::fnExeQuery() - Error("), 1) << text;
    EXPECT_EQ(LogCapture::count(text, "CDBMySQL::fnGetConnection()"), 0) << text;
    // Cancelled for good: nothing more is tried.
    EXPECT_FALSE(patient.fnExeQuery(heartbeat));
    EXPECT_FALSE(patient.fnGetConnection());

    log.clear();
    EXPECT_FALSE(brief.fnExeQuery(heartbeat));
    text = log.text();
    EXPECT_EQ(LogCapture::count(text, "[e] CDBMySQL::fnExeQuery() - Error("), 3) << text;
    EXPECT_EQ(LogCapture::count(text, "[e] CDBMySQL::fnGetConnection() - "), 3) << text;
    kill(own.pid(), SIGCONT);
}
