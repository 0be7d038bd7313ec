// Scored hypothesis texts and their sets: sorting by score and joining the distinct texts
// into a caller's buffer.
#pragma once

#include "base/AutoSet.h"

typedef struct AResult {
  float score;
  char* text;
} AResult;

typedef AutoSet AResultSet;

void* createAResult();
void freeAResult(void* result);
int sizeAResult(const void* result);
void showAResult(FILE* file, const void* result);
int setAResult(AResult* result, const char* text, float score);
const char* getAResultName(const AResult* result);

AResultSet* createAResultSet(int capacity);
void freeAResultSet(AResultSet* set);
// Adds a result with a copy of text; -1 when it cannot be made (nothing added).
int addAResultSet(AResultSet* set, const char* text, float score);
void sortAResultSet(AResultSet* set);

// Appends text to the NUL-terminated dst of size bytes; -1 when it did not fit whole (dst
// then holds as much of it as fits).
int appendResultText(char* dst, int size, const char* text);
// The first n distinct texts joined by "///\n" and ended by ".\n" when flag is not 0.
char* makeAResultSetStringMT(const AResultSet* set, int n, int flag, char* dst, int size);
// The first n + 1 distinct texts joined by sep (when given), ended by ".\n" when flag is not 0.
char* makeAResultSetStringExtMT(const AResultSet* set, const char* sep, int n, int flag, char* dst, int size);
// The same into a buffer of each function's own that the next call overwrites
// (ARESULT_TEXT_SIZE bytes). The Org form takes the first n texts, repeats included, and ends
// with "." alone.
enum { ARESULT_TEXT_SIZE = 819200 };
char* makeAResultSetString(const AResultSet* set, int n, int flag);
char* makeAResultSetStringOrg(const AResultSet* set, int n, int flag);
char* makeAResultSetStringExt(const AResultSet* set, const char* sep, int n, int flag);
