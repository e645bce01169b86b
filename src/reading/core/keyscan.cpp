// keyscan.cpp: the key-signature scan of one stave.
#include "reading/core/keyscan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "reading/core/objectqueries.h"
#include "reading/core/staves.h"
#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"
#include "reading/symbols/samplescorememo.h"
#include "score/keyplaces.h"

namespace {

const int kStopScore = 92;
const int kCheckPass = 90;
const int kMaxAccidentals = 7;

struct KeyScan {
    const BitPlane& page;
    InkImage ink;
    const StaveRecord* staves;
    int staveCount, stave, staff;
    int u, halfUnit;
    double s, h;
    int n, accept;
    KeySearchRules rules;
};

using Anchor = KeyAnchor;

struct Match {
    int score = 0, x = 0, y = 0, width = 0, height = 0, sample = -1;
};

// The best window of a search, and the best among those that start within
// `reach` of the leftmost window that reaches `accept`: a search box wide
// enough for the next accidental also holds later ones, and one of them on
// the same rows (the third sharp beside the first) may score higher.
struct Matches {
    int accept = 0, reach = 0, minX = 0, leftX = INT_MAX;
    Match best, left;
};

void Keep(Match* kept, const Match& m) {
    if (m.score >= kept->score) *kept = m;
}

void Offer(Matches* ms, const Match& m) {
    Keep(&ms->best, m);
    if (m.score < ms->accept || m.x < ms->minX) return;
    if (m.x + ms->reach < ms->leftX) {
        ms->left = m;
        ms->leftX = m.x;
        return;
    }
    ms->leftX = std::min(ms->leftX, m.x);
    if (m.x <= ms->leftX + ms->reach) Keep(&ms->left, m);
}

// The leftmost accidental found when one reached the acceptance score.
const Match& Chosen(const Matches& ms) { return ms.left.sample >= 0 ? ms.left : ms.best; }

void ClipBox(const BitPlane& page, int* l, int* t, int* r, int* b) {
    *l = std::max(*l, 0);
    *t = std::max(*t, 0);
    *r = std::min(*r, page.width - 1);
    *b = std::min(*b, page.height - 1);
}

// The scores of the flat and the sharp windows, kept from search to search
// for the whole run: one page reads the same few window contents at every bar
// line. Page reading's thread alone scans keys.
SampleScoreMemo gFlatScores, gSharpScores;
// The windows' sampled rows at one x, kept for the run too: its per-byte
// tables are built again only when the window width changes.
ZoneRowMasks gWindowRows;

// Scores one window against every 8x8 sample of the memo's class; keeps the
// best. `masks` hold the sample columns of windows w wide at x.
void TryWindow(const KeyScan& k, ZoneRowMasks& masks, SampleScoreMemo& scores, int x, int y, int w, int t,
               bool avoidEngine, Matches* found) {
    if (w < 1 || t < 1 || x < 0 || y < 0 || x + w > k.page.width || y + t > k.page.height) return;
    if (avoidEngine) {
        int answer = k.rules.engineObjectInBox(k.staves, k.staveCount, k.stave, x, y, x + w - 1, y + t - 1,
                                               kEngineKeys, 0);
        if (k.rules.anyAnswerTakes ? answer != -1 : answer > 0) return;
    }
    uint8_t candidate[kCandidate8x8Bytes] = {};
    if (!PackZones8x8(masks, y, t, candidate + kCandidateLead)) return;
    const uint8_t* score = scores.Scores(candidate);
    for (int g = 0; g < scores.GroupCount(); g++) {
        const int i = scores.GroupRecord(g);
        const uint8_t* record = gSymbolClassifierTables.Record(kGrid8x8, i);
        Offer(found, Match{score[g], x, y, w - ((record[kSampleBoxTrim] >> 2) & 3) * w / 16, t, i});
    }
}

void ScanWindows(const KeyScan& k, SampleScoreMemo& scores, int l, int t, int r, int b, int w, int hgt,
                 bool avoid, Matches* m) {
    // The windows at one x share most of their sampled rows.
    for (int x = l; x <= r - w / 2; x += k.halfUnit) {
        gWindowRows.Start(k.ink, x, w, t, b - t + 1);
        for (int y = t; y + hgt - 1 <= b; y += k.halfUnit)
            TryWindow(k, gWindowRows, scores, x, y, w, hgt, avoid, m);
    }
}

// The darkest-column share of the inclusive box, clipped to the page.
int Ink(const KeyScan& k, int left, int top, int right, int bottom, int16_t* offset) {
    ClipBox(k.page, &left, &top, &right, &bottom);
    *offset = 0;
    if (right < left || bottom < top) return 0;
    return MaxColumnInk(k.ink, left, top, right - left + 1, bottom - top + 1, offset);
}

int Paper(const KeyScan& k, int left, int right, int top, int rows) {
    int bottom = top + rows - 1;
    ClipBox(k.page, &left, &top, &right, &bottom);
    int16_t offset = 0;
    if (right < left || bottom < top) return 0;
    return MaxColumnPaper(k.ink, left, top, right - left + 1, bottom - top + 1, &offset);
}

// The ink around a found accidental: 100, raised or lowered by the strips
// above and below it.
int CheckAround(const KeyScan& k, bool sharps, const Match& m) {
    int x = m.x, w = m.width, t = m.height, u = k.u;
    int16_t oAL, oAR, oBL, oBR;
    int above = m.y - t, below = m.y + t;
    int aboveLeft = Ink(k, x - u, above, x + w / 2 - 1, above + t - 1, &oAL);
    int aboveRight = Ink(k, x + w / 2, above, x + w + u - 1, above + t - 1, &oAR);
    int belowLeft = Ink(k, x - u, below, x + w / 2 - 1, below + t - 1, &oBL);
    int belowRight = Ink(k, x + w / 2, below, x + w + u - 1, below + t - 1, &oBR);
    int r = 100;
    if (!sharps) {
        r += aboveLeft > 60 ? 16 : aboveLeft < 40 ? -32 : 0;
        r += aboveRight < 40 ? 6 : aboveRight > 60 ? -16 : 0;
        r += belowLeft < 40 ? 6 : belowLeft > 60 ? -16 : 0;
        r += belowRight < 40 ? 6 : belowRight > 60 ? -16 : 0;
        return r;
    }
    if (aboveLeft > 40 && aboveRight > 60) {
        int paper = Paper(k, x - u + oAL + 1, x + w / 2 + oAR - 1, above, t);
        r += paper > 40 ? 12 : paper < 20 ? -8 : 0;
    } else {
        r += aboveLeft > 40 ? 8 : aboveLeft < 30 ? -16 : 0;
        r += aboveRight > 60 ? 8 : aboveRight < 40 ? -16 : 0;
    }
    if (belowLeft > 60 && belowRight > 40) {
        int paper = Paper(k, x - u + oBL + 1, x + w / 2 + oBR - 1, below, t);
        r += paper > 40 ? 12 : paper < 20 ? -8 : 0;
    } else {
        r += belowLeft > 60 ? 8 : belowLeft < 40 ? -16 : 0;
        r += belowRight > 40 ? 8 : belowRight < 30 ? -16 : 0;
    }
    return r;
}

using KeyFound = KeyAccidentals;

// Accidental after accidental of one kind behind an anchor; *width is the
// working accidental width, n as it stands afterwards.
KeyFound SearchKeyAccidentalsFrom(const KeyScan& k, const Anchor& a, bool sharps, int* width) {
    KeyFound found;
    SampleScoreMemo& scores = sharps ? gSharpScores : gFlatScores;
    scores.Use(gSymbolClassifierTables.sets[kGrid8x8], sharps ? kSymbolCodeSharpKey : kSymbolCodeFlatKey,
               kStopScore);
    int n = *width, x0 = a.right + k.u;
    // The window's height and the ink's vertical checks: the stave's rounded
    // spacing, or the working width.
    const bool fixed = k.rules.spacingHeight;
    for (int i = 0; i < kMaxAccidentals; i++) {
        int row = KeyWindowTopRow(sharps, a.clef, i);
        int y = StaveStepToY(k.staves, k.staveCount, k.stave, x0, row);
        int l = x0, t = y, r = x0 + int((i == 0 ? 4 : 2) * k.s) + n, b = y + int(3 * k.s);
        ClipBox(k.page, &l, &t, &r, &b);
        if (r < l || b < t) break;
        ShrinkBoxToInk(k.ink, &l, &t, &r, &b);
        if (fixed && r - l + 1 <= n / 2) break;
        if (fixed ? r - l + 1 < n : r - l + 1 <= n / 2) r = l + n - 1;
        int v = fixed ? k.n : n;
        if (b - t + 1 < 3 * v / 4 || t >= y + k.s + v / 3 || b <= y + k.s + v - v / 3) break;
        int rl = l - k.u, rr = std::max(r + k.u, rl + n);
        int rt = StaveStepToY(k.staves, k.staveCount, k.stave, x0, row + 2) - k.u;
        int rb = StaveStepToY(k.staves, k.staveCount, k.stave, x0, row + 4) + k.u;
        ClipBox(k.page, &rl, &rt, &rr, &rb);
        Matches ms;
        ms.accept = k.accept;
        ms.reach = n / 2;
        // A window mostly over the accidental before is not the next one
        // (the stem of a flat reaches up to the next flat's rows).
        ms.minX = found.count ? found.lastX + 3 * n / 4 : 0;
        int tall = fixed ? k.n : n;
        ScanWindows(k, scores, rl, rt, rr, rb, n, tall, a.nearStart, &ms);
        if (ms.best.score < k.accept)
            for (int ht = std::max(k.u, tall - k.u); ht <= tall + k.u; ht += k.halfUnit)
                if (ht != tall) ScanWindows(k, scores, rl, rt, rr, rb, n + k.u, ht, a.nearStart, &ms);
        const Match& m = Chosen(ms);
        if (m.sample >= 0) n = std::max(m.width, 1);
        *width = n;
        if (m.score < k.accept || m.sample < 0) break;
        int check = CheckAround(k, sharps, m);
        if (check < kCheckPass) break;
        if (found.count == 0) {
            found.firstX = m.x;
            found.firstCheck = check;
            found.firstSample = m.sample;
            found.firstRow = row;
        }
        found.lastX = m.x;
        found.width = n;
        found.count++;
        x0 = m.x + int(k.h);
    }
    return found;
}

bool IsClefCode(int code) { return code >= kSymbolFrenchViolinClef && code <= kSymbolBassClef; }

// The clef in force at x on the staff among the stave's records: treble when none.
int ClefBefore(const SymbolRecord* symbols, int first, int32_t count, int staff, int x) {
    int clef = kSymbolTrebleClef, bestLeft = -1;
    for (int i = first; i < count; i++) {
        const SymbolRecord& r = symbols[i];
        if (r.staff == staff && IsClefCode(r.code) && r.doubt <= kDoubtAccepted && r.left < x &&
            r.left > bestLeft) {
            bestLeft = r.left;
            clef = r.code;
        }
    }
    return clef;
}

bool AnchorOf(const KeyScan& k, const SymbolRecord* symbols, int first, int32_t count, int i, Anchor* a) {
    const SymbolRecord& r = symbols[i];
    const StaveRecord& st = k.staves[k.stave];
    if (r.doubt > kDoubtAccepted) return false;
    if (IsClefCode(r.code)) {
        bool atStart = r.left < st.left + 8 * k.s;
        bool afterGap = st.gapEndX >= 0 && r.right > st.gapEndX && r.left < st.gapEndX + 8 * k.s;
        if (!atStart && !afterGap) return false;
        *a = {r.right, r.code, true};
        return true;
    }
    if (r.code != 54 && r.code != 49 && r.code != 56) return false;
    *a = {r.right, ClefBefore(symbols, first, count, r.staff, r.left), false};
    return true;
}

void AppendKey(const KeyScan& k, const KeyFound& f, bool sharps, SymbolRecord* symbols, int32_t* count) {
    const uint8_t* header = gSymbolClassifierTables.Record(kGrid8x8, f.firstSample);
    int topY = k.staves[k.stave].top + k.u;
    if (!AppendClassifiedSymbol(symbols, count, header, f.firstX, f.width / 2, f.firstRow, k.staff,
                                f.firstCheck, 92, 90, k.h, topY))
        return;
    SymbolRecord& r = symbols[*count - 1];
    r.code = int16_t(sharps ? kSymbolKeySharps : kSymbolKeyFlats);
    r.value = f.count;
    r.left = int16_t(f.firstX);
    r.right = int16_t(f.lastX + int(k.h));
}

}  // namespace

int KeyWindowTopRow(bool sharps, int clef, int accidental) {
    // A place counts half-spaces up from below the bottom line (step 13); the
    // search window starts three steps above the accidental's centre.
    return 13 - KeyAccidentalPlace(sharps, clef - 1, accidental) - 3;
}

namespace {
KeyScan MakeKeyScan(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave, int staff,
                    const KeySearchRules& rules) {
    SetStaveDrawingUnits(staves, stave);
    double s = GetStaveLineSpacing(staves, staveCount, stave);
    int n = int(std::lround(s));
    return KeyScan{
        page,
        {page.bits, page.rowBytes / 4 - 1, page.width, page.height},
        staves,
        staveCount,
        stave,
        staff,
        StaveLineUnit,
        std::max(StaveHalfUnit, 1),
        s,
        s / 2,
        n,
        n > 11 ? 89 : 88,
        rules
    };
}
}  // namespace

int KeyAccidentalsLeastSpread(const StaveRecord* staves, int staveCount, int stave) {
    SetStaveDrawingUnits(staves, stave);
    // As SearchKeyAccidentalsFrom: the next anchor lies int(h) right of a
    // find, and its windows start a unit left of the anchor or further right;
    // a key has from two to kMaxAccidentals of them.
    const int step = int(GetStaveLineSpacing(staves, staveCount, stave) / 2) - StaveLineUnit;
    return step >= 0 ? step : (kMaxAccidentals - 1) * step;
}

bool SearchKeyAccidentals(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                          const KeyAnchor& anchor, bool sharps, const KeySearchRules& rules, int* width,
                          KeyAccidentals* found) {
    KeyScan k = MakeKeyScan(page, staves, staveCount, stave, 0, rules);
    *found = KeyAccidentals{};
    if (k.n < 2 || page.rowBytes % 4 != 0) return false;
    *found = SearchKeyAccidentalsFrom(k, anchor, sharps, width);
    return found->count > 0;
}

void ScanKeySignatures(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave, int staff,
                       SymbolRecord* symbols, int first, int32_t* count) {
    KeyScan k = MakeKeyScan(page, staves, staveCount, stave, staff, {FindEngineObjectInBox, false, false});
    if (k.n < 2 || page.rowBytes % 4 != 0) return;
    const int32_t end = *count;
    for (int i = first; i < end; i++) {
        Anchor a;
        if (!AnchorOf(k, symbols, first, end, i, &a)) continue;
        int wf = k.n, ws = k.n;
        KeyFound flats = SearchKeyAccidentalsFrom(k, a, false, &wf);
        KeyFound sharps = SearchKeyAccidentalsFrom(k, a, true, &ws);
        bool chooseFlats = flats.count >= sharps.count;
        const KeyFound& f = chooseFlats ? flats : sharps;
        if (f.count > 0) AppendKey(k, f, !chooseFlats, symbols, count);
    }
}
