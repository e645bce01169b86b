// stavepassbars.cpp: the stave pass's time signatures, the bar lines aligned
// across the system and the clean-up after them.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "reading/core/appendages.h"
#include "reading/core/barlinescan.h"
#include "reading/core/objectqueries.h"
#include "reading/core/stavepass.h"
#include "reading/core/stavepassparts.h"

namespace stavepass {
namespace {

int Cut(double v) { return int(v); }

bool Overlaps(int l1, int r1, int l2, int r2) { return l1 < r2 && l2 < r1; }

// A time signature stands at a bar's start: between it and the bar line
// before it (or the stave's start) there are no notes and no rests, and it
// follows the key signature, never precedes it. A sign read in the middle of
// a bar is a digit of a tuplet, a fingering or a bar number, or a note head
// and a stem taken for C; one read just before a key, or over the naturals
// that cancel the key in force right behind its bar line, is those naturals
// taken for cut time. Either would change the length of every bar after it.
// The naturals are looked for on the page: at a line's end the courtesy
// key's sharps or flats behind them are never searched (a blurred or
// low-resolution copy read a courtesy key's naturals as cut time, and every
// later bar was measured in the wrong metre).
void DropTimesInsideBars(Pass& p) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord t = p.sym[i];
        int s = IsTime(t.code) && t.weight < 100 ? p.StaveOf(t.staff) : -1;
        if (s < 0) {
            i++;
            continue;
        }
        int start = p.staves[s].left, bar = -1;
        for (int j = 0; j < *p.count; j++) {
            const SymbolRecord& b = p.sym[j];
            if (b.staff == t.staff && IsBar(b.code) && b.right <= t.left + p.Rounded(s) / 2 &&
                b.right > start) {
                start = b.right;
                bar = j;
            }
        }
        bool music = false;
        for (int j = 0; j < *p.noteCount && !music; j++) {
            const NoteRecord& n = p.notes[j];
            music = n.staff == t.staff && Live(n.doubt) && n.right > start && n.right <= t.left;
        }
        for (int j = 0; j < *p.count && !music; j++) {
            const SymbolRecord& r = p.sym[j];
            music =
                r.staff == t.staff && IsRest(r.code) && Live(r.doubt) && r.right > start && r.right <= t.left;
        }
        const int keyReach = t.right + 3 * p.Rounded(s);
        for (int j = 0; j < *p.count && !music; j++) {
            const SymbolRecord& k = p.sym[j];
            music = k.staff == t.staff && IsKey(k.code) && k.value != kEmptyKeyValue && Live(k.doubt) &&
                    k.left >= t.left && k.left <= keyReach;
        }
        if (!music && bar >= 0 && p.page.bits) music = CancellingNaturalsEnd(p, s, p.sym[bar]) > t.left;
        if (music) {
            p.DeleteSymbol(i);
            continue;
        }
        i++;
    }
}

// Step 16: a bar line before a time signature that nothing stands before.
void AddBarsBeforeTimes(Pass& p) {
    const int32_t end = *p.count;
    for (int i = 0; i < end; i++) {
        const SymbolRecord t = p.sym[i];
        if (!IsTime(t.code) || t.topRow == 8) continue;
        if (t.code != kSymbolCommonTime && t.code != kSymbolCutTime && t.doubt >= -63) continue;
        int s = p.StaveOf(t.staff);
        if (s < 0) continue;
        bool covered = false;
        for (int j = 0; j < *p.count && !covered; j++) {
            const SymbolRecord& o = p.sym[j];
            covered = o.staff == t.staff && (IsClef(o.code) || IsKey(o.code) || IsBar(o.code)) &&
                      o.left < t.right && o.right >= t.left - 12 * t.space;
        }
        if (covered || *p.count >= kMaxPageSymbols) continue;
        SymbolRecord& b = p.sym[(*p.count)++];
        b = SymbolRecord{};
        b.code = kSymbolBarLine;
        b.left = int16_t(t.left - 2);
        b.right = int16_t(b.left + 4);
        b.topRow = 4;
        b.bottomRow = int16_t(2 * p.staves[s].lineCount + 2);
        b.staff = t.staff;
    }
}

// Step 17: a cut-time sign keeps no bar line across it.
void DropBarsOnCutTime(Pass& p) {
    for (int i = 0; i < *p.count; i++) {
        if (p.sym[i].code != kSymbolCutTime || p.sym[i].weight >= 100) continue;
        for (int j = 0; j < *p.count;) {
            const SymbolRecord& c = p.sym[i];
            const SymbolRecord& b = p.sym[j];
            if (b.code >= 49 && b.code <= 57 && b.staff == c.staff && b.right > c.left && b.left < c.right) {
                int* keep[] = {&i};
                p.DeleteSymbol(j, keep, 1);
                continue;
            }
            j++;
        }
    }
}

// A C clef is drawn with a thick and a thin stroke as high as the stave,
// which the bar-line scan takes for bar lines and the symbol scan for a
// four-bar rest: one inside a read C clef would split the bar the clef opens
// (on every stave, once aligned) or fill bars that are not there.
void DropSignsInCClefs(Pass& p) {
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& c = p.sym[i];
        if (!IsReadClef(c.code) || !Live(c.doubt) || ClefShapeOfType(ClefTypeOfCode(c.code)) != kShapeCClef)
            continue;
        for (int j = 0; j < *p.count;) {
            const SymbolRecord& b = p.sym[j];
            int middle = (b.left + b.right) / 2;
            if ((IsBar(b.code) || IsRest(b.code)) && b.staff == p.sym[i].staff && b.weight < 100 &&
                middle >= p.sym[i].left && middle <= p.sym[i].right) {
                int* keep[] = {&i};
                p.DeleteSymbol(j, keep, 1);
                continue;
            }
            j++;
        }
    }
}

// Step 18, 3: what a system-wide time signature at index *t covers on its staff.
void ClearUnderTime(Pass& p, int* t, std::vector<int*>& keep, int codeOfFirst) {
    const SymbolRecord ts = p.sym[*t];
    int s = p.StaveOf(ts.staff);
    if (s < 0) return;
    bool clear = codeOfFirst == kSymbolCommonTime || codeOfFirst == kSymbolCutTime || ts.weight > 99 ||
                 (IsDigit(codeOfFirst) && ts.doubt < -63);
    if (!clear) return;
    SetStaveDrawingUnits(p.staves, s);
    int u = StaveLineUnit;
    std::vector<int*> all{t};
    all.insert(all.end(), keep.begin(), keep.end());
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& o = p.sym[i];
        bool hit = i != *t && o.staff == ts.staff && o.weight < 100 && !IsTime(o.code) && !IsKey(o.code) &&
                   !IsClef(o.code) && Overlaps(o.left, o.right, ts.left, ts.right) &&
                   (!IsBar(o.code) || o.right > ts.left + u);
        if (hit) {
            p.DeleteSymbol(i, all.data(), int(all.size()));
            continue;
        }
        i++;
    }
    p.DeleteNotesOverlapping(ts.staff, ts.left, ts.right);
}

// Step 18 for time symbol tIndex.
void AgreeTime(Pass& p, int tIndex) {
    const SymbolRecord T = p.sym[tIndex];
    int ts = p.StaveOf(T.staff);
    if (ts < 0 || !SlotOk(T.staff)) return;
    std::vector<int> slot(kStaffSlots, -1);
    slot[size_t(T.staff)] = tIndex;
    int agree = 1, tabAgree = p.staves[ts].kind == kStaveTablature ? 1 : 0;
    bool different = false;
    int near = Cut(2 * p.Sp(ts));
    for (int s = p.first; s < p.end; s++) {
        int staff = p.StaffOf(s);
        if (staff == T.staff || !SlotOk(staff)) continue;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& o = p.sym[i];
            if (o.staff != staff || o.topRow != T.topRow || std::abs(o.left - T.left) >= near ||
                !IsTime(o.code))
                continue;
            if (o.code != T.code) {
                different = true;
                continue;
            }
            slot[size_t(staff)] = i;
            agree++;
            if (p.staves[s].kind == kStaveTablature) tabAgree++;
            break;
        }
    }
    int counted = tabAgree + CountStandardStavesInSystem(p.staves, p.staveCount, p.first);
    std::vector<int*> keep;
    for (int& k : slot) keep.push_back(&k);
    if (counted > 0 && agree * 100 / counted > (different ? 50 : 30)) {
        // A sign read alike on two staves or more is as sure as the surest of
        // them: a digit the scan was unsure of on one stave was otherwise
        // never written there, and the other digit of its pair alone makes
        // no time signature.
        if (agree > 1) {
            int surest = INT_MAX;
            for (int i : slot)
                if (i >= 0) surest = std::min<int>(surest, p.sym[i].doubt);
            for (int i : slot)
                if (i >= 0 && p.sym[i].doubt > surest) p.sym[i].doubt = int16_t(surest);
        }
        for (int s = p.first; s < p.end; s++) {
            int staff = p.StaffOf(s);
            if (!SlotOk(staff) || slot[size_t(staff)] >= 0 || *p.count >= kMaxPageSymbols) continue;
            slot[size_t(staff)] = *p.count;
            p.sym[*p.count] = p.sym[slot[size_t(T.staff)]];
            p.sym[(*p.count)++].staff = int16_t(staff);
        }
        for (int s = p.first; s < p.end; s++) {
            int staff = p.StaffOf(s);
            if (!SlotOk(staff) || slot[size_t(staff)] < 0) continue;
            int here = slot[size_t(staff)];
            ClearUnderTime(p, &here, keep, T.code);
        }
        return;
    }
    for (int s = p.first; s < p.end; s++) {
        int staff = p.StaffOf(s);
        if (SlotOk(staff) && slot[size_t(staff)] >= 0)
            p.DeleteSymbol(slot[size_t(staff)], keep.data(), int(keep.size()));
    }
}

void AgreeTimes(Pass& p) {
    for (int next = 0; next < *p.count;) {
        int i = next++;
        if (!IsTime(p.sym[i].code)) continue;
        p.cursor = &next;
        AgreeTime(p, i);
        p.cursor = nullptr;
    }
}

struct BarEntry {
    int left, right, code;
};
const int kBarEntries = 128;
struct BarTables {
    BarEntry entries[kStaffSlots][kBarEntries];
    int count[kStaffSlots];
};

// Step 19, 2: the code of a system bar line from the matched entries.
int SystemBarCode(const int* votes) {
    int best = -1;
    for (int c = 48; c <= 56; c++) {
        int v = votes[c - 48];
        if (v == 0) continue;
        int b = best < 0 ? 0 : votes[best - 48];
        if (best < 0 || v > b || (v == b && (best == 48 || (c == 52 && (best == 50 || best == 51)))))
            best = c;
    }
    return best;
}

// Whether a live note or rest of the group ends left of x.
bool MusicBefore(const Pass& p, int x) {
    for (int i = 0; i < *p.noteCount; i++)
        if (Live(p.notes[i].doubt) && p.notes[i].right < x) return true;
    for (int i = 0; i < *p.count; i++)
        if (IsRest(p.sym[i].code) && Live(p.sym[i].doubt) && p.sym[i].right < x) return true;
    return false;
}

// The entry slot k takes its bar line from: its own match of the code, or the
// nearest slot's (upwards first; below only when strictly nearer). -1 none.
int SourceSlot(const Pass& p, const std::vector<int>& match, const BarTables& t, int k, int code) {
    auto has = [&](int s) {
        return s >= 0 && s < int(match.size()) && match[size_t(s)] >= 0 &&
               t.entries[s][match[size_t(s)]].code == code;
    };
    if (has(k)) return k;
    if (p.nStaves <= 1) return -1;
    for (int d = 1; d < int(match.size()); d++) {
        if (has(k - d)) return k - d;
        if (has(k + d)) return k + d;
    }
    return -1;
}

// Whether stave s belongs to the page's last system. (Counting the group's
// staves back from the page's end would take the lower staves of a system
// above a smaller last one for it.)
bool InLastSystem(const Pass& p, int s) { return p.staves[s].system == p.staves[p.staveCount - 1].system; }

// The notes a styled bar line takes: heads read from its strokes and repeat
// dots, whose middles lie inside it; recognised notes only by a repeat sign.
// A head standing right after the line keeps its place even when the line's
// box reaches its stem: the box of a repeat sign is often drawn wider than
// its strokes, and the bar after it would otherwise lose its first note.
void DropNotesOnStyledBar(Pass& p, int left, int right, bool repeat) {
    for (int i = 0; i < *p.noteCount;) {
        const NoteRecord& n = p.notes[i];
        int middle = (n.left + n.right) / 2;
        if (Live(n.doubt) && middle >= left && middle <= right && (repeat || n.weight < 100))
            p.DeleteNote(i);
        else
            i++;
    }
}

// Step 19, 2: one system bar line at x from the matched entries.
void MakeSystemBar(Pass& p, const BarTables& t, const std::vector<int>& match, int x, int tol) {
    int votes[9] = {};
    for (size_t k = 0; k < match.size(); k++)
        if (match[k] >= 0) {
            int c = t.entries[k][match[k]].code;
            if (c >= 48 && c <= 56) votes[c - 48]++;
        }
    int source = SystemBarCode(votes);
    if (source < 0) return;
    int code = source;
    if ((code == 54 || code == 56) && !MusicBefore(p, x + tol)) code = 50;
    for (int k = 0; k < int(match.size()); k++) {
        int from = SourceSlot(p, match, t, k, source);
        int s = p.StaveOf(k);
        if (from < 0 || s < 0) continue;
        SetStaveDrawingUnits(p.staves, s);
        const BarEntry& e = t.entries[from][match[size_t(from)]];
        if (InLastSystem(p, s) && code == 51 && e.left > p.staves[s].right - 20 * StaveLineUnitF)
            code = kSymbolFinalBarLine;
        int right = e.left + (e.right - e.left);
        AppendBarLineSymbol(p.sym, p.count, code, e.left, right, k, 100, -99, p.Sp(s) / 2, p.staves, s,
                            false);
        if (code != kSymbolBarLine)
            DropNotesOnStyledBar(p, e.left, right, code == 50 || code == 51 || code == 52);
    }
}

// Step 19: every bar line 48-56 taken out of the table and put back where
// enough staves of the system agree on it.
bool AlignBarLines(Pass& p) {
    std::unique_ptr<BarTables> t(p.seam.refuseTables == 3 ? nullptr : new (std::nothrow) BarTables{});
    if (!t) {
        Tell(p);
        return false;
    }
    const StaveRecord& f = p.staves[p.first];
    int slots = std::clamp(int(ReadingScore.staveCount) - 1, 0, kStaffSlots);
    int maxX = f.right;
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& b = p.sym[i];
        if (b.code < 48 || b.code > 56) {
            i++;
            continue;
        }
        maxX = std::max(maxX, int(b.right));
        if (b.staff >= 0 && b.staff < slots) {
            int& n = t->count[b.staff];
            BarEntry e{b.left, b.right, b.code};
            if (n < kBarEntries - 1)
                t->entries[b.staff][n++] = e;
            else
                t->entries[b.staff][n - 1] = e;
        }
        p.DeleteSymbol(i);
    }
    int tol = Cut(1.5 * p.Sp(p.first));
    int nearEnd = ReadingScore.resolution / 15;
    std::vector<int> match(size_t(slots), -1);
    for (int x = f.left; x <= maxX && slots > 0;) {
        int matched = 0, next = INT_MAX;
        for (int k = 0; k < slots; k++) {
            match[size_t(k)] = -1;
            for (int j = 0; j < t->count[k]; j++) {
                int left = t->entries[k][j].left;
                if (left < x) continue;
                if (left <= x + tol) {
                    match[size_t(k)] = j;
                    matched++;
                    break;
                }
                next = std::min(next, left - 1);
            }
        }
        int share = matched * 100 / p.nStaves;
        if (matched > 0 && (share > 59 || (std::abs(x - f.right) < nearEnd && share > 29))) {
            MakeSystemBar(p, *t, match, x, tol);
            x += 2 * tol + 1;
        } else if (matched > 0) {
            x++;
        } else {
            if (next == INT_MAX) break;
            x = next + 1;
        }
    }
    return true;
}

// Step 20: what stands between two digits of one time signature.
bool KeepDigitsTogether(Pass& p) {
    for (int q = 0; q < *p.count; q++) {
        const SymbolRecord Q = p.sym[q];
        if (!IsDigit(Q.code) || Q.weight >= 100) continue;
        for (int r = 0; r < *p.count; r++) {
            const SymbolRecord R = p.sym[r];
            if (!IsDigit(R.code) || R.staff != Q.staff || std::abs(r - q) <= 1) continue;
            bool after = r > q;
            if (after ? (Q.right + Q.space < R.left || R.left < Q.left)
                      : (R.right < Q.left - Q.space || Q.right < R.right))
                continue;
            int lo = std::min(q, r), hi = std::max(q, r), front = lo;
            bool changed = false;
            for (int i = lo + 1; i < hi; i++) {
                const SymbolRecord m = p.sym[i];
                if (m.staff != Q.staff || m.weight >= 100 || IsDigit(m.code)) continue;
                bool move = IsBar(m.code) || (after && IsKey(m.code));
                changed = true;
                if (!move) {
                    p.DeleteSymbol(i);
                    hi--;
                    i--;
                    continue;
                }
                std::rotate(p.sym + front, p.sym + i, p.sym + i + 1);
                SymbolRecord& moved = p.sym[front];
                const SymbolRecord& follow = p.sym[front + 1];
                if (moved.left > follow.left) {
                    int w = moved.right - moved.left;
                    moved.left = int16_t(follow.left - 1);
                    moved.right = int16_t(moved.left + w);
                }
                front++;
            }
            if (changed) return true;
        }
    }
    return false;
}

void DropItemsUnderSigns(Pass& p) {
    for (int i = 0; i < *p.count; i++) {
        const SymbolRecord& s = p.sym[i];
        bool sign = IsBar(s.code) || IsTime(s.code) || IsKey(s.code) || IsClef(s.code);
        if (!sign || (s.weight > 99 && !IsKey(s.code))) continue;
        for (int n = 0; n < *p.noteCount; n++) {
            NoteRecord& note = p.notes[n];
            if (note.staff != s.staff || !Live(note.doubt)) continue;
            for (int it = 0; it < note.itemCount;) {
                if (Overlaps(note.items[it].left, note.items[it].right, s.left, s.right))
                    RemoveNoteItem(p.notes, n, it);
                else
                    it++;
            }
        }
    }
    DropNotesAtAccidentalsAndDots(p.notes, p.noteCount);
}

// Steps 22 and 23: rests under heads and beside bar lines.
void DropRestsUnderHeads(Pass& p) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord r = p.sym[i];
        int s = r.code >= 70 && r.code <= 74 && r.weight < 100 ? p.StaveOf(r.staff) : -1;
        bool hit = false;
        if (s >= 0) {
            int top = StaveStepToY(p.staves, p.staveCount, s, r.left, r.topRow);
            int bottom = StaveStepToY(p.staves, p.staveCount, s, r.left, r.bottomRow);
            double sp = p.Sp(s);
            for (int n = 0; n < *p.noteCount && !hit; n++) {
                const NoteRecord& note = p.notes[n];
                hit = note.staff == r.staff && Live(note.doubt) && note.duration <= 5 &&
                      Overlaps(r.left, r.right, note.left, note.right) && note.top < bottom &&
                      note.top + sp > top;
            }
        }
        if (hit)
            p.DeleteSymbol(i);
        else
            i++;
    }
}

bool BarNear(const Pass& p, const SymbolRecord& r, int u) {
    for (int j = 0; j < *p.count; j++) {
        const SymbolRecord& b = p.sym[j];
        if (IsBar(b.code) && b.staff == r.staff && b.right >= r.left - u && r.right + u >= b.left)
            return true;
    }
    return false;
}

// Steps 23 and 26: what lies on a bar line; `all` takes every found symbol
// but signs, otherwise only the short rests.
void DropBesideBars(Pass& p, bool all) {
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& r = p.sym[i];
        bool candidate = all ? r.weight < 100 && !IsBar(r.code) && !IsClef(r.code) && !IsTime(r.code) &&
                                   !IsKey(r.code) && r.code != kSymbolKeyNone
                             : (r.code == 68 || r.code == 69) && r.weight <= 99;
        int s = candidate ? p.StaveOf(r.staff) : -1;
        if (s >= 0) {
            SetStaveDrawingUnits(p.staves, s);
            if (BarNear(p, r, StaveLineUnit)) {
                p.DeleteSymbol(i);
                continue;
            }
        }
        i++;
    }
}

// Steps 24 and 27: notes on bar lines go; a double bar line beside a note is
// cut back to the note's side.
void DropNotesOnBars(Pass& p) {
    for (int i = 0; i < *p.noteCount;) {
        const NoteRecord& n = p.notes[i];
        int s =
            Live(n.doubt) && n.weight <= 99 && !(n.duration <= 5 && n.doubt < 1) ? p.StaveOf(n.staff) : -1;
        bool drop = false;
        if (s >= 0) {
            SetStaveDrawingUnits(p.staves, s);
            int h = StaveHalfUnit;
            int a = GetNoteAnchorX(p.notes, i, StaveLineUnit);
            for (int j = 0; j < *p.count && !drop; j++) {
                SymbolRecord& b = p.sym[j];
                if (!IsBar(b.code) || b.staff != n.staff) continue;
                int l = b.left - h, r = b.right + h;
                if (!((a >= l && a <= r) || (n.left <= r && l <= n.right))) continue;
                int centre = (b.left + b.right) / 2;
                if ((b.code != 54 && b.code != 56) || centre == a) {
                    drop = true;
                    break;
                }
                b.code = kSymbolBarLine;
                if (centre < a)
                    b.right = int16_t(n.left - 1);
                else
                    b.left = int16_t(n.right + 1);
            }
        }
        if (drop)
            p.DeleteNote(i);
        else
            i++;
    }
}

// Step 25: after a stave's last bar line, when it is 49, 54 or 56.
void DropAfterLastBar(Pass& p) {
    p.Sort();
    for (int s = p.first; s < p.end; s++) {
        int staff = p.StaffOf(s), last = -1;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& b = p.sym[i];
            if (b.staff == staff && IsBar(b.code) && Live(b.doubt) &&
                (last < 0 || b.right > p.sym[last].right))
                last = i;
        }
        if (last < 0) continue;
        int code = p.sym[last].code, right = p.sym[last].right;
        if (code != 49 && code != 54 && code != 56) continue;
        for (int i = 0; i < *p.noteCount;) {
            const NoteRecord& n = p.notes[i];
            if (n.staff == staff && Live(n.doubt) && n.weight < 100 && n.right > right)
                p.DeleteNote(i);
            else
                i++;
        }
        for (int i = 0; i < *p.count;) {
            const SymbolRecord& r = p.sym[i];
            if (r.staff == staff && IsRest(r.code) && Live(r.doubt) && r.weight < 100 && r.right > right)
                p.DeleteSymbol(i);
            else
                i++;
        }
    }
}

// Behind a stave's last bar line. A clef, key or time printed after the
// system's last bar line announces the next line; what was read among such
// signs must not open a bar of its own, or every later bar is compared with
// the wrong one. Where no note stands behind the line, rests there are a
// courtesy key's naturals read as rests (a whole bar rest after a missed bar
// line is rarer than those). A stave that runs on less than three spaces past
// its last bar line has room for signs and no music: heads read there are
// digits or accidentals of the signs. The signs themselves stay: the next
// line's own may not have been read.
void DropMusicAmongCourtesySigns(Pass& p) {
    for (int s = p.first; s < p.end; s++) {
        const int staff = p.StaffOf(s);
        int last = INT_MIN;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& b = p.sym[i];
            if (b.staff == staff && b.code >= kSymbolBarLine && b.code < kSymbolCodaGapBarLine &&
                Live(b.doubt))
                last = std::max(last, int(b.right));
        }
        if (last == INT_MIN) continue;
        auto behind = [&](int left, int right) { return (left + right) / 2 > last; };
        bool narrow = p.staves[s].right - last < 3 * p.Sp(s);
        bool notes = false;
        for (int i = 0; i < *p.noteCount && !notes; i++) {
            const NoteRecord& n = p.notes[i];
            notes = n.staff == staff && Live(n.doubt) && behind(n.left, n.right);
        }
        if (notes && !narrow) continue;
        for (int i = 0; i < *p.count;) {
            const SymbolRecord& r = p.sym[i];
            if (IsRest(r.code) && r.staff == staff && behind(r.left, r.right))
                p.DeleteSymbol(i);
            else
                i++;
        }
        for (int i = 0; i < *p.noteCount;) {
            const NoteRecord& n = p.notes[i];
            if (n.staff == staff && Live(n.doubt) && behind(n.left, n.right))
                p.DeleteNote(i);
            else
                i++;
        }
    }
}

// Step 28: the zone behind a read clef. A key or time the scans found
// stretches the zone for symbols and found notes only: a head the engine
// recognised there says the sign is the misreading.
void ClearClefZones(Pass& p) {
    int reach = Cut(8 * p.Sp(p.first));
    for (int c = 0; c < *p.count; c++) {
        if (!IsReadClef(p.sym[c].code) || !Live(p.sym[c].doubt)) continue;
        const SymbolRecord clef = p.sym[c];
        int end = clef.right + clef.space / 2, foundEnd = end;
        for (int i = 0; i < *p.count; i++) {
            const SymbolRecord& o = p.sym[i];
            if (o.staff != clef.staff || !(IsKey(o.code) || IsTime(o.code)) || o.left < clef.right ||
                o.left > clef.right + reach)
                continue;
            foundEnd = std::max(foundEnd, int(o.right));
            if (o.weight >= kWeightRecognised) end = std::max(end, int(o.right));
        }
        for (int i = 0; i < *p.count;) {
            const SymbolRecord& o = p.sym[i];
            if (o.staff == clef.staff && !IsKey(o.code) && !IsTime(o.code) && !IsBar(o.code) &&
                !IsReadClef(o.code) && clef.right < o.right && o.left < foundEnd) {
                int* keep[] = {&c};
                p.DeleteSymbol(i, keep, 1);
                continue;
            }
            i++;
        }
        p.DeleteNotesOverlapping(clef.staff, clef.right, end, p.ClefSparesRecognisedNotes(clef));
        p.DeleteNotesOverlapping(clef.staff, clef.right, foundEnd, true);
    }
}

// Step 30: nothing but bar lines in a stave's gap.
void ClearStaveGaps(Pass& p) {
    auto inGap = [&](int staff, int left, int right) {
        int s = p.StaveOf(staff);
        if (s < 0) return false;
        const StaveRecord& st = p.staves[s];
        return st.gapStartX >= 0 && st.gapEndX >= 0 && left < st.gapEndX && st.gapStartX < right;
    };
    for (int i = 0; i < *p.count;) {
        const SymbolRecord& r = p.sym[i];
        if (!IsBar(r.code) && inGap(r.staff, r.left, r.right))
            p.DeleteSymbol(i);
        else
            i++;
    }
    for (int i = 0; i < *p.noteCount;) {
        const NoteRecord& n = p.notes[i];
        if (Live(n.doubt) && inGap(n.staff, n.left, n.right))
            p.DeleteNote(i);
        else
            i++;
    }
}

}  // namespace

bool RunTimeAndBarSteps(Pass& p) {
    if (p.Printed()) DropTimesInsideBars(p);
    AddBarsBeforeTimes(p);
    DropBarsOnCutTime(p);
    DropSignsInCClefs(p);
    AgreeTimes(p);
    if (!AlignBarLines(p)) return false;
    p.Sort();
    for (int guard = 0; guard < kMaxPageSymbols && KeepDigitsTogether(p); guard++) {
    }
    if (p.Printed()) {
        DropItemsUnderSigns(p);
        DropRestsUnderHeads(p);
        DropBesideBars(p, false);
        DropNotesOnBars(p);
    }
    DropAfterLastBar(p);
    if (p.Printed()) DropMusicAmongCourtesySigns(p);
    if (p.Printed()) {
        DropBesideBars(p, true);
        DropNotesOnBars(p);
        ClearClefZones(p);
    }
    p.Sort();
    AddEmptyBarRests(p.sym, p.count, p.staves, p.first, p.staveCount, p.notes, *p.noteCount);
    ClearStaveGaps(p);
    return true;
}

}  // namespace stavepass

void AddEmptyBarRests(SymbolRecord* symbols, int32_t* symbolCount, const StaveRecord* staves, int firstStave,
                      int staveCount, const NoteRecord* notes, int32_t noteCount) {
    for (int i = 0; i < *symbolCount; i++) {
        const SymbolRecord b = symbols[i];
        int s = FindStaveInSystem(staves, staveCount, firstStave, b.staff);
        if (s < 0 || staves[s].kind == kStaveTablature || b.doubt > kDoubtAccepted || b.code < 48 ||
            b.code > 57)
            continue;
        int prevCode = kSymbolBarLine, prevRight = staves[s].left;
        if (i > 0 && symbols[i - 1].staff == b.staff) {
            prevCode = symbols[i - 1].code;
            prevRight = symbols[i - 1].right;
        }
        bool opener = (prevCode >= 48 && prevCode <= 57) || (prevCode >= 1 && prevCode <= 15) ||
                      (prevCode >= 32 && prevCode <= 43) || prevCode == 16 || prevCode == 17;
        // A start repeat after a line's opening signs stands where the
        // longest opening of the system ends: a shorter key or clef leaves
        // room before it, but no bar.
        if (b.code == 50 && !(prevCode >= 48 && prevCode <= 57)) continue;
        if (b.left - prevRight < 3 * b.space || !opener) continue;
        bool filled = false;
        for (int n = 0; n < noteCount && !filled; n++) {
            const NoteRecord& note = notes[n];
            filled =
                note.staff == b.staff && note.doubt < 6 && note.left >= prevRight && note.right <= b.right;
        }
        if (filled || *symbolCount >= kMaxPageSymbols) continue;
        SymbolRecord& r = symbols[(*symbolCount)++];
        r = SymbolRecord{};
        r.code = kSymbolMultiBarRest;
        r.value = 1;
        r.left = int16_t((prevRight + b.left) / 2 - 5);
        r.right = int16_t(r.left + 10);
        r.topRow = 6;
        r.bottomRow = 10;
        r.doubt = -5;
        r.staff = b.staff;
    }
}
