// Heap allocation counter of the benchmarks: wraps the C allocator (which operator new also
// uses) and counts every call in g_allocations and g_allThreadAllocations. Include in exactly one
// source file of a benchmark.
#pragma once

#include <atomic>
#include <cstddef>

// Per thread, so that each benchmark thread counts only its own steps; and in every thread, for
// work that a benchmark's one thread shares with helper threads.
thread_local long g_allocations = 0;
std::atomic<long> g_allThreadAllocations{0};

// Sanitizers bring their own allocator.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
    ++g_allocations;
    g_allThreadAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    ++g_allocations;
    g_allThreadAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    ++g_allocations;
    g_allThreadAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}
#endif
