// Network definition text and training option files read into a structure, the names of the
// vocabulary tables, the checks that decide whether a structure can be used, and its display.
#pragma once

#include <cstdio>
#include <string>

#include "PomkDNNCfg.h"

// Network definition ("dnndef"). All 0 or -1 unless said otherwise; each failure writes a line.
_DNNSTRUCTCFG* readDNNSTRUCTCFG(const char* file);
int getNumLayerFromConfig(const char* file);
int readDNNSTRUCTConfig(const char* file, _DNNSTRUCTCFG* s);
// The layer number of the line (0 for the input line), or -1.
int getLayerInfo(_DNNSTRUCTCFG* s, char* line);
int getInputNodeInfo(_DNNSTRUCTCFG* s, char* value);
int getNNetLayerInfo(_DNNSTRUCTCFG* s, char* value, int layer, int kind);
// Copies the next white-space separated token of text into token (as long as text); the position
// after it, NULL when it was the last one.
char* getNextDNNCFGInfo(char* text, char* token);

// Training option file and single options.
int readDNNSTRUCTConfig4Train(const char* file, _DNNSTRUCTCFG* s);
int readDNNCFG4Train(const char* file, _DNNSTRUCTCFG* s);
int setOptionDNNSTRUCTConfig(const char* key, const char* value, _DNNSTRUCTCFG* s);

// Activation changes "LAYER_n-ACT ..." and one "n-ACT".
int getActKindInfo(_DNNSTRUCTCFG* s, char* text);
int getNewActKind(_DNNSTRUCTCFG* s, char* text);

// Names: the parsers upper-case in place and give 6, 6, 3 for an unknown name; the printers leave
// dst unchanged for a value out of range.
int getNNLayKind(char* name);
int getNNActKind(char* name);
int getNNErrKind(char* name);
void getNNLayKindName(char* dst, int value);
void getNNActKindName(char* dst, int value);
void getNNErrKindName(char* dst, int value);

// Checks: 0 pass, -1 fail; the comparisons 1 same, 0 different.
int checkOptionDNNSTRUCTConfig(const _DNNSTRUCTCFG* s);
int checkOptionDNNCFG(const _DNNSTRUCTCFG* s);
int checkNumNodesInLayers(const _DNNSTRUCTCFG* s);
int checkLayerKind(const _DNNSTRUCTCFG* s);
int checkCNNLayers(const _DNNSTRUCTCFG* s);
// The last layer is NNET or RBM.
int checkOutputLayerKind(const _DNNSTRUCTCFG* s);
// Values one frame needs across every per-frame buffer of the layers, input and label (an upper
// bound of what run buffers hold per frame); LLONG_MAX when it does not fit, -1 when a CNN layer
// cannot be sized. checkLayerWidths refuses either and anything above kMaxFrameValues.
long long getFrameValuesDNNCFG(const _DNNSTRUCTCFG* s);
int checkLayerWidths(const _DNNSTRUCTCFG* s);
int checkMaxOutLayers(const _DNNSTRUCTCFG* s);
int checkDropOutLayers(const _DNNSTRUCTCFG* s);
int checkSoftMaxInHiddenLayers(const _DNNSTRUCTCFG* s);
int checkOptionErrFuncKindDNNSTRUCTConfig(const _DNNSTRUCTCFG* s);
int checkOptionErrFuncKindDNNCFG(const _DNNSTRUCTCFG* s);
int checkAutoEncoderDNNSTRUCTConfig(const _DNNSTRUCTCFG* s);
int checkAutoEncoderDNNCFG(const _DNNSTRUCTCFG* s);
int checkNNetLayer(const _DNNSTRUCTCFG* s, int i);
int checkNNetLayers(const _DNNSTRUCTCFG* s);
int checkRBMLayers(const _DNNSTRUCTCFG* s);
int checkActInRBMLayers(const _DNNSTRUCTCFG* s);
int checkSameInOutDNNSTRUCTConfigs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b);
int checkSameInOutDNNCFGs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b);
int checkSameDNNSTRUCTConfigs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b);
int checkSameDNNCFGs(const _DNNSTRUCTCFG* a, const _DNNSTRUCTCFG* b);

// Display on stderr.
void showDNNSTRUCTConfig(const _DNNSTRUCTCFG* s);
void showDNNCFG(const _DNNSTRUCTCFG* s);
void showHeadInfoDNNSTRUCTConfig(const _DNNSTRUCTCFG* s);
void showCNNLayConfig(const _CNNTRCFG* c);

// Lines of the toolkit's option files, shared by the readers of every option record.
namespace dnncfg {
// The next line with its line feed; false at the end of the file.
bool readLine(FILE* fp, std::string& line);
// Drops everything from the first "#".
void cutComment(std::string& line);
void trimRight(std::string& s);
size_t skipSpace(const std::string& s, size_t i);
// KEY = VALUE: a key of digits, capitals and underscores from the first column, one or more "=",
// and a value that is not empty; both without trailing white space.
bool splitKeyValue(const std::string& line, std::string& key, std::string& value);
// NAME_VALUE: a name of capitals, one or more "_", a value that is not empty.
bool splitToken(const char* token, std::string& name, std::string& value);
}  // namespace dnncfg
