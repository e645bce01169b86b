// stages.h: the page pipeline's stages that have not landed yet.
//
// RecognisePage runs every stage in its final order now; the stages below do
// nothing (and find nothing) until their modules replace them and take over
// their names. None of them invents objects: counts stay 0.
#pragma once

#include <cstdint>

namespace engine {

// Symbol detection.
void MeasureStaveWidthTrend();
void DetectBarlines();
void LinkBarlinesAcrossStaves();
bool MeasureBarlines();      // true when it changed a bar line
void DropDeletedBarlines();  // keeps the order of the rest, then sorts them
void HalveLinkedBarlineScores();
void RegisterBarlinePoints();  // point kinds 8 and 9
void DetectNoteheads();
void FindWedgeMarks();      // the curve-sign test over the page components
void DetectThickStrokes();  // the beam-band stage (kind 3)
void DetectStemStrokes();   // kind 1
void TraceCurves();         // kind 5
void RemoveStaveLines();
void GroupSymbolCandidates();

// Text reading.
void ResetPageComponents();
void FindPageComponents(int32_t a, int32_t b, int32_t c);
int32_t PageComponentCount();
using ComponentPredicate = bool (*)(int32_t component);
void MergeEnclosedComponents(ComponentPredicate accept);
// Whether a component is a speck: its height or width at most 10 % of the
// dominant space (at least 1 pixel).
bool IsSpeckComponent(int32_t component);
void BuildTextLines(int32_t a, int32_t b);
int32_t TextLineCount();
int32_t TextLineItemCount(int32_t line);
int32_t LyricLineCount();
int32_t LyricLineItemCount(int32_t line);
void ResetBracketLines();
int32_t BracketLineCount();
void DetectBracketLine(int32_t component);

// Symbol assembly.
void PointIndexInit();
bool PointIndexLookupBuilt();
// Fatal when the point lies outside the page.
void PointIndexAdd(int32_t kind, int32_t id, int32_t row, int32_t column);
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
