// Settings records of the model editor (_DNNEDITCFG), of model combination and preconditioning
// (_DNNCOMBINECFG) and of the analysis command, with their option files and displays.
#pragma once

#include "PomkDNNCfg.h"

struct _DNNEDITCFG {
  int enRandTopLay;
  float stdScale;
  float minRatio;
  float maxRatio;
  float parmScale;
  float parmReluBiasScale;
  float firstLF;
  float lastLF;
  float avgLR;
};

struct _DNNEDITCFG_PARMFIX {
  float minRatio;
  float maxRatio;
  float parmScale;
  float parmReluBiasScale;
};

struct _DNNEDITCFG_LRMODIFY {
  float firstLF;
  float lastLF;
  float avgLR;
};

struct _DNNCOMBINECFG {
  int enablePrecond;
  int useAvgInitModel;
  float regScale;
  float alphaPrecond;
  float floorPrecond;
  int batSizePrecond;
  int maxDimLBFGS;
  int numIterLBFGS;
  float initDeltaLBFGS;
  int numDNNs;
  int numUpdLayers;
  double* combVec;        // numDNNs x numUpdLayers
  double* statMat;        // (numDNNs numUpdLayers)^2
  double* statPackedMat;  // (numDNNs numUpdLayers)^2, packed upper storage in front
};

// Edit settings. All 0 or -1 unless said otherwise.
_DNNEDITCFG* createDNNEDITConfig();
void* createDNNEDITCFG();
void deleteDNNEDITConfig(_DNNEDITCFG* cfg);
void freeDNNEDITCFG(void* cfg);
int setOptionDNNEDITConfig(const char* key, const char* value, _DNNEDITCFG* cfg);
int readDNNEDITConfig(const char* file, _DNNEDITCFG* cfg);
int readDNNCFG4Edit(const char* file, void* cfg);
void showDNNEDITConfig(const _DNNEDITCFG* cfg, int kind);
void showDNNEDITCFG(const void* cfg, int kind);
// Command tokens NAME_value, upper-cased in place.
int getParmFixDNNEDITCFGInfo(_DNNEDITCFG* cfg, char* text);
int getModifyLRateDNNEDITCFGInfo(_DNNEDITCFG* cfg, char* text);

// Combination settings; the Ext forms also allocate (without clearing) the three arrays.
_DNNCOMBINECFG* createDNNCOMBINEConfig();
void* createDNNCOMBINECFG();
_DNNCOMBINECFG* createDNNCOMBINEConfigExt(int numDNNs, int numUpdLayers);
void* createDNNCOMBINECFGExt(int numDNNs, int numUpdLayers);
void deleteDNNCOMBINEConfig(_DNNCOMBINECFG* cfg);
void freeDNNCOMBINECFG(void* cfg);
int getNumDNNsDNNCOMBINEConfig(const _DNNCOMBINECFG* cfg);
int getNumDNNsDNNCOMBINECFG(const void* cfg);
int setOptionDNNCOMBINEConfig(const char* key, const char* value, _DNNCOMBINECFG* cfg);
int readDNNCOMBINEConfig(const char* file, _DNNCOMBINECFG* cfg);
int readDNNCOMBINECFG(const char* file, void* cfg);
void showDNNCOMBINEConfig(const _DNNCOMBINECFG* cfg);
void showDNNCOMBINECFG(const void* cfg);

// Analysis settings.
_DNNANALCFG* createDNNANALConfig();
void* createDNNANALCFG();
void setDNNANALConfig(_DNNANALCFG* cfg, int kind);
void setDNNANALCFG(void* cfg, int kind);
void deleteDNNANALConfig(_DNNANALCFG* cfg);
void freeDNNANALCFG(void* cfg);
