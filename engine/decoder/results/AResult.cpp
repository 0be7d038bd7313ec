#include "AResult.h"

#include <cstring>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

void* createAResult() {
  AResult* result = (AResult*)ucalloc(1, sizeof(AResult));
  if (!result) {
    LError(ERR_CREATE, "createAResult", "Fail to create AResult");
    return nullptr;
  }
  result->score = LZERO;
  return result;
}

void freeAResult(void* result) {
  if (!result) return;
  ufree(((AResult*)result)->text);
  ufree(result);
}

int sizeAResult(const void* result) {
  const AResult* r = (const AResult*)result;
  return (int)(r->text ? ustrlen(r->text) : 0) + 5;
}

void showAResult(FILE* file, const void* result) { ufprintf(file, "%s\n", ((const AResult*)result)->text); }

int setAResult(AResult* result, const char* text, float score) {
  ufree(result->text);
  result->text = (char*)umalloc(ustrlen(text) + 1);
  if (!result->text) return -1;
  ustrcpy(result->text, text);
  result->score = score;
  return 0;
}

const char* getAResultName(const AResult* result) { return result ? result->text : nullptr; }

AResultSet* createAResultSet(int capacity) {
  return createAutoSet(capacity, createAResult, freeAResult, sizeAResult, nullptr, nullptr, showAResult);
}

void freeAResultSet(AResultSet* set) {
  if (set) freeAutoSet(set);
}

int addAResultSet(AResultSet* set, const char* text, float score) {
  AResult* result = (AResult*)createAResult();
  if (!result) return -1;
  if (setAResult(result, text, score) < 0 || addAutoSetData(set, result) < 0) {
    freeAResult(result);
    return -1;
  }
  return 0;
}

static int AResultCmp(const void* a, const void* b) {
  const AResult* first = *(const AResult* const*)a;
  const AResult* second = *(const AResult* const*)b;
  return first->score > second->score ? -1 : first->score < second->score ? 1 : 0;
}

// An insertion sort: results that compare equal keep the order in which they were added, so
// lists of equal scores read the same on every run.
void sortAResultSet(AResultSet* set) {
  for (int i = 1; i < set->count; i++) {
    void* item = set->items[i];
    int j = i;
    for (; j > 0 && AResultCmp(&set->items[j - 1], &item) > 0; j--) set->items[j] = set->items[j - 1];
    set->items[j] = item;
  }
}

int appendResultText(char* dst, int size, const char* text) {
  size_t used = strlen(dst), length = strlen(text);
  if (size <= 0 || used >= (size_t)size) return -1;
  size_t room = (size_t)size - 1 - used;
  size_t taken = length < room ? length : room;
  memcpy(dst + used, text, taken);
  dst[used + taken] = 0;
  return taken == length ? 0 : -1;
}

static bool repeatsEarlier(const AResultSet* set, int i) {
  const char* text = ((const AResult*)set->items[i])->text;
  for (int j = 0; j < i; j++)
    if (strcmp(((const AResult*)set->items[j])->text, text) == 0) return true;
  return false;
}

// Joins up to `take` texts (distinct ones only when asked) with sep, then appends end.
static char* joinTexts(const AResultSet* set, int take, bool distinct, const char* sep, const char* end, char* dst,
                       int size) {
  if (size <= 0) return dst;
  dst[0] = 0;
  int taken = 0;
  for (int i = 0; i < set->count && taken < take; i++) {
    if (distinct && repeatsEarlier(set, i)) continue;
    if (taken > 0 && sep) appendResultText(dst, size, sep);
    appendResultText(dst, size, ((const AResult*)set->items[i])->text);
    taken++;
  }
  if (end) appendResultText(dst, size, end);
  return dst;
}

char* makeAResultSetStringMT(const AResultSet* set, int n, int flag, char* dst, int size) {
  return joinTexts(set, n, true, flag ? "///\n" : nullptr, flag ? ".\n" : nullptr, dst, size);
}

char* makeAResultSetString(const AResultSet* set, int n, int flag) {
  static char buffer[ARESULT_TEXT_SIZE];
  return makeAResultSetStringMT(set, n, flag, buffer, (int)sizeof buffer);
}

char* makeAResultSetStringOrg(const AResultSet* set, int n, int flag) {
  static char buffer[ARESULT_TEXT_SIZE];
  return joinTexts(set, n, false, flag ? "///\n" : nullptr, flag ? "." : nullptr, buffer, (int)sizeof buffer);
}

char* makeAResultSetStringExtMT(const AResultSet* set, const char* sep, int n, int flag, char* dst, int size) {
  return joinTexts(set, n + 1, true, sep, flag ? ".\n" : nullptr, dst, size);
}

char* makeAResultSetStringExt(const AResultSet* set, const char* sep, int n, int flag) {
  static char buffer[ARESULT_TEXT_SIZE];
  return makeAResultSetStringExtMT(set, sep, n, flag, buffer, (int)sizeof buffer);
}
