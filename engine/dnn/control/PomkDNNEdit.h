// Model editor: commands that read stored networks, change their structure, parameters or
// learning rates and write the result under the control record's output prefix.
#pragma once

#include "PomkDNNCtrl.h"

typedef int DNNEditCmdKind;
extern const char* const DNNEdit_cmdMap[];

void setTraceDNNEdit(int level);
// kind >= 0: command number kind on text; kind < 0: text names an edit command file, whose
// commands all run (an unknown name stops it) and which fails when any of them failed. 0 or -1.
int procDNNEdit(_DNNCFG* cfg, const char* text, const char* extra, DNNEditCmdKind kind);
int getDNNEditCmdIndex(const char* name);

// The commands; 0 or -1.
int printOutDNNDefDNNEdit(_DNNCFG* cfg, char* text);
int averageDNNDefsDNNEdit(_DNNCFG* cfg, char* text);
int insertHidLayerDNNEdit(_DNNCFG* cfg, char* text);
int fixDNNparmDNNEdit(_DNNCFG* cfg, char* text);
int showHeadInfoDNNEdit(_DNNCFG* cfg, char* text);
int changeLRateInfoDNNEdit(_DNNCFG* cfg, char* text);
int modifyLRateInfoDNNEdit(_DNNCFG* cfg, char* text);
int changeActKindDNNEdit(_DNNCFG* cfg, char* text);
int reorderOutLayerDNNEdit(_DNNCFG* cfg, char* text);
int removeDropoutLayerDNNEdit(_DNNCFG* cfg, char* text);
int copyLayerDNNEdit(_DNNCFG* cfg, char* text);
int removeLayerDNNEdit(_DNNCFG* cfg, char* text);
int reorderOutputNode(_DNNCFG* cfg, const char* listFile);
int reorderPriorProb(_DNNCFG* cfg, const char* listFile);
