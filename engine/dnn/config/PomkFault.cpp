// The toolkit's last refusal of a model file on the calling thread, kept beside its stderr line.
#include "PomkFault.h"

#include <cstdarg>
#include <cstdio>

namespace {
thread_local char lastFault[512];
}

void noteDNNFault(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf(lastFault, sizeof lastFault, fmt, args);
  va_end(args);
  fprintf(stderr, "%s\n", lastFault);
}

void clearDNNFault() { lastFault[0] = '\0'; }

const char* lastDNNFault() { return lastFault; }
