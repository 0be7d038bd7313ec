// The process's resource limits and usage: printed at start-up, the stack limit raised; and
// how it takes large blocks of memory.
#pragma once

// Before any thread starts: large blocks are mapped and returned to the system when freed.
void fnMemoryConfig();
// Returns the pages of small blocks freed since to the system; the heartbeat calls it.
void fnMemoryRelease();
void fnSystemConfig();
int getSystemConfig(const char* msg, int n_type);
int setSystemConfig(int n_type, long n_cur, long n_max);
void fnSystemResource();
void getSystemResource(int n_type);
