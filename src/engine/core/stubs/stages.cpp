// stages.cpp: placeholder stages of the page pipeline (see stages.h).
#include "engine/core/stubs/stages.h"

#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"

namespace engine {

// Supplies empty stages so that the page sequence can run from start to end. With the counts at 0,
// its loops over text lines, lyric lines and items do nothing. No step here sets
// AssociationChanged, so the relation loop stops after one sweep.
int32_t AssociationChanged;

void DetectStemStrokes() {}
void GroupSymbolCandidates() {}

void BuildTextLines(int32_t, int32_t) {}
int32_t TextLineCount() { return 0; }
int32_t TextLineItemCount(int32_t) { return 0; }
int32_t LyricLineCount() { return 0; }
int32_t LyricLineItemCount(int32_t) { return 0; }
void ResetBracketLines() {}
int32_t BracketLineCount() { return 0; }
void DetectBracketLine(int32_t) {}

void GraphAddNode(int32_t, int32_t) {}
// The visitor is not called, so neither it nor the user pointer is touched.
void GraphForEachNode(GraphNodeFn, void*) {}
void RelationFixedPointStep(int32_t, void*) {}
void RemoveImprobableNode(int32_t, void*) {}
void RunObjectAssociationPasses() {}
void RunRelationPasses() {}
void RunSymbolAssociationPasses() {}
void AssembleKeySignatures() {}
void PruneGraphConflicts(int32_t) {}
void RunGraphFinalPasses() {}
void AttachMarksToObjects() {}
void OutputSlurs() {}
void OutputLyrics() {}
void OutputTexts() {}
void OutputDynamics() {}
void OutputFlowControls() {}
void OutputFloatingSymbols() {}

}  // namespace engine
