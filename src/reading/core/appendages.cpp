// appendages.cpp: FindAppenditures, its routines and its clean-ups.
#include "reading/core/appendages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "reading/core/articulations.h"
#include "reading/core/objectqueries.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"
#include "reading/symbols/classifierdata.h"
#include "score/score.h"

namespace {

// The zone-sample groups of the accidentals start at this record of the 8 x 8 set.
const int kFirstAccidentalRecord = 48;
const int kAppendageStopScore = 94;
const int kFoundScore = 91;   // a column with a score above this ends the search
const int kLeastScore = 89;   // the note gets nothing unless a score is above this
const int kEvenScore = 90;    // from here the single accidentals are compared by shape
const int kShapeStart = 100;  // the score they restart from
const int kDoubleSharpKept = 92;
const int kDoubleSharpScore = 95;
const int kCueAccidentalPercent = 60;
const int kMaxDotsFromOneStart = 3;
// A dot's ink stands as far right in its lower half as in its upper. Where a
// tie crosses a stave line near its start, the line's removal leaves that
// start a blob of its own, a dot's size but slanting: its lower half's ink
// stands left (or right) of its upper half's by more than this.
const int kDotSlantMostPct = 33;  // of the blob's width
const int kScoreUnset = -65536;
// A dot carries no stem: a scanned head with a stem this many spaces long is
// a note even where a recognised neighbour's dot would stand (a half chord
// packed against a chord whose dots the engine gave to it).
const int kStemOfAHeadSpaces = 2;

bool Accepted(int doubt) { return doubt <= kDoubtAccepted; }
bool Scanned(const NoteRecord& n) { return n.weight < kWeightRecognised; }
bool CueScanned(const NoteRecord& n) { return n.cue && Scanned(n); }
bool IsAccidental(int code) { return code >= kItemNatural && code <= kItemNaturalFlat; }
bool IsMark(int code) { return code >= kItemFirstMark && code <= kItemLastMark; }
bool IsCombined(int code) { return code >= kItemDoubleFlat && code <= kItemNaturalFlat; }
bool VerticalOverlap(const NoteItem& a, const NoteItem& b) { return a.top < b.bottom && b.top < a.bottom; }
const int kSymbolEighthRest = 68;

// The note's stave made current and the units the stage measures in.
struct Units {
    int stave = -1;
    double sp = 0;
    int S = 0, u = 1, h = 1, A = 0;
};

Units UnitsOf(const StaveRecord* staves, int staveCount, int firstStave, const NoteRecord& n) {
    Units k;
    k.stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
    if (k.stave < 0) return k;
    SetStaveDrawingUnits(staves, k.stave);
    k.sp = GetStaveLineSpacing(staves, staveCount, k.stave);
    k.S = int(k.sp + 0.5);
    k.u = std::max(StaveLineUnit, 1);
    k.h = std::max(StaveHalfUnit, 1);
    k.A = n.cue ? k.S * kCueAccidentalPercent / 100 : k.S;
    return k;
}

// Deletes the notes whose flag is set, from the end, so that indices hold.
void DeleteFlaggedNotes(NoteRecord* notes, int32_t* count, const std::vector<uint8_t>& drop) {
    for (int i = *count - 1; i >= 0; i--)
        if (drop[size_t(i)]) DeleteNoteRecord(notes, count, i);
}

// Everything one note's searches need.
struct AppendageSearch {
    const InkImage& image;
    const StaveRecord* staves;
    int staveCount;
    NoteRecord* notes;
    int32_t noteCount;
    const SymbolRecord* symbols;
    int32_t symbolCount;
    int index;
    Units k;

    NoteRecord& Note() const { return notes[index]; }
    bool AreaTaken(int x0, int x1, int y0, int y1) const {
        const NoteRecord& n = Note();
        return DotAreaTaken(x0, x1, y0, y1, n.staff, n.step, staves, staveCount, k.stave, notes, noteCount,
                            symbols, symbolCount);
    }
    bool EngineObject(int x0, int y0, int x1, int y1) const {
        const MarkPassSeam& seam = GetMarkPassSeam();
        return seam.engineObjectInBox &&
               seam.engineObjectInBox(staves, staveCount, k.stave, x0, y0, x1, y1, 0, 0) != -1;
    }
};

// ---- accidentals ----

struct Best {
    int score = kScoreUnset, x = 0, y = 0;
    const uint8_t* sample = nullptr;
};

// Codes 128..131, 132 (second pass after a flat) and 133, 134 (after a natural) by index.
struct AccidentalSearch {
    int left, right, top, bottom, w;
};

// Scores the windows of columns from `from` down to `to`, for the wanted
// sample codes; stops at the first column with a score above 91.
void SearchAccidentals(const AppendageSearch& a, const AccidentalSearch& r, int from, int to, int yFrom,
                       int yTo, const int* codes, int codeCount, Best* best) {
    const ClassifierSampleSet& set = gSymbolClassifierTables.sets[kGrid8x8];
    const int recordBytes = SampleRecordBytes(kGrid8x8);
    uint8_t candidate[kCandidate8x8Bytes] = {};
    for (int x = from; x >= to; x--) {
        if (a.AreaTaken(x, x + r.w - a.k.u, r.top, r.bottom) ||
            a.EngineObject(x, r.top, x + r.w - a.k.u, r.bottom))
            return;
        for (int y = yFrom; y <= yTo; y++) {
            if (!ComputeZoneFeatures(a.image, x, y, r.w, a.k.A, 8, 0, 0, candidate)) continue;
            for (int g = kFirstAccidentalRecord; g + 1 <= set.count; g += kSampleVariants) {
                const uint8_t* first = set.data.data() + size_t(g) * recordBytes;
                for (int c = 0; c < codeCount; c++) {
                    if (first[kSampleTypeCode] != codes[c]) continue;
                    const int score =
                        BestSampleScore8x8(candidate, first, set.count - g, kAppendageStopScore);
                    if (score >= best[c].score) best[c] = {score, x, y, first};
                }
            }
        }
        for (int c = 0; c < codeCount; c++)
            if (best[c].score > kFoundScore) return;
    }
}

// When one of the single accidentals reaches 90, the others take its place
// and all restart from 100 for the shape checks.
void EvenScores(Best* best, int count) {
    int top = -1;
    for (int c = 0; c < count; c++)
        if (best[c].score >= kEvenScore && (top < 0 || best[c].score > best[top].score)) top = c;
    if (top < 0) return;
    for (int c = 0; c < count; c++) {
        if (best[c].score < kEvenScore) best[c].x = best[top].x, best[c].y = best[top].y;
        best[c].score = kShapeStart;
    }
}

// The darkest columns of the four bands around a window.
struct Bands {
    int AL, AR, BL, BR;
    int leftX, rightX;  // the bands' left columns
    int16_t offAL, offAR, offBL, offBR;
};

Bands MeasureBands(const AppendageSearch& a, const AccidentalSearch& r, int x, int y) {
    const int A = a.k.A, u = a.k.u, w2 = r.w / 2, width = u + w2;
    Bands b{};
    b.leftX = std::max(x - u, r.left);
    b.rightX = std::min(a.Note().left - u, x + r.w + u) - width;
    b.AL = MaxColumnInk(a.image, b.leftX, y - A, width, A, &b.offAL);
    b.AR = MaxColumnInk(a.image, b.rightX, y - A, width, A, &b.offAR);
    b.BL = MaxColumnInk(a.image, b.leftX, y + A, width, A, &b.offBL);
    b.BR = MaxColumnInk(a.image, b.rightX, y + A, width, A, &b.offBR);
    return b;
}

// Paper between the darkest columns of the bands' pair: +12 from 41, -8 below 20.
int PaperCheck(const AppendageSearch& a, const Bands& b, bool above, int y) {
    const int xl = b.leftX + (above ? b.offAL : b.offBL), xr = b.rightX + (above ? b.offAR : b.offBR);
    if (xr <= xl) return -8;
    int16_t offset;
    const int paper = MaxColumnPaper(a.image, xl, above ? y - a.k.A : y + a.k.A, xr - xl, a.k.A, &offset);
    return paper >= 41 ? 12 : paper < 20 ? -8 : 0;
}

int SideScore(int v) { return v < 40 ? 8 : v > 60 ? -16 : 0; }

int SharpAbove(const AppendageSearch& a, const Bands& b, int y, int arLimit, int arPenalty) {
    if (b.AL < 41) return (b.AL < 30 ? -16 : 0) + (b.AR > 60 ? 4 : 0) + (b.AR < arLimit ? -arPenalty : 0);
    if (b.AR > 60) return PaperCheck(a, b, true, y);
    return 4 + (b.AR < arLimit ? -arPenalty : 0);
}

int SharpShape(const AppendageSearch& a, const Bands& b, int y) {
    int v = SharpAbove(a, b, y, 50, 32);
    if (b.BL <= 60)
        v += (b.BL < 50 ? -32 : 0) + (b.BR > 40 ? 4 : 0) + (b.BR < 30 ? -16 : 0);
    else if (b.BR < 41)
        v += 4 + (b.BR < 30 ? -16 : 0);
    else
        v += PaperCheck(a, b, false, y);
    return v;
}

int NaturalShape(const Bands& b) {
    if (b.AL < 40 || b.BR < 40) return kScoreUnset;
    return (b.AL > 60   ? 8
            : b.AL < 40 ? -16
                        : 0) +
           (b.BR > 60   ? 8
            : b.BR < 40 ? -16
                        : 0) +
           SideScore(b.AR) + SideScore(b.BL);
}

int FlatShape(const Bands& b) {
    if (b.AL < 40) return kScoreUnset;
    return (b.AL > 60 ? 16 : b.AL < 40 ? -48 : 0) + SideScore(b.AR) + SideScore(b.BL) + SideScore(b.BR);
}

// Adds the shape check to a score; a refused shape leaves 0.
void AddShape(Best& best, int shape) { best.score = shape == kScoreUnset ? 0 : best.score + shape; }

void ShapeCheckSingles(const AppendageSearch& a, const AccidentalSearch& r, Best* best) {
    AddShape(best[0], NaturalShape(MeasureBands(a, r, best[0].x, best[0].y)));
    const Bands b = MeasureBands(a, r, best[1].x, best[1].y);  // sharp
    best[1].score += SharpShape(a, b, best[1].y);
    if (b.AL < 50 || b.AR < 30 || b.BL < 50 || b.BR < 30) best[1].score = 0;
    AddShape(best[2], FlatShape(MeasureBands(a, r, best[2].x, best[2].y)));
    const Bands d = MeasureBands(a, r, best[3].x, best[3].y);  // double sharp
    best[3].score += (d.AL < 40   ? 8
                      : d.AL > 60 ? -16
                                  : 0) +
                     SideScore(d.AR) + SideScore(d.BL) + SideScore(d.BR);
}

// The second sign of a combined accidental; its scores are never zeroed.
void ShapeCheckSeconds(const AppendageSearch& a, const AccidentalSearch& r, Best* best) {
    for (int c : {0, 2}) {  // double flat, natural-flat
        const Bands b = MeasureBands(a, r, best[c].x, best[c].y);
        best[c].score += (b.AL > 60   ? 16
                          : b.AL < 40 ? -32
                                      : 0) +
                         SideScore(b.AR) + SideScore(b.BL) + SideScore(b.BR);
    }
    const Bands b = MeasureBands(a, r, best[1].x, best[1].y);  // natural-sharp
    int v = SharpAbove(a, b, best[1].y, 40, 16);
    if (b.BL <= 60)
        v += (b.BL < 40 ? -16 : 0) + (b.BR > 40 ? 4 : 0) + (b.BR < 30 ? -16 : 0);
    else if (b.BR > 40)
        v += PaperCheck(a, b, false, best[1].y);
    else
        v += 4 + (b.BR < 30 ? -16 : 0);
    best[1].score += v;
}

struct Candidate {
    int code = 0, score = kScoreUnset, x = 0, y = 0, width = 0;
    const uint8_t* sample = nullptr;
};

// Double flat after a flat, natural-sharp or natural-flat after a natural;
// false when no room is left right of the candidate.
bool TryCombined(const AppendageSearch& a, const AccidentalSearch& r, Candidate* cand) {
    const int m = cand->x + std::min(a.k.A, cand->width) - a.k.u;
    if (r.right - m <= a.k.A / 2) return false;
    Best best[3];  // 132, 133, 134
    const int yFrom = std::max(r.top, cand->y - a.k.h), yTo = std::min(r.bottom - a.k.A, cand->y + a.k.h);
    if (cand->code == kItemFlat) {
        const int codes[1] = {kItemFlat};
        SearchAccidentals(a, r, r.right - r.w + 1, m, yFrom, yTo, codes, 1, &best[0]);
    } else {
        const int codes[2] = {kItemSharp, kItemFlat};
        SearchAccidentals(a, r, r.right - r.w + 1, m, yFrom, yTo, codes, 2, &best[1]);
    }
    EvenScores(best, 3);
    ShapeCheckSeconds(a, r, best);
    int top = 0;
    for (int c = 1; c < 3; c++)
        if (best[c].score > best[top].score) top = c;
    const int code = kItemDoubleFlat + top;
    const bool fits = cand->code == kItemFlat ? code == kItemDoubleFlat : code != kItemDoubleFlat;
    if (best[top].score < kMinMarkScore || !fits || !best[top].sample) return true;
    cand->width = best[top].x + r.w - cand->x;
    cand->code = code;
    cand->score = std::max(cand->score, best[top].score);
    return true;
}

// The first search runs from the head leftwards and so meets the right-hand
// sign of a combined accidental first, with no room right of it: the left-hand
// sign is then looked for left of it (a flat or a natural before a flat, a
// natural before a sharp), with the single signs' shape checks.
void TryCombinedLeft(const AppendageSearch& a, const AccidentalSearch& r, Candidate* cand) {
    const int from = cand->x - std::min(a.k.A, cand->width) / 2;
    if (from < r.left) return;
    Best best[2];  // natural, flat
    const int codes[2] = {kItemNatural, kItemFlat};
    const int yFrom = std::max(r.top, cand->y - a.k.h), yTo = std::min(r.bottom - a.k.A, cand->y + a.k.h);
    SearchAccidentals(a, r, from, r.left, yFrom, yTo, codes, cand->code == kItemFlat ? 2 : 1, best);
    if (best[0].sample) AddShape(best[0], NaturalShape(MeasureBands(a, r, best[0].x, best[0].y)));
    if (best[1].sample) AddShape(best[1], FlatShape(MeasureBands(a, r, best[1].x, best[1].y)));
    const int left = best[1].score > best[0].score ? 1 : 0;
    if (!best[left].sample || best[left].score < kMinMarkScore) return;
    cand->width = cand->x + cand->width - best[left].x;
    cand->x = best[left].x;
    cand->code = cand->code == kItemSharp ? kItemNaturalSharp : left ? kItemDoubleFlat : kItemNaturalFlat;
    cand->score = std::max(cand->score, best[left].score);
}

bool AcceptAccidental(const AppendageSearch& a, const Candidate& c, int firstStave) {
    const NoteRecord& n = a.Note();
    const int A = a.k.A;
    int longest = 0, column = 1;
    const int shortest = FindNoteInBox(a.notes, a.noteCount, a.staves, a.staveCount, firstStave, c.x,
                                       c.x + c.width, c.y - A, c.y + 2 * A, a.index, &longest, &column);
    (void)n;
    if (shortest < 0) return c.score >= kMinMarkScore;
    return shortest >= 4 && longest <= 3 && column <= 2 && c.score >= kAppendageStopScore;
}

bool FlatOfAHeadAbove(const AppendageSearch& a, const Candidate& c);

void FindAccidental(const AppendageSearch& a, int firstStave) {
    NoteRecord& n = a.Note();
    const Units& k = a.k;
    const int A = k.A;
    const int position = StepToNotePosition(n.step, a.staves[k.stave].lineCount);
    int x0 = std::max(1, n.left - 5 * A), x1 = std::max(1, n.left - k.h);
    const int margin = n.cue ? 0 : A / 3;
    int y0 = NotePositionToY(a.staves, a.staveCount, k.stave, x0, position - 1) - margin;
    int y1 = NotePositionToY(a.staves, a.staveCount, k.stave, x0, position + 1) + margin;
    LimitAccidentalZone(&x0, &x1, a.index, a.notes, a.noteCount, k.sp / 2);
    x0 = std::clamp(x0, 0, a.image.width - 1);
    x1 = std::clamp(x1, 0, a.image.width - 1);
    y0 = std::clamp(y0, 0, a.image.height - 1);
    y1 = std::clamp(y1, 0, a.image.height - 1);
    if (x1 <= x0 || y1 <= y0) return;
    const int clippedX0 = x0, clippedX1 = x1;
    ShrinkBoxToInk(a.image, &x0, &y0, &x1, &y1);
    if (y1 - y0 + 1 < 2 * A / 3 || x1 - x0 + 1 <= A / 2 || y0 >= n.top + A / 3 || y1 <= n.bottom - A / 3)
        return;
    AccidentalSearch r;
    r.w = std::min(x1 - x0 + 1, A);
    r.top = n.top - k.u;
    r.bottom = n.bottom + k.u;
    r.left = std::max(x0 - k.u, clippedX0);
    r.right = std::min(x1 + k.u, clippedX1);
    Best best[4];
    const int codes[4] = {kItemNatural, kItemSharp, kItemFlat, kItemDoubleSharp};
    SearchAccidentals(a, r, r.right - r.w + 1, r.left, r.top, r.bottom - A, codes, 4, best);
    int top = 0;
    for (int c = 1; c < 4; c++)
        if (best[c].score > best[top].score) top = c;
    if (best[top].score <= kLeastScore) return;
    best[3].score = best[3].score >= kDoubleSharpKept ? kDoubleSharpScore : 0;
    EvenScores(best, 3);
    ShapeCheckSingles(a, r, best);
    int chosen;
    if (best[3].score > best[0].score && best[3].score > best[1].score && best[3].score > best[2].score)
        chosen = 3;
    else if (best[2].score > best[0].score && best[2].score > best[1].score)
        chosen = 2;
    else if (best[1].score > best[0].score)
        chosen = 1;
    else
        chosen = 0;
    if (!best[chosen].sample) return;
    Candidate cand{codes[chosen], best[chosen].score, best[chosen].x, best[chosen].y,
                   r.w,           best[chosen].sample};
    const bool searchedRight =
        (cand.code == kItemFlat || cand.code == kItemNatural) && TryCombined(a, r, &cand);
    if (!searchedRight && (cand.code == kItemFlat || cand.code == kItemSharp)) TryCombinedLeft(a, r, &cand);
    if (cand.code == kItemFlat && FlatOfAHeadAbove(a, cand)) return;
    if (!AcceptAccidental(a, cand, firstStave) || n.itemCount >= kMaxNoteItems) return;
    NoteItem& item = n.items[n.itemCount++];
    item.left = int16_t(cand.x);
    item.right = int16_t(cand.x + cand.width);
    item.top = int16_t(cand.y - A);
    item.bottom = int16_t(cand.y + 2 * A);
    item.code = int16_t(cand.code);
    item.doubt = int16_t(kAppendageStopScore - cand.score);
    item.staff = n.staff;
    item.value = 0;
    item.weight = int16_t(2 * ((cand.sample[kSampleWeights] >> 1) & 7));
}

// ---- augmentation dots ----

struct DotRows {
    int y0, y1;
};

DotRows RowsAt(const AppendageSearch& a, int x, int position, bool extend) {
    const StaveRecord& st = a.staves[a.k.stave];
    const int step = a.Note().step;
    int y0 = std::max(NotePositionToY(a.staves, a.staveCount, a.k.stave, x, position) - st.lineThickness, 1);
    int y1 = std::min(NotePositionToY(a.staves, a.staveCount, a.k.stave, x, position + 2) + st.lineThickness,
                      a.image.height - 2);
    if (!extend) return {y0, y1};
    const double half = a.k.sp / 2;
    if (step <= 11) y0 = int(y0 - half);
    if (step < 11) y1 = int(y1 + half);
    if (step > 20) y1 = int(y1 + half);
    if (step > 21) y0 = int(y0 - half);
    return {y0, y1};
}

// The first dot in x0..xEnd between the rows; false when none, or when an
// engine object lies on the one found (the row gives up). The windows are a
// space wide and end before xEnd (the next head's left edge); with
// `narrowed`, a zone narrower than that still gets one window, cut there: a
// further dot right after the first may stand closer to the next head than
// a space.
bool DotInZone(const AppendageSearch& a, int x0, int xEnd, const DotRows& rows, bool narrowed, int* at,
               int* dotRight) {
    const int S = a.k.S, u = a.k.u, lt = a.staves[a.k.stave].lineThickness;
    const int lastX = narrowed && xEnd - x0 > u ? std::max(x0, xEnd - S) : xEnd - S;
    for (int x = x0; x <= lastX; x += a.k.h) {
        int left, right;
        if (!FindAugmentationDot(a.image, x, rows.y0, std::min(x + S - u, xEnd - 1), rows.y1, 3 * S / 4,
                                 3 * S / 4 + lt, u, &left, &right))
            continue;
        // The scan sees the window's rows only: the thin end of a tie
        // leaving the head passes it as a dot. A dot stands alone.
        NoteItem blob{};
        if (!DotSizedBlob(a.image, left, rows.y0, right, rows.y1, S, u, &blob)) continue;
        if (a.AreaTaken(left, right, rows.y0, rows.y1)) continue;
        if (a.EngineObject(left, rows.y0, right, rows.y1)) return false;
        *at = x;
        *dotRight = blob.right;
        return true;
    }
    return false;
}

// Follows 8-connected ink within a frame, each pixel once across all the
// blobs traced in it. A blob touching the frame's edge is not bounded: it
// reaches further than anything looked for.
class BlobTracer {
public:
    struct Blob {
        int left = 0, right = 0, top = 0, bottom = 0, count = 0;
        bool bounded = true;
    };
    BlobTracer(const InkImage& image, int fx0, int fy0, int fx1, int fy1)
        : image_(image),
          fx0_(fx0),
          fy0_(fy0),
          fx1_(fx1),
          fy1_(fy1),
          fw_(fx1 - fx0 + 1),
          seen_(size_t(fw_) * size_t(fy1 - fy0 + 1), 0) {}
    // Ink at (x, y) not yet part of a traced blob.
    bool Fresh(int x, int y) const { return image_.Ink(x, y) && !Seen(x, y); }
    // The blob at a fresh ink pixel; its pixels go to `pixels` when given.
    Blob Trace(int x, int y, std::vector<std::pair<int, int>>* pixels) {
        Blob b{x, x, y, y, 0, true};
        stack_.assign(1, {x, y});
        Mark(x, y);
        while (!stack_.empty()) {
            const auto [px, py] = stack_.back();
            stack_.pop_back();
            b.count++;
            if (pixels) pixels->push_back({px, py});
            b.left = std::min(b.left, px);
            b.right = std::max(b.right, px);
            b.top = std::min(b.top, py);
            b.bottom = std::max(b.bottom, py);
            if (px > fx0_ && px < fx1_ && py > fy0_ && py < fy1_) {
                PushInteriorNeighbours(px, py);
                continue;
            }
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    const int qx = px + dx, qy = py + dy;
                    if (qx < fx0_ || qx > fx1_ || qy < fy0_ || qy > fy1_) {
                        b.bounded = false;
                        continue;
                    }
                    if (!image_.Ink(qx, qy) || Seen(qx, qy)) continue;
                    Mark(qx, qy);
                    stack_.push_back({qx, qy});
                }
            }
        }
        return b;
    }

private:
    // The fresh ink among the eight neighbours of a pixel inside the frame's
    // border, in the order the general loop takes them: no neighbour can
    // leave the frame, and each neighbour row's ink and marks are found once.
    void PushInteriorNeighbours(int px, int py) {
        const int64_t rowBytes = image_.RowBytes();
        for (int qy = py - 1; qy <= py + 1; qy++) {
            const uint8_t* ink = image_.bits + int64_t(qy) * rowBytes;
            uint8_t* seen = &seen_[size_t(qy - fy0_) * size_t(fw_)];
            for (int qx = px - 1; qx <= px + 1; qx++) {
                if (!((ink[qx >> 3] >> (qx & 7)) & 1) || seen[qx - fx0_]) continue;
                seen[qx - fx0_] = 1;
                stack_.push_back({qx, qy});
            }
        }
    }
    bool Seen(int x, int y) const { return seen_[size_t(y - fy0_) * size_t(fw_) + size_t(x - fx0_)] != 0; }
    void Mark(int x, int y) { seen_[size_t(y - fy0_) * size_t(fw_) + size_t(x - fx0_)] = 1; }

    const InkImage& image_;
    int fx0_, fy0_, fx1_, fy1_, fw_;
    std::vector<uint8_t> seen_;
    std::vector<std::pair<int, int>> stack_;
};

// A flat reaches less than two spaces above its head's middle. The sharp or
// natural of the head a third above reaches two and a half spaces above the
// lower head and crosses its rows, where the search reads its lower half as
// a flat: the accidental went to the wrong head of the chord, and the upper
// head's search may not have reached it (an accidental the engine recognised
// further left stops it). Only a lone sign is judged: one joined to other
// ink (a head, a ledger line, a neighbouring sign) reaches out of the frame.
const int kFlatMostAbovePct = 215;  // of a space, above the head's middle

bool FlatOfAHeadAbove(const AppendageSearch& a, const Candidate& c) {
    const NoteRecord& n = a.Note();
    bool headAbove = false;
    for (int j = 0; j < a.noteCount && !headAbove; j++) {
        const NoteRecord& o = a.notes[j];
        headAbove = j != a.index && Accepted(o.doubt) && o.staff == n.staff && o.step > n.step &&
                    o.step <= n.step + 3 && o.left < n.right && n.left < o.right;
    }
    if (!headAbove) return false;
    const double sp = a.k.sp;
    const int middle = (n.top + n.bottom) / 2;
    const int fx0 = std::max(0, c.x - a.k.A), fx1 = std::min(a.image.width - 1, c.x + c.width + a.k.A);
    const int fy0 = std::max(0, middle - int(4 * sp)),
              fy1 = std::min(a.image.height - 1, middle + int(2 * sp));
    const int y0 = std::max<int>(fy0, n.top), y1 = std::min<int>(fy1, n.bottom);
    const int x0 = std::max(fx0, c.x), x1 = std::min(fx1, c.x + c.width);
    if (fx1 <= fx0 || fy1 <= fy0) return false;
    BlobTracer tracer(a.image, fx0, fy0, fx1, fy1);
    BlobTracer::Blob sign;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            if (!tracer.Fresh(x, y)) continue;
            const BlobTracer::Blob b = tracer.Trace(x, y, nullptr);
            if (b.count > sign.count) sign = b;
        }
    return sign.count > 0 && sign.bounded && sign.top < middle - int(kFlatMostAbovePct * sp / 100);
}

// Two dots engraved a hair apart can come out of thresholding as one blob
// with a thin neck, too wide for a dot. Such a blob, the first in x0..xEnd
// between the rows, is taken for two dots: about as high as a dot, about
// twice as wide as high, mostly ink, with a column near its middle far
// thinner than the dots either side. False when none, or when an engine
// object lies on it (as for a single dot).
bool JoinedDotPairInZone(const AppendageSearch& a, int x0, int xEnd, const DotRows& rows, int* pairLeft,
                         int* pairRight) {
    const InkImage& image = a.image;
    const int S = a.k.S, u = a.k.u;
    const int least = std::max(u, 2), most = 3 * S / 4 + std::max(u, 1);
    x0 = std::max(x0, 0);
    xEnd = std::min(xEnd, image.width - 1);
    const int y0 = std::max(rows.y0, 0), y1 = std::min(rows.y1, image.height - 1);
    if (xEnd < x0 || y1 < y0) return false;
    // A pair is followed no further than its largest size beyond the zone.
    const int fx0 = std::max(x0 - 2 * most, 0), fy0 = std::max(y0 - most, 0);
    const int fx1 = std::min(xEnd + 2 * most, image.width - 1), fy1 = std::min(y1 + most, image.height - 1);
    BlobTracer tracer(image, fx0, fy0, fx1, fy1);
    std::vector<std::pair<int, int>> pixels;
    for (int x = x0; x <= xEnd; x++) {
        for (int y = y0; y <= y1; y++) {
            if (!tracer.Fresh(x, y)) continue;
            pixels.clear();
            const BlobTracer::Blob b = tracer.Trace(x, y, &pixels);
            const int left = b.left, right = b.right, top = b.top, bottom = b.bottom;
            const bool bounded = b.bounded;
            const int w = right - left + 1, h = bottom - top + 1, cy = (top + bottom) / 2;
            if (!bounded || h < least || h > most || 2 * w < 3 * h || 2 * w > 5 * h ||
                2 * int(pixels.size()) < w * h || cy < y0 || cy > y1)
                continue;
            std::vector<int> column(size_t(w), 0);
            for (const auto& p : pixels) column[size_t(p.first - left)]++;
            int neck = -1;
            for (int c = w / 3; c < w - w / 3; c++)
                if (neck < 0 || column[size_t(c)] < column[size_t(neck)]) neck = c;
            const int leftFull = *std::max_element(column.begin(), column.begin() + neck);
            const int rightFull = *std::max_element(column.begin() + neck + 1, column.end());
            if (3 * column[size_t(neck)] > h || 4 * leftFull < 3 * h || 4 * rightFull < 3 * h) continue;
            if (a.AreaTaken(left, right, rows.y0, rows.y1)) continue;
            if (a.EngineObject(left, rows.y0, right, rows.y1)) return false;
            *pairLeft = left;
            *pairRight = right;
            return true;
        }
    }
    return false;
}

// The dots right of one starting edge: the count found (0 when none).
int DotsFromStart(const AppendageSearch& a, int start, int* slot, bool fresh) {
    NoteRecord& n = a.Note();
    const int S = a.k.S, u = a.k.u;
    const int position = StepToNotePosition(n.step, a.staves[a.k.stave].lineCount);
    const bool inSpace = n.step % 2 != 0;
    const int positions[2] = {inSpace ? position - 1 : position - 2, position};
    for (int r = 0; r < (inSpace ? 1 : 2); r++) {
        const int x0 = start - u;
        DotRows rows = RowsAt(a, x0, positions[r], true);
        int xEnd = start + 3 * S;
        LimitDotZone(&xEnd, a.index, a.notes, a.noteCount, a.k.sp / 2);
        int x, dotRight, dots = 1;
        if (!DotInZone(a, x0, xEnd, rows, false, &x, &dotRight)) {
            int pairLeft;
            if (!JoinedDotPairInZone(a, x0, xEnd, rows, &pairLeft, &dotRight)) continue;
            x = pairLeft;
            dots = 2;
        }
        if (fresh || *slot < 0) *slot = std::min<int>(n.itemCount, kMaxNoteItems - 1);
        if (*slot >= n.itemCount) n.itemCount = int16_t(*slot + 1);
        NoteItem& item = n.items[*slot];
        const int right = dots == 1 ? x + S - u : dotRight;
        item = NoteItem{int16_t(x),
                        int16_t(right),
                        int16_t(rows.y0),
                        int16_t(rows.y1),
                        int16_t(kItemOneDot - 1 + dots),
                        -5,
                        n.staff,
                        0,
                        0};
        while (dots < kMaxDotsFromOneStart) {
            // The next dot is looked for right after this one's ink: a
            // second dot may stand closer than the window is wide.
            const int from = dotRight + 1;
            rows = RowsAt(a, from, positions[r], false);
            xEnd = from + 2 * S;
            LimitDotZone(&xEnd, a.index, a.notes, a.noteCount, a.k.sp / 2);
            if (!DotInZone(a, from, xEnd, rows, true, &x, &dotRight)) break;
            dots++;
            item.right = int16_t(std::max<int>(item.right, x + S - u));
            item.top = int16_t(std::min<int>(item.top, rows.y0));
            item.bottom = int16_t(std::max<int>(item.bottom, rows.y1));
            item.code = int16_t(kItemOneDot - 1 + dots);
        }
        return dots;
    }
    return 0;
}

void FindDots(const AppendageSearch& a) {
    NoteRecord& n = a.Note();
    const int recognisedDots = Scanned(n) ? 0 : n.dots;
    n.dots = 0;
    int slot = -1;
    const int mates = RightOfChordMates(a.notes, a.noteCount, a.index);
    const int found = DotsFromStart(a, n.right, &slot, true);
    if (found) n.dots = int16_t(found);
    if (mates > n.right + a.k.u) {
        const int again = DotsFromStart(a, mates, &slot, found == 0);
        if (again) n.dots = int16_t(again);
    }
    if (n.dots || recognisedDots <= 0) return;
    // The scan gives a row up at a neighbour's sign or object and keeps to
    // the zone before the next head; a recognised note's dots stay where a
    // dot-sized blob stands within a space right of its head (or of its
    // chord's widest head), and are dropped where the page shows none there.
    // Further out stands the dot of the next head.
    const int S = a.k.S;
    const int from = std::max<int>(n.right, mates) + 1;
    const int middle = (n.top + n.bottom) / 2;
    NoteItem blob{};
    if (!DotSizedBlob(a.image, from, middle - 3 * S / 4, from + S, middle + 3 * S / 4, S, a.k.u, &blob))
        return;
    n.dots = int16_t(recognisedDots);
    const int at = std::min<int>(n.itemCount, kMaxNoteItems - 1);
    if (at >= n.itemCount) n.itemCount = int16_t(at + 1);
    n.items[at] = NoteItem{
        blob.left, blob.right, blob.top, blob.bottom, int16_t(kItemOneDot - 1 + n.dots), -5, n.staff, 0, 0};
}

bool OnNormalStave(const StaveRecord* staves, const Units& k) {
    return k.stave >= 0 && staves[k.stave].kind == 0;
}

}  // namespace

void RemoveNoteItem(NoteRecord* notes, int index, int item) {
    NoteRecord& n = notes[index];
    if (item < 0 || item >= n.itemCount) return;
    for (int k = item; k + 1 < n.itemCount; k++) n.items[k] = n.items[k + 1];
    n.itemCount--;
}

namespace {

// Whether the mean column of a blob's ink below its middle row stands more
// than kDotSlantMostPct of its width from the mean column above it; twiceMiddle
// is its top plus its bottom row.
bool Slants(const std::vector<std::pair<int, int>>& inks, int twiceMiddle, int width) {
    long long upperSum = 0, lowerSum = 0, upper = 0, lower = 0;
    for (const auto& [x, y] : inks) {
        if (2 * y < twiceMiddle) {
            upperSum += x;
            upper++;
        } else if (2 * y > twiceMiddle) {
            lowerSum += x;
            lower++;
        }
    }
    if (upper == 0 || lower == 0) return false;
    return 100 * std::llabs(upperSum * lower - lowerSum * upper) > kDotSlantMostPct * width * upper * lower;
}

}  // namespace

bool DotSizedBlob(const InkImage& image, int x0, int y0, int x1, int y1, int space, int u, NoteItem* blob) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width - 1);
    y1 = std::min(y1, image.height - 1);
    if (x1 < x0 || y1 < y0 || space <= 0) return false;
    const int least = std::max(u, 2), most = 3 * space / 4 + std::max(u, 1);
    // A blob is followed no further than its largest size beyond the box.
    const int fx0 = std::max(x0 - most, 0), fy0 = std::max(y0 - most, 0);
    const int fx1 = std::min(x1 + most, image.width - 1), fy1 = std::min(y1 + most, image.height - 1);
    BlobTracer tracer(image, fx0, fy0, fx1, fy1);
    std::vector<std::pair<int, int>> inks;
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            if (!tracer.Fresh(x, y)) continue;
            inks.clear();
            const BlobTracer::Blob b = tracer.Trace(x, y, &inks);
            const int left = b.left, right = b.right, top = b.top, bottom = b.bottom, pixels = b.count;
            const bool bounded = b.bounded;
            const int w = right - left + 1, h = bottom - top + 1;
            const int cx = (left + right) / 2, cy = (top + bottom) / 2;
            // Round: neither way much longer than the other, mostly ink, and
            // not slanting.
            if (!bounded || w < least || h < least || w > most || h > most || 4 * w > 7 * h ||
                4 * h > 7 * w || 2 * pixels < w * h || cx < x0 || cx > x1 || cy < y0 || cy > y1 ||
                Slants(inks, top + bottom, w))
                continue;
            *blob = NoteItem{};
            blob->left = int16_t(left);
            blob->right = int16_t(right);
            blob->top = int16_t(top);
            blob->bottom = int16_t(bottom);
            return true;
        }
    }
    return false;
}

bool FindAugmentationDot(const InkImage& image, int x0, int y0, int x1, int y1, int maxWidth, int maxHeight,
                         int u, int* left, int* right) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width - 1);
    y1 = std::min(y1, image.height - 1);
    *left = x1;
    *right = x0;
    if (x1 < x0 || y1 < y0) return false;
    enum { kInitial, kBlank, kInk, kBad } previous = kInitial;
    int count = 0, runLength = 0, runRows = 0, extentLeft = INT_MAX, extentRight = INT_MIN;
    int previousFirst = 0, previousLast = 0;
    bool blankFirst = false, changed = false;
    auto clearRun = [&] {
        runLength = runRows = 0;
        extentLeft = INT_MAX;
        extentRight = INT_MIN;
    };
    const int whiteFrom = std::min(x0 + maxWidth, x1);
    for (int y = y0; y <= y1; y++) {
        int first = INT_MAX, last = INT_MIN;
        bool whiteRight = false;
        for (int x = x0; x <= x1; x++) {
            if (image.Ink(x, y)) {
                first = std::min(first, x);
                last = x;
            } else if (x >= whiteFrom) {
                whiteRight = true;
            }
        }
        if (first == INT_MAX) {
            if (runLength >= u) {
                count++;
                *left = std::min(*left, extentLeft);
                *right = std::max(*right, extentRight);
            }
            if (runRows == 0 && count == 0) blankFirst = true;
            if (previous == kInk) changed = true;
            previous = kBlank;
            clearRun();
            continue;
        }
        const bool ownDotRow = !image.Ink(x0, y) && whiteRight && last - first <= maxWidth;
        const bool dotRow = ownDotRow && previous != kBad;
        if (!dotRow || (last - first < u && runRows == 0)) {
            if (2 * y < y0 + y1) {
                count = 0;
                *left = x1;
                *right = x0;
                changed = false;
                previous = kInitial;
            }
            if (!ownDotRow) previous = kBad;
            clearRun();
            continue;
        }
        if (runRows > 0 && (previousLast < first || last < previousFirst)) clearRun();
        runRows++;
        const int joinedLeft = std::min(extentLeft, first), joinedRight = std::max(extentRight, last);
        if (joinedRight - joinedLeft <= maxWidth) {
            extentLeft = joinedLeft;
            extentRight = joinedRight;
            runLength++;
        } else {
            extentLeft = first;
            extentRight = last;
            runLength = 1;
        }
        if (runRows > maxHeight) runLength = 0;
        if (previous == kBlank) changed = true;
        previous = kInk;
        previousFirst = first;
        previousLast = last;
    }
    return count >= 1 && blankFirst && changed;
}

namespace {

// The stem of a head further up or down the stave runs past the note's head
// (with its flag, for a flagged note): ending left of the note, it stands in
// the note's accidental zone as a head beside it would.
bool StemPassesHead(const NoteRecord& o, const NoteRecord& n, double sp) {
    if (o.duration > kDurationHalf) return false;
    const int slot = (o.stemDown ? kSlotDownLeft : kSlotUpLeft) + (o.stemRight ? 1 : 0);
    const int length = o.stemLength[slot];
    if (length <= 0) return false;
    if (!o.stemDown) return o.step < n.step && o.top + sp / 2 - length * sp < n.top;
    return o.step > n.step && o.top + sp / 2 + length * sp > n.bottom;
}

}  // namespace

void LimitAccidentalZone(int* x0, int* x1, int index, const NoteRecord* notes, int32_t count,
                         double halfSpace) {
    const NoteRecord& n = notes[index];
    const double sp = 2 * halfSpace;
    for (int j = 0; j < count; j++) {
        const NoteRecord& o = notes[j];
        if (j == index || !Accepted(o.doubt) || o.staff != n.staff || CueScanned(o)) continue;
        const bool clearLeft = o.right < n.left - halfSpace;
        if (std::abs(o.step - n.step) > 1 && !(clearLeft && StemPassesHead(o, n, sp))) continue;
        if (o.duration >= kDurationHalf && o.doubt >= 0) continue;
        // A scanned eighth or longer with a short stem may be the bowl of a
        // sign read as a head: it limits the zone only inside a column of
        // three. A recognised note always does: its stem, flag and dots
        // stand where its neighbour's sign would be looked for, and a stem
        // with a flag or a dot beside it reads as a flat.
        const int longest = *std::max_element(o.stemLength, o.stemLength + 4);
        if (Scanned(o) && o.duration >= 4 && longest < 4) {
            int column = 0;
            for (int c = 0; c < count; c++) {
                const NoteRecord& q = notes[c];
                column += Accepted(q.doubt) && q.staff == o.staff && q.duration == o.duration &&
                          q.left <= o.right && q.right >= o.left;
            }
            if (column < 3) continue;
        }
        if (clearLeft) {
            if (o.duration <= 4 && o.stemRight && !o.beamed && *x0 < o.right + sp) *x0 = int(o.right + sp);
            if (*x0 <= o.right) *x0 = o.right + 1;
        } else if (o.right <= n.left + halfSpace && o.left < n.left) {
            const int limit = int(o.left + halfSpace / 2);
            if (*x1 > limit) *x1 = limit;
        }
    }
}

void LimitDotZone(int* xEnd, int index, const NoteRecord* notes, int32_t count, double halfSpace) {
    const NoteRecord& n = notes[index];
    for (int j = 0; j < count; j++) {
        const NoteRecord& o = notes[j];
        if (j == index || !Accepted(o.doubt) || o.staff != n.staff || std::abs(o.step - n.step) > 2 ||
            CueScanned(o))
            continue;
        if (o.duration >= kDurationHalf && o.doubt > 0) continue;
        const int c = o.left;
        if (c >= *xEnd || c <= n.right) continue;
        // A head just across a stem at the right is a second of the chord,
        // and the dot stands past it; one at the same step is another
        // voice's (a half chord packed against an eighth chord's heads),
        // whose dots are its own.
        const bool clear = n.duration >= kDurationWhole
                               ? c > n.right + halfSpace / 2
                               : (!n.stemRight || o.stemRight || o.step == n.step || c > n.right + halfSpace);
        if (clear) *xEnd = c;
    }
}

int RightOfChordMates(NoteRecord* notes, int32_t count, int index) {
    NoteRecord& n = notes[index];
    n.highestHead = n.lowestHead = 1;
    int right = -1;
    for (int j = 0; j < count; j++) {
        const NoteRecord& o = notes[j];
        if (j == index || !Accepted(o.doubt) || o.staff != n.staff || o.duration != n.duration ||
            o.cue != n.cue)
            continue;
        if (o.left <= n.right && o.right >= n.left) right = std::max<int>(right, o.right);
    }
    return right;
}

bool DotAreaTaken(int x0, int x1, int y0, int y1, int staff, int step, const StaveRecord* staves,
                  int staveCount, int stave, const NoteRecord* notes, int32_t noteCount,
                  const SymbolRecord* symbols, int32_t symbolCount) {
    for (int i = 0; i < symbolCount; i++) {
        const SymbolRecord& s = symbols[i];
        if (s.staff != staff || s.doubt > 0 || (s.code == kSymbolQuarterRest && s.weight < kWeightRecognised))
            continue;
        if (s.left > x1 || s.right < x0 || stave < 0) continue;
        const int top = StaveStepToY(staves, staveCount, stave, s.left, s.topRow);
        const int bottom = StaveStepToY(staves, staveCount, stave, s.left, s.bottomRow);
        if (top <= y1 && bottom >= y0) return true;
    }
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& n = notes[i];
        if (n.staff != staff || !Accepted(n.doubt) || n.duration >= kDurationWhole || CueScanned(n)) continue;
        if (n.duration == kDurationHalf && n.step == step) continue;
        const int S = int(n.space);
        if (n.left <= x1 && n.right >= x0 && n.top <= y1 && n.top + S >= y0) return true;
        for (int k = 0; k < n.itemCount; k++) {
            const NoteItem& it = n.items[k];
            if (!IsAccidental(it.code) && !IsMark(it.code)) continue;
            if (it.left <= x1 && it.right >= x0 && it.top <= y1 && it.bottom >= y0) return true;
        }
    }
    return false;
}

bool FindAppenditures(const InkImage& image, const StaveRecord* staves, int staveCount, NoteRecord* notes,
                      int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount, int firstStave) {
    if (ReadingHandwritten) return true;
    for (int i = 0; i < *noteCount; i++) {
        if (!PollReadingAbort(1)) return false;
        if (!Accepted(notes[i].doubt)) continue;
        const Units k = UnitsOf(staves, staveCount, firstStave, notes[i]);
        if (!OnNormalStave(staves, k)) continue;
        FindAccidental({image, staves, staveCount, notes, *noteCount, symbols, *symbolCount, i, k},
                       firstStave);
    }
    DropStrayAccidentals(notes, *noteCount);
    SplitCombinedAccidentals(notes, *noteCount);
    DropDuplicateAccidentals(notes, *noteCount);
    DropRestsUnderItems(notes, *noteCount, symbols, symbolCount);
    DropNotesOnAccidentals(notes, noteCount, staves, staveCount, firstStave);
    DropItemsUnderSymbols(notes, *noteCount, symbols, *symbolCount);
    for (int i = 0; i < *noteCount; i++) {
        if (!PollReadingAbort(1)) return false;
        if (!Accepted(notes[i].doubt)) continue;
        const Units k = UnitsOf(staves, staveCount, firstStave, notes[i]);
        if (!OnNormalStave(staves, k)) continue;
        FindDots({image, staves, staveCount, notes, *noteCount, symbols, *symbolCount, i, k});
    }
    DropRestsUnderItems(notes, *noteCount, symbols, symbolCount);
    DropNotesAtAccidentalsAndDots(notes, noteCount);
    CleanUpAppenditures(notes, *noteCount);
    ReportReadingProgress(-1);
    return true;
}

void CleanUpAppenditures(NoteRecord* notes, int32_t count) {
    std::vector<int> group;
    for (int i = 0; i < count; i++) {
        const NoteRecord& n = notes[i];
        if (!Accepted(n.doubt)) continue;
        group.assign(1, i);
        for (int j = 0; j < count; j++) {
            const NoteRecord& o = notes[j];
            if (j == i || !Accepted(o.doubt) || o.staff != n.staff || o.duration != n.duration ||
                o.stemDown != n.stemDown)
                continue;
            if (CompareNoteStems(notes, i, j) != 0) group.push_back(j);
        }
        int sum = 0;
        for (int j : group) sum += notes[j].dots;
        const double mean = double(sum) / double(group.size());
        const int dots = mean > 2.5 ? 3 : mean > 1.5 ? 2 : mean > 0.4 ? 1 : 0;
        for (int j : group) notes[j].dots = int16_t(dots);
    }
}

void DropStrayAccidentals(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        const NoteRecord& n = notes[i];
        if (!Scanned(n) || !Accepted(n.doubt)) continue;
        const int space = n.space, m = n.left - (n.right - n.left) / 4, c = (n.left + n.right) / 2;
        for (int k = 0; k < notes[i].itemCount;) {
            const NoteItem it = n.items[k];
            if (it.right > n.left - space) {
                k++;
                continue;
            }
            bool keep = false, remove = false;
            for (int j = 0; j < count; j++) {
                const NoteRecord& o = notes[j];
                if (j == i || !Accepted(o.doubt) || o.staff != n.staff || CueScanned(o) ||
                    std::abs(o.step - n.step) > 4 || o.right <= it.left + space / 4)
                    continue;
                if (n.stemRight) {
                    remove |= o.left < m;
                } else if (o.stemRight) {
                    remove |= o.right < m;
                    keep |= o.right >= m && o.right < c;
                } else {
                    remove = true;
                }
            }
            if (!keep && !remove) {
                for (int j = 0; j < count && !keep; j++) {
                    const NoteRecord& o = notes[j];
                    if (j == i || !Scanned(o) || !Accepted(o.doubt) || o.staff != n.staff ||
                        std::abs(o.step - n.step) > 4)
                        continue;
                    for (int q = 0; q < o.itemCount && !keep; q++)
                        keep = VerticalOverlap(it, o.items[q]) && o.items[q].left < m &&
                               o.items[q].right > it.left;
                }
                remove = !keep;
            }
            if (!keep && remove)
                RemoveNoteItem(notes, i, k);
            else
                k++;
        }
    }
}

namespace {

int LeftComponent(int code) { return code == kItemDoubleFlat ? kItemFlat : kItemNatural; }
int RightComponent(int code) { return code == kItemNaturalSharp ? kItemSharp : kItemFlat; }

}  // namespace

void SplitCombinedAccidentals(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        if (!Scanned(notes[i]) || !Accepted(notes[i].doubt)) continue;
        for (int k = 0; k < notes[i].itemCount; k++) {
            for (int j = i + 1; j < count && IsCombined(notes[i].items[k].code); j++) {
                NoteRecord& o = notes[j];
                if (!Scanned(o) || !Accepted(o.doubt)) continue;
                for (int q = 0; q < o.itemCount && IsCombined(notes[i].items[k].code); q++) {
                    NoteItem& a = notes[i].items[k];
                    NoteItem& b = o.items[q];
                    if (b.staff != a.staff || !VerticalOverlap(a, b)) continue;
                    const int w = b.right - b.left;
                    if (IsCombined(b.code) && b.right >= a.left + w / 4 && a.right - w / 4 >= b.left) {
                        a.code = int16_t(LeftComponent(a.code));
                        b.code = int16_t(RightComponent(b.code));
                    } else if (b.right >= a.left + w / 2 && a.right - w / 2 >= b.left) {
                        const bool leftOfOther = a.left + a.right < b.left + b.right;
                        a.code = int16_t(leftOfOther ? LeftComponent(a.code) : RightComponent(a.code));
                    }
                }
            }
        }
    }
}

void DropDuplicateAccidentals(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            NoteRecord& a = notes[i];
            NoteRecord& b = notes[j];
            if (!Scanned(a) || !Scanned(b) || !Accepted(a.doubt) || !Accepted(b.doubt)) continue;
            const int steps = std::abs(a.step - b.step);
            if (steps < 1 || steps > 3) continue;
            const int quarter = a.space / 4;
            for (int k = 0; k < a.itemCount; k++) {
                for (int q = 0; q < b.itemCount && k < a.itemCount;) {
                    const NoteItem& x = a.items[k];
                    const NoteItem& y = b.items[q];
                    const bool same =
                        x.staff == y.staff && VerticalOverlap(x, y) &&
                        (std::abs(x.left - y.left) <= quarter || std::abs(x.right - y.right) <= quarter);
                    if (!same) {
                        q++;
                        continue;
                    }
                    if (x.doubt - x.weight > y.doubt - y.weight) {
                        RemoveNoteItem(notes, i, k);
                        q = 0;
                    } else {
                        RemoveNoteItem(notes, j, q);
                    }
                }
            }
        }
    }
}

void DropRestsUnderItems(const NoteRecord* notes, int32_t noteCount, SymbolRecord* symbols,
                         int32_t* symbolCount) {
    for (int s = 0; s < *symbolCount;) {
        const SymbolRecord& sym = symbols[s];
        bool under = false;
        if ((sym.code == kSymbolEighthRest || sym.code == kSymbolQuarterRest) &&
            sym.weight < kWeightRecognised) {
            for (int i = 0; i < noteCount && !under; i++) {
                const NoteRecord& n = notes[i];
                if (!Accepted(n.doubt) || n.staff != sym.staff || CueScanned(n)) continue;
                for (int k = 0; k < n.itemCount && !under; k++)
                    under = n.items[k].left < sym.right && sym.left < n.items[k].right;
            }
        }
        if (under)
            DeleteSymbolRecord(symbols, symbolCount, s);
        else
            s++;
    }
}

void DropNotesOnAccidentals(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                            int firstStave) {
    std::vector<uint8_t> drop(size_t(*count), 0);
    for (int i = 0; i < *count; i++) {
        const NoteRecord& n = notes[i];
        if (!Accepted(n.doubt)) continue;
        for (int k = 0; k < n.itemCount; k++) {
            const NoteItem& it = n.items[k];
            if (it.code == kItemDoubleSharp || !(IsAccidental(it.code) || IsMark(it.code))) continue;
            for (int j = 0; j < *count; j++) {
                const NoteRecord& o = notes[j];
                if (j == i || drop[size_t(j)] || !Scanned(o) || !Accepted(o.doubt) ||
                    o.duration >= kDurationWhole || o.staff != n.staff)
                    continue;
                if (o.duration == kDurationHalf && o.left <= it.right && o.right >= it.left &&
                    o.top <= it.bottom && o.bottom >= it.top) {
                    drop[size_t(j)] = 1;
                    continue;
                }
                const int slot = o.stemDown ? (o.stemRight ? 3 : 2) : (o.stemRight ? 1 : 0);
                const int L = o.stemLength[slot];
                if (L != 1 && L != 2) continue;
                const Units k2 = UnitsOf(staves, staveCount, firstStave, o);
                if (k2.stave < 0) continue;
                const int offset = o.stemOffset[slot] & 0xFF;
                const int stemX = o.stemRight ? o.right + 4 * k2.u - offset : o.left + offset - 4 * k2.u;
                const int reach = int(k2.sp / 2 + L * k2.sp);
                const int y0 = o.stemDown ? o.top : o.top - reach;
                const int y1 = o.stemDown ? o.top + k2.S + reach : o.top + k2.S;
                if (stemX >= it.left && stemX <= it.right && it.top < y1 && y0 < it.bottom)
                    drop[size_t(j)] = 1;
            }
        }
    }
    DeleteFlaggedNotes(notes, count, drop);
}

void DropItemsUnderSymbols(NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                           int32_t symbolCount) {
    for (int i = 0; i < noteCount; i++) {
        if (!Accepted(notes[i].doubt)) continue;
        for (int k = 0; k < notes[i].itemCount;) {
            const NoteItem& it = notes[i].items[k];
            bool under = false;
            for (int s = 0; s < symbolCount && !under; s++)
                under = symbols[s].staff == notes[i].staff && symbols[s].left < it.right &&
                        it.left < symbols[s].right;
            if (under)
                RemoveNoteItem(notes, i, k);
            else
                k++;
        }
    }
}

void DropNotesAtAccidentalsAndDots(NoteRecord* notes, int32_t* count) {
    std::vector<uint8_t> drop(size_t(*count), 0);
    for (int i = 0; i < *count; i++) {
        const NoteRecord& n = notes[i];
        if (!Accepted(n.doubt) || drop[size_t(i)]) continue;
        const int half = n.space / 2;
        for (int j = 0; j < *count; j++) {
            const NoteRecord& o = notes[j];
            if (j == i || drop[size_t(j)] || !Accepted(o.doubt) || o.staff != n.staff) continue;
            bool onAccidental = false;
            for (int k = 0; k < n.itemCount && !onAccidental && Scanned(o); k++) {
                const NoteItem& it = n.items[k];
                onAccidental = IsAccidental(it.code) && o.left <= it.right && o.right >= it.left &&
                               o.top <= it.bottom && o.bottom >= it.top;
            }
            if (onAccidental) {
                drop[size_t(j)] = 1;
                continue;
            }
            if (n.dots <= 0 || !Scanned(o) || !(o.duration >= kDurationHalf || o.cue)) continue;
            const int slot = (o.stemDown ? 2 : 0) + (o.stemRight ? 1 : 0);
            if (o.duration <= kDurationHalf && o.stemLength[slot] >= kStemOfAHeadSpaces) continue;
            if (!(o.right > n.right + half && o.left < n.right + 2 * half && o.bottom > n.top - n.space &&
                  o.top < n.bottom))
                continue;
            if (o.duration == kDurationHalf) {
                bool covered = false;
                for (int q = 0; q < *count && !covered; q++) {
                    const NoteRecord& p = notes[q];
                    covered = q != j && Accepted(p.doubt) && p.staff == o.staff && p.step == o.step &&
                              p.left < o.left && p.right >= o.left - o.space / 2;
                }
                if (!covered) continue;
            }
            drop[size_t(j)] = 1;
        }
    }
    DeleteFlaggedNotes(notes, count, drop);
}

bool FindGroupAppenditures(ReadingPass& pass, int group) {
    if (!pass.page || !pass.page->image.bits) return PollReadingAbort(0) != 0;
    PageWorkingSet& set = *pass.set;
    return FindAppenditures(PageInkImage(pass), pass.staves, pass.staveCount, set.notes.get(), &set.noteCount,
                            set.symbols.get(), &set.symbolCount, group);
}

// The stem comparison takes the line unit of the group's first stave.
void CleanGroupAppenditures(ReadingPass& pass, int group) {
    if (group >= 0 && group < pass.staveCount) SetStaveDrawingUnits(pass.staves, group);
    CleanUpAppenditures(pass.set->notes.get(), pass.set->noteCount);
}
