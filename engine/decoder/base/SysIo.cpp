#include "SysIo.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "Error.h"

void* umalloc(size_t size) { return malloc(size); }
void ufree(void* p) { free(p); }
void* urealloc(void* p, size_t size) { return realloc(p, size); }
void* ucalloc(size_t count, size_t size) { return calloc(count, size); }
void* umemcpy(void* dst, const void* src, int len) { return memcpy(dst, src, (size_t)len); }

void* ualign_malloc(size_t size) {
  void* p = nullptr;
  if (posix_memalign(&p, 16, size ? size : 16) != 0) return nullptr;
  return p;
}

void ualign_free(void* p) { free(p); }

FILE* ufopen(const char* path, const char* mode) {
  if (!path) {
    LError(-10, "ufopen", "Fail to open %s", "(null)");
    return nullptr;
  }
  return fopen(path, mode);
}

size_t ufread(void* dst, size_t size, size_t count, FILE* file) { return fread(dst, size, count, file); }
size_t ufwrite(const void* src, size_t size, size_t count, FILE* file) { return fwrite(src, size, count, file); }
int ufseek(FILE* file, long offset, int whence) { return fseek(file, offset, whence); }
int ufclose(FILE* file) { return fclose(file); }
int ufeof(FILE* file) { return feof(file); }

int ufprintf(FILE* file, const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return n;
  size_t len = strlen(text);
  return (int)fwrite(text, 1, len, file);
}

long ufremaining(FILE* file) {
  long here = ftell(file);
  if (here < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
  long end = ftell(file);
  if (fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

char* ustrcpy(char* dst, const char* src) { return strcpy(dst, src); }
char* ustrncpy(char* dst, const char* src, int len) { return strncpy(dst, src, (size_t)len); }
const char* ustrstr(const char* text, const char* part) { return strstr(text, part); }
size_t ustrlen(const char* text) { return strlen(text); }
int ustrcmp(const char* a, const char* b) { return strcmp(a, b); }
char* ustrcat(char* dst, const char* src) { return strcat(dst, src); }
const char* ustrchr(const char* text, int c) { return strchr(text, c); }

int usprintf(char* buf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf(buf, format, args);
  va_end(args);
  return n;
}
