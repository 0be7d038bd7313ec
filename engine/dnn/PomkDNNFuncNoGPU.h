// How the operation table refuses a GPU request while this build carries no GPU back end:
// one line on stderr naming the operation, then -1 (or NaN for operations that return a value).
#pragma once

int refuseGPU(const char* operation);
double refuseGPUValue(const char* operation);
