// tovan_mwrt: the speech-to-text server. The main thread starts the main worker, watches it
// and turns SIGINT into its stop; everything else runs on the worker's threads.
#include "CMain.h"
#include "Jov.h"
#include "SystemConfig.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static volatile sig_atomic_t g_signal = 0;

// Only records the signal: the log line it calls for takes the log's mutex, which the
// interrupted thread may hold, so the main loop writes it.
static void sigHandler(int n_signo)
{
    g_signal = n_signo;
}

static const char* kUsage =
    "usage: tovan_mwrt\n"
    "  The speech-to-text server. It takes no arguments: run it in a folder holding its settings\n"
    "  tovan_mwrt.conf (groups MODULE, VOREL, DB, RECORD, TCPIP) and the silence table\n"
    "  tools/sil_dnn.data (made by make_sil_table); stop it with SIGINT.\n";

int main(int argc, char** argv)
{
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    jovprintf(INFO, "----- > BELVAN-MARQ > START ! > -----");
    struct sigaction action = {};
    action.sa_handler = sigHandler;
    // Blocking calls of the other threads go on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    fnSystemConfig();

    p_main = nullptr;
    p_main = new CMain(1);
    p_main->start();

    int n_pass = 0;
    while (true) {
        ++n_pass;
        if (g_signal) {
            jovprintf(INFO, "sigHandler() - Signal Catched - %d", static_cast<int>(g_signal));
            g_signal = 0;
            p_main->stop();
        }
        if (p_main && !p_main->isRun())
            break;
        if (n_pass > 59) {
            jovprintf(DEBUG, "BELVAN-MARQ::main() - I'm alive ! :D");
            n_pass = 0;
        }
        sleep(1);
    }
    p_main->join();
    int n_exit_status = p_main->n_exit_status;
    delete p_main;
    p_main = nullptr;
    jovprintf(INFO, "----- > BELVAN-MARQ > FINISH ! > -----");
    return n_exit_status;
}
