// symbolmeanings.h: linked symbols in the ink store. Text symbols picked from
// the palette are linked to their words; a linked symbol is stepped through
// its variants (clefs in their own bar; time signatures, keys and barlines,
// which hold for a whole bar column, in every part together); column symbols
// are selected, deleted and copied across parts; the linked symbols of the
// bar being recognised are handed to recognition as page symbols, and its
// clefs take their type from where they stand.
//
// Every operation takes InkStoreMutex for its walk; UI thread except
// PutBarSymbolsForRecognition and SnapClefTypesInBar (the recognition run).
#pragma once

#include <cstdint>

#include "handwriting/ink/inkstore.h"
#include "reading/core/symbolrecords.h"

// A stroke picked as a text symbol (codes 39 to 48: its word; other codes: an
// empty link) is linked anew unless it is eraser, red or template ink or has
// a link of another kind; its items count as given.
void LinkTextSymbolStroke(InkStroke* stroke, int32_t code);
// The same for a symbol picked by its palette code (61 to 70 for the words).
void LinkPaletteTextSymbol(InkStroke* stroke, int32_t paletteCode);

// The stroke's place among the bar's links of its kind and staff (ordered by
// their boxes' left edges, refreshed first), -1 when it has no link.
int32_t GetSymbolOrdinalInBar(InkBar* bar, InkStroke* stroke);
// The first committed stroke of the bar linked to that kind on that staff
// (-1: any) with that ordinal (-1: any), or null.
InkStroke* FindLinkedStrokeByOrdinal(InkBar* bar, int32_t kind, int32_t staff, int32_t ordinal);

// The stroke's symbol set to a variant: a new linked stroke (selected when
// asked) replaces the old one, which leaves the bar. Returns the stroke that
// stands for the symbol afterwards (the old one when nothing changed; null
// when no ink could be made, and the old one then stays).
InkStroke* SetLinkedSymbolVariant(InkBar* bar, InkStroke* stroke, int32_t part, int32_t variant, bool select);
// Steps the current part's first selected symbol by `step` from the
// remembered variant (with `start`, its own variant is remembered first and
// the result remembered after). Clefs change in their bar; column symbols in
// the same bar of every part, matched by kind and ordinal.
void CycleSelectedSymbol(int32_t step, bool start);

// The same column symbol (kind and ordinal) in the same-index bar of every
// part, on every staff: selected; removed from the other parts (the bars
// marked for recognition); copied to the other parts (bar lines set to the
// same variant, keys re-spelt per part, time signatures copied per staff).
// The copy answers the recognition flags it raised.
void SelectSymbolInColumn(InkBar* bar, InkStroke* stroke);
void DeleteSymbolInOtherParts(InkBar* bar, InkStroke* stroke);
int32_t CopySymbolToOtherParts(InkBar* bar, InkStroke* stroke, bool snapshot);

// What the column operations ask of undo: the bar before a change, the step
// after. Unset: nothing is recorded.
struct SymbolUndoHooks {
    void (*snapshotBar)(int32_t part, InkBar* bar) = nullptr;
    void (*recordUndoStep)() = nullptr;
    bool (*snapshotsAllowed)() = nullptr;
};
void SetSymbolUndoHooks(const SymbolUndoHooks& hooks);
const SymbolUndoHooks& GetSymbolUndoHooks();

// What retyping a time signature asks of the shell: the one-line prompt
// (null when cancelled), an error box, the undo step and the forced save.
// Unset: nothing is asked and nothing changes.
struct TimeSignaturePromptHooks {
    const wchar_t* (*prompt)(const wchar_t* text, const wchar_t* defaultAnswer) = nullptr;
    void (*showError)(const wchar_t* text) = nullptr;
    void (*recordUndoStep)() = nullptr;
    void (*saveState)() = nullptr;
};
void SetTimeSignaturePromptHooks(const TimeSignaturePromptHooks& hooks);
const TimeSignaturePromptHooks& GetTimeSignaturePromptHooks();
// Asks for a new time signature for the stroke (the current part's first
// selected stroke when null) until the answer is one or the prompt is
// cancelled; the same time signature changes in the same bar of every part.
// False when the stroke is no time signature or the prompt is open already.
bool EditTimeSignature(InkStroke* stroke);
// True while the time signature's prompt is open.
bool TimeSignaturePromptOpen();

// The episode bar's linked symbols on `staff` (only barlines when asked;
// clefs unless the element lists carry them already) as page symbol records
// of stave `stave`, their boxes in the bar's ink units as the staves'; at
// most the table's 1024 records.
void PutBarSymbolsForRecognition(const StaveRecord* staves, int staveCount, SymbolRecord* symbols,
                                 int32_t* count, int32_t staff, int stave, bool barlinesOnly, bool skipClefs);
// The episode bar's clefs take the type of their family that their place on
// the staff gives.
void SnapClefTypesInBar();
