// The silence-feature table of the server (tools/sil_dnn.data): the feature front end of a model
// run over low-level white noise, so that recognition pads its last mini-batch with silence.
#pragma once

#include <string>
#include <vector>

// The first `frames` feature frames of the front end set up from optionFile (the default front
// end when null) over white noise of the given RMS, FRONTEND_OUTDIM floats each; 0, or -1 after
// one line naming the option file (and a line of it the front end refuses).
int makeSilenceTable(const char* optionFile, int frames, double rms, std::vector<float>* table, int* dim);
// The table as native float32 frames one after the other, in a file whose folders are made when
// missing; 0, or -1 after one line naming the file and the system's reason, leaving neither the
// file nor a folder made for it.
int saveSilenceTable(const std::string& file, const std::vector<float>& table);
