// Thread objects: derive, override run(), call start(); the POSIX thread runs run() on the
// object (or on a held Runnable) and join() hands back what run() returned.
#pragma once

#include <pthread.h>
#include <memory>

class Runnable {
public:
    virtual void* run() = 0;
    virtual ~Runnable() = 0;
};

class Thread {
public:
    explicit Thread(bool isDetached);
    Thread(std::unique_ptr<Runnable> r, bool isDetached);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual void* run() = 0;
    void start();
    void* join();

protected:
    pthread_t PthreadThreadID;
    pthread_attr_t threadAttribute;
    std::unique_ptr<Runnable> runnable;
    bool detached;
    void* result;

private:
    static void* startThread(void* pVoid);
    static void* startThreadRunnable(void* pVoid);
    void setCompleted();
    void printError(const char* msg, int status, const char* fileName, int lineNumber);
};
