// objectconflicts.cpp: object conflict resolution of a stave group.
#include "reading/core/objectconflicts.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "reading/core/objectqueries.h"
#include "reading/core/staves.h"

namespace {

// Scores that decide before any comparison: stems always win, rejected
// objects always lose, key signatures and clefs at the stave start stand.
const int kScoreRejected = 65536;
// Lower scores are better: in ResolveObjectConflicts an object stays when its score is below the
// mean of its rivals.
const int kScoreStanding = -65536;
const int kScoreStem = -131072;
// Puts items far below ordinary scores but above the standing ones: a gap of 10 from the note
// scores -32758.
const int kScoreItemBase = 32768;
const int kScoreBarRest = 5;
// Must equal kDoubtBeamedSure in notevalues.cpp, as the score tests for this exact value.
const int kDoubtBeamedNote = -4096;  // the note-value stage's mark of a surely beamed note

bool IsClefSymbol(int code) { return code >= 1 && code <= kSymbolBassClef; }
bool IsKeySymbol(int code) { return code == kSymbolKeyFlats || code == kSymbolKeySharps; }
bool IsBarLineSymbol(int code) { return code >= kSymbolBarLine && code <= kSymbolCodaGapBarLine; }
bool IsTimeDigit(int code) { return code >= kSymbolTimeDigit0 && code <= kSymbolTimeDigit0 + 9; }
bool IsBarRest(int code) { return code >= kSymbolHalfRest && code <= kSymbolMultiBarRest; }
bool NeverDeleted(int code) { return IsKeySymbol(code) || IsBarLineSymbol(code); }
// A clef or the double bar that ends a key's reach.
bool EndsKeyReach(int code) { return IsClefSymbol(code) || code == 56; }

// Items are numbered through all notes in table order; a negative item count is treated as none.
// ItemOwner and FirstItemOf must count the same way.
int TotalItems(const ConflictTables& t) {
    int total = 0;
    for (int n = 0; n < *t.noteCount; n++) total += std::max<int>(t.notes[n].itemCount, 0);
    return total;
}

// The note holding item n of the page's numbering and the item's place in it.
int ItemOwner(const ConflictTables& t, int n, int* local) {
    // With item counts 2, 0 and 3, item 3 passes the first note as 1 and the second unchanged, and
    // is found in the third at place 1.
    for (int k = 0; k < *t.noteCount; k++) {
        int count = std::max<int>(t.notes[k].itemCount, 0);
        if (n < count) {
            *local = n;
            return k;
        }
        n -= count;
    }
    *local = 0;
    // The number lies past the last item; callers must check for the negative owner.
    return -1;
}

int FirstItemOf(const ConflictTables& t, int note) {
    int first = 0;
    for (int k = 0; k < note; k++) first += std::max<int>(t.notes[k].itemCount, 0);
    return first;
}

// The note table behind categories 2 to 6 (for 6 the owning note).
const NoteRecord* NoteOf(const ConflictTables& t, int category, int n) {
    if (category == kConflictItems) {
        int local = 0;
        int owner = ItemOwner(t, n, &local);
        return owner < 0 ? nullptr : &t.notes[owner];
    }
    return &t.notes[n];
}

ItemBox BoxOf(const ConflictTables& t, int category, int n) {
    return GetItemBoundsByKind(t.notes, *t.noteCount, t.symbols, t.staves, t.staveCount, t.firstStave, n,
                               category - 1);
}

// An object of a category, by index. Deleting objects moves the later ones of
// the same table down; every reference still in use is corrected.
struct Ref {
    int category, index;
    bool gone = false;
};

enum ConflictTable { kSymbolTable, kNoteTable, kItemTable };
ConflictTable TableOf(int category) {
    // Heads, stems, dots and the empty view all index the note table, so deleting a head shifts
    // references of each of these categories.
    return category == kConflictSymbols ? kSymbolTable : category == kConflictItems ? kItemTable : kNoteTable;
}

// One range per table, because deleting a head also takes its run of items out of the page's
// numbering.
struct Removal {
    int first[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
};

// To be called once for each removal, with the range in the numbering from before it. Removing 2
// objects from index 4 leaves 3 alone, marks 5 as gone and turns 7 into 5.
void Correct(std::vector<Ref*>& refs, const Removal& r) {
    for (Ref* ref : refs) {
        if (ref->gone) continue;
        ConflictTable table = TableOf(ref->category);
        int first = r.first[table], count = r.count[table];
        if (count == 0 || ref->index < first) continue;
        if (ref->index < first + count) {
            ref->gone = true;
            ref->index = first - 1;  // a running loop goes on with what moved into the place
        } else {
            ref->index -= count;
        }
    }
}

void RemoveSymbol(const ConflictTables& t, int index, std::vector<Ref*>& refs) {
    DeleteSymbolRecord(t.symbols, t.symbolCount, index);
    Removal r;
    r.first[kSymbolTable] = index;
    r.count[kSymbolTable] = 1;
    Correct(refs, r);
}

// Deletes the object; refs (the running index, the conflict list, the object
// itself) follow the tables. Stems, the empty view and dots delete nothing.
// The target is a copy, corrected with the others while keys go first.
void DeleteConflictItem(const ConflictTables& t, Ref target, std::vector<Ref*> refs) {
    refs.push_back(&target);
    switch (target.category) {
    case kConflictSymbols: {
        // A copy, because removing keys moves the table under it.
        const SymbolRecord s = t.symbols[target.index];
        if (EndsKeyReach(s.code)) {
            // A clef read where there is none takes the keys it governed along.
            int reachEnd = -1;
            // Finds the nearest clef or ending bar to the right on the same staff. Without one the
            // reach is open and every later key of the staff goes.
            for (int k = 0; k < *t.symbolCount; k++) {
                const SymbolRecord& o = t.symbols[k];
                if (k != target.index && o.staff == s.staff && EndsKeyReach(o.code) && o.left > s.left &&
                    (reachEnd < 0 || o.left < reachEnd))
                    reachEnd = o.left;
            }
            // Runs backwards so that a removal shifts only symbols already visited. RemoveSymbol
            // also corrects target.index, which keeps the comparison with k valid. Keys go here
            // although Deletable protects them as direct targets.
            for (int k = *t.symbolCount - 1; k >= 0; k--) {
                const SymbolRecord& o = t.symbols[k];
                if (k == target.index || o.staff != s.staff || !IsKeySymbol(o.code) || o.left <= s.left)
                    continue;
                if (reachEnd >= 0 && o.right >= reachEnd) continue;
                RemoveSymbol(t, k, refs);
            }
        }
        RemoveSymbol(t, target.index, refs);
        return;
    }
    case kConflictHeads: {
        Removal r;
        r.first[kNoteTable] = target.index;
        r.count[kNoteTable] = 1;
        // The item range has to be worked out before the note is deleted, while its item count and
        // place are still in the table.
        r.first[kItemTable] = FirstItemOf(t, target.index);
        r.count[kItemTable] = std::max<int>(t.notes[target.index].itemCount, 0);
        DeleteNoteRecord(t.notes, t.noteCount, target.index);
        Correct(refs, r);
        return;
    }
    case kConflictItems: {
        int local = 0;
        int owner = ItemOwner(t, target.index, &local);
        if (owner < 0) return;
        NoteRecord& n = t.notes[owner];
        // Closes the gap and keeps the order of the remaining items; copying forward is fine as
        // they move to lower places.
        std::copy(n.items + local + 1, n.items + n.itemCount, n.items + local);
        n.itemCount--;
        Removal r;
        r.first[kItemTable] = target.index;
        r.count[kItemTable] = 1;
        Correct(refs, r);
        return;
    }
    default: return;
    }
}

bool Deletable(const ConflictTables& t, const Ref& r) {
    return r.category != kConflictSymbols || !NeverDeleted(t.symbols[r.index].code);
}

}  // namespace

int ConflictCategorySize(const ConflictTables& t, int category) {
    if (category == kConflictSymbols) return *t.symbolCount;
    // Items are counted over all notes; stems, dots and the empty view have one entry per note,
    // like heads.
    if (category == kConflictItems) return TotalItems(t);
    return *t.noteCount;
}

int ConflictItemStaff(const ConflictTables& t, int category, int n) {
    if (category == kConflictSymbols) return t.symbols[n].staff;
    const NoteRecord* note = NoteOf(t, category, n);
    return note ? note->staff : -1;
}

int ConflictItemScore(const ConflictTables& t, int category, int n) {
    switch (category) {
    case kConflictSymbols: {
        const SymbolRecord& s = t.symbols[n];
        if (s.doubt > kDoubtAccepted) return kScoreRejected;
        if (IsKeySymbol(s.code)) return kScoreStanding;
        if (IsClefSymbol(s.code)) {
            int stave = FindStaveInSystem(t.staves, t.staveCount, t.firstStave, s.staff);
            // A clef stands if it begins within one stave height of the left edge: with left 100,
            // top 200 and bottom 240, up to 140.
            if (stave >= 0 && s.left <= t.staves[stave].left + (t.staves[stave].bottom - t.staves[stave].top))
                return kScoreStanding;
        }
        if (IsBarRest(s.code)) return kScoreBarRest;
        return s.doubt - ScoreSymbolNeighbours(t.symbols, *t.symbolCount, n);
    }
    case kConflictHeads: {
        const NoteRecord& note = t.notes[n];
        if (note.doubt > kDoubtAccepted) return kScoreRejected;
        if (note.doubt == kDoubtBeamedNote) return kScoreStanding;
        // Support from related notes is subtracted, so a well-connected head scores lower and is
        // harder to displace.
        return note.doubt - RelatedNoteScore(t.notes, *t.noteCount, n);
    }
    case kConflictStems: return kScoreStem;
    case kConflictEmpty:
    case kConflictDots: return kScoreStanding;
    default: {
        int local = 0;
        int owner = ItemOwner(t, n, &local);
        if (owner < 0) return kScoreRejected;
        const NoteRecord& head = t.notes[owner];
        const NoteItem& item = head.items[local];
        // Nearer its note is better.
        if (head.left < item.left) return item.left - head.right - kScoreItemBase;
        // For an item left of its note: a head starting at 80 and an item ending at 74 give 6 -
        // 32768 = -32762.
        return head.left - item.right - kScoreItemBase;
    }
    }
}

// The exemptions come first and the boxes are compared last. A recognised object conflicts with
// nothing, so it neither deletes a rival nor becomes a direct target.
bool ItemsConflict(const ConflictTables& t, int a, int i, int b, int j) {
    const int cats[2] = {a, b};
    const int idx[2] = {i, j};
    int code[2] = {-1, -1};  // symbol codes; -1 for note objects
    for (int k = 0; k < 2; k++) {
        if (cats[k] == kConflictSymbols) {
            const SymbolRecord& s = t.symbols[idx[k]];
            if (s.weight >= kWeightRecognised) return false;
            code[k] = s.code;
        } else {
            const NoteRecord* n = NoteOf(t, cats[k], idx[k]);
            if (!n || n->weight >= kWeightRecognised) return false;
        }
    }
    for (int k = 0; k < 2; k++) {
        if (IsTimeDigit(code[k]) && t.symbols[idx[k]].doubt < -63) return false;
        // Bar lines stay out of conflicts altogether.
        if (IsBarLineSymbol(code[k])) return false;
    }
    for (int k = 0; k < 2; k++) {
        int o = 1 - k;
        // A bar rest can clash only with heads longer than a quarter.
        if (IsBarRest(code[k]) && cats[o] == kConflictHeads && t.notes[idx[o]].duration <= kDurationQuarter)
            return false;
    }
    // Note objects have code -1 and are no clefs, so a clef can conflict only with another clef.
    if (IsClefSymbol(code[0]) != IsClefSymbol(code[1])) return false;
    auto noteObject = [](int c) { return c >= kConflictHeads && c <= kConflictEmpty; };
    if (noteObject(a) && noteObject(b)) return false;
    if (a == kConflictItems && b == kConflictItems) {
        const NoteRecord* n = NoteOf(t, a, i);
        const NoteRecord* m = NoteOf(t, b, j);
        // Items whose notes overlap sideways on one staff belong together, which also covers two
        // items of one note. Both owners exist here, as the first loop has turned away items
        // without one.
        if (n->staff == m->staff && n->left < m->right && m->left < n->right) return false;
    }
    // Digits starting on different rows may be the upper and lower number of one time signature.
    if (IsTimeDigit(code[0]) && IsTimeDigit(code[1]) && t.symbols[i].topRow != t.symbols[j].topRow)
        return false;
    ItemBox box[2] = {BoxOf(t, a, i), BoxOf(t, b, j)};
    if (box[0].Missing() || box[1].Missing()) return false;
    for (int k = 0; k < 2; k++) {
        int o = 1 - k;
        if (cats[k] == kConflictHeads && cats[o] == kConflictItems) {
            // An item must reach the middle of the head: for a head from 20 to 40 that is 30, so
            // an item from 32 to 36 does not conflict.
            int middle = (box[k].left + box[k].right) / 2;
            if (box[o].left > middle || box[o].right < middle) return false;
        }
    }
    // Strict comparisons, so boxes that merely share an edge do not conflict.
    return box[0].left < box[1].right && box[1].left < box[0].right && box[0].top < box[1].bottom &&
           box[1].top < box[0].bottom;
}

void ResolveObjectConflicts(const StaveRecord* staves, int staveCount, NoteRecord* notes, int32_t* noteCount,
                            SymbolRecord* symbols, int32_t* symbolCount, int firstStave) {
    ConflictTables t{staves, staveCount, firstStave, notes, noteCount, symbols, symbolCount};
    // The pairs run in this order on the same tables, so what an earlier pair deletes can no
    // longer compete in a later one.
    static const int kPairs[][2] = {
        {1, 1},
        {1, 2},
        {1, 3},
        {1, 4},
        {1, 6},
        {2, 6},
        {4, 6},
        {6, 6}
    };
    std::vector<Ref> list;
    list.reserve(kMaxConflictList);
    for (const auto& pair : kPairs) {
        int a = pair[0], b = pair[1];
        // The size is asked for on each turn, since deletions shrink the tables.
        for (int i = 0; i < ConflictCategorySize(t, a); i++) {
            int score = ConflictItemScore(t, a, i);
            int staff = ConflictItemStaff(t, a, i);
            list.clear();
            long long sum = 0;
            int size = ConflictCategorySize(t, b);
            for (int j = 0; j < size && int(list.size()) < kMaxConflictList; j++) {
                if (a == b && i == j) continue;
                if (std::abs(staff - ConflictItemStaff(t, b, j)) > 1 || !ItemsConflict(t, a, i, b, j))
                    continue;
                list.push_back({b, j});
                sum += ConflictItemScore(t, b, j);
            }
            if (list.empty()) continue;
            Ref running{a, i};
            std::vector<Ref*> refs{&running};
            // Pointers into the list are taken only once it is complete; adding to it later could
            // move its entries.
            for (Ref& r : list) refs.push_back(&r);
            // Rivals scoring 20 and 35 have a mean of 27, so a score of 10 deletes them; on a tie
            // the running object goes. The cast keeps the division signed, as sums are often
            // negative and an unsigned size would spoil them.
            if (score < sum / (long long)list.size()) {
                for (Ref& r : list) {
                    // An earlier deletion in this loop may have taken this entry along, such as a
                    // key behind a clef.
                    if (r.gone || !Deletable(t, r)) continue;
                    // A winning symbol or head leaves items alone; they are deleted from the list
                    // only in the later pairs.
                    if (r.category == kConflictItems && a <= kConflictHeads) continue;
                    DeleteConflictItem(t, r, refs);
                }
            } else if (Deletable(t, running)) {
                DeleteConflictItem(t, running, refs);
            }
            // Follows the tables: if the running object was deleted this is one less, so the next
            // turn takes what moved into its place. If it stayed at 5 and a rival at 2 of the same
            // table went, it is now 4 and the loop goes on at 5.
            i = running.index;
        }
    }
}
