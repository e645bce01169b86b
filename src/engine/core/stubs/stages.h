// stages.h: the page pipeline's stages that have not landed yet.
//
// RecognisePage runs every stage in its final order now; the stages below do
// nothing (and find nothing) until their modules replace them and take over
// their names. None of them invents objects: counts stay 0.
#pragma once

#include <cstdint>

#include "engine/assembly/pointindex.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavewidth.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"

namespace engine {

// Symbol detection.
void DetectStemStrokes();  // kind 1
void GroupSymbolCandidates();

// Text reading.
void BuildTextLines(int32_t a, int32_t b);
int32_t TextLineCount();
int32_t TextLineItemCount(int32_t line);
int32_t LyricLineCount();
int32_t LyricLineItemCount(int32_t line);
void ResetBracketLines();
int32_t BracketLineCount();
void DetectBracketLine(int32_t component);

// Symbol assembly.
void GraphAddNode(int32_t kind, int32_t index);
using GraphNodeFn = void (*)(int32_t node, void* user);
void GraphForEachNode(GraphNodeFn visit, void* user);
void RelationFixedPointStep(int32_t node, void* user);
void RemoveImprobableNode(int32_t node, void* user);
extern int32_t AssociationChanged;  // set by a relation step that changed something
void RunObjectAssociationPasses();
void RunRelationPasses();
void RunSymbolAssociationPasses();
void AssembleKeySignatures();
void PruneGraphConflicts(int32_t deleteFlag);
void RunGraphFinalPasses();
void AttachMarksToObjects();
void OutputSlurs();
void OutputLyrics();
void OutputTexts();
void OutputDynamics();
void OutputFlowControls();
void OutputFloatingSymbols();

}  // namespace engine
