// Option values of the front-end stages: reading on/off flags, numbers and dump paths
// from option text, and writing values back as text, the same way for every stage.
#pragma once
#include <cstdint>
#include <cstdio>

// Any non-zero decimal integer is on; text that is no number is off.
int readFlagOption(const char* value);

// Reads a whole decimal integer; 0 when it is one, -1 for text that is not.
int readIntOption(const char* value, long* result);

// Reads a decimal real; 0 when the text starts with one, -1 otherwise.
int readRealOption(const char* value, double* result);

// Applies a path-or-"NULL" option of a file the stage writes: closes the open file,
// "NULL" clears the path, otherwise the file is created at once with mode. A path too
// long for its buffer or a file that cannot be created rejects the key (-1) and keeps
// the previous path.
int setFileOption(char* path, size_t capacity, FILE** file, const char* value, const char* mode);

// Closes the file and, when a path is set, creates it anew; -1 when it cannot be created.
int reopenFileOption(const char* path, FILE** file, const char* mode);

void closeFileOption(FILE** file);

// Appends n 16-bit samples to the file when it is open.
void dumpSamples(FILE* file, const int16_t* samples, int n);

// Writes text for a path option: the path, or "NULL" when it is empty.
void writePathOption(char* text, const char* path);

// Float to 16-bit sample, truncated toward zero and held to the 16-bit range.
int16_t saturateSample(float x);
