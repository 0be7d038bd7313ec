// The main worker: prepares the server (settings, database, engine version, recogniser
// pool), starts the acceptor and keeps the heartbeat and the daily engine refresh going.
#pragma once

#include "CThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class CConfiguration;
class CDBMySQL;
class CVorelManager;
class TBENGVER;
class ThreadManager;

class CMain : public CThread {
public:
    explicit CMain(int _tid);
    ~CMain() override;

    void* run() override;
    void workPrepare();
    void work();
    void workRealtime();
    void workDaily(std::string t_date);
    // From any thread: ends the heartbeat loop at once and cancels the database work.
    void stop();
    bool isRun();

    std::atomic<bool> b_run;
    int n_status;
    std::string s_date;
    CDBMySQL* p_db;
    CConfiguration* p_conf;
    CVorelManager* p_dnnman;
    ThreadManager* p_manager;
    // The process's exit status: 0, or 1 when the server could not start serving.
    int n_exit_status = 0;

private:
    // Reads the first TB_ENG_VER row in use into row: 1, 0 when there is none, -1 without a
    // result set.
    int readEngineVersion(const char* s_where, TBENGVER& row);
    void overrideEngine(TBENGVER& row, const char* s_path_message);
    void overrideWithPoolLocked(TBENGVER& row, const char* s_path_message);
    // No model was loaded (the database down at start, say): reads the engine-version row
    // again and loads the master.
    void loadMissingMaster();

    // Guards p_db between its making or release and stop(); the heartbeat waits on cv_wait.
    std::mutex m_wait;
    std::condition_variable cv_wait;
};

// The one main worker of the process, for the SIGINT handling; null outside its lifetime.
extern CMain* p_main;
