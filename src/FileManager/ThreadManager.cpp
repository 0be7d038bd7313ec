// The acceptor. Ports rotate through the configured UDP range; the list of workers is both
// the admission count and the set of threads still to be joined.
#include "ThreadManager.h"

#include "CConfiguration.h"
#include "CLog.h"
#include "Jov.h"
#include "ThreadWorker.h"
#include "db/CDBMySQL.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

static const int kListenBacklog = 5;

ThreadManager::ThreadManager(int _tid)
    : CThread(_tid), b_run(true), n_tid_max(100000), serv_addr(), clnt_addr(), clnt_addr_size(0),
      n_queue_max(Jov::conf()->g_vorel.n_channel), p_log(nullptr), p_db(nullptr), n_listen(-1)
{
    jovprintf(DEBUG, "ThreadManager::ThreadManager(%d) - Create", n_tid);
    p_log = new CLog("RYX", Jov::conf()->g_module.s_root);
    p_db = new CDBMySQL();
}

ThreadManager::~ThreadManager()
{
    jovprintf(DEBUG, "ThreadManager::~ThreadManager(%d) - Destroy", n_tid);
    stop();
    delete p_log;
    delete p_db;
}

void* ThreadManager::run()
{
    jovprintf(DEBUG, "ThreadManager::run(%d)", n_tid);
    work();
    return CThread::run();
}

int ThreadManager::openListener()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        jovprintf(ERROR, "ThreadManager::fail to call socket()");
        return -1;
    }
    struct linger ling;
    socklen_t n_ling = sizeof(ling);
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &ling, &n_ling);
    ling.l_onoff = 1;
    ling.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &ling, sizeof(ling));
    // A restarted server gets its port back at once.
    int n_reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &n_reuse, sizeof(n_reuse));

    memset(&serv_addr, 0, sizeof(serv_addr));
    serv_addr.sin_family = AF_INET;
    serv_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    serv_addr.sin_port = htons(kTcpPort);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&serv_addr), sizeof(serv_addr)) < 0)
        jovprintf(ERROR, "ThreadManager::fail to call bind()");
    if (listen(fd, kListenBacklog) < 0)
        jovprintf(ERROR, "ThreadManager::fail to call listen()");
    return fd;
}

void ThreadManager::work()
{
    jovprintf(DEBUG, "ThreadManager::run(%d)", n_tid);
    p_db->fnGetConnection();
    CConfiguration* conf = Jov::conf();
    int n_id = 0;
    int n_port = conf->g_tcpip.n_udp_port_start;

    n_listen = openListener();
    while (b_run) {
        if (n_id > n_tid_max)
            n_id = 1;
        if (n_port > conf->g_tcpip.n_udp_port_end)
            n_port = conf->g_tcpip.n_udp_port_start;
        while (pop()) {
        }
        clnt_addr_size = sizeof(clnt_addr);
        int n_clnt = accept(n_listen, reinterpret_cast<struct sockaddr*>(&clnt_addr), &clnt_addr_size);
        if (n_clnt < 0) {
            if (b_run) {
                jovprintf(ERROR, "ThreadManager::work(%d) fail to call accept()", n_tid);
                // A listener that failed to open would turn this loop into a spin.
                usleep(100000);
            }
            continue;
        }
        if (threadq.size() > n_queue_max) {
            jovprintf(ERROR, "ThreadManager::work(%d) the clients queue is full", n_tid);
            close(n_clnt);
            continue;
        }
        ++n_id;
        ThreadWorker* p_worker = new ThreadWorker(n_id, n_clnt, n_port, threadq);
        ++n_port;
        // Listed before it runs, so that admission and shutdown count it from the start.
        threadq.add(p_worker);
        p_worker->start();
    }
}

bool ThreadManager::pop()
{
    int n = threadq.size();
    for (int i = 0; i < n; ++i) {
        CThreadQueue* p_worker = threadq.getAt(i);
        if (!p_worker || p_worker->isOn())
            continue;
        int n_id = p_worker->tid();
        p_worker->join();
        delete p_worker;
        printf(" = manager - Remove Thread [t%d] \n", n_id);
        fflush(stdout);
        return true;
    }
    return false;
}

void ThreadManager::stop()
{
    if (!b_run.exchange(false))
        return;
    int fd = n_listen.load();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    if (PthreadThreadID != 0)
        join();
    // Closed only once the loop is over, so that the shutdown above never meets a reused
    // descriptor.
    fd = n_listen.exchange(-1);
    if (fd >= 0)
        close(fd);
    while (threadq.size() > 0) {
        ThreadWorker* p_worker = static_cast<ThreadWorker*>(threadq.remove());
        p_worker->hangUp();
        p_worker->join();
        delete p_worker;
    }
}
