// notestages.cpp: rests from placeholders, and symbol against note conflicts.
#include "reading/core/notestages.h"

#include <algorithm>
#include <cstring>

#include "reading/core/staves.h"

namespace {

// Turns note records that stand for rests into symbol records, and settles which one survives
// where a note and a symbol overlap. Both passes edit the caller's tables in place, so an index
// moves on only when its record stays. Conflicts compare two strengths in which the lower number
// is the stronger, each a doubt less a score drawn from related records. A sure time digit and a
// quarter rest lying on a note's head or stem are decided by position before that comparison.
const uint8_t kRestHeadForm = 4;      // a note record that stands where a rest was read
const int kMaxRestDuration = 8;       // a breve
const int kNoteRowTolerance = 2;      // pixels
const int kUnbeatable = 65536;        // the strength of a symbol no note may take
const int kSureTimeDigitDoubt = -64;  // a digit paired with its partner

bool IsCode(int code, int first, int last) { return code >= first && code <= last; }

}  // namespace

void MakeRestSymbolsFromNotes(const StaveRecord* staves, int systemFirstStave, int staveCount,
                              NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols,
                              int32_t* symbolCount) {
    for (int i = 0; i < *noteCount;) {
        const NoteRecord& n = notes[i];
        if (n.headForm != kRestHeadForm) {
            i++;
            continue;
        }
        int stave = FindStaveInSystem(staves, staveCount, systemFirstStave, n.staff);
        // A placeholder that fails this test is still deleted below, so a full symbol table, a
        // duration outside 0 to 8 or an unknown stave loses the rest altogether.
        if (*symbolCount < kMaxPageSymbols && n.duration <= kMaxRestDuration && n.duration >= 0 &&
            stave >= 0) {
            SymbolRecord& r = symbols[*symbolCount];
            std::memset(&r, 0, sizeof r);
            r.code = int16_t(kSymbolRest128th + n.duration);
            r.value = n.dots;
            r.left = n.left;
            r.right = n.right;
            r.doubt = n.doubt;
            r.staff = n.staff;
            r.confidence = n.confidence;
            r.weight = n.weight;
            r.space = n.space;
            r.voice = n.downStemMark;
            r.staveTopY = n.top;
            r.derived = 1;
            const StaveRecord& s = staves[stave];
            // At least one line is assumed, so that `lines - 1` is a valid line index for the
            // bottom line.
            int lines = std::max<int>(s.lineCount, 1);
            int topLine = s.top + RoundStaveLineOffset(staves, stave, 0, n.left);
            int bottomLine = s.top + RoundStaveLineOffset(staves, stave, lines - 1, n.left);
            auto lineY = [&](int j) {
                if (j < 0) return topLine + j * n.space;
                if (j >= lines) return bottomLine + (j - lines + 1) * n.space;
                return s.top + RoundStaveLineOffset(staves, stave, j, n.left);
            };
            int base = SymbolRowBase(s.lineCount);
            // Each stave line is two rows on from the last, and the clamp keeps rows within 0 to
            // 15.
            auto row = [&](int j) { return int16_t(std::clamp(base + 4 + 2 * j, 0, 15)); };
            r.topRow = int16_t(base);
            for (int j = -1; j <= 6 && lineY(j) <= n.top + kNoteRowTolerance; j++) r.topRow = row(j);
            r.bottomRow = 15;
            for (int j = 5; j >= -2 && lineY(j) >= n.bottom - kNoteRowTolerance; j--) r.bottomRow = row(j);
            (*symbolCount)++;
        }
        // `n` refers into the table, so its fields must be copied before this call moves the next
        // record into its place. For the same reason `i` is not advanced.
        DeleteNoteRecord(notes, noteCount, i);
    }
    // New rests were appended at the end, so the table is sorted once after the loop.
    SortSymbolRecords(symbols, *symbolCount);
}

void ResolveSymbolNoteConflicts(NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols,
                                int32_t* symbolCount, const StaveRecord* staves, int staveCount,
                                int systemFirstStave) {
    if (*noteCount <= 0 || *symbolCount <= 0) return;
    for (int i = 0; i < *symbolCount;) {
        const SymbolRecord& sym = symbols[i];
        int code = sym.code;
        bool skipped = code == kSymbolHalfRest || code == kSymbolWholeRest || code == kSymbolFourBarRest ||
                       code == kSymbolMultiBarRest || code == kSymbolBarLine;
        const bool timeDigit = IsCode(code, kSymbolTimeDigit0, kSymbolTimeDigit0 + 9);
        // A recognised symbol is left out of the contest unless it is a breve rest, a key
        // signature or a time digit.
        if (sym.weight >= kWeightRecognised && code != kSymbolBreveRest && code != kSymbolKeyFlats &&
            code != kSymbolKeySharps && !timeDigit)
            skipped = true;
        int stave = skipped ? -1 : FindStaveInSystem(staves, staveCount, systemFirstStave, sym.staff);
        if (stave < 0) {
            i++;
            continue;
        }
        // CompareNoteStems, reached through RelatedNoteScore below, reads StaveLineUnit, so the
        // units must match this symbol's stave before any note is scored.
        SetStaveDrawingUnits(staves, stave);
        int u = StaveLineUnit;
        double S = GetStaveLineSpacing(staves, staveCount, stave);
        double h = S / 2;
        int D = int(S + 0.5);
        int F = StaveStepToY(staves, staveCount, stave, sym.left, sym.topRow);
        int G = StaveStepToY(staves, staveCount, stave, sym.left, sym.bottomRow);
        // Lower is stronger. K is fixed before the note loop, but it reflects symbols already
        // deleted for earlier conflicts.
        int K = IsCode(code, kSymbolHalfRest, kSymbolMultiBarRest) || sym.doubt == 6
                    ? kUnbeatable
                    : sym.doubt - ScoreSymbolNeighbours(symbols, *symbolCount, i);
        bool sureDigit = timeDigit && (sym.doubt <= kSureTimeDigitDoubt || sym.weight >= kWeightRecognised);
        bool symbolGone = false;
        for (int j = 0; j < *noteCount && !symbolGone;) {
            const NoteRecord& n = notes[j];
            // Only accepted, unrecognised notes of the symbol's own staff can be deleted or can
            // displace it.
            if (n.doubt > kDoubtAccepted || n.weight >= kWeightRecognised || n.staff != sym.staff) {
                j++;
                continue;
            }
            if (code == kSymbolQuarterRest && !n.cue) {
                bool inLongHead = sym.left < n.right && sym.right > n.left && F < n.top + D && G > n.top &&
                                  n.duration >= kDurationWhole;
                bool onStem = false;
                int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
                int length = n.stemLength[slot];
                if (n.duration <= kDurationHalf && length >= 1) {
                    int offset = n.stemOffset[slot] & 0xff;
                    // The same stem x as in GetNoteAnchorX, but without its test of the page
                    // flags.
                    int x = n.stemRight ? 4 * u - offset + n.right : offset - 4 * u + n.left;
                    // The stem's reach, with its length counted in line spacings plus half a
                    // spacing. For S = 10, length 3 and top 200, an upward stem covers 165 to 210
                    // and a downward one 200 to 245.
                    double upper = n.stemDown ? n.top : n.top - length * S - h;
                    double lower = n.stemDown ? n.top + D + h + length * S : n.top + D;
                    onStem = F < lower && sym.left <= x && x <= sym.right && G > upper;
                }
                if (inLongHead || onStem) {
                    DeleteSymbolRecord(symbols, symbolCount, i);
                    symbolGone = true;
                    // `sym` now refers to whatever record moved into slot i, so the note loop must
                    // stop at once.
                    break;
                }
            }
            // Touching edges count as overlap here, and the head is taken as one rounded spacing
            // tall.
            bool overlap = n.top + D >= F && n.top <= G && n.right >= sym.left && n.left <= sym.right;
            if (sureDigit) {
                // A digit the engine recognised, or one paired with its partner, is
                // never beaten. A scanned head centred inside it is the digit's own
                // bowl (the lower loop of an 8 or a 6 sits where a head on a line
                // would), not a note; one only touching its edge is a note beside
                // the time signature.
                int centre = (n.left + n.right) / 2;
                // A head from 40 to 60 has its centre at 50: a digit spanning 45 to 70 removes it,
                // one spanning 55 to 80 leaves it.
                if (overlap && centre >= sym.left && centre <= sym.right)
                    DeleteNoteRecord(notes, noteCount, j);
                else
                    j++;
                continue;
            }
            if (!overlap) {
                j++;
                continue;
            }
            // Scored against the table as it stands, so notes deleted earlier no longer lend
            // support. Doubt 4 with a score of 17 gives -13, which beats a K of -1.
            int N = n.doubt - RelatedNoteScore(notes, *noteCount, j);
            // A tie goes to the symbol, and a cued note loses whatever its strength.
            if (N >= K || n.cue) {
                DeleteNoteRecord(notes, noteCount, j);
            } else if (IsCode(code, kSymbolRest128th, kSymbolBreveRest)) {
                DeleteSymbolRecord(symbols, symbolCount, i);
                symbolGone = true;
            } else {
                // The note is stronger but the symbol is not a rest in this range, so both stay.
                j++;
            }
        }
        // After a deletion the next symbol already sits at i; advancing would skip it.
        if (!symbolGone) i++;
    }
}
