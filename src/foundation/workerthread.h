// workerthread.h: a thread started at once on a routine, with its handle and an
// optional semaphore that the thread's owner waits on.
#pragma once

#include <windows.h>

class WorkerThread {
public:
    WorkerThread() = default;
    // Closes the semaphore (clearing the slot it lives in) and the thread
    // handle. It neither waits for the thread nor ends it.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Creates the thread on `routine` (no parameter, default security and
    // stack), sets its priority (THREAD_PRIORITY_...), then releases the
    // attached semaphore once. False when the thread could not be created.
    bool Start(LPTHREAD_START_ROUTINE routine, int priority);

    HANDLE thread = nullptr;
    HANDLE* semaphore = nullptr;  // the slot holding the semaphore, or null
};

// Deletes a worker made with new (null is harmless).
void DeleteWorkerThread(WorkerThread* worker);
