// stemtracing.cpp: stems followed band by band, then measured again row by row.
#include "reading/core/stemtracing.h"

#include <algorithm>
#include <cstdlib>

#include "reading/core/staves.h"

namespace {

// Band tests, in percent of the band height d.
const int kBrokenRunPct = 30;       // a white run this long breaks a column
const int kCoveredPct = 40;         // ink (with its neighbours) a stem column needs
const int kLightPct = 40;           // below this much black a column is light
const int kLightFirstBandPct = 80;  // in the first band, beside the head
// Bands a trace follows at most.
const int kMaxBands = 126;
// Row walk: ink rows confirmed by a run longer than half a band; a gap longer
// than three quarters of a band ends the stem; 80 % of the first band's rows
// must hold ink for the stem to keep its support.
const int kSolidRowsPct = 80;

// Module-wide and kept by value; DrawDiagnosticBox and MeasureStemCandidates test its fillBox
// before drawing.
StemDiagnosticsHooks gDiagnostics;

bool Black(const BitPlane& image, int x, int y) { return image.Black(x, y); }

}  // namespace

void SetStemDiagnosticsHooks(const StemDiagnosticsHooks& hooks) { gDiagnostics = hooks; }

void DrawDiagnosticBox(int colour, int x, int y, int width, int height) {
    if (gDiagnostics.fillBox) gDiagnostics.fillBox(colour, x, y, width, height);
}

// Scans the window column by column. Without a column near the expected x holding enough ink the
// answer is kBandNoStem; if such columns exist but are all broken or too far from the previous
// stem column, it is kBandElsewhere. The column is written, relative to windowLeft, only for the
// two answers that found a stem.
int TestStemBand(const BitPlane& image, int windowLeft, int bandTop, int windowWidth, int d, int* columnOut,
                 int previousColumn, bool rightSide, bool wideTolerance, bool firstBand) {
    const int u = StaveLineUnit;
    const int expected = rightSide ? windowLeft + windowWidth - 4 * u : windowLeft + 4 * u;
    const int tolerance = wideTolerance ? 2 * u : u;
    // With d = 20, 6 white rows in a row break a column, 8 covered rows are needed, and a column
    // is light below 8 black rows (16 in the first band).
    const int brokenRun = kBrokenRunPct * d / 100;
    const int coveredNeed = kCoveredPct * d / 100;
    const int lightBelow = (firstBand ? kLightFirstBandPct : kLightPct) * d / 100;
    // Rows are clipped to the image but the thresholds still come from the full d, so a band cut
    // by the page edge needs just as much ink.
    const int y0 = std::max(bandTop, 0), y1 = std::min(bandTop + d, image.height);

    bool reached = false, lightBefore = false, lightAfter = false;
    int firstStem = -1, best = -1, bestCovered = 0;
    // A window that starts left of the image reads only the columns inside it.
    for (int i = std::max(windowLeft, 0); i <= windowLeft + windowWidth && i < image.width; i++) {
        int black = 0, covered = 0, whiteRun = 0;
        bool broken = false;
        for (int y = y0; y < y1; y++) {
            bool ink = Black(image, i, y);
            bool beside =
                (i > 0 && Black(image, i - 1, y)) || (i + 1 < image.width && Black(image, i + 1, y));
            black += ink;
            // Ink in an adjacent column counts as cover, so a thin stem that slips sideways by a
            // pixel within the band is still seen as unbroken.
            if (ink || beside) {
                covered++;
                whiteRun = 0;
            } else if (++whiteRun >= brokenRun) {
                broken = true;
            }
        }
        // Tested before the tolerance check, so that columns of the whole window count towards
        // light paper on either side of the stem.
        if (black < lightBelow) (firstStem < 0 ? lightBefore : lightAfter) = true;
        if (std::abs(i - expected) > tolerance) continue;
        if (covered < coveredNeed) continue;
        reached = true;
        if (broken) continue;
        if (firstStem < 0) {
            // The tie to the previous band's column applies only until a first stem column is
            // found; later columns need only be within tolerance.
            if (previousColumn >= 0 && std::abs(i - (windowLeft + previousColumn)) > u) continue;
            firstStem = i;
        }
        bestCovered = std::max(bestCovered, covered);
        // The nearest column to the expected x wins; at equal distance the left one stays.
        if (best < 0 || std::abs(i - expected) < std::abs(best - expected)) best = i;
    }
    if (!reached) return kBandNoStem;
    if (firstStem < 0) return kBandElsewhere;
    *columnOut = best - windowLeft;
    // A free stem has a light column on both sides; otherwise its position may be blurred by
    // neighbouring ink, and TraceStem leaves it out of the mean.
    return lightBefore && lightAfter ? kBandFree : kBandInDarkArea;
}

namespace {

struct StemRowWalk {
    int length = 0;
    bool weak = false;  // the first band's rows were not solid ink
};

// The stem measured again row by row at column x, from r0 onwards for at most
// `bands` bands of d rows.
StemRowWalk WalkStemRows(const BitPlane& image, int x, int r0, int bands, int d, int direction) {
    const int reach = 2 * StaveHalfUnit;
    auto inkAt = [&](int y) {
        for (int c = std::max(x - reach, 0); c <= x + reach && c < image.width; c++)
            if (Black(image, c, y)) return true;
        return false;
    };
    StemRowWalk walk;
    // Rows wait as pending until a long enough ink run confirms them, so rows after the last
    // confirmation count neither as looked at nor as inked.
    int looked = 0, inked = 0, pending = 0, pendingInk = 0;
    int lastWhite = r0, lastInk = r0, lastConfirmed = r0;
    bool confirmed = false;
    for (int y = r0; std::abs(y - r0) < bands * d && y >= 1 && y < image.height - 2; y += direction) {
        pending++;
        if (inkAt(y)) {
            lastInk = y;
            // The run is measured from the last white row, or from r0. With d = 20 and solid ink
            // from r0, the eleventh row beyond r0 is the first to confirm, adding 12 rows to both
            // counts.
            if (std::abs(y - lastWhite) > d / 2) {
                looked += pending;
                inked += pendingInk + 1;
                pending = pendingInk = 0;
                lastConfirmed = y;
                confirmed = true;
            } else {
                pendingInk++;
            }
        } else {
            if (std::abs(y - lastInk) > 3 * d / 4) break;
            lastWhite = y;
        }
        // Reached only when the walk gets exactly d rows from r0, so a walk of one band never sets
        // weak.
        if (std::abs(y - r0) == d && (!confirmed || inked * 100 < kSolidRowsPct * looked)) walk.weak = true;
    }
    // Rounds the distance to the nearest whole band, halves upwards: with d = 20, 29 rows give 1
    // and 30 give 2. The caller must pass d above 0.
    int twice = std::abs(lastConfirmed - r0) * 2 / d;
    walk.length = (twice + (twice & 1)) / 2;
    if (looked < d - d / 8 || inked * 2 < looked || inked < d - d / 8) walk.length = 0;
    return walk;
}

}  // namespace

void TraceStem(const BitPlane& image, int windowLeft, int startRow, int windowWidth, int d, int16_t* length,
               int16_t* offset, int sideFlags, bool wideTolerance, bool downwards) {
    // Only the low byte chooses the side; the higher bits are not read here.
    const bool right = (sideFlags & 0xFF) != 0;
    const int direction = downwards ? 1 : -1;
    // A downward band must fit in the image completely, while an upward one may be cut off at the
    // top by TestStemBand.
    auto bandFits = [&](int row) { return downwards ? row + d <= image.height - 1 : row > 0; };
    // Offsets run from the window's outer edge towards the head on both sides, so a larger offset
    // means a stem standing deeper in the head.
    auto measured = [&](int column) { return right ? windowWidth - column : column; };

    int bands = 0, tried = 0, firstRetry = 0, sum = 0, recorded = 0, previous = -1;
    int fallback = 4 * StaveLineUnit;
    bool darkAfterFirst = false;
    for (int row = startRow; bands < kMaxBands && d > 0 && bandFits(row); row += direction * d) {
        tried++;
        int column = -1;
        int top = downwards ? row : row - d;
        int answer = TestStemBand(image, windowLeft, top, windowWidth, d, &column, previous, right,
                                  wideTolerance, bands == 0);
        if (answer == kBandNoStem && bands > 0) break;
        if (answer == kBandNoStem || answer == kBandElsewhere) {
            // One retry further along bridges a bad band. Once a dark area has been met, the retry
            // moves only half a band.
            int moved = row + direction * (darkAfterFirst ? d / 2 : d);
            if (!bandFits(moved)) break;
            if (firstRetry == 0) firstRetry = tried;
            answer = TestStemBand(image, windowLeft, downwards ? moved : moved - d, windowWidth, d, &column,
                                  previous, right, wideTolerance, bands == 0);
            if (answer == kBandElsewhere) break;
        }
        bands++;
        if (bands == 1 && column >= 0) fallback = measured(column);
        // The first band, beside the head, and bands in dark areas do not shift the mean or the
        // column the next band is tied to.
        if (bands >= 2 && answer == kBandFree) {
            sum += measured(column);
            recorded++;
            previous = column;
        }
        if (bands >= 2 && answer == kBandInDarkArea) darkAfterFirst = true;
    }
    int stemLength = bands;
    // A trace that needed a retry at its very first band must go beyond two bands to count.
    if (firstRetry == 1 && bands <= 2) stemLength = 0;
    // Clamped because the offset shares its 16 bits with the support and has only the low byte.
    const int stemOffset = std::clamp(recorded ? sum / recorded : fallback, 0, 255);

    bool weak = false;
    if (stemLength >= 1) {
        int x = right ? windowLeft + windowWidth - stemOffset : windowLeft + stemOffset;
        // From the head's edge the stem leaves: its top for an up stem, its bottom for a down one.
        StemRowWalk walk = WalkStemRows(image, x, startRow + d / 2, stemLength, d, direction);
        stemLength = walk.length;
        weak = walk.weak;
    }
    // Support is 1 for weak ink, else the number of the first band that needed a retry, else bands
    // + 1. It is capped at length + 1: 4 bands without a retry, measured again as 3, give 4.
    // ClampStemLengthsToSupport takes support - 1 as the length it can rely on.
    int support = weak ? 1 : firstRetry ? firstRetry : bands + 1;
    support = std::min(support, stemLength + 1);
    *length = int16_t(stemLength);
    *offset = int16_t(((*offset & 0xFF00) | stemOffset) + (support << 8));
}

void MeasureStemCandidates(const BitPlane& image, NoteRecord* notes, int32_t noteCount, int firstStave,
                           const StaveRecord* staves, int staveCount, int start, float halfSpace) {
    const int h = int(halfSpace);
    const int d = int(2 * halfSpace);
    for (int i = std::max(start, 0); i < noteCount; i++) {
        NoteRecord& n = notes[i];
        bool candidate = n.duration <= kDurationWhole || n.duration == kDurationTabNumber;
        if (n.doubt > kDoubtAccepted || !candidate) continue;
        // Recognised whole notes are still measured, since ResolveStemmedWholeNotes may turn them
        // into half notes on the strength of their stems.
        if (n.duration != kDurationWhole && n.weight >= kWeightRecognised) continue;
        int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
        if (stave < 0) continue;
        // Must come before the tracing: TestStemBand, WalkStemRows and TraceStem read the stave
        // units from shared state, not from a parameter.
        SetStaveDrawingUnits(staves, stave);
        const int u = StaveLineUnit;

        bool neighbour[2] = {false, false};
        if (n.duration <= kDurationQuarter || n.duration == kDurationTabNumber) {
            auto filled = [&](int x0, int x1) {
                int found = FindNoteInBox(notes, noteCount, staves, staveCount, firstStave, x0, x1,
                                          n.top - 2 * h, n.top + 4 * h, i);
                return found >= 0 && found < kDurationHalf;
            };
            neighbour[0] = filled(n.left - 2 * h, n.left - 2 * u);
            neighbour[1] = filled(n.right + 2 * u, n.right + 2 * h);
        }
        const bool drawing = gDiagnostics.fillBox != nullptr;
        if (drawing) DrawDiagnosticBox(kDiagnosticHeadColour, n.left, n.top, n.right - n.left, 10);
        for (int slot = 0; slot < kStemSlots; slot++) {
            const bool right = SlotIsRight(slot), up = SlotIsUp(slot);
            // The window is 8 units wide and centred on the head's edge, so a stem exactly on that
            // edge has offset 4u on either side.
            const int windowLeft = (right ? n.right : n.left) - 4 * u;
            const int startRow = up ? n.top - h : n.top + h;
            const int flags = (right ? kStemRightSide : 0) | (neighbour[right] ? kStemNeighbour : 0);
            TraceStem(image, windowLeft, startRow, 8 * u, d, &n.stemLength[slot], &n.stemOffset[slot], flags,
                      false, !up);
            // Below 2u the line stands more than 2 units outside the head's edge and is not taken
            // as its stem. Only the length is cleared; offset and support stay for later passes.
            if (StemXByte(n, slot) < 2 * u) n.stemLength[slot] = 0;
            if (drawing) {
                int height = std::max<int>(n.stemLength[slot], 0) * d;
                DrawDiagnosticBox(
                    StemSupport(n, slot) == 0 ? kDiagnosticUnsupportedColour : kDiagnosticStemColour,
                    windowLeft, up ? startRow - height : startRow, 8 * u, height);
            }
        }
    }
}
