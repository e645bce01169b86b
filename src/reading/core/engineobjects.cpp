// engineobjects.cpp: boxes, scores and confidences of engine objects.
#include "reading/core/engineobjects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/fatal.h"
#include "engine/core/resultread.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"

namespace {
// Looks up the box and cost of an engine object by its kind, and turns engine measures into the
// application's own. A cost from EngineObjectScore is meant to go through EngineConfidence, while
// EngineStaveSpacePixels also gives EngineObjectBox the height of a notehead.
const int32_t kStemStrokeKind = 1;
const int32_t kThickStrokeKind = 3;
const int32_t kThinCurveKind = 5;
const double kScoreScale = 1477.3;  // a cost of this much keeps 1/e of the certainty
}  // namespace

engine::SymbolBox EngineObjectBox(int32_t kind, int32_t index) {
    if (kind < 0)
        return {engine::kAbsentBoxValue, engine::kAbsentBoxValue, engine::kAbsentBoxValue,
                engine::kAbsentBoxValue};
    engine::SymbolBox b = engine::GetObjectBox(kind, index);
    // A notehead without a box of its own gets one from its x range and centre row: a space of 18
    // gives the row plus and minus 9.
    if (!IsAbsentBox(b) || kind != engine::kNoteheadObjectKind) return b;
    int32_t x0 = engine::GetNoteheadX0(index), x1 = engine::GetNoteheadX1(index);
    int32_t row = engine::GetNoteheadRow(index);
    int32_t half = EngineStaveSpacePixels(engine::Noteheads[index].stave) / 2;
    return {x0, row - half, x1, row + half};
}

int32_t EngineObjectScore(int32_t kind, int32_t index) {
    if (engine::IsResultSymbolType(kind)) return engine::GetSymbolValue(index);
    switch (kind) {
    case kStemStrokeKind: return engine::GetStemStrokeScore(index);
    case engine::kNoteheadObjectKind: return engine::GetNoteheadScore(index);
    case kThickStrokeKind: return engine::GetThickStrokeScore(index);
    case kThinCurveKind: return engine::GetCurveScore(index);
    default: return 0;
    }
}

// A cost of 0 gives 100; 1477.3 gives g = 37 and a confidence of 94; very large costs level off at
// 90.
int EngineConfidence(double score) {
    double g = std::floor(100.0 * std::exp(-score / kScoreScale) + 0.5);
    return int(std::floor((100.0 - g) * 0.9 + g + 0.5));
}

int EngineStaveSpacePixels(int32_t stave) {
    if (stave < 0 || stave >= engine::StaveCount) engine::RaiseEngineFatal("stave outside the stave model");
    // The model holds 1/1024 pixels: 17920 is 17.5 and rounds to 18.
    return std::max(1, (engine::StaveModel[stave].space + 512) / 1024);
}
