// Failure reporting of the decoder: every failure goes, with its code and a text, to one
// process-wide procedure that the embedding program may install.
#pragma once

typedef void (*ErrorHandleProc)(int code, const char* text);

enum {
  ERR_CREATE = -1,      // a record, array or buffer cannot be made
  ERR_OPEN = -10,       // a file cannot be opened
  ERR_READ = -11,       // a file cannot be read
  ERR_WRITE = -14,      // a file cannot be written
  ERR_RANGE = -20,      // an index or size out of range, or a record that cannot be converted
  ERR_KEY = -21,        // an invalid key, name or symbol
};

// Hands "name: message" to the installed procedure, if one is, and keeps it as the thread's
// latest report.
void LError(int code, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text of the calling thread's latest report ("name: message", cut at 1,023 bytes), "" when
// none was made since the thread began or the text was cleared.
const char* getLastErrorText();
void clearLastErrorText();
void setErrorHandleProc(ErrorHandleProc proc);
ErrorHandleProc getErrorHandleProc();
