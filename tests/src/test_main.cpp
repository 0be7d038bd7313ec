#include "CConfiguration.h"
#include "CMain.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "TestDatabase.h"
#include "db/CDBMySQL.h"

#include <gtest/gtest.h>

namespace {

ServerSettings withDatabase(const DbServer& db)
{
    ServerSettings settings;
    settings.n_db_port = db.port();
    settings.s_db_name = db.value("database");
    settings.s_db_user = db.value("user");
    settings.s_db_password = db.value("password");
    return settings;
}

// The main worker of a server whose database holds the given engine rows.
class MainTest : public testing::Test {
protected:
    MainTest() : server(withDatabase(DbServer::shared()))
    {
        DbServer::shared().connectInfo(tables);
        tables.fnGetConnection();
        EXPECT_TRUE(tables.fnExeQuery("DELETE FROM TB_ENG_VER"));
        EXPECT_TRUE(tables.fnExeQuery("DELETE FROM TB_SVR_CON"));
    }

    std::string status(const std::string& s_svr)
    {
        MYSQL_RES* rs = tables.fnGetResultSet("SELECT SC_STATUS FROM TB_SVR_CON WHERE SC_SVR = '" + s_svr + "'");
        std::string value;
        if (MYSQL_ROW row = rs ? mysql_fetch_row(rs) : nullptr)
            value = row[0];
        if (rs)
            mysql_free_result(rs);
        return value;
    }

    ServerDir server;
    LogCapture log;
    CDBMySQL tables;
};

}  // namespace

TEST_F(MainTest, EngineVersionAndModelDirectoryFromTheDatabase)
{
    ASSERT_TRUE(tables.fnExeQuery("INSERT INTO TB_ENG_VER (E_VERSION, E_FILE_PATH, E_STATE, E_USEYN) VALUES "
                                  "('3.0', 'unused', 'old', 0), ('4.0.1', 'release2', 'ready', 1)"));
    CMain worker(1);
    worker.workPrepare();
    EXPECT_EQ(Jov::conf()->g_vorel.n_version, 401);
    EXPECT_EQ(Jov::conf()->g_vorel.s_target, "/release2/");
    CVorelManager* pool = Jov::getVorelManager();
    EXPECT_EQ(worker.p_dnnman, pool);
    ASSERT_NE(pool->p_master[0], nullptr);
    EXPECT_EQ(pool->p_master[0]->s_root, server.path("models//release2//"));
    EXPECT_EQ(pool->p_master[0]->n_version, 401);
    std::string text = log.text();
    EXPECT_NE(text.find("Load Configuration from DB - Override STT Image Version - 4.0.1"), std::string::npos);
    EXPECT_NE(text.find("Load Configuration from DB - Override STT Binary File Path - release2"), std::string::npos);
    // The row and the file disagree: the load line names the folder served and that the row won.
    EXPECT_NE(text.find("CVorelManager::createMaster() - model folder " + server.path("models//release2//") +
                        ", named by the engine-version row (TB_ENG_VER.E_FILE_PATH, E_USEYN = 1), not VOREL.TARGET = "
                        "demo: the row wins\n"),
              std::string::npos)
        << text;
}

TEST_F(MainTest, NullOrEmptyColumnsChangeNothing)
{
    ASSERT_TRUE(tables.fnExeQuery("INSERT INTO TB_ENG_VER (E_VERSION, E_FILE_PATH, E_USEYN) VALUES "
                                  "(' NULL ', '', 1)"));
    CMain worker(1);
    worker.workPrepare();
    EXPECT_EQ(Jov::conf()->g_vorel.n_version, 0);
    EXPECT_EQ(Jov::conf()->g_vorel.s_target, "demo");
    EXPECT_NE(Jov::getVorelManager()->p_master[0]->pVorel, nullptr);
    EXPECT_EQ(log.text().find("Override STT"), std::string::npos);
}

TEST_F(MainTest, HeartbeatCountsAndRestartsOnANewDay)
{
    ASSERT_TRUE(tables.fnExeQuery("INSERT INTO TB_SVR_CON (SC_SVR, SC_STATUS, SC_USEYN) VALUES "
                                  "('in-use', 0, 1), ('idle', 7, 0)"));
    CMain worker(1);
    worker.workPrepare();
    for (int pass = 0; pass < 3; ++pass) {
        worker.workRealtime();
        EXPECT_EQ(status("in-use"), std::to_string(pass * 50));
        worker.n_status += Jov::conf()->g_module.n_interval;
    }
    EXPECT_EQ(status("idle"), "7");

    // A new day without an engine row in use: the counter restarts and no master is built.
    int masters = g_fake_decoder.n_masters;
    worker.s_date = "2000-01-01";
    worker.workRealtime();
    EXPECT_EQ(status("in-use"), "0");
    EXPECT_EQ(worker.s_date, FN::yyyymmdd(1));
    EXPECT_EQ(g_fake_decoder.n_masters, masters);
    EXPECT_NE(log.text().find("CMain::workDaily() - No New Engine Config"), std::string::npos);

    // A new day with a higher version builds a master that takes over.
    ASSERT_TRUE(tables.fnExeQuery("INSERT INTO TB_ENG_VER (E_VERSION, E_FILE_PATH, E_USEYN) VALUES ('5', 'demo', 1)"));
    worker.s_date = "2000-01-02";
    worker.workRealtime();
    EXPECT_EQ(g_fake_decoder.n_masters, masters + 1);
    CVorelManager* pool = Jov::getVorelManager();
    EXPECT_EQ(pool->p_master[pool->n_foreground]->n_version, 5);
    EXPECT_NE(log.text().find("CMain::workDaily() - New Engine Config Found !"), std::string::npos);
    EXPECT_EQ(worker.n_status, 0);
}

TEST(MainWithoutDatabase, ServesFromTheConfiguredModelDirectory)
{
    ServerDir server;
    LogCapture log;
    CMain worker(1);
    worker.workPrepare();
    EXPECT_EQ(Jov::conf()->g_vorel.n_version, 0);
    EXPECT_EQ(Jov::conf()->g_vorel.s_target, "demo");
    CVorelManager* pool = Jov::getVorelManager();
    EXPECT_NE(pool->p_master[0]->pVorel, nullptr);
    EXPECT_NE(log.text().find("CVorelManager::createMaster() - model folder " + server.path("models/demo/") +
                              ", named by VOREL.TARGET of tovan_mwrt.conf (no engine-version row with E_USEYN = 1 "
                              "was read)\n"),
              std::string::npos)
        << log.text();
    CVorel* child = pool->pop();
    EXPECT_NE(child, nullptr);
    pool->push(child);
    // The heartbeat's update fails in the database layer and the pass goes on.
    worker.s_date = "2000-01-01";
    worker.n_status = 100;
    worker.workRealtime();
    EXPECT_EQ(worker.n_status, 0);
    EXPECT_NE(log.text().find("CDBMySQL::fnGetConnection() - "), std::string::npos);
    EXPECT_NE(log.text().find("CDBMySQL::fnExeQuery() - Error(not connected)"), std::string::npos);
}

// With no model to load at start (the database had no engine row, and the configured model
// directory is missing), every heartbeat reads the engine row again and loads the master,
// until one loads; from then on the pool serves.
TEST_F(MainTest, MissingModelIsLoadedAgainOnEveryHeartbeatUntilOneLoads)
{
    ServerSettings settings = withDatabase(DbServer::shared());
    settings.s_target = "unset";
    ServerDir unset(settings);
    CMain worker(1);
    worker.workPrepare();
    CVorelManager* pool = Jov::getVorelManager();
    EXPECT_FALSE(pool->hasMaster());
    worker.workRealtime();
    EXPECT_FALSE(pool->hasMaster());
    EXPECT_EQ(LogCapture::count(log.text(), "CMain::workRealtime() - No Master Vorel, Load Engine Config Again"), 1);

    ASSERT_TRUE(tables.fnExeQuery("INSERT INTO TB_ENG_VER (E_VERSION, E_FILE_PATH, E_USEYN) VALUES ('2', 'demo', 1)"));
    worker.workRealtime();
    ASSERT_TRUE(pool->hasMaster());
    EXPECT_EQ(Jov::conf()->g_vorel.s_target, "/demo/");
    EXPECT_NE(log.text().find("model folder " + unset.path("models//demo//") +
                              ", named by the engine-version row (TB_ENG_VER.E_FILE_PATH, E_USEYN = 1), not "
                              "VOREL.TARGET = unset: the row wins\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(pool->p_master[pool->n_foreground]->n_version, 2);
    CVorel* child = pool->pop();
    EXPECT_NE(child, nullptr);
    pool->push(child);
    worker.workRealtime();
    EXPECT_EQ(LogCapture::count(log.text(), "No Master Vorel"), 2);
}
