// dec_config: reads a search configuration file over the defaults and shows the result, so
// that a configuration can be checked before a server loads it.
#include <cstdio>

#include "AConfig.h"
#include "Error.h"

static void printError(int code, const char* text) { fprintf(stderr, "dec_config: [%d] %s\n", code, text); }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dec_config <search configuration file>\n");
    return 2;
  }
  setErrorHandleProc(printError);
  AConfig* config = createAConfig();
  if (!config) return 1;
  int rc = readAConfig(config, argv[1]);
  if (rc < 0) fprintf(stderr, "dec_config: cannot read %s\n", argv[1]);
  // A recogniser that reads this file keeps the penalty but never adds it to its network's
  // arcs (only setSVorelConfig does), which a tuner cannot tell from the listing below.
  if (config->insPenalty != 0.0f)
    fprintf(stderr, "dec_config: INS_PENALTY %.2f is stored only: read from a file it changes no arc weight\n",
            config->insPenalty);
  showAConfig(stdout, config);
  freeAConfig(config);
  return rc < 0 ? 1 : 0;
}
