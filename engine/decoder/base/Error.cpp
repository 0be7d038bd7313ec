#include "Error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// Atomic because failures are reported from whichever decoding thread meets them.
static std::atomic<ErrorHandleProc> errorHandleProc{nullptr};

void setErrorHandleProc(ErrorHandleProc proc) { errorHandleProc.store(proc); }

ErrorHandleProc getErrorHandleProc() { return errorHandleProc.load(); }

// The latest report of each thread, kept whether or not a procedure is installed, so that a
// program that installs none can still say why a creator returned null.
static thread_local char lastErrorText[1024];

const char* getLastErrorText() { return lastErrorText; }

void clearLastErrorText() { lastErrorText[0] = '\0'; }

void LError(int code, const char* name, const char* format, ...) {
  ErrorHandleProc proc = errorHandleProc.load();
  char message[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char text[8192];
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"  // the texts are cut at 8,191 and 1,023 on purpose
#endif
  snprintf(text, sizeof text, "%s: %s", name, message);
  snprintf(lastErrorText, sizeof lastErrorText, "%s", text);
#pragma GCC diagnostic pop
  if (proc) proc(code, text);
}
