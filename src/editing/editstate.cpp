// editstate.cpp: see editstate.h.
#include "editing/editstate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editing/standins.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/viewcoords.h"

// Two fields share the selection: SettleSelection leaves either two or more entries in
// SelectionList with CurrentObject at -1, or an empty list with the single object in
// CurrentObject.
EditStateRecord EditState;

namespace {

const int kTextTemplateKind = 7;
// 0x87 is 135, and 135 / 8 gives the sub-code 16.
const uint8_t kRowStartTextByte = 0x87;  // text sub-code 16: a staff row begins

// The token of hit box `index` when it lies wholly inside its stream.
const uint8_t* TokenOfHitBox(int index) {
    // Index, slot and offset are checked before the stream is read; callers take null as "not
    // selectable" or "nothing to copy".
    if (index < 0 || index >= HitBoxCount()) return nullptr;
    const ObjectHitBox& box = ObjectHitBoxes[index];
    if (box.staff < 0 || box.staff >= kScoreSlotCount) return nullptr;
    const uint8_t* stream = ScoreStreams.block[box.staff];
    int32_t used = ScoreStreams.used[box.staff];
    if (!stream || box.offset < 0 || !TokenFitsBefore(stream, box.offset, used)) return nullptr;
    return stream + box.offset;
}

// Gives the position in SelectionList, not a hit-box index, which is what RemoveListed expects.
int ListedAt(int index) {
    for (int i = 0; i < EditState.SelectionCount; i++)
        if (EditState.SelectionList[i] == index) return i;
    return -1;
}

// Closes the gap and keeps the order: with five entries and at = 2, entries 3 and 4 move to 2 and
// 3 and the count drops to 4. `at` must be a listed position.
void RemoveListed(int at) {
    int16_t* list = EditState.SelectionList;
    std::copy(list + at + 1, list + EditState.SelectionCount, list + at);
    EditState.SelectionCount--;
}

// Does not look for duplicates, so callers add only boxes that are not listed yet. False means the
// list is full and ends their loops.
bool Append(int index) {
    if (EditState.SelectionCount >= kMaxSelection) return false;
    EditState.SelectionList[EditState.SelectionCount++] = int16_t(index);
    return true;
}

// The list's outcome after a click, the band or Select All: two or more stay
// a selection; a single entry becomes the cursor object instead.
void SettleSelection(int fallbackCursor) {
    // With an empty list and a fallback of -1, as after a band that encloses nothing, the previous
    // cursor object stays.
    if (EditState.SelectionCount >= 2) {
        EditState.CurrentObject = -1;
        SetAllNoteheadFlags();
        InvalidateSelection();
    } else if (EditState.SelectionCount == 1) {
        int only = EditState.SelectionList[0];
        // MakeCursorObject leaves the list alone, so the single entry is dropped here.
        EditState.SelectionCount = 0;
        MakeCursorObject(only);
        SetAllNoteheadFlags();
    } else if (fallbackCursor >= 0) {
        MakeCursorObject(fallbackCursor);
    }
}

int ChordHeadCountOfTemplate() {
    const uint8_t* t = EditState.CurrentTemplate;
    if (!t || TokenKindOf(t) != kChordToken) return kNoteheadFlagCount;
    return DecodeChordFields(t).noteheadCount;
}

}  // namespace

void ResetEditState() {
    // The copies are freed first because the assignment below overwrites the only pointers this
    // record holds to them.
    for (int i = 0; i < EditState.ClipboardCount && i < kMaxClipboardTokens; i++)
        free(EditState.ClipboardTokens[i]);
    EditState = EditStateRecord();
    // The kind lives outside the record, so it is set by hand to match CurrentTemplate.
    CurrentTemplateKind = kTextTemplateKind;
    EditState.CurrentTemplate = InsertionTemplates[kTextTemplateKind];
}

void ClearScoreViewFlags() { std::fill_n(EditState.NoteheadFlags, kNoteheadFlagCount, uint8_t(0)); }

void SetScoreViewFlag(int index) {
    ClearScoreViewFlags();
    if (index >= 0 && index < kNoteheadFlagCount) EditState.NoteheadFlags[index] = 1;
}

void SetAllNoteheadFlags() { std::fill_n(EditState.NoteheadFlags, kNoteheadFlagCount, uint8_t(1)); }

// On a three-head chord with all flags set, toggling 0 returns 1; toggling 1 and then 2 as well
// leaves none, and the head count 3 comes back.
int ToggleNoteheadFlag(int index) {
    if (index >= 0 && index < kNoteheadFlagCount) EditState.NoteheadFlags[index] ^= 1;
    int count = std::min(ChordHeadCountOfTemplate(), kNoteheadFlagCount);
    for (int i = 0; i < count; i++)
        if (EditState.NoteheadFlags[i]) return i;
    // No head is left: the object leaves the selection.
    if (EditState.SelectionCount == 0) {
        if (EditState.CurrentObject == HoverBox) EditState.CurrentObject = -1;
    } else if (int at = ListedAt(HoverBox); at >= 0) {
        RemoveListed(at);
    }
    return count;
}

bool AreAllNoteheadsSelected() {
    const uint8_t* t = EditState.CurrentTemplate;
    if (!t || TokenKindOf(t) != kChordToken) return false;
    int count = std::min(int(DecodeChordFields(t).noteheadCount), kNoteheadFlagCount);
    for (int i = 0; i < count; i++)
        if (!EditState.NoteheadFlags[i]) return false;
    return true;
}

bool IsSelectableToken(const uint8_t* token) {
    ScoreTokenKind kind = TokenKindOf(token);
    if (kind == kControlToken || kind == kTimeToken) return false;
    // A row start is a text by kind, so only its whole first byte tells it apart.
    return token[0] != kRowStartTextByte;
}

bool IsSelectableHitBox(int index) {
    const uint8_t* token = TokenOfHitBox(index);
    return token && IsSelectableToken(token);
}

// The list is in the order of adding, so it has to be scanned. An entry of -1 for a deleted object
// would come out as the minimum.
int SelectionMinIndex() {
    if (EditState.SelectionCount <= 0) return EditState.CurrentObject;
    return *std::min_element(EditState.SelectionList, EditState.SelectionList + EditState.SelectionCount);
}

int SelectionMaxIndex() {
    if (EditState.SelectionCount <= 0) return EditState.CurrentObject;
    return *std::max_element(EditState.SelectionList, EditState.SelectionList + EditState.SelectionCount);
}

void MakeCursorObject(int index) {
    if (index < 0 || index >= HitBoxCount()) return;
    // Repaints the old cursor place, so it must run before CursorBox changes; the call at the end
    // covers the new one.
    InvalidateCursorObject();
    const ObjectHitBox& box = ObjectHitBoxes[index];
    EditState.CurrentObject = index;
    EditState.CurrentObjectRow = CurrentRow;
    // A hit box from 10 to 30 gives a cursor box from 6 to 34.
    EditState.NewCursorBox = {box.x0 - kCursorBoxMargin, box.y0 - kCursorBoxMargin, box.x1 + kCursorBoxMargin,
                              box.y1 + kCursorBoxMargin};
    EditState.CursorBox = EditState.NewCursorBox;
    // Stays 0 when the box has no readable token; the template then keeps its earlier content.
    EditState.TemplateLength = 0;
    if (const uint8_t* token = TokenOfHitBox(index)) {
        int kind = TokenKindOf(token);
        int32_t length = ScoreTokenLength(token);
        EditState.TemplateLength = length;
        // A template buffer holds the tokens of fixed length and short texts.
        if (length <= kInsertionTemplateBytes) {
            std::memcpy(InsertionTemplates[kind], token, size_t(length));
            CurrentTemplateKind = kind;
            EditState.CurrentTemplate = InsertionTemplates[kind];
        }
    }
    InvalidateCursorObject();
}

void ClickSelectObject(int clicked, bool ctrl, bool shift, int notehead) {
    if (clicked < 0 || clicked >= HitBoxCount()) return;
    EditStateRecord& s = EditState;
    // Extending needs a modifier and something to extend: a list, or a cursor object other than
    // the clicked one.
    bool extends =
        (ctrl || shift) && (s.SelectionCount > 0 || (s.CurrentObject >= 0 && clicked != s.CurrentObject));
    if (!extends) {
        if (ctrl && s.SelectionCount == 0 && clicked == s.CurrentObject) {
            const uint8_t* token = TokenOfHitBox(clicked);
            if (token && TokenKindOf(token) == kChordToken && notehead >= 0) {
                // ToggleNoteheadFlag drops the object HoverBox names when no head is left, so
                // HoverBox points at the clicked chord for the call.
                int kept = HoverBox;
                HoverBox = clicked;
                ToggleNoteheadFlag(notehead);
                HoverBox = kept;
                InvalidateCursorObject();
                return;
            }
        }
        // Must come before the count is cleared, since an empty selection repaints nothing.
        InvalidateSelection();
        s.SelectionCount = 0;
        MakeCursorObject(clicked);
        if (notehead >= 0)
            SetScoreViewFlag(notehead);
        else
            SetAllNoteheadFlags();
        return;
    }
    InvalidateSelection();
    // The cursor object becomes the first entry, so the click adds to it instead of replacing it.
    if (s.SelectionCount == 0 && IsSelectableHitBox(s.CurrentObject)) Append(s.CurrentObject);
    if (ctrl) {
        if (int at = ListedAt(clicked); at >= 0)
            RemoveListed(at);
        else if (s.SelectionCount == 0 || IsSelectableHitBox(clicked))
            Append(clicked);
    } else {
        // Shift grows the range outward only: with 5 and 9 listed, a click on 12 adds 10 to 12 and
        // a click on 2 adds 2 to 4, each if selectable, while a click on 7 changes nothing. With
        // an empty list neither loop runs and the clicked box becomes the cursor object.
        int low = s.SelectionCount > 0 ? SelectionMinIndex() : clicked;
        int high = s.SelectionCount > 0 ? SelectionMaxIndex() : clicked;
        for (int i = clicked; i < low; i++)
            if (IsSelectableHitBox(i) && !Append(i)) break;
        for (int i = high + 1; i <= clicked; i++)
            if (IsSelectableHitBox(i) && !Append(i)) break;
    }
    // Ctrl may have removed entries: from 5 and 9, a click on 9 leaves 5 as the cursor object.
    SettleSelection(clicked);
}

void SelectObjectsInBand(int x0, int y0, int x1, int y1) {
    InvalidateSelection();
    EditState.SelectionCount = 0;
    for (int i = 0; i < HitBoxCount(); i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        // Boxes touching the band's edge count as inside. The corners must come ordered, x0 <= x1
        // and y0 <= y1.
        if (b.x0 < 0 || b.x0 < x0 || b.x1 > x1 || b.y0 < y0 || b.y1 > y1 || !IsSelectableHitBox(i)) continue;
        if (!Append(i)) break;
    }
    SettleSelection(-1);
}

void SelectAllObjects() {
    EditState.LabelHit = 0;
    InvalidateSelection();
    EditState.SelectionCount = 0;
    for (int i = 0; i < HitBoxCount(); i++)
        if (IsSelectableHitBox(i) && !Append(i)) break;
    SettleSelection(-1);
}

void DeselectAllObjects() {
    // Both repaints read the state that the lines below clear.
    InvalidateSelection();
    InvalidateCursorObject();
    EditState.SelectionCount = 0;
    EditState.LabelHit = 0;
    EditState.CurrentObject = -1;
    InvalidateIfVisible(ScoreViewWindow);
}

void InvalidateCursorObject(int x0, int y0, int x1, int y1) {
    // Negating reverses the order, so y1 goes first: 10 and 30 become -30 and -10.
    InvalidateViewArea(ScoreViewWindow, x0, -y1, x1, -y0);
}

void InvalidateCursorObject() {
    const EditBox& b = EditState.CursorBox;
    InvalidateCursorObject(b.x0, b.y0, b.x1, b.y1);
}

void InvalidateSelection() {
    if (EditState.SelectionCount <= 0) return;
    // Starting values are inverted so that the first box replaces them.
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for (int i = 0; i < EditState.SelectionCount; i++) {
        int index = EditState.SelectionList[i];
        // Skips the -1 entries of objects deleted during a command.
        if (index < 0 || index >= HitBoxCount()) continue;
        const ObjectHitBox& b = ObjectHitBoxes[index];
        x0 = std::min<int>(x0, b.x0), y0 = std::min<int>(y0, b.y0);
        x1 = std::max<int>(x1, b.x1), y1 = std::max<int>(y1, b.y1);
    }
    InvalidateViewArea(ScoreViewWindow, x0, -y1, x1, -y0);
}

void ScrollObjectIntoView(int index, bool force, RECT* out) {
    if (index < 0 || index >= HitBoxCount()) return;
    const ObjectHitBox& b = ObjectHitBoxes[index];
    double zoom = ViewZoomState.scoreZoom;
    int left = int(b.x0 * zoom), right = int(b.x1 * zoom);
    int top = int(b.y0 * zoom), bottom = int(b.y1 * zoom);
    HWND view = ScoreViewWindow;
    bool live = IsLiveWindow(view);
    RECT client{};
    if (live) GetClientRect(view, &client);
    int strip = ScoreStripHeightPixels();
    ViewScrollState& scroll = ScoreViewScroll;
    bool moved = false;
    if (live && (force || left < scroll.x || right > scroll.x + client.right)) {
        // Centres the object: edges 900 and 1000 in a client 800 wide give 950 - 400 = 550, held
        // within 0 and maxX. The inner max keeps the upper bound from falling below 0.
        int x = std::clamp(int((left + right) / 2 - client.right / 2), 0, std::max(0, scroll.maxX));
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, x, 0};
        SetScrollInfo(view, SB_HORZ, &info, FALSE);
        // The position is set first because the view's handler for this code only follows it.
        SendMessageW(view, WM_HSCROLL, kOwnScrollCode, 0);
        moved = true;
    }
    // The strip's height shifts the content down, so it counts in vertical positions only.
    if (live && (force || strip + top < scroll.y || strip + bottom > scroll.y + client.bottom)) {
        int y = std::clamp(int(strip + (top + bottom) / 2 - client.bottom / 2), 0, std::max(0, scroll.maxY));
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, y, 0};
        SetScrollInfo(view, SB_VERT, &info, FALSE);
        SendMessageW(view, WM_VSCROLL, kOwnScrollCode, 0);
        moved = true;
    }
    if (moved) RepaintWindow(view);
    // Filled even when nothing moved, from the scroll position after any scrolling; without a live
    // view the window origin counts as 0, 0.
    if (out) {
        RECT window{};
        if (live) GetWindowRect(view, &window);
        *out = {window.left + left - scroll.x, window.top + top - scroll.y, window.left + right - scroll.x,
                window.top + bottom - scroll.y};
    }
}
