// Entry points of the word-spacing tool: loading the resources into the
// process-wide objects, and the line loop from an input file to an output file.
#pragma once

#include "crf_chunker.h"
#include "crf_tagger.h"
#include "lm.h"
#include "wseg.h"

extern CWSeg_win wst;
extern CLm lm;
extern crf_tagger crft;
extern crf_chunker ck;

// 0, or -1 when a CRF model cannot be loaded (after the loader's line).
int WSTInit(const char* rscPath, unsigned int colloc);
// 0, or 1 when the input or the output file cannot be opened, read or written, or after one
// line naming the first input line that is not CP949 text (the output file is then removed).
int WSTDo(const char* inTxt, const char* outTxt);
