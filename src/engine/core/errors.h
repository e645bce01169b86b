// errors.h: the engine's recoverable failures.
//
// A stage that fails in a way the page reader can live with returns an error
// token, a short string "X" + abbreviation ("Xnostaves"); null means success.
// EngineErrorCode turns tokens into the numbers that reports carry, and
// ReportEngineError is the engine's single reporting point. Internal
// inconsistencies are not tokens: they follow the fatal rule (fatal.h).
#pragma once

#include <cstdint>

#include "engine/core/paths.h"

namespace engine {

using EngineErrorToken = const char*;  // null: no error

struct EngineErrorEntry {
    int32_t code;
    char token[16];
};

inline constexpr int kEngineErrorEntries = 57;
inline constexpr int32_t kUnknownEngineError = 1999;
// In number order, grouped: 11xx memory, 12xx arguments, 13xx start-up and data
// files, 14xx page images, 15xx configuration, 16xx page content, 17xx score
// writers. The last entry, with an empty token, stands for every unknown token.
extern const EngineErrorEntry EngineErrorCode[kEngineErrorEntries];

// The code of the first entry whose token equals `token` byte for byte; 1999 when
// none does (and for an empty or null token).
int32_t ErrorTokenToCode(EngineErrorToken token);

// Where reports go. All off at start; then a report has no visible effect and the
// caller's return value alone carries the failure.
struct EngineErrorReporting {
    int notify;  // post (notifyMessage, 2, code) to notifyWindow
    void* notifyWindow;
    uint32_t notifyMessage;
    int messageBox;                     // show "error number N" in the engine's error box
    char logFilePath[kEnginePathSize];  // append the text to this file when it has 2+ characters
};
void SetEngineErrorReporting(const EngineErrorReporting& options);

inline constexpr const char* kEngineErrorBoxCaption = "Error from Orvak";

// Never fails: every output it cannot make is skipped.
void ReportEngineError(EngineErrorToken token);
// The engine's error box, through the application's hook; its answer, or 0
// without the hook.
int ShowEngineErrorBox(const char* text);

}  // namespace engine
