// scorehooks.cpp: defaults of what later subsystems provide.
#include "score/scorehooks.h"

namespace {

const wchar_t* KeepFullName(const wchar_t* fullName) { return fullName; }

// Never null, so AbbreviateInstrumentName can call it unchecked; the setter keeps this by turning
// null into KeepFullName.
AbbreviateInstrumentNameRoutine gAbbreviate = KeepFullName;

}  // namespace

uint8_t HandwritingScoreFlag = 0;
int32_t HandwritingResolution = 0;
int32_t HandwritingImageHeight = 0;
uint8_t LayoutFromTracks = 0;

void SetAbbreviateInstrumentNameRoutine(AbbreviateInstrumentNameRoutine routine) {
    gAbbreviate = routine ? routine : KeepFullName;
}

const wchar_t* AbbreviateInstrumentName(const wchar_t* fullName) {
    // A null name is passed on as an empty string, so routines need no null check.
    return gAbbreviate(fullName ? fullName : L"");
}
