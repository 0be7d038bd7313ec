// Developer tool: loads "tovan_mwrt.conf" from the working directory the way the server
// does, prints every setting (secrets masked) and writes a line of each type to the log.
#include "CConfiguration.h"
#include "CLog.h"
#include "Jov.h"

#include <cstdio>
#include <cstring>

static const char* kUsage =
    "usage: show_config\n"
    "  Loads tovan_mwrt.conf from the working directory as the server does, prints every setting\n"
    "  (passwords masked) and writes one line of each log type (INFO, DEBUG, ERROR) where the\n"
    "  configured log levels send it.\n";

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 1) {
        fputs(kUsage, stderr);
        return 2;
    }
    jovprintf(INFO, "show_config::main() - Server Log - %s", Jov::getjovout()->s_file.c_str());
    CConfiguration* conf = Jov::conf();
    jovprintf(DEBUG, "show_config::main() - Model Directory - %s/%s/", conf->g_vorel.s_root.c_str(),
              conf->g_vorel.s_target.c_str());
    // A line of the ERROR type shows where errors go; it must not read as a fault of the settings.
    jovprintf(ERROR, "show_config::main() - a sample ERROR line, no fault: UDP ports %d to %d",
              conf->g_tcpip.n_udp_port_start, conf->g_tcpip.n_udp_port_end);
    return 0;
}
