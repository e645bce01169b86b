// workerthread.cpp: the thread wrapper of the background workers.
#include "foundation/workerthread.h"

WorkerThread::~WorkerThread() {
    if (semaphore) {
        if (*semaphore) CloseHandle(*semaphore);
        *semaphore = nullptr;
        semaphore = nullptr;
    }
    if (thread) CloseHandle(thread);
    thread = nullptr;
}

bool WorkerThread::Start(LPTHREAD_START_ROUTINE routine, int priority) {
    if (!routine) return false;
    DWORD id = 0;
    HANDLE started = CreateThread(nullptr, 0, routine, nullptr, 0, &id);
    if (!started) return false;
    if (thread) CloseHandle(thread);  // a restarted worker keeps only its newest thread
    thread = started;
    SetThreadPriority(thread, priority);
    if (semaphore && *semaphore) ReleaseSemaphore(*semaphore, 1, nullptr);
    return true;
}

void DeleteWorkerThread(WorkerThread* worker) { delete worker; }
