// The TCP acceptor: admits calls on port 12345 up to the channel limit, hands each a quiet UDP
// port of the configured range and starts its worker; reaps finished workers.
#pragma once

#include "CConfiguration.h"
#include "CThread.h"
#include "ext/ThreadQueue.h"

#include <netinet/in.h>
#include <atomic>

class CDBMySQL;
class CLog;
class CallPorts;
class CThreadQueue;
class RefusalLog;

class ThreadManager : public CThread {
public:
    explicit ThreadManager(int _tid);
    ~ThreadManager() override;

    void* run() override;
    void work();
    // Reaps at most one finished worker; true when it did.
    bool pop();
    // Ends the accept loop and every call (a WAV conversion still running too), and joins the
    // acceptor's and the calls' threads.
    void stop();

    static const int kTcpPort = stTCPIP::kTcpPort;

    std::atomic<bool> b_run;
    int n_tid_max;
    struct sockaddr_in serv_addr;
    struct sockaddr_in clnt_addr;
    socklen_t clnt_addr_size;
    int n_queue_max;
    CLog* p_log;
    CDBMySQL* p_db;
    ThreadQueue<CThreadQueue*> threadq;
    CallPorts* p_ports;

    // Listens on TCP port 12345 (once); the descriptor, or -1 after an ERROR line when the
    // port cannot be had.
    int openListener();

private:
    // True when the pool has a loaded model; otherwise a caller is refused before any port
    // is announced, since no call could be recognised.
    bool servesCalls();
    // Reaps finished workers; true when a call may start (fewer than CHANNEL live calls).
    bool admit();
    // Waits for a caller while writing the refusal lines that fall due; false when none came.
    bool awaitCaller();
    std::atomic<int> n_listen;
    // The refused callers of each cause, counted.
    RefusalLog* p_no_port = nullptr;
    RefusalLog* p_queue_full = nullptr;
    RefusalLog* p_no_model = nullptr;
};
