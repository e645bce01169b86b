// symbolmeanings.cpp: linked symbols in the store: variants, column symbols,
// recognition's page symbols.
#include "handwriting/symbols/symbolmeanings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "handwriting/ink/area.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/ink/inkstore.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/qhwsymbols.h"
#include "text/textrecords.h"

namespace {

// Works on strokes that carry a link to a whole symbol: it links them, finds the same symbol in
// other staves and parts, and replaces, selects, removes or copies it there. A symbol is matched
// by bar index, link kind, staff and its left-to-right ordinal, so links' boxes are refreshed
// before they are compared. A change of variant draws new ink at the old left edge, appended to
// the bar, and takes the old stroke out only once the new one has its link. Recognition reads the
// same links through EpisodeBar. Undo, prompt and save are reached through hooks, which may be
// unset.
SymbolUndoHooks gUndo;
TimeSignaturePromptHooks gPrompt;
// Set for as long as the prompt loop runs; it makes a second EditTimeSignature call return false
// instead of opening another prompt.
bool gPromptOpen = false;

const uint16_t kNotTextSymbolFlags = kStrokeEraser | kStrokeRedInk | kStrokeTemplateInk;

// Clefs are left out: they change only in their own bar, while these three kinds are matched
// across every part.
bool IsColumnKind(int32_t kind) {
    return kind == kTimeSignatureLink || kind == kKeySignatureLink || kind == kBarlineLink;
}

// Committed strokes of a bar, oldest first.
template <typename Visit>
void ForCommitted(InkBar* bar, Visit visit) {
    // committedStroke is the last stroke visited, so strokes after it in the list are not seen,
    // and a bar without one yields nothing.
    if (!bar || !bar->committedStroke) return;
    for (InkStroke* s = bar->firstStroke; s;) {
        // The successor is read before the visit, so the visitor may remove the stroke it is
        // given.
        InkStroke* next = s == bar->committedStroke ? nullptr : s->next;
        visit(s);
        s = next;
    }
}

// Null when the current part has no track or the track no current bar; callers test for it.
InkBar* CurrentPartBar() {
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    return track ? track->currentBar : nullptr;
}

// Dereferences the link without a test, so callers check link and payload first. The pointer is
// into the stroke's own link and lasts no longer than that link.
const uint8_t* Record(const InkStroke& s) { return static_cast<const uint8_t*>(s.link->payload); }

// The stroke that now stands for the symbol: the bar's newest, which the
// placement appended.
InkStroke* NewestStroke(InkBar* bar) { return bar->committedStroke; }

}  // namespace

void SetSymbolUndoHooks(const SymbolUndoHooks& hooks) { gUndo = hooks; }
const SymbolUndoHooks& GetSymbolUndoHooks() { return gUndo; }

// ---- Text symbols ----------------------------------------------------------------

void LinkTextSymbolStroke(InkStroke* stroke, int32_t code) {
    if (!stroke || (stroke->flags & kNotTextSymbolFlags)) return;
    // Only a missing link or an earlier text word may be replaced; a clef, signature or barline
    // link stays as it is.
    if (stroke->link && stroke->link->kind != kRepeatWordLink && stroke->link->kind != kOrnamentWordLink)
        return;
    InkStoreLock lock;
    // The old link goes before the new one is allocated, so when memory runs out the stroke ends
    // up with no link and its flags unchanged.
    FreeStrokeLink(stroke);
    auto* link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    if (!link) return;
    // A code outside 39 to 48 has no keyword: the stroke then gets a zeroed link without a
    // payload.
    const wchar_t* keyword = TextSymbolKeyword(code);
    if (keyword) {
        auto* text = static_cast<TextItem*>(std::calloc(1, sizeof(TextItem)));
        if (!text) {
            std::free(link);
            return;
        }
        // Codes 39 and 40 become the repeat kind, 41 to 48 the ornament kind.
        link->kind = code <= kCodaCode + 1 ? kRepeatWordLink : kOrnamentWordLink;
        text->text[0] = link->kind == kRepeatWordLink ? kRepeatWordLinkMarker : kOrnamentWordLinkMarker;
        // The word starts at index 1, behind the marker. The last index written is at most
        // kTextItemChars - 2, so the zero from calloc after it still ends the text; a longer word
        // is cut.
        for (size_t i = 0; keyword[i] && i + 2 < kTextItemChars; i++) text->text[i + 1] = keyword[i];
        link->payload = text;
    }
    stroke->link = link;
    // Only a link with a payload has somewhere to keep a box. No bar is needed because the staff
    // is not reassigned and stays 0.
    if (keyword) RefreshLinkGeometry(stroke, nullptr, false);
    // The mask clears bits 8 to 10 before the given-items flag is set; the other flag bits keep
    // their values.
    stroke->flags = uint16_t((stroke->flags & 0xF8FF) | kStrokeItemsGiven);
}

void LinkPaletteTextSymbol(InkStroke* stroke, int32_t paletteCode) {
    LinkTextSymbolStroke(stroke, MapItemTypeToSymbolCode(paletteCode));
}

// ---- Order -----------------------------------------------------------------------

int32_t GetSymbolOrdinalInBar(InkBar* bar, InkStroke* stroke) {
    if (!bar || !stroke || !stroke->link) return -1;
    // Callers such as FindLinkedStrokeByOrdinal already hold this lock, so it has to be one that
    // the same thread can take again.
    InkStoreLock lock;
    // Ordinals come from the stored boxes, which must match the ink as it stands now. The staff is
    // not reassigned, so the link keeps its group.
    RefreshLinkGeometry(stroke, bar, false);
    const StrokeLink& link = *stroke->link;
    const int32_t left = LinkBox(link).left;
    int32_t ordinal = 0;
    ForCommitted(bar, [&](InkStroke* s) {
        if (s == stroke || !s->link || s->link->kind != link.kind || s->link->staff != link.staff) return;
        RefreshLinkGeometry(s, bar, false);
        // The ordinal is the number of strokes strictly further left. Left edges 100, 100 and 250
        // give 0, 0 and 2: equal edges share an ordinal, and no stroke has ordinal 1.
        if (LinkBox(*s->link).left < left) ordinal++;
    });
    return ordinal;
}

InkStroke* FindLinkedStrokeByOrdinal(InkBar* bar, int32_t kind, int32_t staff, int32_t ordinal) {
    InkStoreLock lock;
    InkStroke* found = nullptr;
    ForCommitted(bar, [&](InkStroke* s) {
        // The walk cannot stop early, so once a stroke is found the rest are passed over. With
        // equal ordinals the oldest stroke wins.
        if (found || !s->link || s->link->kind != kind || (staff >= 0 && s->link->staff != staff)) return;
        // Each candidate's ordinal is counted within its own kind and staff by another walk of the
        // bar, so with staff -1 the first staff's stroke of that ordinal in list order is taken.
        if (ordinal < 0 || GetSymbolOrdinalInBar(bar, s) == ordinal) found = s;
    });
    return found;
}

// ---- Variants ----------------------------------------------------------------------

InkStroke* SetLinkedSymbolVariant(InkBar* bar, InkStroke* stroke, int32_t part, int32_t variant,
                                  bool select) {
    if (!bar || !stroke || !stroke->link || !stroke->link->payload) return stroke;
    InkStoreLock lock;
    // This reference and the record pointer below look into the old stroke, which is why that
    // stroke is removed last.
    const StrokeLink& link = *stroke->link;
    const uint8_t* old = Record(*stroke);
    const int32_t left = LinkBox(link).left;
    // The bar's tail before placing: comparing with it later tells whether ink was appended, and
    // marks where to cut if the placement fails.
    InkStroke* before = bar->committedStroke;
    // -2 is kept for a variant equal to the present record, which leaves the bar untouched; any
    // other negative value counts as a failed placement.
    int32_t placed = -2;  // nothing to change
    switch (link.kind) {
    case kClefLink: {
        int32_t type, octave;
        ClefOfVariant(variant, &type, &octave);
        if (type == RecordWord(old, kQHWClefType) && octave == RecordWord(old, kQHWClefOctave)) break;
        uint8_t clef[kClefRecordBytes];
        // Starting from a copy keeps the record's remaining fields; only type and octave are
        // overwritten.
        std::memcpy(clef, old, sizeof clef);
        SetRecordWord(clef, kQHWClefType, type);
        SetRecordWord(clef, kQHWClefOctave, octave);
        placed = AddClefInk(bar, clef, part, link.staff, left);
        break;
    }
    case kTimeSignatureLink: {
        int32_t kind, numerator, denominator;
        // The old record is passed along because variant 13 falls back on its values when no
        // custom time signature has been met.
        TimeSignatureOfVariant(variant, old, &kind, &numerator, &denominator);
        if (kind == RecordWord(old, kQHWTimeKind) && numerator == RecordShort(old, kQHWTimeNumerator) &&
            denominator == RecordShort(old, kQHWTimeDenominator))
            break;
        uint8_t time[kTimeSignatureRecordBytes];
        std::memcpy(time, old, sizeof time);
        SetRecordWord(time, kQHWTimeKind, kind);
        SetRecordShort(time, kQHWTimeNumerator, numerator);
        SetRecordShort(time, kQHWTimeDenominator, denominator);
        placed = AddTimeSignatureInk(bar, time, part, link.staff, left);
        break;
    }
    case kKeySignatureLink: {
        int32_t kind, count;
        KeyOfVariant(variant, &kind, &count);
        uint8_t key[kKeySignatureRecordBytes] = {};
        SetRecordWord(key, kQHWKeyKind, kind);
        key[kQHWKeyCount] = uint8_t(count);
        // The variant is a key as the current part reads it, so it is transposed into this part's
        // key first. The comparison below must follow, since the old record is in this part's key.
        TransposeKeySignatureBetweenParts(part, key, kCurrentInkPart);
        if (RecordWord(key, kQHWKeyKind) == RecordWord(old, kQHWKeyKind) &&
            key[kQHWKeyCount] == old[kQHWKeyCount])
            break;
        // Unlike the other kinds, this record was built from zeros, so the old box, four int32
        // values, is carried over by hand.
        std::memcpy(key + kQHWKeyBox, old + kQHWKeyBox, 16);
        int32_t clef = 1, octave = 0;
        InkBox clefBox;
        // Where the accidentals stand depends on the clef, so the clef in force on this staff is
        // looked up before the key is drawn.
        FindClefInForce(bar, link.staff, stroke, &clef, &octave, &clefBox, kNoXLimit);
        placed = AddKeySignatureInk(bar, key, clef, part, link.staff, left);
        break;
    }
    case kBarlineLink: {
        int32_t style, repeat, ending;
        BarlineOfVariant(variant, &style, &repeat, &ending);
        if (style == RecordWord(old, kQHWBarlineStyle) && repeat == RecordWord(old, kQHWBarlineRepeat) &&
            ending == old[kQHWBarlineEnding])
            break;
        uint8_t barline[kBarlineRecordBytes];
        std::memcpy(barline, old, sizeof barline);
        SetRecordWord(barline, kQHWBarlineStyle, style);
        SetRecordWord(barline, kQHWBarlineRepeat, repeat);
        barline[kQHWBarlineEnding] = uint8_t(ending);
        // A barline spans the part, so its template is chosen by the bar's staff count rather than
        // by the link's staff.
        placed = PlaceLinkedInkTemplate(bar, barline, part, bar->staffCount, left);
        break;
    }
    default: return stroke;
    }
    if (placed == -2) return stroke;
    InkStroke* made = NewestStroke(bar);
    // Three outcomes count as failure: a negative result, nothing appended, or ink appended
    // without a link.
    if (placed < 0 || made == before || !made->link) {
        // Ink without its link is no symbol: it goes again.
        if (made != before && made) DeleteStrokesAfter(before, bar, false);
        return nullptr;
    }
    // Carried over while the old stroke still exists; the removal below comes after the last read
    // of it.
    made->link->header = stroke->link->header;
    if (select) made->flags |= kStrokeSelected;
    InkStroke* removed = stroke;
    RemoveStrokeFromBar(bar, &removed, false, false, false);
    return made;
}

namespace {

// Calls fn(bar, stroke, part, staff) for the symbol of `kind` at the same
// ordinal as `stroke` in every part's bar of `bar`'s column, staff by staff.
template <typename Fn>
void ForEachColumnMatch(InkBar* bar, InkStroke* stroke, int32_t kind, Fn fn) {
    // The index is looked up in the current part, so the bar passed in must belong to that part.
    const int32_t index = GetBarIndex(kCurrentInkPart, bar);
    // Taken once before any callback, because fn may replace the very stroke it was counted from.
    // Ordinal 1 then means the second symbol of the kind on each staff of each part.
    const int32_t ordinal = GetSymbolOrdinalInBar(bar, stroke);
    for (int32_t p = 0; p < InkPartCount(); p++) {
        InkBar* other = GetBarAtIndex(p, index);
        if (!other) continue;
        // A bar with a staff count of 0 is still searched as one staff.
        for (int32_t staff = 0; staff < std::max(1, other->staffCount); staff++)
            if (InkStroke* match = FindLinkedStrokeByOrdinal(other, kind, staff, ordinal))
                fn(other, match, p, staff);
    }
}

}  // namespace

void CycleSelectedSymbol(int32_t step, bool start) {
    InkStoreLock lock;
    InkStroke* stroke = FindFirstSelectedStroke();
    InkBar* bar = CurrentPartBar();
    if (!stroke || !bar) return;
    // Without `start` the step counts from the remembered variant, not from what is shown. With 3
    // remembered, steps 1 and then 2 lead to variants 4 and 5, before any wrapping.
    if (start || !RememberedSymbolVariant.set) RememberSymbolVariant(stroke);
    if (!stroke->link || GetSymbolVariant(stroke->link) < 0) return;
    // Copied out now, because the replacement below removes the stroke and its link from the bar.
    const int32_t kind = stroke->link->kind;
    const int32_t wanted = WrapSymbolVariant(kind, RememberedSymbolVariant.variant + step);
    if (kind == kClefLink) {
        SetLinkedSymbolVariant(bar, stroke, kCurrentInkPart, wanted, true);
    } else if (IsColumnKind(kind)) {
        ForEachColumnMatch(bar, stroke, kind, [&](InkBar* other, InkStroke* match, int32_t part, int32_t) {
            SetLinkedSymbolVariant(other, match, part, wanted, true);
        });
    }
    // Only a starting call moves the remembered variant; later calls without `start` then step
    // from this result.
    if (start) {
        RememberedSymbolVariant.set = true;
        RememberedSymbolVariant.variant = wanted;
    }
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    // In a part's first bar the symbol may belong to the header, so the headers are laid out again
    // after the change.
    if (track && track->currentBar == track->firstBar) {
        const AreaLayoutHooks layout = GetAreaLayoutHooks();
        if (layout.layoutFirstBarHeaders) layout.layoutFirstBarHeaders();
    }
}

// ---- Column symbols ----------------------------------------------------------------

void SelectSymbolInColumn(InkBar* bar, InkStroke* stroke) {
    if (!bar || !stroke || !stroke->link || !IsColumnKind(stroke->link->kind)) return;
    InkStoreLock lock;
    const int32_t kind = stroke->link->kind;
    const int32_t ordinal = GetSymbolOrdinalInBar(bar, stroke);
    // The part is looked up from the bar, so unlike ForEachColumnMatch this accepts a bar of any
    // part.
    const int32_t index = GetBarIndex(FindPartOfBar(bar), bar);
    NoteTrack* current = InkPartAt(kCurrentInkPart);
    const bool header = current && current->currentBar == current->firstBar;
    for (int32_t p = 0; p < InkPartCount(); p++) {
        InkBar* other = GetBarAtIndex(p, index);
        if (!other) continue;
        for (int32_t staff = 0; staff < std::max(1, other->staffCount); staff++) {
            InkStroke* match = FindLinkedStrokeByOrdinal(other, kind, staff, ordinal);
            // The given stroke's own selection is left to the caller, but its matches on other
            // staves of the same part are selected too.
            if (!match || match == stroke || (match->flags & kStrokeSelected)) continue;
            match->flags |= kStrokeSelected;
            if (header) RefreshLinkGeometry(match, other, false);
        }
    }
}

void DeleteSymbolInOtherParts(InkBar* bar, InkStroke* stroke) {
    if (!bar || !stroke || !stroke->link || !IsColumnKind(stroke->link->kind)) return;
    InkStoreLock lock;
    const int32_t kind = stroke->link->kind;
    const int32_t flags = GetSymbolDirtyFlags(stroke->link);
    const int32_t ordinal = GetSymbolOrdinalInBar(bar, stroke);
    const int32_t own = FindPartOfBar(bar);
    const int32_t index = GetBarIndex(own, bar);
    for (int32_t p = 0; p < InkPartCount(); p++) {
        // The whole own part is skipped, so the given stroke and its matches on that part's other
        // staves stay.
        if (p == own) continue;
        InkBar* other = GetBarAtIndex(p, index);
        if (!other) continue;
        bool removed = false;
        for (int32_t staff = 0; staff < std::max(1, other->staffCount); staff++) {
            InkStroke* match = FindLinkedStrokeByOrdinal(other, kind, staff, ordinal);
            if (!match) continue;
            RemoveStrokeFromBar(other, &match, false, false, true);
            removed = true;
        }
        // One mark per bar after all its staves are done, and none for a bar that had no match.
        if (removed) MarkBarsDirtyFrom(other, flags);
    }
}

int32_t CopySymbolToOtherParts(InkBar* bar, InkStroke* stroke, bool snapshot) {
    // Only a symbol on the top staff is a source; one on a lower staff copies nothing and answers
    // 0.
    if (!bar || !stroke || !stroke->link || !IsColumnKind(stroke->link->kind) || stroke->link->staff != 0)
        return 0;
    InkStoreLock lock;
    const int32_t kind = stroke->link->kind;
    const int32_t flags = GetSymbolDirtyFlags(stroke->link);
    const int32_t own = FindPartOfBar(bar);
    const int32_t index = GetBarIndex(own, bar);
    const int32_t variant = GetSymbolVariant(stroke->link);
    const uint8_t* record = Record(*stroke);
    const int32_t left = LinkBox(*stroke->link).left;
    // An unset snapshotsAllowed hook counts as permission.
    const bool snapshots = snapshot && (!gUndo.snapshotsAllowed || gUndo.snapshotsAllowed());
    for (int32_t p = 0; p < InkPartCount(); p++) {
        if (p == own) continue;
        InkBar* other = GetBarAtIndex(p, index);
        if (!other) continue;
        // The snapshot has to come before the bar is touched; the matching undo step is recorded
        // after it, once per part.
        if (snapshots && gUndo.snapshotBar) gUndo.snapshotBar(p, other);
        if (kind == kBarlineLink) {
            // The barline already there is restyled; a bar without one gets none.
            if (InkStroke* barline = FindBarlineStroke(other))
                SetLinkedSymbolVariant(other, barline, p, variant, false);
        } else if (kind == kKeySignatureLink) {
            uint8_t key[kKeySignatureRecordBytes];
            std::memcpy(key, record, sizeof key);
            // The transposition works on a fresh copy for each part, always from the source part's
            // key, so changes do not add up from part to part.
            TransposeKeySignatureBetweenParts(p, key, own);
            for (int32_t staff = 0; staff < std::max(1, other->staffCount); staff++) {
                int32_t clef = 1, octave = 0;
                InkBox clefBox;
                // The search is limited to the key's left edge, and each staff is asked separately
                // because its clef decides the accidentals' places.
                FindClefInForce(other, staff, nullptr, &clef, &octave, &clefBox, left);
                AddKeySignatureInk(other, key, clef, p, staff, left);
            }
        } else {
            // A time signature is copied point by point instead of being drawn from a template, so
            // the copies keep the shape of the source ink.
            for (int32_t staff = 0; staff < std::max(1, other->staffCount); staff++) {
                if (!AppendStroke(stroke->pointCount, other, true)) break;
                InkStroke* copy = other->lastStroke;
                // The appended stroke is committed by hand; otherwise ForCommitted would stop
                // before it.
                other->committedStroke = copy;
                // The shift from the source part's top staff to the target staff. With tops at 200
                // and 500 it is 300, so a point at y 230 lands at 530; x does not change.
                const int32_t down = PartStaffTop(staff, p) - PartStaffTop(0, own);
                for (uint32_t i = 0; i < stroke->pointCount; i++) {
                    copy->points[i] = stroke->points[i];
                    // A pen lift is marked by its x value and is no place on the page, so its y is
                    // not shifted.
                    if (copy->points[i].x != kPenLiftX) copy->points[i].y += down;
                }
                copy->penWidth = stroke->penWidth;
                copy->flags = uint16_t(stroke->flags & ~kStrokeSelected);
                if (!CopyStrokeLink(copy, *stroke)) continue;
                // The copied link still names staff 0 and the source's box. The staff is set here,
                // and the refresh that follows recomputes the box from the moved points without
                // reassigning the staff.
                copy->link->staff = staff;
                RefreshLinkGeometry(copy, other, false);
            }
        }
        if (snapshots && gUndo.recordUndoStep) gUndo.recordUndoStep();
        MarkBarsDirtyFrom(other, flags);
    }
    return flags;
}

// ---- Retyping a time signature -----------------------------------------------------

void SetTimeSignaturePromptHooks(const TimeSignaturePromptHooks& hooks) { gPrompt = hooks; }
const TimeSignaturePromptHooks& GetTimeSignaturePromptHooks() { return gPrompt; }

bool TimeSignaturePromptOpen() { return gPromptOpen; }

bool EditTimeSignature(InkStroke* stroke) {
    if (!stroke) stroke = FindFirstSelectedStroke();
    if (gPromptOpen || !stroke || !stroke->link || stroke->link->kind != kTimeSignatureLink ||
        !stroke->link->payload || !gPrompt.prompt)
        return false;
    const uint8_t* old = Record(*stroke);
    // The old values are copied out before the prompt; they supply its default answer and decide
    // afterwards whether anything changed.
    const int32_t oldKind = RecordWord(old, kQHWTimeKind);
    const int32_t oldTop = RecordShort(old, kQHWTimeNumerator);
    const int32_t oldBottom = RecordShort(old, kQHWTimeDenominator);
    wchar_t answerBefore[32];
    if (oldKind == 1)
        std::swprintf(answerBefore, 32, L"c");
    else if (oldKind == 2)
        std::swprintf(answerBefore, 32, L"ct");
    else
        std::swprintf(answerBefore, 32, L"%d %d", oldTop, oldBottom);
    int32_t kind = 0, top = 0, bottom = 0;
    gPromptOpen = true;
    for (;;) {
        const wchar_t* answer = gPrompt.prompt(L"Enter time signature (e.g. '3 4', 'c')", answerBefore);
        // Cancelling also answers true: the result says that the stroke was a time signature and
        // was dealt with, not that it changed.
        if (!answer) {
            gPromptOpen = false;
            return true;
        }
        // Anything that does not parse shows the error and asks again, with the old signature as
        // the default each time.
        if (ParseTimeSignatureAnswer(answer, &kind, &top, &bottom)) break;
        if (gPrompt.showError)
            gPrompt.showError(
                L"This is an unsupported time signature.\n\nIt should be of the format '4 4', "
                L"'15 16', 'c' (common), 'ct' (cut).");
    }
    gPromptOpen = false;
    // The same answer records no undo step and saves nothing. The kind is compared as well, so \"4
    // 4\" typed over common time is a change although the numbers agree.
    if (kind == oldKind && top == oldTop && bottom == oldBottom) return true;
    {
        // Taken only after the prompt has closed, so recognition is not held up while the user
        // types, and released again before the undo and save hooks run.
        InkStoreLock lock;
        InkBar* bar = CurrentPartBar();
        if (!bar) return true;
        ForEachColumnMatch(
            bar, stroke, kTimeSignatureLink,
            [&](InkBar* other, InkStroke* match, int32_t part, int32_t staff) {
                uint8_t time[kTimeSignatureRecordBytes];
                std::memcpy(time, match->link->payload, sizeof time);
                SetRecordWord(time, kQHWTimeKind, kind);
                SetRecordShort(time, kQHWTimeNumerator, top);
                SetRecordShort(time, kQHWTimeDenominator, bottom);
                InkStroke* before = other->committedStroke;
                if (AddTimeSignatureInk(other, time, part, staff, LinkBox(*match->link).left) < 0) {
                    // A failed placement drops the new ink and keeps this bar's old signature; the
                    // other parts still go on.
                    if (other->committedStroke != before) DeleteStrokesAfter(before, other, false);
                    return;
                }
                InkStroke* made = NewestStroke(other);
                made->link->header = match->link->header;
                made->flags |= kStrokeSelected;
                RemoveStrokeFromBar(other, &match, false, false, false);
            });
    }
    if (gPrompt.recordUndoStep) gPrompt.recordUndoStep();
    if (gPrompt.saveState) gPrompt.saveState();
    return true;
}

// ---- Recognition -----------------------------------------------------------------

void PutBarSymbolsForRecognition(const StaveRecord* staves, int staveCount, SymbolRecord* symbols,
                                 int32_t* count, int32_t staff, int stave, bool barlinesOnly,
                                 bool skipClefs) {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    ForCommitted(bar, [&](InkStroke* s) {
        // The range test relies on the four symbol kinds having consecutive values from clef to
        // barline; text and chord links fall outside it.
        if (!s->link || !s->link->payload || s->link->kind < kClefLink || s->link->kind > kBarlineLink)
            return;
        if ((barlinesOnly && s->link->kind != kBarlineLink) || (skipClefs && s->link->kind == kClefLink))
            return;
        // The staff is reassigned to the nearest one before the filter below, so a symbol is
        // reported for the staff it stands on now, not the one it was first linked to.
        RefreshLinkGeometry(s, bar, true);
        if (s->link->staff != staff) return;
        // The link's box is in the bar's ink units, as the staves are: the
        // record goes as it is.
        uint8_t record[kKeySignatureRecordBytes] = {};
        // The helpers get a copy instead of the link's payload. The buffer has the size of a key
        // record, so no payload of the other three kinds may be larger than that.
        std::memcpy(record, s->link->payload, size_t(StrokeLinkPayloadSize(s->link->kind)));
        switch (s->link->kind) {
        case kClefLink: AddQHWClefSymbol(record, staves, staveCount, symbols, count, staff, stave); break;
        case kTimeSignatureLink:
            AddQHWTimeSignatureSymbols(record, staves, staveCount, symbols, count, staff, stave);
            break;
        case kKeySignatureLink:
            AddQHWKeySignatureSymbol(record, staves, staveCount, symbols, count, staff, stave);
            break;
        case kBarlineLink:
            AddQHWBarlineSymbols(record, staves, staveCount, symbols, count, staff, stave);
            break;
        }
    });
}

void SnapClefTypesInBar() {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    const int32_t part = FindPartOfBar(bar);
    ForCommitted(bar, [&](InkStroke* s) {
        if (!s->link || s->link->kind != kClefLink || !s->link->payload) return;
        RefreshLinkGeometry(s, bar, false);
        const int32_t staff = s->link->staff;
        const double spacing = PartStaffSpace(staff, part);
        // Guards the division below; a clef on a staff without spacing keeps its type.
        if (spacing <= 0) return;
        // Staff spaces from the staff's top down to the clef's alignment point. Box top 180,
        // alignment 40, staff top 200 and spacing 20 give (180 + 40 - 200) / 20 = 1, which turns
        // any clef of types 2 to 5 into type 3.
        const double offset =
            (LinkBox(*s->link).top + s->link->alignment - PartStaffTop(staff, part)) / spacing;
        const int32_t steps = int32_t(std::lround(offset));  // half away from zero
        auto* record = static_cast<uint8_t*>(s->link->payload);
        const int32_t type = RecordWord(record, kQHWClefType);
        // Types outside the three families 0 to 1, 2 to 5 and 6 to 7 keep their value, and a clef
        // never leaves its family.
        int32_t snapped = type;
        if (type == 0 || type == 1)
            snapped = steps <= 0 ? 1 : 0;
        else if (type >= 2 && type <= 5)
            snapped = steps >= 2 ? 2 : steps == 1 ? 3 : steps == 0 ? 4 : 5;
        else if (type == 6 || type == 7)
            snapped = steps <= 0 ? 7 : 6;
        // Only the type in the record changes; the ink and the octave field stay as they are.
        SetRecordWord(record, kQHWClefType, snapped);
    });
}
