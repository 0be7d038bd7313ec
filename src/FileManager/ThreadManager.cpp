// The acceptor. Ports rotate through the configured UDP range, least recently used first,
// skipping those of live calls and those not quiet; the list of workers is both the admission
// count and the set of threads still to be joined.
#include "ThreadManager.h"

#include "CConfiguration.h"
#include "CVorelManager.h"
#include "CFile.h"
#include "CallPorts.h"
#include "CLog.h"
#include "Jov.h"
#include "RefusalLog.h"
#include "ThreadWorker.h"
#include "db/CDBMySQL.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// How long a new caller may wait for the channel of a call whose caller has just hung up.
static const int kEndingWaitMillis = 2000;
static const int kEndingPollMillis = 10;

// True when a listed worker passes the test; only the acceptor takes workers off the list.
template <typename Test>
static bool anyWorker(ThreadQueue<CThreadQueue*>& threadq, Test test)
{
    int n = threadq.size();
    for (int i = 0; i < n; ++i) {
        ThreadWorker* p_worker = static_cast<ThreadWorker*>(threadq.getAt(i));
        if (p_worker && test(p_worker))
            return true;
    }
    return false;
}

ThreadManager::ThreadManager(int _tid)
    : CThread(_tid), b_run(true), n_tid_max(100000), serv_addr(), clnt_addr(), clnt_addr_size(0),
      n_queue_max(Jov::conf()->g_vorel.n_channel), p_log(nullptr), p_db(nullptr), p_ports(nullptr), n_listen(-1)
{
    jovprintf(DEBUG, "ThreadManager::ThreadManager(%d) - Create", n_tid);
    p_log = new CLog("RYX", Jov::conf()->g_module.s_root);
    p_db = new CDBMySQL();
    const stTCPIP& tcpip = Jov::conf()->g_tcpip;
    p_ports = new CallPorts(tcpip.n_udp_port_start, tcpip.n_udp_port_end, n_queue_max, n_tid);
    char s_ports[96];
    snprintf(s_ports, sizeof(s_ports), "no UDP port of %d-%d has been quiet for %lld s", tcpip.n_udp_port_start,
             tcpip.n_udp_port_end, CallPorts::kQuietNs / 1000000000LL);
    p_no_port = new RefusalLog(n_tid, s_ports, ", the caller is refused");
    p_queue_full = new RefusalLog(n_tid, "the clients queue is full", "");
    p_no_model = new RefusalLog(n_tid, "no recogniser model loaded", ", calls refused");
}

ThreadManager::~ThreadManager()
{
    jovprintf(DEBUG, "ThreadManager::~ThreadManager(%d) - Destroy", n_tid);
    stop();
    delete p_log;
    delete p_db;
    delete p_ports;
    delete p_no_port;
    delete p_queue_full;
    delete p_no_model;
}

void* ThreadManager::run()
{
    jovprintf(DEBUG, "ThreadManager::run(%d)", n_tid);
    work();
    return CThread::run();
}

int ThreadManager::openListener()
{
    if (n_listen >= 0)
        return n_listen;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        jovprintf(ERROR, "ThreadManager::fail to call socket() - %s", strerror(errno));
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
    // Without its own port the server cannot be reached; listen() must not pick another.
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&serv_addr), sizeof(serv_addr)) < 0) {
        jovprintf(ERROR, "ThreadManager::fail to call bind() - TCP port %d: %s", kTcpPort, strerror(errno));
        close(fd);
        return -1;
    }
    // A crowd of callers arrives at once: a connection the queue cannot hold is dropped, and
    // its caller's retry comes a second or more later, even while channels are free.
    if (listen(fd, std::max(SOMAXCONN, n_queue_max)) < 0) {
        jovprintf(ERROR, "ThreadManager::fail to call listen() - TCP port %d: %s", kTcpPort, strerror(errno));
        close(fd);
        return -1;
    }
    n_listen = fd;
    return fd;
}

void ThreadManager::work()
{
    jovprintf(DEBUG, "ThreadManager::run(%d)", n_tid);
    p_db->fnGetConnection();
    if (openListener() < 0)
        return;
    int n_id = 0;
    while (b_run) {
        if (n_id > n_tid_max)
            n_id = 1;
        if (!awaitCaller())
            continue;
        clnt_addr_size = sizeof(clnt_addr);
        int n_clnt = accept4(n_listen, reinterpret_cast<struct sockaddr*>(&clnt_addr), &clnt_addr_size, SOCK_CLOEXEC);
        if (n_clnt < 0) {
            if (b_run) {
                jovprintf(ERROR, "ThreadManager::work(%d) fail to call accept()", n_tid);
                // Out of descriptors, say: a pause keeps the loop from spinning.
                usleep(100000);
            }
            continue;
        }
        if (!servesCalls()) {
            close(n_clnt);
            continue;
        }
        if (!admit()) {
            p_queue_full->refuse(RefusalLog::Clock::now());
            close(n_clnt);
            continue;
        }
        int n_call_port = p_ports->take();
        if (n_call_port < 0) {
            p_no_port->refuse(RefusalLog::Clock::now());
            close(n_clnt);
            continue;
        }
        ++n_id;
        ThreadWorker* p_worker = new ThreadWorker(n_id, n_clnt, n_call_port, threadq);
        // Listed before it runs, so that admission and shutdown count it from the start.
        threadq.add(p_worker);
        p_worker->start();
    }
}

bool ThreadManager::servesCalls()
{
    CVorelManager* p_pool = Jov::getVorelManager();
    if (p_pool->hasMaster())
        return true;
    // The caller's line says why, so that one who sees it knows what to mend (a file of the
    // model, the working folder's silence table).
    p_no_model->setWhy(p_pool->loadFault());
    p_no_model->refuse(RefusalLog::Clock::now());
    return false;
}

bool ThreadManager::awaitCaller()
{
    // The callers refused in the last second are counted in a line once it is over, whether or
    // not another caller comes.
    auto due = std::min({p_no_port->due(), p_queue_full->due(), p_no_model->due()});
    int n_wait_ms = -1;
    if (due != RefusalLog::Clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - RefusalLog::Clock::now()).count();
        n_wait_ms = static_cast<int>(std::max<long long>(0, left));
    }
    struct pollfd pfd = {n_listen, POLLIN, 0};
    int n_ready = poll(&pfd, 1, n_wait_ms);
    auto now = RefusalLog::Clock::now();
    for (RefusalLog* p_refusals : {p_no_port, p_queue_full, p_no_model})
        p_refusals->flush(now);
    // A listening socket shut down by stop() is readable too: accept then fails and the loop ends.
    return n_ready > 0;
}

bool ThreadManager::admit()
{
    while (pop()) {
    }
    // A caller that hung up a moment ago still holds its channel until its worker is done;
    // its successor waits for that rather than being refused by a server that is idle. With
    // no call ending, a caller beyond the channels is refused at once.
    for (int n_waited = 0;
         threadq.size() >= n_queue_max && n_waited < kEndingWaitMillis &&
         anyWorker(threadq, [](ThreadWorker* p_worker) { return p_worker->isEnding(); });
         n_waited += kEndingPollMillis) {
        usleep(kEndingPollMillis * 1000);
        while (pop()) {
        }
    }
    return threadq.size() < n_queue_max;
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
    // Its connection is used for nothing; a hung database must not hold the stop.
    p_db->fnCancel();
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
    // The calls' recordings are kept, WAV copies too: ffmpeg gets a grace for those it has
    // not finished and those the ending calls ask for, but a hung one must not hold the stop.
    Jov::getCFile()->stopConversions();
    // All calls end at once, so that their recordings and recognitions run side by side
    // within the grace rather than one after another.
    int n = threadq.size();
    for (int i = 0; i < n; ++i)
        static_cast<ThreadWorker*>(threadq.getAt(i))->hangUp();
    while (threadq.size() > 0) {
        ThreadWorker* p_worker = static_cast<ThreadWorker*>(threadq.remove());
        p_worker->join();
        delete p_worker;
    }
}
