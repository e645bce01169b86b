// detection.h: the symbol-detection stages and releases that RecognisePage and
// EngineRelease call and that have no module in engine/symbols. Each stage does
// nothing and finds nothing; each release holds nothing. A module that
// implements one declares it in its own header in engine/symbols and removes it
// here and from detection.cpp.
#pragma once

namespace engine {

void GroupSymbolCandidates();

}  // namespace engine
