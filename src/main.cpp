// tovan_mwrt: the speech-to-text server. The main thread starts the main worker, watches it
// and turns SIGINT and SIGTERM into its stop; everything else runs on the worker's threads.
#include "CMain.h"
#include "Jov.h"
#include "SystemConfig.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>

// The stop signals: SIGINT, and SIGTERM, a service manager's stop. They are blocked in every
// thread and taken by the main loop, which writes the log line that a handler could not
// (the interrupted thread might hold the log's mutex) and stops the main worker at once.
static sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Threads that libraries start before main (the BLAS thread pool) never had the stop signals
// blocked; one that takes a stop signal only notes it here for the main loop, which would
// otherwise see the process killed by the signal's default action.
static std::atomic<int> g_n_caught_signal{0};

static void noteStopSignal(int n_signo)
{
    g_n_caught_signal = n_signo;
}

static void sigHandler(int n_signo)
{
    jovprintf(INFO, "sigHandler() - Signal Catched - %d", n_signo);
    if (p_main)
        p_main->stop();
}

static const char* kUsage =
    "usage: tovan_mwrt\n"
    "  The speech-to-text server. It takes no arguments: run it in a folder holding its settings\n"
    "  tovan_mwrt.conf (groups MODULE, VOREL, DB, RECORD, TCPIP) and the silence table\n"
    "  tools/sil_dnn.data (made by make_sil_table); stop it with SIGINT or SIGTERM.\n";

int main(int argc, char** argv)
{
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    fnMemoryConfig();
    jovprintf(INFO, "----- > BELVAN-MARQ > START ! > -----");
    // Before any thread of ours exists, so that every one inherits the mask. A shell starts a
    // background program with SIGINT ignored, and an ignored signal is never pending: a
    // handler is installed, which the mask keeps from running but on the libraries' threads.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction note = {};
    note.sa_handler = noteStopSignal;
    sigfillset(&note.sa_mask);
    sigaction(SIGINT, &note, nullptr);
    sigaction(SIGTERM, &note, nullptr);
    fnSystemConfig();

    p_main = nullptr;
    p_main = new CMain(1);
    p_main->start();

    int n_pass = 0;
    const timespec kPass = {1, 0};
    while (p_main->isRun()) {
        int n_signo = sigtimedwait(&set, nullptr, &kPass);
        if (n_signo <= 0)
            n_signo = g_n_caught_signal;
        if (n_signo > 0) {
            sigHandler(n_signo);
            break;
        }
        if (++n_pass > 59) {
            jovprintf(DEBUG, "BELVAN-MARQ::main() - I'm alive ! :D");
            n_pass = 0;
        }
    }
    p_main->join();
    int n_exit_status = p_main->n_exit_status;
    delete p_main;
    p_main = nullptr;
    jovprintf(INFO, "----- > BELVAN-MARQ > FINISH ! > -----");
    return n_exit_status;
}
