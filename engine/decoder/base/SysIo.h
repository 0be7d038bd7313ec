// Thin wrappers of the C library through which the decoder does all allocation, file and
// string work, plus 16-byte aligned memory and the bytes left in a file.
#pragma once

#include <cstddef>
#include <cstdio>

void* umalloc(size_t size);
void ufree(void* p);
void* urealloc(void* p, size_t size);
void* ucalloc(size_t count, size_t size);
void* umemcpy(void* dst, const void* src, int len);
void* ualign_malloc(size_t size);
void ualign_free(void* p);

FILE* ufopen(const char* path, const char* mode);
size_t ufread(void* dst, size_t size, size_t count, FILE* file);
size_t ufwrite(const void* src, size_t size, size_t count, FILE* file);
int ufseek(FILE* file, long offset, int whence);
int ufclose(FILE* file);
int ufeof(FILE* file);
int ufprintf(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bytes between the position and the end of a seekable file; -1 when that cannot be told.
long ufremaining(FILE* file);

char* ustrcpy(char* dst, const char* src);
char* ustrncpy(char* dst, const char* src, int len);
const char* ustrstr(const char* text, const char* part);
size_t ustrlen(const char* text);
int ustrcmp(const char* a, const char* b);
char* ustrcat(char* dst, const char* src);
const char* ustrchr(const char* text, int c);
int usprintf(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
