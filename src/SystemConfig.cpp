// Resource limits are printed as signed 32-bit numbers, so an unlimited soft limit shows
// and compares as -1.
#include "SystemConfig.h"

#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

static const long kStackBytes = 10485760;
// glibc's first threshold: blocks from this size on are mapped.
static const int kMappedBlockBytes = 128 * 1024;

// Every call's recogniser takes tens of megabytes of search pools, and gives them back when the
// call ends, on threads of its own. Left to itself glibc raises its threshold to the largest
// mapped block given back (a 31.5 MB pool) and serves every later block below it from its
// arenas, up to eight a core for the calls' threads, which keep the pages of what is freed: with
// every channel busy the server grew by gigabytes and kept them after the calls. A fixed
// threshold maps those blocks and returns their pages as each call ends. What the arenas still
// serve is small and few (some tens of thousands of blocks a second with every channel busy), so
// two arenas carry them without waiting on each other; with an arena a core the fragments between
// blocks that outlive a call still grew the server by some megabytes a minute.
static const int kArenas = 2;

void fnMemoryConfig()
{
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    mallopt(M_ARENA_MAX, kArenas);
}

// Small blocks freed among blocks still in use stay in the arenas, out of any threshold's reach:
// with calls coming and going they held some kilobytes more a call, until trimmed.
void fnMemoryRelease()
{
    malloc_trim(0);
}

int getSystemConfig(const char* msg, int n_type)
{
    struct rlimit rlim;
    if (getrlimit(n_type, &rlim) != 0) {
        fprintf(stderr, "getrlimit(%d) ", n_type);
        perror("error ");
        return -1;
    }
    if (rlim.rlim_max == RLIM_INFINITY)
        printf(" = %-15s (Current/Max) : %d / unlimited \n", msg, static_cast<int32_t>(rlim.rlim_cur));
    else
        printf(" = %-15s (Current/Max) : %d / %d \n", msg, static_cast<int32_t>(rlim.rlim_cur),
               static_cast<int32_t>(rlim.rlim_max));
    return 1;
}

int setSystemConfig(int n_type, long n_cur, long n_max)
{
    struct rlimit rlim;
    if (getrlimit(RLIMIT_STACK, &rlim) != 0) {
        fprintf(stderr, "getrlimit(%d) ", n_type);
        perror("error ");
        return -1;
    }
    bool b_changed = false;
    if (n_cur > 0 && static_cast<int32_t>(rlim.rlim_cur) < n_cur) {
        rlim.rlim_cur = n_cur;
        b_changed = true;
    }
    if (n_max > 0 && rlim.rlim_max != RLIM_INFINITY && static_cast<long>(rlim.rlim_max) < n_max) {
        rlim.rlim_max = n_max;
        b_changed = true;
    }
    if (!b_changed)
        return 0;
    if (setrlimit(RLIMIT_STACK, &rlim) != 0) {
        fprintf(stderr, "setrlimit(%d) ", n_type);
        perror("error ");
        return -2;
    }
    return 1;
}

void fnSystemConfig()
{
    getSystemConfig("Processes", RLIMIT_NPROC);
    getSystemConfig("Open Files", RLIMIT_NOFILE);
    getSystemConfig("Stack Size", RLIMIT_STACK);
    if (setSystemConfig(RLIMIT_STACK, kStackBytes, -1) == 1)
        getSystemConfig("Stack Size", RLIMIT_STACK);
    fflush(stdout);
}

void getSystemResource(int n_type)
{
    struct rusage usage;
    if (getrusage(n_type, &usage) != 0) {
        fprintf(stderr, "getrusage(%d) ", n_type);
        perror("error ");
        return;
    }
    printf(" . Maximum resident set size : %ld (in kilobytes) \n", usage.ru_maxrss);
    printf(" . integral shared memory size : %ld (kilobyte-seconds) \n", usage.ru_ixrss);
    printf(" . integral unshared data size : %ld (kilobyte-seconds) \n", usage.ru_idrss);
    printf(" . integral unshared stack size : %ld (kilobyte-seconds) \n", usage.ru_isrss);
}

void fnSystemResource()
{
    printf(" = Usage of Self \n");
    getSystemResource(RUSAGE_SELF);
    printf(" = Usage of Children \n");
    getSystemResource(RUSAGE_CHILDREN);
    printf(" = Usage of Thread \n");
    getSystemResource(RUSAGE_THREAD);
}
