// calllog.h: the record a stand-in keeps of its calls (name and arguments,
// one text a call), which tests read back to see what the shell routed
// where. The program itself never reads one, so nothing is kept unless a
// test has switched recording on: a long session would otherwise grow the
// logs by an entry for every click.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Set by the tests that read the logs; off in the program.
inline bool CallLogsKept = false;

struct CallLog : std::vector<std::string> {
    void push_back(std::string call) {
        if (CallLogsKept) std::vector<std::string>::push_back(std::move(call));
    }
};
