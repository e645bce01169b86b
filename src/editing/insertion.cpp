// insertion.cpp: see insertion.h.
#include "editing/insertion.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "editing/barplaces.h"
#include "editing/deletion.h"
#include "editing/editstate.h"
#include "editing/noteorder.h"
#include "editing/pagerealign.h"
#include "editing/pitchspelling.h"
#include "editing/reattach.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/pagelist.h"
#include "views/pageupkeep.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

// Puts new tokens into the staff streams, or replaces tokens there, and keeps the hit boxes and
// page index entries in step with the bytes. SetInsertionPoint comes first: it turns the hovered
// object or the strip position into the current object and fills the shared insertion state.
// InsertTemplateAtCursor then writes the current template through InsertTokenAtCursor, which edits
// one staff itself and hands bar-level tokens to InsertBarLevelToken for the other staves as well.
// In each of these edits hit-box offsets, slots and stream bytes must change together, since
// tokens are found through their boxes. FinishTokenEdit closes an edit by saving and redrawing the
// page.
uint8_t InsertBefore = 0;
ScoreIndexEntry InsertionBox = {};
int32_t InsertionX = 0;
uint8_t RewriteNotes = 0;

namespace {

const uint8_t kEmptyChordByte = 4;  // a chord with no noteheads
// Floor for the bytes asked of GrowStaffStream: a token one byte longer than the old one still
// requests four.
const int kMinimumGrowth = 4;
const int kRowBandUnits = 64;
const int kChordEntryShift = 4, kTablatureChordShift = 2, kRestEntryShift = 3;
const int kSlopeUnit = 4096;

bool (*gControlQuery)() = nullptr;

// The metric is a percentage, so 50 gives 0.5; dividing a shift by this turns view distances into
// page units.
double ImageScale() { return ScoreWindowMetrics.imageScaleX / 100; }

// True when the token goes on all staves instead of one. A key qualifies only while Ctrl is held
// and `ignoreCtrl` is false. A multi-bar rest of one bar qualifies when replacing but not when
// inserting.
bool IsBarLevelTemplate(const uint8_t* t, bool replace, bool ignoreCtrl) {
    switch (TokenKindOf(t)) {
    case kControlToken: return t[0] < kSystemEndByte;
    case kTimeToken: return true;
    case kRestToken: return IsMultiBarRest(t) && (replace || RestBarCount(t) >= 2);
    case kKeyToken: return !ignoreCtrl && ControlKeyHeld();
    default: return false;
    }
}

// The key a template sets, as the respeller counts it.
int SignedKey(const uint8_t* key) {
    // A hidden key leaves the key out of the respelling.
    if (KeyToken::Hidden::Get(key)) return kSpellingUnchanged;
    int count = KeyToken::Count::Get(key);
    // Flats count negative: three sharps give 3, three flats give -3.
    return KeyToken::Sharps::Get(key) ? count : -count;
}

// The notes of `staff` from `offset` on keep their pitches under the clef or
// key of `tpl`.
void RespellForTemplate(int staff, int32_t offset, const uint8_t* tpl) {
    // The clef branch leaves the key unchanged and the key branch leaves the clef unchanged; a
    // token of any other kind respells nothing.
    if (TokenKindOf(tpl) == kClefToken)
        RespellStaffNotes(staff, offset, false, kSpellingUnchanged, ClefToken::Type::Get(tpl),
                          ClefToken::Octave::Get(tpl), kSpellingUnchanged, nullptr);
    else if (TokenKindOf(tpl) == kKeyToken)
        RespellStaffNotes(staff, offset, false, kSpellingUnchanged, kSpellingUnchanged, kSpellingUnchanged,
                          SignedKey(tpl), nullptr);
}

bool IsClefOrKey(const uint8_t* t) { return TokenKindOf(t) == kClefToken || TokenKindOf(t) == kKeyToken; }

void TellNoRoom(UINT text) { MessageBoxById(text); }

// The placement a new token's entry takes: chords and rests stand a little
// left of the pointer.
ScoreIndexEntry NewEntry(const uint8_t* t, int staff) {
    ScoreIndexEntry e = InsertionBox;
    bool slur = TokenKindOf(t) == kAttributeToken && AttributeToken::SubCode::Get(t) == kAttributeSlur;
    // Only a slur keeps two separate heights; the entry of anything else collapses to its top.
    if (!slur) e.bottom = e.top;
    double shift = 0;
    if (TokenKindOf(t) == kChordToken) {
        const ChordFields c = DecodeChordFields(t);
        if (StaveAttributes.tablature[staff])
            shift = kTablatureChordShift;
        else
            shift = kChordEntryShift + (c.noteheadStyle == 1 && !c.stemDown ? 1 : 0);
    } else if (TokenKindOf(t) == kRestToken) {
        shift = kRestEntryShift;
    }
    // The shift is divided by the image scale: at 50 percent the chord shift of 4 moves the entry
    // 8 units left.
    if (shift != 0) {
        e.left = int32_t(e.left - shift / ImageScale());
        e.right = int32_t(e.right - shift / ImageScale());
    }
    return e;
}

// Attributes directly before hit box `index` on its staff (back to the
// previous chord) take `voice`, slurs excepted.
void VoiceAttributesBefore(int index, int voice) {
    // The walk ends at a chord, at another staff or at a box without a token. Rests and other
    // kinds in between don't stop it, so attributes beyond them take the voice too.
    const int staff = ObjectHitBoxes[index].staff;
    for (int k = index - 1; k >= 0 && ObjectHitBoxes[k].staff == staff; k--) {
        uint8_t* t = HitBoxToken(k);
        if (!t || TokenKindOf(t) == kChordToken) break;
        if (TokenKindOf(t) == kAttributeToken && AttributeToken::SubCode::Get(t) != kAttributeSlur)
            AttributeToken::Voice::Set(t, voice);
    }
}

// A percussion clef replaces the later clefs of its page (not those whose
// byte 1 bit 3 is set).
void SpreadPercussionClef(int staff, int32_t from, const uint8_t* clef) {
    uint8_t* stream = ScoreStreams.block[staff];
    int32_t used = ScoreStreams.used[staff];
    for (int32_t at = from; at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        // The next page start ends the spread, so clefs of later pages keep their type.
        if (stream[at] == kPageStartByte) break;
        // Both bytes are overwritten in place, so no offset or hit box has to move.
        if (TokenKindOf(stream + at) == kClefToken && !(stream[at + 1] & 8))
            std::memcpy(stream + at, clef, 2);
    }
}

// The band of the row that changed, or the whole view for page texts.
void InvalidateEditedArea(int row) {
    if (row < 0 || row >= StaffRowExtents.count) {
        InvalidateIfVisible(ScoreViewWindow);
        return;
    }
    const StaffRowExtent& e = StaffRowExtents.rows[row];
    // The margin widens the band on both sides before the sign is turned: upper 100 and lower 300
    // give -36 to -364.
    InvalidateScoreRect(0, -(e.upper - kRowBandUnits), 8191, -(e.lower + kRowBandUnits));
}

// The insertion box moved from the source row's stave to the target row's.
ScoreIndexEntry MovedBox(int sourceRow, int targetRow) {
    ScoreIndexEntry e = InsertionBox;
    int rows = std::clamp(MainPageLayout.staveCount, int32_t(0), int32_t(kMaxPageStaves));
    // A row outside the page's staves, such as the -1 passed for "no row", returns the box
    // unmoved.
    if (sourceRow < 0 || targetRow < 0 || sourceRow >= rows || targetRow >= rows) return e;
    const PageStaveRecord& s = MainPageLayout.staves[sourceRow];
    const PageStaveRecord& t = MainPageLayout.staves[targetRow];
    e.top += t.top - s.top;
    e.bottom += t.top - s.top;
    // Sideways correction for a sloping stave, with the slope in 1/4096: slope 41 and a target top
    // 1000 greater give -1000 * 41 / 4096, a shift of 10 to the left.
    int dx = (s.top - t.top) * s.slope / kSlopeUnit;
    e.left += dx;
    e.right += dx;
    return e;
}

// Where a new token of `staff` at `offset` stands in the hit-box list, and its row.
void SlotForOffset(int staff, int32_t offset, int* index, int* row) {
    // `before` ends as the last box of the staff below the offset, `after` as the first at or
    // beyond it. With boxes at 10, 14 and 20 in slots 5, 6 and 7, offset 14 gives slot 6 and the
    // row of slot 5. A staff without boxes gets the end of the list.
    int before = -1, after = -1;
    for (int i = 0; i < HitBoxCount(); i++) {
        if (ObjectHitBoxes[i].staff != staff) continue;
        if (ObjectHitBoxes[i].offset < offset)
            before = i;
        else if (after < 0)
            after = i;
    }
    if (before >= 0) {
        *index = before + 1;
        *row = RowOfHitBox(before);
    } else {
        *index = after >= 0 ? after : HitBoxCount();
        *row = RowOfHitBox(*index);
    }
}

int SourceRow() {
    // Clamped because the current object may be -1 or past the end; an empty list asks for the row
    // of slot 0.
    int c = std::clamp(EditState.CurrentObject, 0, std::max(HitBoxCount() - 1, 0));
    return RowOfHitBox(c);
}

// Where a bar-level token goes in row `row` of `staff`: after the last object
// placed at or left of InsertionX, past the texts and stacked objects that
// follow it; before the first object otherwise; at the row end when the row
// holds none.
int32_t BarLevelOffset(int staff, int row, bool* atRowEnd) {
    int32_t start, end;
    if (!RowRange(staff, row, &start, &end)) return -1;
    const uint8_t* stream = ScoreStreams.block[staff];
    int32_t position = -1, firstObject = -1;
    for (int32_t at = start; at < end; at = NextTokenOffset(stream, at, end)) {
        const uint8_t* t = stream + at;
        if (TokenKindOf(t) == kAttributeToken || TokenKindOf(t) == kTextToken) continue;
        int box = FindHitBoxByStaffOffset(staff, at);
        // Tokens without a hit box have no place on the page to compare, so they neither end the
        // search nor become the first object.
        if (box < 0) continue;
        if (firstObject < 0) firstObject = at;
        int32_t x0 = box < MainScore.entryCount ? MainScore.entries[box].left : -1;
        // With objects at 100, 250 and 400 and InsertionX at 300, the loop stops at the third and
        // `position` stays just behind the second.
        if (x0 > InsertionX) break;
        position = NextTokenOffset(stream, at, end);
    }
    // Nothing lies left of the pointer, so the token goes before the first object; if there is
    // none either, `position` stays -1 and becomes the row end below.
    if (position < 0) position = firstObject;
    if (position >= 0) {
        while (position < end) {
            const uint8_t* t = stream + position;
            if (TokenKindOf(t) != kTextToken && !IsStackedObject(t)) break;
            position = NextTokenOffset(stream, position, end);
        }
    }
    *atRowEnd = position < 0 || position >= end;
    // The flag travels with the offset because the slot at a row end may already belong to the
    // next row; InsertTokenOnStaff then takes its row from the slot before.
    return *atRowEnd ? end : position;
}

}  // namespace

// GetKeyState returns a negative value while the key is down. A query set by a test takes its
// place entirely.
bool ControlKeyHeld() { return gControlQuery ? gControlQuery() : GetKeyState(VK_CONTROL) < 0; }
void SetControlKeyQueryForTesting(bool (*query)()) { gControlQuery = query; }

// The current object counts as selected even when the selection list is empty; an offset without a
// hit box never does.
bool IsObjectSelected(int staff, int32_t offset) {
    int box = FindHitBoxByStaffOffset(staff, offset);
    if (box < 0) return false;
    if (box == EditState.CurrentObject) return true;
    for (int i = 0; i < EditState.SelectionCount; i++)
        if (EditState.SelectionList[i] == box) return true;
    return false;
}

// A null token or one that isn't a chord is tested against the full flag array. A chord without
// noteheads gives true, as there is nothing left to check.
bool AreAllNoteheadsSelected(const uint8_t* token) {
    int count = token && TokenKindOf(token) == kChordToken ? DecodeChordFields(token).noteheadCount
                                                           : kNoteheadFlagCount;
    for (int i = 0; i < std::min(count, kNoteheadFlagCount); i++)
        if (!EditState.NoteheadFlags[i]) return false;
    return true;
}

// A hovered object becomes the current object and its kind's template the current one. Otherwise
// the nearest object left of the strip highlight is taken, and CurrentTemplate is left as it was.
// False means the searched rows held no usable object; CurrentObject is then -1, which the
// insertion methods refuse.
bool SetInsertionPoint(bool keepTemplates) {
    EditStateRecord& s = EditState;
    InsertBefore = 0;
    if (HoverBox >= 0 && HoverBox < HitBoxCount()) {
        const ObjectHitBox& b = ObjectHitBoxes[HoverBox];
        s.NewCursorBox = {b.x0 - kCursorBoxMargin, b.y0 - kCursorBoxMargin, b.x1 + kCursorBoxMargin,
                          b.y1 + kCursorBoxMargin};
        if (const uint8_t* t = HitBoxToken(HoverBox)) {
            int kind = TokenKindOf(t);
            CurrentTemplateKind = kind;
            // This points into the shared template table, so the copy below overwrites the stored
            // template of that kind, and later insertions of the kind start from the hovered
            // token.
            s.CurrentTemplate = InsertionTemplates[kind];
            int32_t length = ScoreTokenLength(t);
            bool beforeEnd = b.offset + length < ScoreStreams.used[b.staff];
            if (beforeEnd && length <= kInsertionTemplateBytes) {
                std::memcpy(s.CurrentTemplate, t, size_t(length));
                // InsertTokenAtCursor takes this as the length of the token it replaces, so it has
                // to match the bytes in the stream.
                s.TemplateLength = length;
            }
        }
        if (HoverBox < MainScore.entryCount) InsertionBox = MainScore.entries[HoverBox];
        s.CurrentObject = HoverBox;
        return true;
    }
    const double zoom = ViewZoomState.scoreZoom;
    const double scale = ScoreWindowMetrics.imageScaleX;
    const int insertionX = int((StripHighlight.x0 / zoom - ViewOrigin.x + 1) * 100 / scale);
    // Zoom and view origin are taken out, then the image scale: highlight 600, zoom 2, origin 100
    // and scale 50 give (300 - 100) * 100 / 50 = 400. The local `insertionX` adds one view unit
    // first and gives 402.
    InsertionX = int32_t((StripHighlight.x0 / zoom - ViewOrigin.x) * 100 / scale);
    const int px = int(HoverRect.x0 / zoom - ViewOrigin.x), py = int(ViewOrigin.y - HoverRect.y0 / zoom);
    s.NewCursorBox = {px - kCursorBoxMargin, py - kCursorBoxMargin, px + kCursorBoxMargin,
                      py + kCursorBoxMargin};
    s.LabelHit = 0;
    s.CurrentObject = -1;
    int first = 0, end = HitBoxCount();
    // A valid row limits the search to its own slots, up to the first slot of the next row or the
    // end of the list. Row -2 searches all boxes; any other value searches none.
    if (CurrentRow >= 0 && CurrentRow < StaffRowExtents.count) {
        first = StaffRowExtents.rows[CurrentRow].firstHitBox;
        end = CurrentRow + 1 < StaffRowExtents.count ? StaffRowExtents.rows[CurrentRow + 1].firstHitBox : end;
    } else if (CurrentRow != -2) {
        end = 0;
    }
    first = std::max(first, 0), end = std::min(end, HitBoxCount());
    // Attributes and texts belong to other objects and can't anchor an insertion; boxes with
    // negative x and boxes on hidden staves are passed over too.
    auto eligible = [](int i) {
        const uint8_t* t = HitBoxToken(i);
        const ObjectHitBox& b = ObjectHitBoxes[i];
        return t && TokenKindOf(t) != kAttributeToken && TokenKindOf(t) != kTextToken && b.x0 >= 0 &&
               b.x1 >= 0 && !StaveAttributes.hidden[b.staff];
    };
    int best = -1, firstEligible = -1;
    for (int i = first; i < end; i++) {
        if (!eligible(i)) continue;
        if (firstEligible < 0) firstEligible = i;
        // Picks the closest box left of the pointer. Of several with the same x0 the first wins,
        // and the loop after this moves on over the stacked ones.
        if (ObjectHitBoxes[i].x0 < px &&
            (best < 0 || px - ObjectHitBoxes[i].x0 < px - ObjectHitBoxes[best].x0))
            best = i;
    }
    if (best < 0) {
        if (firstEligible < 0) {
            s.TemplateLength = 0;
            return false;
        }
        // The pointer is left of everything: the first object becomes the anchor and the token
        // goes in front of it.
        best = firstEligible;
        InsertBefore = 1;
    }
    if (!InsertBefore) {
        // Texts, stacked chords and stacked rests after the object belong to it.
        while (best + 1 < end) {
            const uint8_t* t = HitBoxToken(best + 1);
            if (!t) break;
            // Fingering, crescendo and diminuendo texts end the run, so a new token lands before
            // them instead of after.
            bool text = TokenKindOf(t) == kTextToken && TextToken::SubCode::Get(t) != kTextFingering &&
                        TextToken::SubCode::Get(t) != kTextCrescendo &&
                        TextToken::SubCode::Get(t) != kTextDiminuendo;
            if (!text && !IsStackedObject(t)) break;
            best++;
        }
    }
    s.CurrentObject = best;
    // Left-over flags from an earlier use would tie the new chord or rest to the one before it. A
    // multi-bar rest keeps its field, and a negative CurrentVoice leaves the voices of both
    // templates as they are.
    if (!keepTemplates) {
        uint8_t* rest = InsertionTemplates[kRestToken];
        uint8_t* chord = InsertionTemplates[kChordToken];
        if (!RestToken::MultiBar::Get(rest)) RestToken::SharesTime::Set(rest, 0);
        EditChordFields(chord, [&](ChordFields& c) { c.startsWithPrevious = 0; });
        if (s.CurrentVoice >= 0) {
            RestToken::Voice::Set(rest, s.CurrentVoice);
            EditChordFields(chord, [&](ChordFields& c) { c.voice = s.CurrentVoice; });
        }
    }
    int resolution = MainScore.resolution;
    // Top and bottom are equal and the width is a tenth of the resolution: 300 gives a box 30
    // wide.
    InsertionBox = {insertionX, insertionX + resolution / 10, StripFocus.y, StripFocus.y};
    s.TemplateLength = 0;
    return true;
}

void InsertTemplateAtCursor(bool replace, bool applyVoice, bool takeSnapshot, bool reattach,
                            bool ignoreCtrl) {
    EditStateRecord& s = EditState;
    if (s.CurrentObject < 0) return;
    const uint8_t* tpl = s.CurrentTemplate;
    if (!RewriteNotes || !tpl || !IsClefOrKey(tpl)) {
        InsertTokenAtCursor(replace, applyVoice, takeSnapshot, reattach, ignoreCtrl);
    } else {
        // The run of equal clefs or keys after the new one is rewritten too.
        const uint8_t* reference = replace ? HitBoxToken(s.CurrentObject) : nullptr;
        // The old token's bytes are saved first, because the insertion overwrites them and the
        // comparison below still needs them.
        uint8_t kept[2] = {};
        if (reference) std::memcpy(kept, reference, 2), reference = kept;
        InsertTokenAtCursor(replace, applyVoice, takeSnapshot, reattach, ignoreCtrl);
        if (s.CurrentObject >= 0 && s.CurrentObject < HitBoxCount()) {
            const int staff = ObjectHitBoxes[s.CurrentObject].staff;
            uint8_t* stream = ScoreStreams.block[staff];
            int32_t used = ScoreStreams.used[staff];
            const int kind = TokenKindOf(tpl);
            int32_t at = NextTokenOffset(stream, ObjectHitBoxes[s.CurrentObject].offset, used);
            for (; at < used && TokenFitsBefore(stream, at, used); at = NextTokenOffset(stream, at, used)) {
                uint8_t* t = stream + at;
                if (TokenKindOf(t) != kind) continue;
                // After an insertion there is no replaced token, so the first later clef or key
                // sets the pattern. With A, A, B behind the new token both A are rewritten and the
                // loop stops at B.
                if (!reference) {
                    std::memcpy(kept, t, size_t(ScoreTokenLength(t)));
                    reference = kept;
                }
                // Only bits 3 to 6 of the first byte count, and for clefs also the low three bits
                // of the second; tokens differing elsewhere still belong to the run.
                bool differs = (t[0] & 0x78) != (reference[0] & 0x78) ||
                               (kind == kClefToken && (t[1] & 7) != (reference[1] & 7));
                if (differs) break;
                // The notes are respelled while the stream still holds the old clef or key; the
                // overwrite follows, the same order as in InsertTokenAtCursor.
                RespellForTemplate(staff, NextTokenOffset(stream, at, used), tpl);
                std::memcpy(t, tpl, size_t(ScoreTokenLength(tpl)));
            }
        }
    }
    InvalidateIfVisible(ScoreViewWindow);
    InvalidateIfVisible(RhythmErrorWindow);
}

void InsertTokenAtCursor(bool replace, bool applyVoice, bool takeSnapshot, bool reattach, bool ignoreCtrl) {
    EditStateRecord& s = EditState;
    if (s.CurrentObject < 0 || s.CurrentObject >= HitBoxCount() || !s.CurrentTemplate) return;
    PointerInViewUnits(0, 0);  // the view origin from the scroll positions
    uint8_t* tpl = s.CurrentTemplate;
    // An empty chord template means deletion when replacing and nothing at all when inserting.
    if (tpl[0] == kEmptyChordByte) {
        if (replace) {
            DeleteCurrentObject(takeSnapshot, reattach, true);
            CompactSelection();
        }
        return;
    }
    const int reference = s.CurrentObject;
    const int staff = ObjectHitBoxes[reference].staff;
    const uint8_t* current = HitBoxToken(reference);
    if (!current) return;
    const bool barLevel = IsBarLevelTemplate(tpl, replace, ignoreCtrl);
    const int32_t n = ScoreTokenLength(tpl);
    const int32_t old = replace ? s.TemplateLength : 0;
    if (barLevel) {
        // Staves count from 1, so a staveCount of 5 needs four free slots. Room is checked on all
        // staves before the first change, so that a refusal leaves no stave edited and the others
        // not.
        if (!replace && !ObjectTablesHaveRoom(MainScore.staveCount - 1))
            return TellNoRoom(IDS_PAGE_OBJECTS_FULL);
        for (int k = 1; k < MainScore.staveCount; k++)
            if (!GrowStaffStream(k, std::max(n, kMinimumGrowth))) return TellNoRoom(IDS_NO_MEMORY_FOR_OBJECT);
    } else {
        if (!replace && !ObjectTablesHaveRoom()) return TellNoRoom(IDS_PAGE_OBJECTS_FULL);
        if (n > old && !GrowStaffStream(staff, std::max(n - old, kMinimumGrowth)))
            return TellNoRoom(IDS_NO_MEMORY_FOR_OBJECT);
    }
    // Taken only after the room checks, so a refused insertion leaves no undo step, and skipped
    // while a selection exists. The current object is then set back to `reference`, which the
    // steps below work from.
    if (takeSnapshot && s.SelectionCount == 0) {
        TakeUndoSnapshot();
        s.CurrentObject = reference;
    }
    if (barLevel) {
        InsertBarLevelToken(replace);
        InvalidateIfVisible(ImageStripWindow);
        UpdateScoreWindow(false, false);
        return;
    }
    // Inserting after the object moves both offset and slot: offset 40, length 6 and slot 12
    // become offset 46 and slot 13. Replacing or inserting before keeps both.
    int32_t position = ObjectHitBoxes[reference].offset;
    if (!replace && !InsertBefore) {
        position += ScoreTokenLength(current);
        s.CurrentObject++;
    }
    InsertBefore = 0;
    const int row = RowOfHitBox(reference);
    // Runs before the tail moves, so the offset is still the old one: behind the replaced token,
    // or at the insertion point itself.
    if (RewriteNotes && IsClefOrKey(tpl)) RespellForTemplate(staff, replace ? position + old : position, tpl);
    if (!replace) {
        ObjectHitBox box = ObjectHitBoxes[reference];
        box.offset = position;
        const int slot = s.CurrentObject;
        // Later boxes are shifted before the new slot opens; the new box already carries its final
        // offset and must not be shifted along.
        ShiftStaffHitBoxes(staff, 0, position, n);
        FollowObjectSlot(slot, 1);
        OpenObjectSlot(slot, box, NewEntry(tpl, staff), row);
        s.CurrentObject = slot;
    } else {
        if (s.CurrentObject < MainScore.entryCount) MainScore.entries[s.CurrentObject] = InsertionBox;
        // Starting at `position + 1` keeps the replaced token's own offset. The difference is
        // negative when the new token is shorter.
        ShiftStaffHitBoxes(staff, s.CurrentObject + 1, position + 1, n - old);
    }
    // Inserting 6 bytes passes (position, 6); replacing 4 bytes by 6 passes (position + 4, 2), and
    // 6 by 4 passes (position + 4, -2).
    MoveStreamTail(staff, position + std::min(n, old), n - old);
    uint8_t* stream = ScoreStreams.block[staff];
    std::memcpy(stream + position, tpl, size_t(n));
    uint8_t* written = stream + position;
    // A text keeps only what the score file can hold of its placement, so
    // that a snapshot (or a save) gives back the very bytes placed here.
    RoundTextPlacementForFile(written, ScoreFormatVersion);
    // A negative TokenVoice marks a token that carries no voice, and a negative CurrentVoice
    // leaves the template's voice standing.
    if (applyVoice && s.CurrentVoice >= 0 && TokenVoice(written) >= 0) {
        SetTokenVoice(written, s.CurrentVoice);
        if (TokenKindOf(written) == kChordToken) VoiceAttributesBefore(s.CurrentObject, s.CurrentVoice);
    }
    if (TokenKindOf(written) == kClefToken && ClefToken::Type::Get(written) == kClefPercussion)
        SpreadPercussionClef(staff, position + n, written);
    if (RewriteNotes && TokenKindOf(written) == kChordToken)
        SetBeamGroupStems(stream, ScoreStreams.used[staff], position);
    // The template takes back the rounded placement and the voice, so that it equals the token now
    // in the stream.
    std::memcpy(tpl, written, size_t(n));
    OrderChordsBeforeRests(nullptr);
    SetStackedFlags();
    if (reattach && s.CurrentObject >= 0)
        ReattachRowObjects(staff, ObjectHitBoxes[s.CurrentObject].row, true);
    // While a selection exists the redraw, realigning and saving are left out, so they don't run
    // once per object; code that edits a selection has to see to them itself.
    if (s.SelectionCount > 0) return;
    InvalidateEditedArea(row == kNoRow ? -1 : row);
    FinishTokenEdit(takeSnapshot, false);
}

void InsertBarLevelToken(bool replace) {
    EditStateRecord& s = EditState;
    if (s.CurrentObject < 0 || s.CurrentObject >= HitBoxCount()) return;
    const int staff = ObjectHitBoxes[s.CurrentObject].staff;
    const uint8_t* current = HitBoxToken(s.CurrentObject);
    if (!current) return;
    // Read before CurrentObject steps on, as the next slot may lie in another row.
    const int sourceRow = SourceRow();
    int32_t position = ObjectHitBoxes[s.CurrentObject].offset;
    if (!replace && !InsertBefore) {
        position += ScoreTokenLength(current);
        s.CurrentObject++;
    }
    InsertBefore = 0;
    const int rowIndex = RowIndexAt(staff, position);
    const uint8_t* tpl = s.CurrentTemplate;
    if (replace) {
        BarClass cls = InsertionClassOf(current, staff, position);
        BarPlace place;
        // The token's class and place on this staff identify its counterparts; a stave without one
        // at the same place is skipped, and without a place nothing is replaced.
        if (cls == BarClass::kNone || !PlaceOfToken(staff, position, cls, false, &place)) return;
        for (int k = 1; k < MainScore.staveCount; k++) {
            int32_t at = FindTokenAtPlace(k, cls, false, place);
            if (at < 0) continue;
            int box = FindHitBoxByStaffOffset(k, at);
            ScoreIndexEntry e = MovedBox(sourceRow, box >= 0 ? RowOfHitBox(box) : -1);
            ReplaceTokenOnStaff(at, k, e.left, e.right, e.top, e.bottom);
        }
    } else {
        for (int k = 1; k < MainScore.staveCount; k++) {
            // Tablature staves receive no key.
            if (TokenKindOf(tpl) == kKeyToken && StaveAttributes.tablature[k]) continue;
            bool atRowEnd = false;
            int32_t at = BarLevelOffset(k, rowIndex, &atRowEnd);
            if (at < 0) continue;
            int index, row;
            // Looked up anew for each stave, because the insertions already made have moved the
            // slots.
            SlotForOffset(k, at, &index, &row);
            ScoreIndexEntry e = MovedBox(sourceRow, row == kNoRow ? -1 : row);
            InsertTokenOnStaff(at, k, index, e.left, e.right, e.top, e.bottom, atRowEnd);
            if (k == staff) s.CurrentObject = index;
        }
    }
    if (s.SelectionCount > 0) return;
    InvalidateIfVisible(ScoreViewWindow);
    FinishTokenEdit(true, true);
}

void InsertTokenOnStaff(int32_t offset, int staff, int index, int x0, int x1, int y0, int y1, bool atBarEnd) {
    const uint8_t* tpl = EditState.CurrentTemplate;
    const int32_t n = ScoreTokenLength(tpl);
    int row = RowOfHitBox(atBarEnd && index > 0 ? index - 1 : index);
    // Gives up without a message; InsertTokenAtCursor has already checked the room for all staves
    // and told the user.
    if (!ObjectTablesHaveRoom() || !GrowStaffStream(staff, std::max(n, kMinimumGrowth))) return;
    if (RewriteNotes && TokenKindOf(tpl) == kKeyToken && !KeyToken::Hidden::Get(tpl))
        RespellForTemplate(staff, offset, tpl);
    ObjectHitBox box{};
    // The neighbour supplies the box fields not set below; with an empty list they stay zero.
    int neighbour = std::clamp(index > 0 ? index - 1 : index, 0, std::max(HitBoxCount() - 1, 0));
    if (HitBoxCount() > 0) box = ObjectHitBoxes[neighbour];
    box.staff = staff;
    box.offset = offset;
    box.row = row == kNoRow ? -1 : row;
    ShiftStaffHitBoxes(staff, 0, offset, n);
    FollowObjectSlot(index, 1);
    OpenObjectSlot(index, box, {x0, x1, y0, y1}, row);
    MoveStreamTail(staff, offset, n);
    std::memcpy(ScoreStreams.block[staff] + offset, tpl, size_t(n));
    PointerInViewUnits(0, 0);
    InvalidateEditedArea(row == kNoRow ? -1 : row);
}

void ReplaceTokenOnStaff(int32_t offset, int staff, int x0, int x1, int y0, int y1) {
    const uint8_t* tpl = EditState.CurrentTemplate;
    uint8_t* stream = ScoreStreams.block[staff];
    if (!stream || !TokenFitsBefore(stream, offset, ScoreStreams.used[staff])) return;
    const int32_t n = ScoreTokenLength(tpl), old = ScoreTokenLength(stream + offset);
    if (n > old && !GrowStaffStream(staff, std::max(n - old, kMinimumGrowth))) return;
    // As with insertion, respelling uses offsets from before the tail moves, starting behind the
    // old token.
    if (RewriteNotes && TokenKindOf(tpl) == kKeyToken) RespellForTemplate(staff, offset + old, tpl);
    int box = FindHitBoxByStaffOffset(staff, offset);
    if (box >= 0 && box < MainScore.entryCount) MainScore.entries[box] = {x0, x1, y0, y1};
    // Without a hit box `box` is -1, so the shift starts at slot 0; `offset + 1` still leaves a
    // box at the offset itself alone.
    ShiftStaffHitBoxes(staff, box + 1, offset + 1, n - old);
    MoveStreamTail(staff, offset + std::min(n, old), n - old);
    std::memcpy(ScoreStreams.block[staff] + offset, tpl, size_t(n));
    InvalidateEditedArea(box >= 0 ? RowOfHitBox(box) : -1);
}

void FinishTokenEdit(bool takeSnapshot, bool barLevel) {
    TidyNotesPending = 1;
    // Realigning comes before saving so that the saved page holds the final positions; bar-level
    // edits skip it.
    if (!barLevel) RealignScorePage();
    SaveWorkingPageData(false);
    if (takeSnapshot) InvalidateIfVisible(ImageStripWindow);
    UpdateScoreWindow(false, false);
    ScoreSaved = false;
    SetScoreWindowTitles(ScoreFilePath);
    ClearPageNewMark();
    InvalidateIfVisible(RhythmErrorWindow);
    if (takeSnapshot) UndoStateSaved = 0;
}

// Shares no value with IsPageTextSubtype, but the two don't cover everything: 11, for one, is in
// neither.
bool IsPlainTextSubtype(int subtype) {
    switch (subtype) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
    case 10:
    case 12:
    case 21:
    case 22:
    case 23: return true;
    }
    return false;
}

// False doesn't imply a plain text, so code that needs one has to ask IsPlainTextSubtype as well.
bool IsPageTextSubtype(int subtype) {
    switch (subtype) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 17:
    case 20:
    case 25: return true;
    }
    return false;
}
