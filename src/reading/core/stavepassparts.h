// stavepassparts.h: what the two halves of the stave pass share: the pass's
// view of the group and tables, the code tests and the deletions that keep
// stored record indexes right.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/stavepass.h"
#include "reading/core/staves.h"
#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

namespace stavepass {

// Staff slots of the per-staff tables.
const int kStaffSlots = 67;

inline bool IsReadClef(int c) { return c >= 1 && c <= 8; }
inline bool IsClef(int c) { return c >= 1 && c <= 15; }
inline bool IsKey(int c) { return c == kSymbolKeyFlats || c == kSymbolKeySharps; }
inline bool IsTime(int c) { return c >= 32 && c <= 43; }
inline bool IsDigit(int c) { return c >= 32 && c <= 41; }
inline bool IsBar(int c) { return c >= 48 && c <= 57; }
inline bool IsRest(int c) { return c >= 64 && c <= 74; }
inline bool SlotOk(int staff) { return staff >= 0 && staff < kStaffSlots; }
inline bool Live(int doubt) { return doubt <= kDoubtAccepted; }

struct Pass {
    const BitPlane& page;
    SymbolRecord* sym;
    int32_t* count;
    const StaveRecord* staves;
    int first, staveCount;
    NoteRecord* notes;
    int32_t* noteCount;
    bool handwritten, transposing;
    StavePassSeam seam;
    SystemCarry* carry = nullptr;  // what the system before left, and this one leaves
    int end = 0;                   // one past the group's last stave
    int nStaves = 0;               // staves of the group
    // The next record of a walk over the table that deletes as it goes:
    // lowered by every deletion before it.
    int* cursor = nullptr;

    // The page stave of a staff number, -1 when the group has none.
    int StaveOf(int staff) const;
    double Sp(int stave) const { return GetStaveLineSpacing(staves, staveCount, stave); }
    int Rounded(int stave) const { return int(Sp(stave) + 0.5); }
    int StaffOf(int stave) const { return staves[stave].staffInSystem - 1; }
    bool Printed() const { return !handwritten; }

    // Deletes symbol d; every stored index in `keep` beyond d is lowered, one
    // equal to d becomes -1.
    void DeleteSymbol(int d, int* const* keep = nullptr, int keepCount = 0);
    void DeleteNote(int d) { DeleteNoteRecord(notes, noteCount, d); }
    // Deletes the live notes of the staff (all staffs for -1) that overlap
    // left..right in x (note.left < right and left < note.right); with
    // `foundOnly`, only those of weight below 100.
    void DeleteNotesOverlapping(int staff, int left, int right, bool foundOnly = false);
    void Sort() const { SortSymbolRecords(sym, *count); }
    // Whether a clef clears only the notes found by the scans under and
    // behind it: a clef found away from the stave's opening is as often the
    // ink of beams or a hairpin taken for one, and a note the engine
    // recognised there is the stronger reading (the conflict stage after the
    // pass weighs the two).
    bool ClefSparesRecognisedNotes(const SymbolRecord& clef) const;
};

void Tell(const Pass& p);

// Whether a small 8 stands under the treble clef c on stave r (the clef of
// an octave lower).
bool EightUnderClef(const Pass& p, const SymbolRecord& c, int r);

// Where the naturals that cancel the key in force before bar line `bar`
// stand right behind it (stave r of the group, read on the working copy),
// the right end of the last of them; -1 when the staff has no key there or
// a natural is missing.
int CancellingNaturalsEnd(const Pass& p, int r, const SymbolRecord& bar);

// Clefs the classifier alone read inside the lines that no piece of ink of
// a clef's outline stands under go.
void DropUnshapedClefChanges(Pass& p);
// Clef changes beside the bar lines inside the staves, found by their shape
// on the working copy where no clef was read.
void FindClefChanges(Pass& p);

// Steps 16 to 31: time signatures, bar lines and the clean-up. False when
// the bar-line tables could not be had (the message has been shown).
bool RunTimeAndBarSteps(Pass& p);

}  // namespace stavepass
