// The process's resource limits and usage: printed at start-up, the stack limit raised.
#pragma once

void fnSystemConfig();
int getSystemConfig(const char* msg, int n_type);
int setSystemConfig(int n_type, long n_cur, long n_max);
void fnSystemResource();
void getSystemResource(int n_type);
