// The pronunciation database: per word a list of pronunciations, each a list of phone
// values, found through a table of file offsets.
#pragma once

#include <cstdio>

typedef struct APron {
  FILE* file;
  int left;  // pronunciations of the current word still to be read
} APron;

APron* openAPronDB(const char* path);
int seekAPronDB(APron* handle, int k);
// Reads the next pronunciation when one remains and is shorter than *length; *length then
// holds its length. -1 when none remains, or when it is too long (*length gets its length).
int readAPron(APron* handle, int* length, int* phones);
void closeAPronDB(APron* handle);
