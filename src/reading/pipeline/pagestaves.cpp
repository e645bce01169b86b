// pagestaves.cpp: engine staves to stave records, systems from the image,
// the narrow-stave measures and the one-line spacing.
#include "reading/pipeline/pagestaves.h"

#include <algorithm>
#include <cmath>

#include "engine/pipeline/engine.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/resultread.h"
#include "engine/core/runs.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavechains.h"
#include "engine/symbols/stavecheck.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/staverefine.h"
#include "engine/symbols/stavethickness.h"
#include "engine/symbols/stavetrace.h"

namespace {

const int kThickenDivisor = 50;              // a handwritten page is thickened by dpi / 50
const int kSystemReachDivisor = 16;          // ends within dpi / 16 count as aligned
const int kJoinedRowsPercent = 90;           // of the gap rows inked for one system
const int kOneLineFirstSpacingDivisor = 12;  // a one-line stave's first spacing: dpi / 12
const int kAdviceStep = 100;                 // advised resolutions are whole hundreds
const int kMaxAdvisedResolution = 400;
const int kHeadShapeLast = 3;  // result note shapes 0 to 3 are noteheads
// A handwritten stave's ends: the first and last columns where this many of
// its five lines carry ink, looked for at most a space in from the ends the
// engine gives, within this many rows of each line (besides its thickness).
const int kLineEndInkedLines = 4;
const int kLineEndRowReach = 2;

// Progress is optional; a page without a callback is searched silently.
void Report(const StaveSearchPage& page, int32_t percent) {
    if (page.progress) page.progress(percent);
}

// Takes the place of a missing callback for LocateStaves, which is given a function in every case.
void NoProgress(int32_t) {}

// A poll result of 0 means the user's cancel, here as in the stages that receive the poll function
// itself.
bool Cancelled() { return engine::PollReadingAbort(1) == 0; }

// Only five-line staves, for pages of handwritten music.
int32_t SearchFiveLineStaves(const StaveSearchPage& page) {
    using namespace engine;
    // The stages hand their results on through the engine's global state, so their order is fixed:
    // runs, chains, staves, traced lines, refined lines, final check. The page bitmap must be
    // loaded already. Cancelling is tested between stages, and only the last check can give a
    // failure.
    Report(page, 0);
    // The two stages that take the poll function report being stopped by a non-null or non-zero
    // result.
    if (CountVerticalRuns(engine::PollReadingAbort) != nullptr) return kStaveSearchCancelled;
    if (Cancelled()) return kStaveSearchCancelled;
    Report(page, 10);
    if (ClusterRunChains(engine::PollReadingAbort) != 0) return kStaveSearchCancelled;
    // Staves left from an earlier search must not be counted with the ones found now.
    StaveCount = 0;
    Report(page, 25);
    if (Cancelled()) return kStaveSearchCancelled;
    // The engine's release clears it again, before any engraved search.
    ShortStavesAllowed = true;
    FindStavesWithLines(5);
    TraceStaves(5);
    Report(page, 75);
    if (Cancelled()) return kStaveSearchCancelled;
    RefineStaves(5);
    Report(page, 85);
    if (Cancelled()) return kStaveSearchCancelled;
    EngineErrorToken checked = CheckStaves();
    Report(page, 100);
    return checked ? kStaveSearchFailed : kStaveSearchFound;
}

// Looks at whole bytes only, so padding bits beyond the width cannot pass for ink. At a width of
// 100 it examines 12 bytes, columns 0 to 95. A page without rows is blank.
bool PageIsBlank(const BitPlane& image) {
    if (image.height <= 0) return true;
    for (int32_t y = 0; y < image.height; y++) {
        const uint8_t* row = image.Row(y);
        for (int32_t b = 0; b < image.width / 8; b++)
            if (row[b]) return false;
    }
    return true;
}

// Stave records keep 16-bit coordinates; a value outside the range sticks at the limit instead of
// wrapping to the other sign, so 40000 becomes 32767.
int16_t ClampStave16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The engine's last column of a stave (its end is exclusive).
int32_t LastX(int32_t t) { return engine::StaveEndX(t) - 1; }

// Tests eight columns at a time, so `from` has to be a multiple of 8 and a remainder of under
// eight columns is not looked at: 16 to 45 covers columns 16 to 39. The caller keeps y inside the
// page.
bool AnyInk(const BitPlane& page, int32_t y, int32_t from, int32_t to) {
    const uint8_t* row = page.Row(y);
    for (int32_t x = from; x + 8 <= to; x += 8)
        if (row[x >> 3]) return true;
    return false;
}

// Whether at least kLineEndInkedLines of the stave's lines carry ink in
// column x, each looked for round its row at profile sample j.
bool LineEndColumn(const BitPlane& page, const StaveRecord& s, const StaveLineProfile& profile, int j,
                   int32_t x) {
    if (x < 0 || x >= page.width) return false;
    // A line thickness of 3 gives a reach of 5 rows above and below the expected row; a missing
    // thickness counts as 1.
    const int32_t reach = kLineEndRowReach + std::max<int32_t>(s.lineThickness, 1);
    int inked = 0;
    for (int k = 0; k < s.lineCount && k < kProfileLines; k++) {
        // Profile samples are offsets from the stave's top, so the top is added back to get a page
        // row.
        const int32_t row = s.top + profile.samples[k][j];
        for (int32_t y = std::max<int32_t>(row - reach, 0); y <= row + reach && y < page.height; y++)
            if (page.Black(x, y)) {
                inked++;
                // One black pixel settles a line, so a thick or smudged line still counts once.
                break;
            }
    }
    return inked >= kLineEndInkedLines;
}

// The engine's stave ends on a handwritten page lie a few columns beyond the
// drawn lines; the handwriting recogniser takes the ends as given, and ends
// off by a fifth of a space have cost it the heads and rests of a bar far
// from either end. Each end moves in to the drawn lines (at most a space),
// and the profile is sampled again over the stave as it now stands.
void TrimFiveLineStaveEnds(const BitPlane& page, StaveRecord* staves, int count, StaveLineProfile* profiles) {
    for (int i = 0; i < count; i++) {
        StaveRecord& s = staves[i];
        StaveLineProfile& profile = profiles[i];
        if (s.lineCount != 5 || s.bottom <= s.top || s.right <= s.left) continue;
        // Five lines enclose four spaces, so a height of 80 gives a space of 20, the furthest
        // either end may move.
        const int32_t space = (s.bottom - s.top) / 4;
        const int32_t oldLeft = s.left, oldRight = s.right;
        int32_t left = oldLeft, right = oldRight;
        while (left < oldLeft + space && left < right && !LineEndColumn(page, s, profile, 0, left)) left++;
        // The right end is judged with the last profile sample, as the left was with sample 0,
        // because a curved stave may sit at different heights at its two ends.
        while (right > oldRight - space && right > left &&
               !LineEndColumn(page, s, profile, kProfileSamples - 1, right))
            right--;
        // The loops also stop when they run out of reach, so both columns are tested again; if
        // either fails, neither end moves.
        if (!LineEndColumn(page, s, profile, 0, left) ||
            !LineEndColumn(page, s, profile, kProfileSamples - 1, right))
            continue;  // no drawn line end within reach: the engine's ends stand
        if (left == oldLeft && right == oldRight) continue;
        // The samples are rewritten in place, so the old ones have to be read from a copy.
        const StaveLineProfile before = profile;
        const double oldStep = double(oldRight - oldLeft) / kProfileSamples;
        const double newStep = double(right - left) / kProfileSamples;
        for (int j = 0; j < kProfileSamples; j++) {
            const double x = left + j * newStep;
            // Picks the old sample nearest to the new column. With an old left of 100, a new left
            // of 110 and an old step of 10, new sample 0 takes old sample 1. The clamp keeps
            // rounding at the ends inside the array.
            const int from = std::clamp(int(std::lround((x - oldLeft) / oldStep)), 0, kProfileSamples - 1);
            for (int k = 0; k < kProfileLines; k++) profile.samples[k][j] = before.samples[k][from];
        }
        s.left = int16_t(left);
        s.right = int16_t(right);
        s.curveMidX = int16_t((s.left + s.right) / 2);
    }
}

}  // namespace

// Any count not named here, not just five, is treated as a normal stave.
int16_t StaveKindForLines(int lineCount) {
    if (lineCount == 4 || lineCount == 6) return kStaveTablature;
    if (lineCount >= 1 && lineCount <= 3) return kStaveSpacingFromOthers;
    return kStaveNormal;
}

// Reads the engine's global staves, so it must run before the engine is released. Two neighbouring
// engine staves can become one record, so `t` counts engine staves and `count` records, and the
// result may be smaller than StaveCount. It stops when the capacity is reached.
int ConvertEngineStaves(StaveRecord* staves, int capacity, StaveLineProfile* profiles) {
    using namespace engine;
    int count = 0;
    for (int32_t t = 0; t < StaveCount && count < capacity; t++) {
        StaveRecord& s = staves[count];
        StaveLineProfile& profile = profiles[count];
        s = StaveRecord{};
        const int32_t lines = StaveLineCount(t);
        s.lineCount = int16_t(lines);
        s.slope = 0;
        s.kind = StaveKindForLines(lines);
        s.storedSpacing = 0;
        s.system = int16_t(StaveSystem(t));
        // Counts up within a system and starts again at 0 when the system changes: engine systems
        // 0, 0, 1 give 0, 1, 0.
        s.staffInSystem = int16_t(count == 0 || StaveSystem(t) != staves[count - 1].system
                                      ? 0
                                      : staves[count - 1].staffInSystem + 1);
        const bool joined = t + 1 < StaveCount && StaveLineY(t + 1, 0, 0) <= StaveLineY(t, lines / 2, 0);
        if (joined) {
            const int32_t u = t + 1;
            // The record spans both pieces. With columns 100 to 900 and 950 to 1800 the stave runs
            // from 100 to 1800 and its gap from 900 to 950.
            s.left = ClampStave16(std::min(StaveFirstX(t), StaveFirstX(u)));
            s.right = ClampStave16(std::max(LastX(t), LastX(u)));
            s.top =
                ClampStave16(std::min(StaveLineY(t, 0, StaveFirstX(t)), StaveLineY(u, 0, StaveFirstX(u))));
            // The second piece may have fewer lines, so its line index is limited to its own last
            // line.
            s.bottom =
                ClampStave16(std::max(StaveLineY(t, lines - 1, StaveFirstX(t)),
                                      StaveLineY(u, std::min(lines, StaveLineCount(u)) - 1, StaveFirstX(u))));
            s.lineThickness = ClampStave16(
                ((int64_t(StaveModel[t].lineThickness) + StaveModel[u].lineThickness) / 2 + 512) / 1024);
            s.gapStartX = ClampStave16(std::min(LastX(t), LastX(u)));
            s.gapEndX = ClampStave16(std::max(StaveFirstX(t), StaveFirstX(u)));
        } else {
            s.left = ClampStave16(StaveFirstX(t));
            s.right = ClampStave16(LastX(t));
            s.top = ClampStave16(StaveLineY(t, 0, 0));
            s.bottom = ClampStave16(StaveLineY(t, lines - 1, 0));
            // The model keeps thickness in 1024ths of a pixel; adding 512 first rounds to the
            // nearest: 3000 becomes 3.
            s.lineThickness = ClampStave16((int64_t(StaveModel[t].lineThickness) + 512) / 1024);
            // A stave in one piece has no gap, shown by -1 in both fields.
            s.gapStartX = s.gapEndX = -1;
        }
        const double w = (double(s.right) - s.left) / kProfileSamples;
        for (int32_t k = 0; k < lines && k < kProfileLines; k++)
            for (int j = 0; j < kProfileSamples; j++) {
                const int32_t x = s.left + int32_t(std::trunc(j * w + 0.5));
                int32_t y;
                // Each sample comes from the piece that covers its column. In the gap, or where
                // the second piece lacks the line, the first piece's height near its right end is
                // carried on.
                if (!joined || (x >= StaveFirstX(t) && x < LastX(t))) {
                    y = StaveLineY(t, k, x);
                } else if (x >= StaveFirstX(t + 1) && x < LastX(t + 1) && k < StaveLineCount(t + 1)) {
                    y = StaveLineY(t + 1, k, x);
                } else {
                    y = StaveLineY(t, k, LastX(t) - 1);
                }
                profile.samples[k][j] = ClampStave16(int64_t(y) - s.top);
            }
        s.curveMidX = int16_t((s.left + s.right) / 2);
        s.curveMidY = s.curveRightY = s.top;
        profile.profileValid = 1;
        profile.profileIrregular = 0;
        count++;
        // The second piece is already part of this record, so the loop steps over it.
        if (joined) t++;
    }
    return count;
}

// Replaces the engine's system numbers with ones judged from the page. Neighbouring staves belong
// together when ink near their left ends runs through nearly every row between them, as a system's
// joining line does. Staves must be ordered from top to bottom.
void GroupStavesIntoSystems(const BitPlane& page, int32_t resolution, StaveRecord* staves, int count,
                            StaveLineProfile* profiles) {
    if (count <= 0) return;
    const int32_t D = resolution / kSystemReachDivisor;
    int16_t system = 0;
    int first = 0;  // the current system's first stave
    staves[0].system = 0;
    int32_t L = staves[0].left, R = staves[0].right;
    for (int n = 1; n < count; n++) {
        const StaveRecord& prev = staves[n - 1];
        StaveRecord& s = staves[n];
        // The new stave is taken into the extremes before it is known to belong; if it does not,
        // they start afresh from it below.
        L = std::min<int32_t>(L, s.left);
        R = std::max<int32_t>(R, s.right);
        int32_t gap = 0, joinedRows = 0;
        // When the stave does not begin below the previous one, the gap stays 0 and a new system
        // is started.
        if (s.top > prev.bottom) {
            // Rounded down to a multiple of 8 as AnyInk needs: at 300 dpi D is 18, so an L of 205
            // gives 187 and then 184.
            const int32_t x0 = std::max<int32_t>(0, (L - D) / 8 * 8);
            const int32_t x1 = std::min<int32_t>(s.left + D, page.width);
            for (int32_t y = prev.bottom + 1; y <= s.top && y < page.height; y++) {
                if (y < 0) continue;
                gap++;
                if (AnyInk(page, y, x0, x1)) joinedRows++;
            }
        }
        // Of 120 rows, 108 inked ones give 90 and join the staves, while 107 give 89 and do not.
        // The test of gap guards the division.
        if (gap >= 1 && joinedRows * 100 / gap >= kJoinedRowsPercent) {
            s.system = system;
            // The whole system is gone over again, because the new stave may have pushed out the
            // extremes for those before it.
            for (int i = first; i <= n; i++) {
                bool moved = false;
                if (staves[i].left > L + D) staves[i].left = int16_t(L), moved = true;
                if (staves[i].right < R - D) staves[i].right = int16_t(R), moved = true;
                // The profile was sampled between the old ends, so it no longer fits the stretched
                // stave.
                if (moved) profiles[i].profileValid = 0;
            }
        } else {
            system++;
            s.system = system;
            first = n;
            L = s.left;
            R = s.right;
        }
    }
}

// The order matters: staves are converted and trimmed while the engine still holds the page, and
// grouped afterwards because grouping compares the final ends. Only a found result fills the
// records; otherwise the count stays 0.
int SearchPageStaves(const StaveSearchPage& page, StaveRecord* staves, int capacity,
                     StaveLineProfile* profiles, int* count) {
    *count = 0;
    // An empty page is answered before the engine is started at all.
    if (PageIsBlank(page.image)) return kStaveSearchBlankPage;
    int result = kStaveSearchFailed;
    bool started = false;
    bool survived = engine::RunEngineGuarded([&] {
        if (engine::EngineInit() != 0) {
            result = kStaveSearchNoEngine;
            return;
        }
        started = true;
        // Two separate flags are at work: pageHandwritten decides on thickening, 6 at 300 dpi,
        // while readingHandwritten chooses the five-line search.
        const int32_t thicken = page.pageHandwritten ? page.resolution / kThickenDivisor : 0;
        // The engine reads whole 32-bit rows; the plane's rows are padded so.
        if (engine::LoadPageBitmap(page.image.bits, page.image.width, page.image.height, thicken) !=
            nullptr) {
            result = kStaveSearchFailed;
        } else {
            result = page.readingHandwritten
                         ? SearchFiveLineStaves(page)
                         : engine::LocateStaves(page.progress ? page.progress : NoProgress);
            if (result == kStaveSearchFound) *count = ConvertEngineStaves(staves, capacity, profiles);
            if (page.readingHandwritten) TrimFiveLineStaveEnds(page.image, staves, *count, profiles);
        }
        // Reached after a failed load or a cancelled search as well, so the bitmap and the engine
        // are released on each ordinary way out once EngineInit has succeeded.
        engine::ReleasePageBitmap();
        engine::EngineRelease();
    });
    // When the guard reports that the engine broke off, records may be half filled, so the count
    // is withdrawn.
    if (!survived) {
        *count = 0;
        return kStaveSearchFailed;
    }
    if (!started) return result;
    GroupStavesIntoSystems(page.image, page.resolution, staves, *count, profiles);
    return result;
}

// Staves of up to three lines are low by nature and an unknown height says nothing, so neither
// counts as narrow.
bool IsNarrowStave(int lineCount, int height) {
    return lineCount >= 4 && height > 0 && height < kNarrowStaveHeight;
}

// Scales the resolution so that the smallest stave would reach kNarrowStaveHeight, then rounds to
// hundreds. At 300 dpi a scaled value of 340 rounds to 300, which is no gain, so 400 is advised.
// The cap comes last, so a page at 400 dpi gets 400 again. Without a measured height the
// resolution is returned unchanged.
int AdvisedResolution(int dpi, int smallest) {
    if (smallest <= 0) return dpi;
    const int r = dpi * kNarrowStaveHeight / smallest;
    int f = (r + kAdviceStep / 2) / kAdviceStep * kAdviceStep;
    if (f <= dpi) f = dpi + kAdviceStep;
    return std::min(f, kMaxAdvisedResolution);
}

// Runs of consecutive numbers are folded, so the indexes must be in ascending order. With "-" and
// "," the list 1, 2, 3, 5 becomes "1-3,5"; a run of two is also written as a range.
std::wstring FormatStaveList(const int* indexes, int count, const wchar_t* rangeMark,
                             const wchar_t* separator) {
    std::wstring text;
    for (int i = 0; i < count;) {
        int j = i;
        while (j + 1 < count && indexes[j + 1] == indexes[j] + 1) j++;
        if (i > 0) text += separator;
        text += std::to_wstring(indexes[i]);
        if (j > i) text += rangeMark + std::to_wstring(indexes[j]);
        i = j + 1;
    }
    return text;
}

// Acts only when no stave has more than three lines, and fills in the first one-line stave alone.
// The average is taken over the noteheads of the first result page, so the engine's results must
// still be present.
void EstimateSingleLineSpacingAt(StaveRecord* staves, int count, int32_t resolution) {
    if (count <= 0) return;
    int oneLine = -1;
    for (int i = 0; i < count; i++) {
        if (staves[i].lineCount > 3) return;
        if (staves[i].lineCount == 1 && oneLine < 0) oneLine = i;
    }
    if (oneLine < 0) return;
    // A provisional value, 25 at 300 dpi, which stands if no noteheads are found.
    staves[oneLine].storedSpacing = resolution / kOneLineFirstSpacingDivisor;
    using namespace engine;
    if (RecognitionResult.pageCount < 1 || !RecognitionResult.pages) return;
    const ResultPage& page = RecognitionResult.pages[0];
    int64_t sum = 0, notes = 0;
    for (int32_t sy = 0; sy < page.systemCount; sy++)
        for (int32_t st = 0; st < page.systems[sy].staveCount; st++)
            for (int32_t bar = 0; bar < page.systems[sy].staves[st].barCount; bar++) {
                int32_t chords = 0;
                const ChordRecord* chord = GetResultChords(sy, st, bar, &chords);
                for (int32_t c = 0; c < chords; c++)
                    for (int32_t k = 0; k < chord[c].noteCount; k++) {
                        const ResultNote& note = chord[c].notes[k];
                        // Other shapes are skipped because their boxes would distort the average
                        // notehead height.
                        if (note.shape < 0 || note.shape > kHeadShapeLast) continue;
                        SymbolBox box = GetObjectBox(note.source.kind, note.source.index);
                        sum += box.y1 - box.y0;
                        notes++;
                    }
            }
    // Half a line's thickness is added to the mean height, and the 0.5 before cutting rounds to
    // the nearest: heights adding to 230 over 10 notes with a thickness of 4 give 25.5, stored as
    // 25.
    if (notes > 0)
        staves[oneLine].storedSpacing =
            std::trunc(double(sum) / double(notes) + staves[oneLine].lineThickness * 0.5 + 0.5);
}
