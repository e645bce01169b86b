// staves.cpp: stave geometry and line profiles.
#include "reading/core/staves.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/symbols/stavemodel.h"
#include "reading/core/readingjob.h"
#include "score/scorehooks.h"

// Both pages start without profiles, so line offsets come out evenly spaced until a profile table
// is attached. The geometry queries below always read ReadingStavePage.
StavePage ReadingStavePage{&ReadingScore, nullptr, BitPlane(), false};
StavePage MainStavePage{&MainScore, nullptr, BitPlane(), false};

namespace {

StaveGeometryHooks gStaveGeometryHooks;

const int kSamples = kProfileSamples;
// Samples a line may miss on the page image before its profile is marked irregular; the comparison
// is strict, so exactly 128 misses still pass.
const int kMissLimit = 128;
const int kHandwrittenMissLimit = 640;

// Saturates instead of wrapping, so an extreme offset keeps its sign when stored in 16 bits.
int16_t ClampWide16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

bool PageCurrent() { return StavePageCurrent(); }

int Resolution(const StavePage& page) { return page.record ? page.record->resolution : 0; }

// The spacing a profile is laid with: the stave's own, or ten line widths for
// a one-line stave.
double ProfileSpacing(const StaveRecord& s) {
    // Lines at 100 and 180 with a count of 5 give 20. The count must be tested first, since a
    // single line would divide by zero.
    if (s.lineCount >= 2) return double(s.bottom - s.top) / (s.lineCount - 1);
    return 10.0 * s.lineThickness;
}

// Follows line k of the profile against the page image; returns the misses.
int RefineLine(const StaveRecord& s, StaveLineProfile& profile, int k, const StavePage& page, double g) {
    // On entry the samples hold the laid curve, and each is overwritten only after its laid value
    // has been read. b is the row being tracked on the image, e the laid row at the same sample,
    // and previousE the laid row one sample back.
    const BitPlane& image = page.image;
    int16_t* line = profile.samples[k];
    double w = double(s.right - s.left) / kSamples;
    int resolution = Resolution(page);
    int reach = int(2 * g);
    int misses = 0;
    int b = s.top + line[0];
    int previousE = b;
    for (int j = 0; j < kSamples; j++) {
        int x = s.left + int(j * w);
        int e = s.top + line[j];
        int f = std::abs(b - e);
        // The search reaches as far as the tracked row has drifted from the laid one. With almost
        // no drift it depends on resolution: at 300, 6 rows either way for the first sample and 1
        // for later ones. The cap of a third of a space keeps the search away from the
        // neighbouring lines.
        if (f < 2) f = j == 0 ? resolution / 50 : resolution / 200;
        f = std::min(f, int(g / 3));
        int best = -1, first = 0, last = 0;
        for (int y = b - f; y <= b + f; y++) {
            if (y < 0 || y >= image.height) continue;
            int run = 0, longest = 0, whites = 0;
            for (int px = x - reach; px <= x + reach; px += 2) {
                if (px < 0 || px >= image.width) continue;
                if (image.Black(px, y)) {
                    run += 2;
                    whites = 0;
                    longest = std::max(longest, run);
                } else if (++whites >= 2) {
                    // A single white sample is bridged: a scan's line has holes.
                    run = 0;
                }
                // Stopping here gives every row with a long enough run the same score: with g = 20
                // each ends at 42. These ties let first and last mark the upper and lower edge of
                // the line; full run lengths would differ from row to row and lose its thickness.
                if (longest > 2 * g) break;
            }
            if (longest > best) {
                best = longest;
                first = last = y;
            } else if (longest == best) {
                last = y;
            }
        }
        // Less than half a space of ink counts as a miss. If all rows lie outside the image, best
        // is still -1 and counts too.
        if (best < g / 2) misses++;
        // Only a long run in a band no thicker than a stave line moves the tracked row, so thicker
        // ink such as a beam is not followed. The centre rounds up: rows 101 and 104 give 206 / 2
        // = 103.
        if (best > 2 * g && last - first <= s.lineThickness) {
            int sum = first + last;
            b = (sum + (sum & 1)) / 2;
        } else if (j > 0) {
            // Without a usable line here, the row keeps its drift and follows the slope of the
            // laid curve.
            b += e - previousE;
        }
        // More than one space of drift means another line may have been caught, so tracking
        // restarts from the laid row.
        if (std::abs(b - e) > g) b = e;
        line[j] = ClampWide16(int64_t(b) - s.top);
        previousE = e;
    }
    return misses;
}

void LayEvenly(const StaveRecord& s, StaveLineProfile& profile, const int16_t* topLine, double g) {
    for (int k = 0; k < s.lineCount && k < kProfileLines; k++)
        for (int j = 0; j < kSamples; j++) profile.samples[k][j] = ClampWide16(topLine[j] + int64_t(k * g));
}

// Refines every line, then checks that adjacent lines keep a sane distance;
// a refinement that crossed, collapsed or spread the lines is thrown away.
void RefineAndCheck(const StaveRecord& s, StaveLineProfile& profile, const StavePage& page, double g,
                    const int16_t* topLine) {
    int lines = std::clamp<int>(s.lineCount, 0, kProfileLines);
    if (page.image.bits) {
        int limit = page.handwrittenPageShown ? kHandwrittenMissLimit : kMissLimit;
        for (int k = 0; k < lines; k++)
            if (RefineLine(s, profile, k, page, g) > limit) profile.profileIrregular = 1;
    }
    bool broken = false;
    for (int k = 0; k + 1 < lines && !broken; k++) {
        int64_t sum = 0;
        for (int j = 0; j < kSamples; j++) sum += profile.samples[k + 1][j] - profile.samples[k][j];
        // Each distance is held against the mean for its pair of lines. With a mean of 20, below
        // 10 or above 30 breaks the profile, while below 13 or above 26 only marks it irregular.
        // The tests against g also catch a pair that is collapsed or spread along its whole
        // length, where the mean itself is off.
        int64_t d0 = sum / kSamples;
        for (int j = 0; j < kSamples; j++) {
            int d = profile.samples[k + 1][j] - profile.samples[k][j];
            if (d < d0 / 2 || d > 3 * d0 / 2 || d < g / 3 || d > 2 * g) {
                broken = true;
                break;
            }
            if (d < 2 * d0 / 3 || d > 4 * d0 / 3) profile.profileIrregular = 1;
        }
    }
    if (broken) {
        // topLine must be the unrefined top line, because samples[0] has already been changed by
        // the refinement.
        LayEvenly(s, profile, topLine, g);
        profile.profileIrregular = 1;
    }
}

// Line offset of stave i without profiles: evenly spaced between top and bottom.
float EvenLineOffset(const StaveRecord& s, int line) {
    if (s.lineCount <= 0) return 0.0f;
    if (s.lineCount == 1) return 0.5f;
    return float(line) * float(s.bottom - s.top) / float(s.lineCount - 1) + 0.5f;
}

// Keeps a row on the page. Without a current page, or with an image height of 0, only the lower
// bound applies.
int LimitY(int y) {
    y = std::max(y, 0);
    if (!PageCurrent()) return y;
    int h = HandwritingScoreFlag ? HandwritingImageHeight : ReadingStavePage.image.height;
    if (h > 0) y = std::min(y, h - 1);
    return y;
}

// v from the lines at a scale where the stave's own lines are two steps apart
// (kind 0 and 1) or four (kind 2), `s` already relative to the top line.
double StepOffset(const StaveRecord* staves, int count, int i, int x, int s, bool wideLines) {
    const StaveRecord& st = staves[i];
    double h = GetStaveLineSpacing(staves, count, i) * 0.5;
    int lines = st.lineCount;
    auto L = [&](int n) { return double(GetStaveLineOffset(staves, i, n, x)); };
    if (s < 0) return L(0) + s * h;
    int gap = wideLines ? 4 : 2;
    int lastStep = gap * (lines - 1);
    if (s > lastStep) return L(std::max(lines - 1, 0)) + (s - lastStep) * h;
    int m = s / gap, r = s % gap;
    // Returning here also keeps the last step from asking for a line below the bottom one.
    if (r == 0) return L(m);
    double t = double(r) / gap;
    return t * L(m + 1) + (1 - t) * L(m);
}

}  // namespace

void SetStaveGeometryHooks(const StaveGeometryHooks& hooks) { gStaveGeometryHooks = hooks; }
const StaveGeometryHooks& GetStaveGeometryHooks() { return gStaveGeometryHooks; }

bool StavePageCurrent() {
    return ReadingBusy.load() != 0 ||
           (gStaveGeometryHooks.storedPageShown && gStaveGeometryHooks.storedPageShown());
}

bool StaveProfilesInUse() {
    return !LayoutFromTracks && !HandwritingScoreFlag && ReadingStavePage.profiles && PageCurrent();
}

int RoundHalfAway(double v) { return int(v >= 0 ? v + 0.5 : v - 0.5); }

// A query may write: the first one for a stave fills its profile in ReadingStavePage. The index
// must therefore mean the same stave in both `staves` and the profile table. The nearest sample is
// used, clamped at the ends: with left 100 and samples 10 apart, x = 137 reads sample 4.
float GetStaveLineOffset(const StaveRecord* staves, int stave, int line, int x) {
    const StaveRecord& s = staves[stave];
    if (!StaveProfilesInUse()) return EvenLineOffset(s, line);
    StaveLineProfile& profile = ReadingStavePage.profiles[stave];
    if (!profile.profileValid) CalculateStavePositions(s, stave, ReadingStavePage, false);
    double w = double(s.right - s.left) / kSamples;
    int j = w > 0 ? int((x - s.left) / w + 0.5) : 0;
    j = std::clamp(j, 0, kSamples - 1);
    return float(profile.samples[std::clamp(line, 0, kProfileLines - 1)][j]);
}

int RoundStaveLineOffset(const StaveRecord* staves, int stave, int line, int x) {
    return RoundHalfAway(GetStaveLineOffset(staves, stave, line, x));
}

int RoundStaveTopLineOffset(const StaveRecord* staves, int stave, int x) {
    return RoundStaveLineOffset(staves, stave, 0, x);
}

double GetStaveLineSpacing(const StaveRecord* staves, int count, int stave) {
    const StaveRecord& s = staves[stave];
    // A stave of fewer than two lines has no spacing of its own, whatever its
    // kind says (a stave file may hold such a stave as kind 0).
    if (s.kind != kStaveSpacingFromOthers && s.lineCount >= 2)
        return double(s.bottom - s.top) / (s.lineCount - 1);
    // The fallbacks run from best to weakest evidence: a five-line stave of at least typical
    // height, a stored spacing, the first stave with two or more lines, then the resolution.
    // Without a record the typical height is 0, so the first five-line stave with bottom not above
    // top is taken.
    const ScoreRecord* record = ReadingStavePage.record;
    int fiveLine = record ? record->typicalStaveHeight[5] : 0;
    for (int i = 0; i < count; i++)
        if (staves[i].lineCount == 5 && staves[i].bottom - staves[i].top >= fiveLine)
            return (staves[i].bottom - staves[i].top) * 0.25;
    for (int i = 0; i < count; i++)
        if (staves[i].storedSpacing >= 1.0) return staves[i].storedSpacing;
    for (int i = 0; i < count; i++) {
        if (staves[i].lineCount <= 1) continue;
        // As a substitute for other staves, a two-line stave counts its gap as two spaces: 40
        // apart gives 20.
        if (staves[i].lineCount == 2) return (staves[i].bottom - staves[i].top) * 0.5;
        return double(staves[i].bottom - staves[i].top) / (staves[i].lineCount - 1);
    }
    int resolution = HandwritingScoreFlag ? HandwritingResolution : (record ? record->resolution : 0);
    // The last resort: a resolution of 300 gives a spacing of 25.
    return resolution / 12.0;
}

int RoundStaveLineSpacing(const StaveRecord* staves, int count, int stave) {
    return int(GetStaveLineSpacing(staves, count, stave) + 0.5);
}

int StaveStepToY(const StaveRecord* staves, int count, int stave, int x, int step) {
    const StaveRecord& s = staves[stave];
    double v;
    if (s.kind == kStaveSpacingFromOthers) {
        // Step 4 is the top line and a five-line stave ends at step 12. The shifts centre smaller
        // staves on the same scale: a single line lands on step 8, two lines on steps 6 and 10.
        int shifted = s.lineCount == 1 ? step - 4 : s.lineCount == 2 ? step - 2 : step;
        v = StepOffset(staves, count, stave, x, shifted - 4, true);
    } else {
        v = StepOffset(staves, count, stave, x, step - 4, false);
    }
    return LimitY(RoundHalfAway(v) + s.top);
}

// Position 11 is the top line, and larger positions lie lower: 19 is the bottom line of an
// ordinary five-line stave. Unlike StaveStepToY, no shift is made for one or two lines.
int NotePositionToY(const StaveRecord* staves, int count, int stave, int x, int position) {
    const StaveRecord& s = staves[stave];
    double v = StepOffset(staves, count, stave, x, position - 11, s.kind == kStaveSpacingFromOthers);
    return LimitY(RoundHalfAway(v) + s.top);
}

// Counting restarts wherever the system differs from the stave before, so the staves of a system
// must be adjacent. For systems 0, 0, 1, 1, 1, stave 4 gives 2.
int GetStaveIndexInSystem(const StaveRecord* staves, int count, int stave) {
    int counter = -1;
    for (int i = 0; i <= stave && i < count; i++) {
        if (i == 0 || staves[i].system != staves[i - 1].system)
            counter = 0;
        else
            counter++;
    }
    return std::max(counter, 0);
}

void CalculateStavePositions(const StaveRecord& s, int index, StavePage& page, bool force) {
    if (LayoutFromTracks || !page.profiles) return;
    // An unforced call for the reading page goes to the engine's model. That function calls back
    // with force set when it lacks the stave, which is what keeps the two from calling each other
    // endlessly.
    if (!force && &page == &ReadingStavePage) {
        CalculateStavePositionsFromEngine(s, index, page);
        return;
    }
    StaveLineProfile& profile = page.profiles[index];
    int16_t* top = profile.samples[0];

    // The top line: a cubic curve through (left, top), the middle point and
    // (right, curveRightY), its control points at the middle point's height.
    int gx = int(0.5 * s.left + 0.5 * s.curveMidX);
    if (gx <= s.left) gx = s.left + 1;
    int hx = int(0.5 * s.right + 0.5 * s.curveMidX);
    if (hx >= s.right) hx = s.right - 1;
    // Lifts the control height past the middle point by a third of its distance from the mean of
    // the ends, so the curve passes close to that point. Ends at 100 and a middle at 110 give 113,
    // and the curve's centre is 0.25 * 100 + 0.75 * 113 = 109.75.
    int e = s.curveMidY - int((s.curveMidY - (s.top + s.curveRightY) / 2) * -0.333333);
    double w = double(s.right - s.left) / kSamples;
    int filled = -1;
    // Runs slightly past t = 1 so that truncating x does not leave the last samples unfilled.
    for (int step = 1; step / 1024.0 <= 1.01; step++) {
        double t = step / 1024.0, u = 1 - t;
        double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
        int x = int16_t(int(b0 * s.left + b1 * gx + b2 * hx + b3 * s.right));
        int y = int(b0 * s.top + b1 * e + b2 * e + b3 * s.curveRightY);
        if (w <= 0) break;
        double at = (x - s.left) / w;
        // One step of the curve can pass several samples; all of them take its height.
        for (int j = filled + 1; j < kSamples && at >= j; j++) top[j] = ClampWide16(int64_t(y) - s.top);
        filled = std::min(int(at), kSamples - 1);
    }
    // A stave without width leaves the loop at once and gets a flat top line.
    if (filled < 0) {
        top[0] = 0;
        filled = 0;
    }
    for (int j = filled + 1; j < kSamples; j++) top[j] = top[filled];

    double g = ProfileSpacing(s);
    // Returns with profileValid unset, so the next lookup tries again.
    if (g < 1) return;
    int16_t copy[kSamples];
    // Refinement overwrites samples[0], so the laid top line is kept aside for the fallback.
    std::copy(top, top + kSamples, copy);
    LayEvenly(s, profile, copy, g);
    // Cleared first, because RefineAndCheck only ever sets this flag.
    profile.profileIrregular = 0;
    RefineAndCheck(s, profile, page, g, copy);
    profile.profileValid = 1;
    if (gStaveGeometryHooks.debugOutput) {
        char text[64];
        std::snprintf(text, sizeof text, "Calculated stave %d positions\n", index);
        gStaveGeometryHooks.debugOutput(text);
    }
}

void CalculateStavePositionsFromEngine(const StaveRecord& s, int index, StavePage& page) {
    if (!page.profiles) return;
    if (index >= engine::StaveCount || index < 0) {
        // The engine's model does not hold this stave (released, or staves
        // added since): asking it would be an inconsistency, so lay the curve.
        CalculateStavePositions(s, index, page, true);
        return;
    }
    StaveLineProfile& profile = page.profiles[index];
    double w = double(s.right - s.left) / kSamples;
    int lines = std::clamp<int>(s.lineCount, 0, kProfileLines);
    // The model is asked only for lines it holds, even when the record counts more.
    lines = std::min<int>(lines, engine::StaveLineCount(index));
    for (int k = 0; k < lines; k++)
        for (int j = 0; j < kSamples; j++)
            profile.samples[k][j] =
                ClampWide16(int64_t(engine::StaveLineY(index, k, s.left + int(j * w + 0.5))) - s.top);
    double g = ProfileSpacing(s);
    if (g < 1) return;
    int16_t copy[kSamples];
    // If the refined lines fail the check, even spacing is rebuilt from the engine's top line, not
    // from the cubic curve.
    std::copy(profile.samples[0], profile.samples[0] + kSamples, copy);
    profile.profileIrregular = 0;
    RefineAndCheck(s, profile, page, g, copy);
    profile.profileValid = 1;
}
