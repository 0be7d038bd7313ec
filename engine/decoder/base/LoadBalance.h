// The process-wide load balancer: how many OpenMP threads one recogniser uses for the
// parallel regions of a frame, shared out among the recognisers announced when enabled.
#pragma once

#include <cstdio>

int enableLoadBalance(int sysCores, int minCores);
int incLoadCnt();
int decLoadCnt();
int getLoadCnt();
void setNumPerCores(int n);
int getNumPerCores();
int getLoadBalance();
int getNumSysCores();
int getNumMinCores();
void setNumMinCores(int n);

// The same operations under their interface and recogniser-level names.
int enableSVorelLB(int sysCores, int minCores);
int incSVorelLB();
int decSVorelLB();
int getSVorelLB();
void setSVorelLBCores(int n);
void showSVorelLB(FILE* out);
int enableSARecLB(int sysCores, int minCores);
int incSARecLB();
int decSARecLB();
int getSARecLB();
void setSARecPerCores(int n);
