#include "TestDatabase.h"

namespace {

// A server of this test's own, so stopping it leaves the other database tests alone.
class PrivateServer {
public:
    PrivateServer() : server(dir.path + "/db") { started = server.control("start") == 0; }
    ~PrivateServer() { server.control("stop"); }
    TempDir dir;
    DbServer server;
    bool started;
};

}  // namespace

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
