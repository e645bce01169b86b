// instruments.cpp: inserting, renaming, moving and deleting the instruments
// of a handwritten score (see instruments.h).
#include "handwriting/documents/instruments.h"

#include <algorithm>
#include <cwchar>

#include "building/trackfile.h"
#include "building/tracks.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/window/partnavigation.h"
#include "handwriting/window/popupmenus.h"
#include "midi/generalmidi.h"

namespace {

// With two bars at least, a new part has a bar behind its header bar for InsertInstrument to make
// current.
const int32_t kLeastInstrumentBars = 2;
const int32_t kInstrumentRecogniserWaitMs = 10000;
const wchar_t kTransposedPitchQuestion[] =
    L"Would you like to write all transposing instruments in this score at their transposed pitch?\n\n"
    L"Important: This cannot be changed later.\n\n"
    L"Note: If you choose Yes, the transposition in semitones will be shown next to the instrument name at "
    L"the top of the Printed Area.";

InstrumentHooks gInstrumentHooks;

// TrackCount is clamped so that a part number below this count stays inside the kMaxInkParts
// tracks the mode handles, whatever the count holds.
int32_t InstrumentPartCount() { return std::clamp<int32_t>(TrackCount, 0, kMaxInkParts); }

// Walks the list and counts the header bar too. A part out of range has 0 bars, so the first
// instrument of an empty score falls back to kLeastInstrumentBars.
int32_t BarsOf(int32_t part) {
    int32_t n = 0;
    if (part >= 0 && part < InstrumentPartCount())
        for (const InkBar* b = NoteTracks[part].firstBar; b; b = b->next) n++;
    return n;
}

// Returns the semitones the lookup gives for the name, 0 when it sets none; program may be null
// when only the shift matters.
int32_t Transposition(const wchar_t* name, int* program) {
    int8_t t = 0;
    const int p = LookUpGeneralMidiInstrument(name, &t, -1, nullptr, nullptr);
    if (program) *program = p;
    return t;
}

void InstrumentPartsChanged() {
    if (gInstrumentHooks.partsChanged) gInstrumentHooks.partsChanged();
}

// After a move or a delete. The area's relayout starts the current part at
// its header bar, as a part just inserted starts; a part moved or left
// current keeps the bar being written, or Undo and Redo, which bring the
// current bar into view, would send the view back to the start.
void PartsChangedKeepingCurrentBar() {
    const int32_t part = CurrentInkPart;
    InkBar* bar = part >= 0 && part < InstrumentPartCount() ? NoteTracks[part].currentBar : nullptr;
    InstrumentPartsChanged();
    // If the hook chose another current part, its choice stands.
    if (!bar || CurrentInkPart != part) return;
    InkStoreLock lock;
    // The hook may have changed the bar list, so the old pointer is only compared, not followed,
    // and is put back only if the list still holds it.
    for (const InkBar* b = NoteTracks[part].firstBar; b; b = b->next)
        if (b == bar) NoteTracks[part].currentBar = bar;
}

void SaveInstrumentState() {
    if (gInstrumentHooks.saveState) gInstrumentHooks.saveState();
}

}  // namespace

void SetInstrumentHooks(const InstrumentHooks& hooks) { gInstrumentHooks = hooks; }
InstrumentHooks GetInstrumentHooks() { return gInstrumentHooks; }

// Steps back over continuation parts to the part that starts the instrument. With part 1
// continuing part 0, both give 0. A number out of range comes back unchanged.
int32_t GetFirstPartOfInstrument(int32_t part) {
    if (part == kCurrentInkPart) part = CurrentInkPart;
    if (part < 0 || part >= InstrumentPartCount()) return part;
    while (part > 0 && (NoteTracks[part].flags & kTrackContinuationFlag)) part--;
    return part;
}

// Looks at the flag of the part after, since a part's own flag only ties it to the one before.
int32_t GetLastPartOfInstrument(int32_t part) {
    if (part == kCurrentInkPart) part = CurrentInkPart;
    if (part < 0 || part >= InstrumentPartCount()) return part;
    while (part + 1 < InstrumentPartCount() && (NoteTracks[part + 1].flags & kTrackContinuationFlag)) part++;
    return part;
}

bool InsertInstrument(int32_t position, int32_t staffCount, UndoStep** step, bool createBars, bool final,
                      const wchar_t* name, const PartHeaderRecord* header, int32_t options) {
    const int32_t count = InstrumentPartCount();
    if (count >= kMaxInkParts) return false;
    // The place is worked out from the part before it. With part 1 continuing part 0, position 1
    // gives before = 0, whose instrument ends at part 1, so the new one goes in at 2. Position 0
    // gives -1 and so the top.
    const int32_t before = std::min(count, position) - 1;
    const int32_t at = before < 0 ? 0 : GetLastPartOfInstrument(before) + 1;
    const int32_t staves = std::clamp(staffCount, 1, 2);
    // Counted before the track goes in, as afterwards CurrentInkPart could index another part.
    const int32_t bars = std::max(kLeastInstrumentBars, BarsOf(CurrentInkPart));
    if (gInstrumentHooks.clearDragState) gInstrumentHooks.clearDragState();
    {
        // Held until the bars are in or the track is out again, so that no other holder of the
        // lock meets a half-built part.
        InkStoreLock lock;
        if (BLWAddTrack(at, staves) != at) return false;
        NoteTrack& t = NoteTracks[at];
        t.inkOptionWord = options == -1 ? kDefaultInkOptionWord : options;
        t.name[0] = 0;
        if (createBars) {
            bool made = true;
            for (int32_t b = 0; made && b < bars; b++) {
                InkBar* bar = InsertBar(nullptr, false, at, b > 0, b > 0);
                made = bar != nullptr;
                if (made) bar->staffCount = staves;
            }
            if (!made) {
                // Nothing has been recorded for undo yet and the current part is unchanged, so
                // taking the track out is enough to back out.
                BLWRemoveTrack(at);
                return false;
            }
            t.currentBar = t.firstBar && t.firstBar->next ? t.firstBar->next : t.firstBar;
        }
    }
    if (createBars && step) AddInsertPartUndo(step, at);
    if (name) {
        std::wcsncpy(NoteTracks[at].name, name, kTrackNameChars - 1);
        NoteTracks[at].name[kTrackNameChars - 1] = 0;
        const int32_t t = Transposition(NoteTracks[at].name, nullptr);
        // Whole octaves don't count as transposing: -12 asks nothing, -2 does. The asked flag is
        // set first, so a No also settles it for the document.
        if (t % 12 != 0 && !TransposedPitchAsked) {
            TransposedPitchAsked = 1;
            if (gInstrumentHooks.askYesNo && gInstrumentHooks.askYesNo(kTransposedPitchQuestion))
                TransposedPitchScore = 1;
        }
    }
    // Set for every insert, not just the final one, so the next insert of a series takes its bar
    // count from this part.
    CurrentInkPart = at;
    if (createBars) WritePartHeaderInk(at, header, false, 0, 0, true);
    if (final) {
        InstrumentPartsChanged();
        if (gInstrumentHooks.scheduleRecognition) gInstrumentHooks.scheduleRecognition(false, true);
    }
    return true;
}

bool RenameInstrument(int32_t part) {
    if (part == -1 || part == kCurrentInkPart) part = CurrentInkPart;
    if (part < 0 || part >= InstrumentPartCount() || !gInstrumentHooks.prompt) return false;
    wchar_t old[kTrackNameChars];
    std::wmemcpy(old, NoteTracks[part].name, kTrackNameChars);
    wchar_t name[kTrackNameChars];
    for (;;) {
        const wchar_t* answer = gInstrumentHooks.prompt(L"Rename instrument", old);
        if (!answer) return false;
        if (IsValidInstrumentName(answer)) {
            std::wcsncpy(name, answer, kTrackNameChars - 1);
            name[kTrackNameChars - 1] = 0;
            break;
        }
        if (gInstrumentHooks.showError) gInstrumentHooks.showError(L"This instrument name is not valid.");
    }
    // An unchanged name ends here, before an undo step is made.
    if (std::wcscmp(name, old) == 0) return false;
    UndoStep* step = nullptr;
    // Recorded while the track still holds the old name.
    AddRenameUndo(&step, part);
    std::wmemcpy(NoteTracks[part].name, name, kTrackNameChars);

    // A name that plays another instrument takes the options of the list's
    // first instrument that plays and transposes as it does.
    int oldProgram = 0, newProgram = 0;
    const int32_t oldShift = Transposition(old, &oldProgram);
    const int32_t newShift = Transposition(name, &newProgram);
    if (newProgram != oldProgram)
        for (const InstrumentChoice* c = InstrumentChoiceTable; c->code != kMenuListEnd; c++) {
            int program = 0;
            // Both the shift and the program must match. If no entry of the list does, the part
            // keeps its options word.
            if (!c->name || Transposition(c->name, &program) != newShift || program != newProgram) continue;
            NoteTracks[part].inkOptionWord =
                c->instrumentCode == -1 ? kDefaultInkOptionWord : c->instrumentCode;
            break;
        }
    // Only the name column changes: a full relayout would make the header
    // bar current, and undoing the rename would then jump the view to it.
    if (gInstrumentHooks.nameChanged) gInstrumentHooks.nameChanged();
    if (newShift == oldShift) {
        SaveInstrumentState();
    } else {
        // Another transposition changes what the written notes mean, so every bar is marked to be
        // read again. The lock ends with this block, before recognition is scheduled below.
        InkStoreLock lock;
        for (InkBar* b = NoteTracks[part].firstBar; b; b = b->next) b->flags |= kBarNeedsRecognition;
    }
    if (newShift != oldShift && gInstrumentHooks.scheduleRecognition)
        gInstrumentHooks.scheduleRecognition(false, false);
    return true;
}

void MoveInstrument(int32_t direction) {
    const int32_t count = InstrumentPartCount();
    if (CurrentInkPart < 0 || CurrentInkPart >= count || direction == 0) return;
    const int32_t first = GetFirstPartOfInstrument(CurrentInkPart);
    const int32_t last = GetLastPartOfInstrument(CurrentInkPart);
    // Keeps the same staff of the instrument current after the move.
    const int32_t offset = CurrentInkPart - first;
    UndoStep* step = nullptr;
    int32_t newFirst = first;
    if (direction < 0) {
        if (first == 0) return;
        newFirst = GetFirstPartOfInstrument(first - 1);
        // Upwards the first part goes first: parts 2 and 3 over an instrument at 0 and 1 move 2 to
        // 0, then 3 to 1. Each move shifts the parts passed down by one, so first + i is still the
        // next part to move.
        for (int32_t i = 0; i <= last - first; i++) {
            AddMovePartUndo(&step, first + i, newFirst + i);
            BLWMoveTrack(first + i, newFirst + i);
        }
    } else {
        if (last + 1 >= count) return;
        int32_t target = GetLastPartOfInstrument(last + 1);
        newFirst = target - (last - first);
        // Downwards the last part goes first, so the parts still to move keep their numbers: 0 and
        // 1 below an instrument at 2 and 3 move 1 to 3, then 0 to 2.
        for (int32_t p = last; p >= first; p--, target--) {
            AddMovePartUndo(&step, p, target);
            BLWMoveTrack(p, target);
        }
    }
    CurrentInkPart = newFirst + offset;
    PartsChangedKeepingCurrentBar();
    SaveInstrumentState();
}

void DeleteInstrument() {
    if (CurrentInkPart < 0 || CurrentInkPart >= InstrumentPartCount()) return;
    if (gInstrumentHooks.waitForRecogniser) gInstrumentHooks.waitForRecogniser(kInstrumentRecogniserWaitMs);
    // The part left current may be drawn at another scale (another staff
    // count) and the name column may narrow: the music the user was looking
    // at stays at the window's centre.
    double centre = 0;
    // Measured before any part goes, while the old current part's scale still applies.
    const bool keepCentre = gInstrumentHooks.inkXAtCentre && gInstrumentHooks.inkXAtCentre(&centre);
    const int32_t first = GetFirstPartOfInstrument(CurrentInkPart);
    const int32_t last = GetLastPartOfInstrument(CurrentInkPart);
    UndoStep* step = nullptr;
    // Each removal slides the next part into slot first, so the same index is used every time and
    // n only counts.
    for (int32_t n = first; n <= last; n++) {
        AddRemovePartUndo(&step, first);
        RemovePart(first);
    }
    // The last part of the instrument above becomes current: deleting parts 2 and 3 leaves 1. The
    // inner max keeps the clamp's bounds in order when no part is left.
    CurrentInkPart = std::clamp(first - 1, 0, std::max(0, InstrumentPartCount() - 1));
    PartsChangedKeepingCurrentBar();
    if (keepCentre && InstrumentPartCount() > 0 && gInstrumentHooks.centreInkX)
        gInstrumentHooks.centreInkX(centre);
    SaveInstrumentState();
    if (gInstrumentHooks.scheduleRecognition) gInstrumentHooks.scheduleRecognition(false, false);
}

bool DuplicatePartTransposed(int32_t semitones) {
    if (!DuplicatePart(CurrentInkPart)) return false;
    UndoStep* step = nullptr;
    // The copy is the current part by now. The typesetting below gets the same step, so one undo
    // takes back both.
    AddInsertPartUndo(&step, CurrentInkPart);
    if (semitones != 0) {
        if (gInstrumentHooks.typesetTransposed)
            gInstrumentHooks.typesetTransposed(&step, CurrentInkPart, semitones);
        LayoutFirstBarHeaders();
        if (const NoteTrack* copy = InkPartAt(kCurrentInkPart)) MarkColumnsDirtyFrom(copy->firstBar, 1, 0);
        if (gInstrumentHooks.scheduleRecognition) gInstrumentHooks.scheduleRecognition(true, true);
    }
    return true;
}

// The next transposing instrument inserted asks the question again.
void ResetInstrumentDocument() { TransposedPitchAsked = TransposedPitchScore = 0; }
