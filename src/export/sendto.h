// sendto.h: Send to: hands the current score to an outside program, the
// notation program (DDE service "Tamberly") or the guitar program ("Q5"). The
// score is written as "Transfer.opt" in the pages folder, then a worker thread
// asks the program over DDE (topic "System") to open it, starting the program
// first when it does not answer.
#pragma once

#include <windows.h>

// File > Send to > Tamberly (command 42068) and Q5 (42069). Nothing happens
// for a score without pages or when the score file is not written (the bar
// timing check declined, or a write error the user has been told of).
void SendScoreToTamberly();
void SendScoreToQ5();

// The major version of the guitar program the registry names; 0 when it is not
// installed (the score file's version for a send to it follows this).
double GuitarProgramVersion();

// Tests: the wait between connection attempts after a launch (default
// Sleep(100), 1200 attempts); null restores it.
void SetSendToSleepForTesting(void (*sleep)(DWORD milliseconds));
// Tests: waits until every send's worker thread has ended, handling the
// calling thread's messages meanwhile (a worker's DdeConnect sends to every
// top-level window); false when one is still running after `milliseconds`.
bool WaitForSendWorkersForTesting(DWORD milliseconds);
