// Small text, file-name and report helpers of the toolkit's tools: reports, line counts, list
// splitting, white-space trimming, file-name surgery and lists of source and destination names.
#pragma once

#include <cstdio>

// Reports.
void showFrameResult(double N, double H);
// buf must hold 128 characters beyond the label.
void getElapsedTime(const char* label, float msec, char* buf);
void showElapsedTime(const char* label, float msec, int newline);

// Line counting and list splitting into "%s.%s.%d.lst" (list, tag, part); -1 on failure.
int countNoLinesInFile(const char* file);
int divideFileListExt(const char* listFile, const char* tag, int n);
int divideFileList(const char* listFile, int n);
void removeDividedFileList(const char* listFile, int n);
int checkNcountFilesInMLF(const char* file);

// White space as isspace sees it; all in place.
void trimRightSpace(char* text);
char* skipLeftSpace(char* text);
int toupperStrInfo(char* text);

// File names; dst must be as long as name plus 2.
void removeExtFromFName(char* dst, const char* name);
void extractFNameOnly(char* dst, const char* name);
void extractPathName(char* dst, const char* name);
char* setFileNameDNNConfig(const char* name);

// The next "src dst" pair of an open list: 0, or 1 at the end of the file. A line with another
// number of words ends the process with status -1. Each name must hold 1024 characters.
int getFNames4Copy(FILE* fp, char* src, char* dst);
