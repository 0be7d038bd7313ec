#include "LoadBalance.h"

#include <atomic>
#include <mutex>

#include "SysIo.h"

namespace {
// Atomic because searches read the thread count on their own threads while recognisers are
// announced; the mutex keeps each count-and-share update whole.
std::atomic<int> enabled{0};  // once enabled, the number of cores shared out
std::atomic<int> loadCount{0};
std::atomic<int> sysCores{4};
std::atomic<int> perCores{4};
std::atomic<int> minCores{4};
std::mutex balanceMutex;

int share(int count) {
  if (count == 0) return sysCores;
  int each = sysCores / count;
  return each > minCores ? each : minCores.load();
}
}  // namespace

int enableLoadBalance(int cores, int minimum) {
  loadCount = 0;
  minCores = minimum > 0 ? minimum : 1;
  sysCores = cores;
  if (cores <= 0) return -1;
  enabled = cores;
  perCores = cores;
  return perCores >= minCores ? 0 : -1;
}

int incLoadCnt() {
  std::lock_guard<std::mutex> lock(balanceMutex);
  if (!enabled) return 0;
  loadCount++;
  perCores = share(loadCount);
  return 0;
}

int decLoadCnt() {
  std::lock_guard<std::mutex> lock(balanceMutex);
  if (!enabled) return 0;
  if (loadCount > 0) loadCount--;
  perCores = share(loadCount);
  return 0;
}

int getLoadCnt() { return loadCount; }
void setNumPerCores(int n) { perCores = n; }
int getNumPerCores() { return perCores; }
int getLoadBalance() { return enabled; }
int getNumSysCores() { return sysCores; }
int getNumMinCores() { return minCores; }
void setNumMinCores(int n) { minCores = n; }

int enableSVorelLB(int cores, int minimum) { return enableLoadBalance(cores, minimum); }
int incSVorelLB() { return incLoadCnt(); }
int decSVorelLB() { return decLoadCnt(); }
int getSVorelLB() { return getLoadCnt(); }
void setSVorelLBCores(int n) { setNumPerCores(n); }

void showSVorelLB(FILE* out) {
  ufprintf(out, "Load balance status = %d\n", getLoadBalance());
  ufprintf(out, "Num of loads        = %d\n", getLoadCnt());
  ufprintf(out, "Num of sys cores    = %d\n", getNumSysCores());
  ufprintf(out, "Num of per cores    = %d\n", getNumPerCores());
  ufprintf(out, "Num of min cores    = %d\n", getNumMinCores());
}

int enableSARecLB(int cores, int minimum) { return enableLoadBalance(cores, minimum); }
int incSARecLB() { return incLoadCnt(); }
int decSARecLB() { return decLoadCnt(); }
int getSARecLB() { return getLoadCnt(); }
void setSARecPerCores(int n) { setNumPerCores(n); }
