#include "Error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// Atomic because failures are reported from whichever decoding thread meets them.
static std::atomic<ErrorHandleProc> errorHandleProc{nullptr};

void setErrorHandleProc(ErrorHandleProc proc) { errorHandleProc.store(proc); }

ErrorHandleProc getErrorHandleProc() { return errorHandleProc.load(); }

void LError(int code, const char* name, const char* format, ...) {
  ErrorHandleProc proc = errorHandleProc.load();
  if (!proc) return;
  char message[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char text[8192];
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"  // the joined text is cut at 8,191 on purpose
#endif
  snprintf(text, sizeof text, "%s: %s", name, message);
#pragma GCC diagnostic pop
  proc(code, text);
}
