// predefinedfile.h: the predefined-ink file ("Predefined.svp") and the
// built-in point tables that replace some of its templates. Portable: the
// file is read into a detached chain of bars, which the handwriting mode then
// keeps as its template list (handwriting/symbols/predefinedink.h).
//
// File: a version byte v; from v 8 the 32-bit values 1 and 2; for 8 <= v < 47
// 128 pairs of bytes that nothing reads; then one part bar block
// (handwriting/documents/partbars.h) at coded version v, or for v below 11 the
// older predefined bar format. The bar at list position n is the template of
// symbol code n; position 0 holds the lead ink of the writing panel.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/bytes.h"
#include "handwriting/documents/partbars.h"

const int kPredefinedInkVersion = kCurrentPartBarsVersion;  // what today's file is written at
const int kPredefinedHeaderWordsFrom = 8;
const int kPredefinedPairsBefore = 47;
const int kPredefinedPairBytes = 256;
const int kPredefinedUnshifted = 55;  // from this version templates stand at the first staff's place
const int32_t kOldTemplateOrigin = 150;

// The template staff's top line: 225 (150 for files older than version 55).
int32_t PredefinedTemplateOrigin(int version);

// Reads the whole file. True with the chain (which may be empty) and the
// version; false for a damaged file, with nothing left allocated.
bool ReadPredefinedInkFile(ByteReader& in, InkIdCounters& ids, int* version, InkBarChain* chain);
// Today's file around the bars from `first` on.
void WritePredefinedInkFile(ByteWriter& out, const InkBar* first);

// Every stroke of more than three points is smoothed once: point k (1 to
// n - 3) becomes the mean of points k - 1, k and k + 1 as read, each
// coordinate rounded half up; the first point and the last two stay, and so
// does every point beside a pen lift.
void SmoothTemplateStroke(InkStroke* stroke);

// A built-in table in staff spaces, y down from the staff's top line.
struct TemplatePoint {
    double x, y;
};
const double kTemplateLift = -999998;
// The built-in points of a symbol code (pen lifts as kTemplateLift pairs),
// null for codes the file alone draws.
const std::vector<TemplatePoint>* BuiltInTemplate(int32_t code);
