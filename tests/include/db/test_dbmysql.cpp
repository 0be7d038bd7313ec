#include "CConfiguration.h"
#include "RunnableSettings.h"
#include "TestDatabase.h"

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Rows of a statement as text, "NULL" for SQL NULL, one "|"-joined line per row.
std::vector<std::string> rowsOf(CDBMySQL& db, const std::string& query)
{
    std::vector<std::string> rows;
    MYSQL_RES* mRS = db.fnGetResultSet(query);
    if (!mRS)
        return rows;
    int n_cols = db.fnGetCols(mRS);
    while (MYSQL_ROW row = mysql_fetch_row(mRS)) {
        std::string line;
        for (int i = 0; i < n_cols; ++i)
            line += (i ? "|" : "") + std::string(row[i] ? row[i] : "NULL");
        rows.push_back(line);
    }
    mysql_free_result(mRS);
    return rows;
}

}  // namespace

TEST(CDBMySQL, ConnectsOnceAndKeepsTheConnection)
{
    LogCapture log;
    CDBMySQL db;
    DbServer::shared().connectInfo(db);
    ASSERT_TRUE(db.fnGetConnection());
    MYSQL* connection = db.mConnection;
    EXPECT_FALSE(db.fnGetConnection());
    EXPECT_EQ(db.mConnection, connection);
    EXPECT_TRUE(db.fnExeQuery("DO 1"));
    // The connection speaks utf8, as the server's tables do.
    EXPECT_EQ(rowsOf(db, "SELECT @@character_set_client, @@character_set_results"),
              std::vector<std::string>{"utf8mb3|utf8mb3"});
    EXPECT_TRUE(db.fnDisConnection());
    EXPECT_FALSE(db.fnDisConnection());
    EXPECT_EQ(LogCapture::count(log.text(), "[i] CDBMySQL::fnDisConnection() - OK !\n"), 1);
    EXPECT_EQ(LogCapture::count(log.text(), "[e]"), 0);
}

TEST(CDBMySQL, ConnectionDataFromTheSettings)
{
    LogCapture log;
    DbServer server = DbServer::shared();
    TempDir dir;
    std::string file = dir.write("tovan_mwrt.conf",
                                 runnableGroups(false) + "RECORD = (\n)\n"
                                 "DB = (\nTYPE = mysql\nHOST = 127.0.0.1\nPORT = " + server.value("port") +
                                     "\nNAME = " + server.value("database") + "\nID = " + server.value("user") +
                                     "\nPW = " + server.value("password") +
                                     "\nLOG_INFO = 1\nLOG_DEBUG = 1\nLOG_ERROR = 1\n)\n");
    CConfiguration settings(file);

    CDBMySQL given;
    given.fnSetConnectionInfo(&settings);
    EXPECT_TRUE(given.b_set);
    EXPECT_EQ(given.conn_info.n_port, server.port());
    EXPECT_TRUE(given.fnGetConnection());

    // Without connection data the process-wide settings supply it.
    Jov::p_conf = &settings;
    CDBMySQL process;
    EXPECT_TRUE(process.fnGetConnection());
    EXPECT_EQ(process.conn_info.s_pw, server.value("password"));
    Jov::p_conf = nullptr;
}

TEST(CDBMySQL, RefusedLoginIsOneErrorLineWithoutThePassword)
{
    LogCapture log;
    DbServer server = DbServer::shared();
    CDBMySQL db;
    db.fnSetConnectionInfo("127.0.0.1", server.port(), server.value("database"), server.value("user"),
                           "not-the-password-42");
    EXPECT_FALSE(db.fnGetConnection());
    EXPECT_EQ(db.mConnection, nullptr);
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "[e] CDBMySQL::fnGetConnection() - Access denied for user"), 1) << text;
    EXPECT_EQ(text.find("not-the-password-42"), std::string::npos);

    // Result sets are only asked of a live connection: no try, no line.
    log.clear();
    EXPECT_EQ(db.fnGetResultSet("SELECT 1"), nullptr);
    EXPECT_EQ(log.text(), "");
}

TEST(CDBMySQL, ResultSets)
{
    LogCapture log;
    CDBMySQL db;
    DbServer::shared().connectInfo(db);
    ASSERT_TRUE(db.fnGetConnection());

    MYSQL_RES* mRS = db.fnGetResultSet("SELECT 1 AS a, 'x' AS b UNION SELECT 2, NULL");
    ASSERT_NE(mRS, nullptr);
    EXPECT_EQ(db.fnGetRows(mRS), 2);
    EXPECT_EQ(db.fnGetCols(mRS), 2);
    EXPECT_STREQ(db.fnGetFields(mRS)[1].name, "b");
    mysql_free_result(mRS);
    EXPECT_EQ(LogCapture::count(log.text(), "[i] CDBMySQL::fnGetResultSet() - SELECT 1 AS a"), 1);

    // A statement without rows is sent once and reported.
    log.clear();
    EXPECT_EQ(db.fnGetResultSet("DO 1"), nullptr);
    EXPECT_EQ(LogCapture::count(log.text(), "[e] CDBMySQL::fnGetResultSet() - Empty Result Set .. \n()DO 1\n"), 1)
        << log.text();

    // A failing statement is tried three times, each after reconnecting.
    log.clear();
    EXPECT_EQ(db.fnGetResultSet("SELECT FROM nowhere"), nullptr);
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "[e] CDBMySQL::fnGetResultSet() - You have an error in your SQL syntax"), 3)
        << text;
    EXPECT_EQ(LogCapture::count(text, "\nSELECT FROM nowhere\n"), 3);
    EXPECT_EQ(LogCapture::count(text, "[i] CDBMySQL::fnDisConnection() - OK !"), 3);
    EXPECT_EQ(rowsOf(db, "SELECT 7"), std::vector<std::string>{"7"});
}

TEST(CDBMySQL, ExeQueryConnectsWhenNotConnected)
{
    LogCapture log;
    CDBMySQL db;
    DbServer::shared().connectInfo(db);
    EXPECT_TRUE(db.fnExeQuery("DO 2"));
    std::string text = log.text();
    size_t failed = text.find("[e] CDBMySQL::fnExeQuery() - Error(not connected)\n(3)DO 2\n");
    size_t done = text.find("[i] CDBMySQL::fnExeQuery() - DO 2\n");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(failed, done);
    EXPECT_EQ(LogCapture::count(text, "[e]"), 1);
    EXPECT_NE(db.mConnection, nullptr);
}

TEST(CDBMySQL, HeartbeatTouchesTheRowsInUseOnly)
{
    LogCapture log;
    CDBMySQL db;
    DbServer::shared().connectInfo(db);
    ASSERT_TRUE(db.fnGetConnection());
    ASSERT_TRUE(db.fnExeQuery("DELETE FROM TB_SVR_CON"));
    ASSERT_TRUE(db.fnExeQuery("INSERT INTO TB_SVR_CON (SC_SVR, SC_STATUS, SC_USEYN) VALUES "
                              "('stt-a', 7, 1), ('stt-b', 7, 0), ('stt-c', 7, 1)"));
    std::string heartbeat = std::string(" UPDATE TB_SVR_CON ") + " SET SC_STATUS = " + FN::itos(150) + " " +
                            " WHERE (1=1) " + " AND SC_USEYN = 1 " + " ; ";
    EXPECT_TRUE(db.fnExeQuery(heartbeat));
    EXPECT_EQ(rowsOf(db, "SELECT SC_SVR, SC_STATUS FROM TB_SVR_CON ORDER BY SC_SVR"),
              (std::vector<std::string>{"stt-a|150", "stt-b|7", "stt-c|150"}));
    EXPECT_EQ(LogCapture::count(log.text(), "[i] CDBMySQL::fnExeQuery() - " + heartbeat + "\n"), 1);
}

TEST(CDBMySQL, ThreadsShareOneConnection)
{
    LogCapture log;
    CDBMySQL db;
    DbServer::shared().connectInfo(db);
    ASSERT_TRUE(db.fnGetConnection());
    const int n_threads = 4, n_each = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < n_threads; ++t) {
        threads.emplace_back([&db, t] {
            for (int i = 0; i < n_each; ++i) {
                std::string path = db.fnEscape("thread " + std::to_string(t) + "'s " + std::to_string(i));
                EXPECT_TRUE(db.fnExeQuery("INSERT INTO TB_SOUND_PATH (SP_FLAG, SP_PATH) VALUES ('threads', '" +
                                          path + "')"));
                MYSQL_RES* mRS = db.fnGetResultSet("SELECT COUNT(*) FROM TB_SOUND_PATH");
                EXPECT_NE(mRS, nullptr);
                if (mRS)
                    mysql_free_result(mRS);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(rowsOf(db, "SELECT COUNT(DISTINCT SP_PATH) FROM TB_SOUND_PATH WHERE SP_FLAG = 'threads'"),
              std::vector<std::string>{std::to_string(n_threads * n_each)});
    EXPECT_EQ(LogCapture::count(log.text(), "[e]"), 0);
}
