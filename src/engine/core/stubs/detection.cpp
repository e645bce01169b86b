// detection.cpp: placeholder symbol detection (see detection.h).
#include "engine/core/stubs/detection.h"

#include <cstdio>

#include "engine/core/paths.h"

namespace engine {

static bool CanOpenBinary(const char* path) {
    FILE* file = OpenEngineFile(path, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

EngineErrorToken LoadSymbolPrototypes() {
    if (!CanOpenBinary(SymbolPrototypePath())) return "Xrdomrdat";
    if (!CanOpenBinary(NoteheadPrototypePath())) return "Xrdomrdat";
    return nullptr;
}

void ReleaseSymbolPrototypes() {}
void ReleaseBarlineObjects() {}
void ReleaseStrokeChains() {}
void ReleaseThickStrokes() {}
void ReleaseNoteheadObjects() {}
void ReleaseWedgeMarks() {}
void ReleaseLedgerLines() {}
void ReleaseCurveObjects() {}
void ReleaseBeams() {}
void ReleaseSymbolCandidates() {}
void ReleaseSymbolClassifier() {}

}  // namespace engine
