// How the operation table hands a GPU request to the GPU back end, or, in a program linked without
// one, refuses it: one line on stderr naming the operation, then -1 (NaN for value operations, null for pointers).
#pragma once

#include "gpu/PomkDNNFuncDev.h"

int refuseGPU(const char* operation);
double refuseGPUValue(const char* operation);

// ON_GPU runs a back-end call that yields nothing and gives 0; the other forms give the call's
// status code, numeric value or pointer.
#ifdef TOVAN_HAVE_CUDA
#define ON_GPU(call) ((call), 0)
#define ON_GPU_STATUS(call) (call)
#define ON_GPU_VALUE(call) (call)
#define ON_GPU_POINTER(call) (call)
#else
// The call is only named, never made, so the back end need not be linked.
#define GPU_CALL_UNMADE(call) (void)sizeof(decltype((call))*)
#define ON_GPU(call) (GPU_CALL_UNMADE(call), refuseGPU(__func__))
#define ON_GPU_STATUS(call) (GPU_CALL_UNMADE(call), refuseGPU(__func__))
#define ON_GPU_VALUE(call) (GPU_CALL_UNMADE(call), refuseGPUValue(__func__))
#define ON_GPU_POINTER(call) (GPU_CALL_UNMADE(call), refuseGPU(__func__), nullptr)
#endif
