// dec_config: reads a search configuration file over the defaults and shows the result, so
// that a configuration can be checked before a server loads it.
#include <cstdio>
#include <cstring>

#include "search/AConfig.h"
#include "base/Error.h"

static const char* kUsage =
    "usage: dec_config <search configuration file>\n"
    "  Reads the file over the search defaults and lists every setting; status 1 when the file\n"
    "  cannot be opened or a setting in it cannot be applied.\n";

static void printError(int code, const char* text) { fprintf(stderr, "dec_config: [%d] %s\n", code, text); }

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    fputs(kUsage, stderr);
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
