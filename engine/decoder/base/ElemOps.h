// The element-operation table through which the generic containers create, free, size,
// save, read and show their items; one table per record type.
#pragma once

#include <cstdio>

typedef void* (*ElemCreateProc)();
typedef void (*ElemFreeProc)(void* item);
typedef int (*ElemSizeProc)(const void* item);
typedef int (*ElemSaveProc)(FILE* file, const void* item, int flag);
typedef int (*ElemReadProc)(FILE* file, void* item, int flag);
typedef void (*ElemShowProc)(FILE* file, const void* item);

typedef struct ElemOps {
  ElemCreateProc create;
  ElemFreeProc free;
  ElemSizeProc size;
  ElemSaveProc save;
  ElemReadProc read;
  ElemShowProc show;
} ElemOps;
