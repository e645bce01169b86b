// scanlog.h: the scan log "ScanLog.txt" in the page store. Every step of a
// scan is one line, so that a scanner problem can be traced afterwards. UI
// thread only; the file is opened and closed for every line, so a crash loses
// nothing written before it.
#pragma once

// Writes one line. Level -1 starts a new log session (an empty line and a
// marker); levels 0 to 10 indent by two spaces each and name the operation:
// a name given is remembered for its level, a null name repeats the one last
// given there. A null format writes "Last operation successful". The first
// line of a program run truncates an older log; every later one appends. A
// file that cannot be opened loses that line only.
void WriteScanLog(int level, const char* name, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Tests: the next line truncates the log again, and the remembered names are
// forgotten.
void RestartScanLogForTesting();
