// Text post-processor: a process-wide pool of up to 32 workers that split the
// recogniser's CP949 word string into sentences and re-space them.
#pragma once

// Initialises min(n, 32) workers, each loading both CRF models and the user
// dictionary; 1, or -1 when a model cannot be used (no worker is then left).
int Lat2cnWordNbestOutInit(const char* taggingModel, const char* chunkingModel, const char* userDic, int n);
// Why the last Lat2cnWordNbestOutInit failed, naming the file ("" when it did not).
const char* Lat2cnInitFault();
// One worker.
int createSPLPostProc(const char* taggingModel, const char* chunkingModel, const char* userDic);
// Writes the re-spaced sentences of in, one per line, into out, cut on a character
// boundary to fit outSize bytes with the NUL; waits while every worker is busy.
// 1, or -1 when there is no worker (not initialised or finalised).
int SPLPostProc(const char* in, char* out, int outSize);
// As SPLPostProc, but only splits the text into sentences.
int SPLPostProcSentenceSegment(const char* in, char* out, int outSize);
// Waits for the workers in use, then releases every worker; 1.
int Lat2cnFinalize();
int closeSPLPostProc();
