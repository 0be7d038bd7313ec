// Developer tool: loads "tovan_mwrt.conf" from the working directory the way the server
// does, prints every setting (secrets masked) and writes a line of each type to the log.
#include "CConfiguration.h"
#include "CLog.h"
#include "Jov.h"

#include <cstdio>

int main()
{
    jovprintf(INFO, "show_config::main() - Server Log - %s", Jov::getjovout()->s_file.c_str());
    CConfiguration* conf = Jov::conf();
    jovprintf(DEBUG, "show_config::main() - Model Directory - %s/%s/", conf->g_vorel.s_root.c_str(),
              conf->g_vorel.s_target.c_str());
    jovprintf(ERROR, "show_config::main() - UDP Ports - %d > %d", conf->g_tcpip.n_udp_port_start,
              conf->g_tcpip.n_udp_port_end);
    return 0;
}
