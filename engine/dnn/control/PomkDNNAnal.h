// Network analysis command: the analysis dump of a stored network's layers.
#pragma once

#include "PomkDNNCtrl.h"

extern const char* const DNNAnal_cmdMap[];

void setTraceDNNAnal(int level);
// kind < 0: nothing; 0: saveLayerWeightDNNAnal; other kinds -1.
int procDNNAnal(_DNNCFG* cfg, int kind);
int getDNNAnalCmdIndex(const char* name);
int saveLayerWeightDNNAnal(_DNNCFG* cfg);
