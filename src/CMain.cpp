// The main worker. A stop request ends its heartbeat wait at once and cancels a database
// statement in progress, so that a hung database cannot hold the shutdown.
#include "CMain.h"

#include "CConfiguration.h"
#include "CVorelManager.h"
#include "FN.h"
#include "Jov.h"
#include "SystemConfig.h"
#include "ThreadManager.h"
#include "db/CDBMySQL.h"
#include "db/TBENGVER.h"

#include <chrono>
#include <cstdio>

static const int kHeartbeatSeconds = 50;

CMain* p_main = nullptr;

CMain::CMain(int _tid)
    : CThread(_tid), b_run(true), n_status(0), s_date(FN::yyyymmdd(1)), p_db(nullptr), p_conf(nullptr),
      p_dnnman(nullptr), p_manager(nullptr)
{
    jovprintf(DEBUG, "CJovMain::CJovMain(%d) - Create", n_tid);
}

CMain::~CMain()
{
    jovprintf(DEBUG, "CJovMain::~CJovMain(%d) - Destroy", n_tid);
    stop();
    // No call may still be using a recogniser when the pool goes.
    if (p_manager)
        p_manager->stop();
    CDBMySQL* p_closing;
    {
        std::lock_guard<std::mutex> lock(m_wait);
        p_closing = p_db;
        p_db = nullptr;
    }
    delete p_closing;
    // The process-wide pointers are cleared with their objects so that nothing reaches them
    // released.
    if (Jov::p_vorel_manager == p_dnnman)
        Jov::p_vorel_manager = nullptr;
    delete p_dnnman;
    p_dnnman = nullptr;
    if (Jov::p_conf == p_conf)
        Jov::p_conf = nullptr;
    delete p_conf;
    p_conf = nullptr;
    delete p_manager;
    p_manager = nullptr;
}

void* CMain::run()
{
    workPrepare();
    if (b_run)
        work();
    return CThread::run();
}

void CMain::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_wait);
        b_run = false;
        if (p_db)
            p_db->fnCancel();
    }
    cv_wait.notify_all();
}

bool CMain::isRun()
{
    return b_run;
}

int CMain::readEngineVersion(const char* s_where, TBENGVER& row)
{
    std::string s_query = std::string(" SELECT * ") + " FROM TB_ENG_VER " + s_where + " AND E_USEYN = 1 " +
                          " LIMIT 0, 1 " + " ; ";
    MYSQL_RES* mRS = p_db->fnGetResultSet(s_query);
    if (!mRS)
        return -1;
    int n_found = p_db->fnGetRows(mRS) >= 1 ? 1 : 0;
    if (n_found)
        row.getData(mRS);
    mysql_free_result(mRS);
    return n_found;
}

void CMain::overrideEngine(TBENGVER& row, const char* s_path_message)
{
    if (!row.e_version.empty() && !FN::equal(row.e_version, "NULL")) {
        jovprintf(INFO, "Load Configuration from DB - Override STT Image Version - %s", row.e_version.c_str());
        p_conf->g_vorel.n_version = FN::stoi(row.e_version);
    }
    if (!row.e_file_path.empty() && !FN::equal(row.e_file_path, "NULL")) {
        jovprintf(INFO, s_path_message, row.e_file_path.c_str());
        p_conf->g_vorel.s_target = "/" + row.e_file_path + "/";
        p_conf->g_vorel.b_target_from_row = true;
    }
}

void CMain::workPrepare()
{
    if (!p_conf)
        p_conf = Jov::conf();
    if (!p_db) {
        {
            // Made under the lock that stop() cancels it under.
            std::lock_guard<std::mutex> lock(m_wait);
            p_db = new CDBMySQL();
        }
        p_db->fnGetConnection();
    }
    if (!b_run)
        return;
    TBENGVER row;
    if (readEngineVersion(" WHERE (1=1)", row) > 0)
        overrideEngine(row, "Load Configuration from DB - Override STT Binary File Path - %s");
    if (!p_dnnman)
        p_dnnman = Jov::getVorelManager();
}

void CMain::work()
{
    int n_interval = p_conf->g_module.n_interval;
    if (!p_manager) {
        p_manager = new ThreadManager(1);
        // A server that cannot be reached must not look healthy: it stops at once.
        if (p_manager->openListener() < 0) {
            fprintf(stderr, " = CMain::work() - cannot listen on TCP port %d, the server stops\n",
                    ThreadManager::kTcpPort);
            n_exit_status = 1;
            b_run = false;
            return;
        }
        p_manager->start();
    }
    while (b_run) {
        workRealtime();
        n_status += n_interval;
        std::unique_lock<std::mutex> lock(m_wait);
        cv_wait.wait_for(lock, std::chrono::seconds(kHeartbeatSeconds), [this] { return !b_run; });
    }
}

void CMain::workRealtime()
{
    std::string s_today = FN::yyyymmdd(1);
    if (!FN::equal(s_today, s_date)) {
        workDaily(s_today);
        s_date = s_today;
    }
    if (p_db) {
        jovprintf(DEBUG, "CMain::workRealtime() - Update Server Module Status - %d", n_status);
        p_db->fnExeQuery(std::string(" UPDATE TB_SVR_CON ") + " SET SC_STATUS = " + FN::itos(n_status) + " " +
                         " WHERE (1=1) " + " AND SC_USEYN = 1 " + " ; ");
    }
    if (p_dnnman && !p_dnnman->hasMaster() && b_run)
        loadMissingMaster();
    fnMemoryRelease();
}

void CMain::loadMissingMaster()
{
    jovprintf(INFO, "CMain::workRealtime() - No Master Vorel, Load Engine Config Again");
    TBENGVER row;
    if (p_db) {
        // The database may have been down at start: the heartbeat above connected it again.
        p_db->fnGetConnection();
        if (readEngineVersion(" WHERE (1=1)", row) > 0)
            overrideWithPoolLocked(row, "Load Configuration from DB - Override STT Binary File Path - %s");
    }
    p_dnnman->createMaster();
}

void CMain::overrideWithPoolLocked(TBENGVER& row, const char* s_path_message)
{
    // Calls read these settings while the pool makes their children, under its mutex.
    CVorelManager* pool = Jov::getVorelManager();
    pthread_mutex_lock(&pool->mutex);
    overrideEngine(row, s_path_message);
    pthread_mutex_unlock(&pool->mutex);
}

void CMain::workDaily(std::string t_date)
{
    if (p_db) {
        jovprintf(DEBUG, "CMain::workDaily() - Find New Vorel Configuration '%s'", t_date.c_str());
        TBENGVER row;
        int n_found = readEngineVersion(" WHERE (1=1) ", row);
        if (n_found == 0) {
            jovprintf(INFO, "CMain::workDaily() - No New Engine Config");
        } else if (n_found > 0) {
            jovprintf(INFO, "CMain::workDaily() - New Engine Config Found !");
            if (FN::equal(row.e_use_yn, "1")) {
                overrideWithPoolLocked(row, "Load Configuration from DB - Override STT binary file Path - %s");
                Jov::getVorelManager()->createMaster();
            } else {
                jovprintf(ERROR, "CMain::workDaily() - New Engine Config Found, But Does not New Version ..");
            }
        }
    }
    n_status = 0;
}
