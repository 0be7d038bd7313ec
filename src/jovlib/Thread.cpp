// POSIX thread objects. Failing to create a thread ends the process with the error
// number: the server cannot serve without its threads.
#include "ext/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Runnable::~Runnable() {}

Thread::Thread(bool isDetached)
    : PthreadThreadID(0), threadAttribute(), detached(isDetached), result(nullptr)
{
}

Thread::Thread(std::unique_ptr<Runnable> r, bool isDetached)
    : PthreadThreadID(0), threadAttribute(), runnable(std::move(r)), detached(isDetached), result(nullptr)
{
    if (!runnable) {
        printf("Thread::Thread(auto_ptr<Runnable> r, bool isDetached)failed at  %s:%d- runnable is NULL\n",
               __FILE__, __LINE__);
        fflush(stdout);
        exit(-1);
    }
}

Thread::~Thread() = default;

void Thread::printError(const char* msg, int status, const char* fileName, int lineNumber)
{
    printf("%s %s : %d-%s", msg, fileName, lineNumber, strerror(status));
    fflush(stdout);
}

void Thread::start()
{
    int status = pthread_attr_init(&threadAttribute);
    if (status) {
        printError("pthread_attr_init failed at", status, __FILE__, __LINE__);
        exit(status);
    }
    status = pthread_attr_setscope(&threadAttribute, PTHREAD_SCOPE_SYSTEM);
    if (status) {
        printError("pthread_attr_setscope failed at", status, __FILE__, __LINE__);
        exit(status);
    }
    if (detached) {
        status = pthread_attr_setdetachstate(&threadAttribute, PTHREAD_CREATE_DETACHED);
        if (status) {
            printError("pthread_attr_setdetachstate failed at", status, __FILE__, __LINE__);
            exit(status);
        }
    }
    status = pthread_create(&PthreadThreadID, &threadAttribute,
                            runnable ? Thread::startThreadRunnable : Thread::startThread, this);
    if (status) {
        printError("pthread_create failed at", status, __FILE__, __LINE__);
        exit(status);
    }
    status = pthread_attr_destroy(&threadAttribute);
    if (status)
        printError("pthread_attr_destroy failed at", status, __FILE__, __LINE__);
}

void* Thread::join()
{
    int status = pthread_join(PthreadThreadID, nullptr);
    if (status)
        printError("pthread_join failed at", status, __FILE__, __LINE__);
    return result;
}

void Thread::setCompleted() {}

void* Thread::startThread(void* pVoid)
{
    Thread* self = static_cast<Thread*>(pVoid);
    self->result = self->run();
    self->setCompleted();
    return self->result;
}

void* Thread::startThreadRunnable(void* pVoid)
{
    Thread* self = static_cast<Thread*>(pVoid);
    self->result = self->runnable->run();
    self->setCompleted();
    return self->result;
}
