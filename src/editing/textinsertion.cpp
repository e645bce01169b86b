// textinsertion.cpp: texts inserted, rewritten and moved between the two
// classes (see insertion.h). Note-anchored texts keep offsets from the chord
// or rest before them; page texts keep an absolute page position in staff 0.
#include <algorithm>
#include <cstring>
#include <string>

#include "editing/deletion.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace {

const int kTextKind = kTextToken;
const int kEndingSubtype = kTextRepeatEnding;
const int kMaxOffsetMagnitude = 127;
const double kHalfMillimetres = 50.8;

uint8_t* TextTemplate() { return InsertionTemplates[kTextKind]; }

bool SameClass(int a, int b) { return IsPlainTextSubtype(a) == IsPlainTextSubtype(b); }

// The template: header, the placement bytes given, the ending's flag byte,
// then the characters, as long as the buffer allows.
void WriteTextTemplate(int subtype, const uint8_t* placement, int placementBytes, int flag,
                       const wchar_t* text) {
    const int version = ScoreFormatVersion;
    const int header = TextHeaderBytes(version), unit = TextCharacterBytes(version);
    uint8_t* t = TextTemplate();
    t[0] = uint8_t(subtype * 8 + kTextKind);
    int at = header;
    std::memcpy(t + at, placement, size_t(placementBytes));
    at += placementBytes;
    if (flag >= 0) t[at++] = uint8_t(flag);
    std::string narrow = version >= kFirstWideTextVersion ? std::string() : std::string(ToAnsiTemp(text));
    const size_t count = version >= kFirstWideTextVersion ? wcslen(text) : narrow.size();
    for (size_t i = 0; i < count && at + unit <= kInsertionTemplateBytes; i++) {
        if (unit == 2) {
            t[at++] = uint8_t(text[i]);
            t[at++] = uint8_t(text[i] >> 8);
        } else {
            t[at++] = uint8_t(narrow[i]);
        }
    }
    SetTextPayloadLength(t, version, at - header);
    CurrentTemplateKind = kTextKind;
    EditState.CurrentTemplate = t;
}

uint8_t OffsetByte(int v) {
    return ToSignMagnitude7(std::clamp(v, -kMaxOffsetMagnitude, kMaxOffsetMagnitude));
}

// The staff row a page text goes to as a note text: rows whose middle lies
// above the text (A) or below it (B), by subtype.
int RowForText(int subtype, int y0, int y1, bool everySubtype) {
    bool useA = everySubtype, useB = everySubtype;
    switch (subtype) {
    case 1: useA = true; break;
    case 4:
    case 9:
    case 10:
    case 12:
    case 23: useB = true; break;
    case 0:
    case 21:
    case 22: useA = useB = true; break;
    }
    int best = -1, bestValue = 0;
    for (int r = 0; r < std::min(int(StaffRowExtents.count), kMaxStaffRows); r++) {
        int middle = StaffRowExtents.rows[r].middle;
        int value = -1;
        if (useA && middle <= y0) value = y0 - middle;
        if (useB && middle >= y1) value = value < 0 ? middle - y1 : std::min(value, middle - y1);
        if (value >= 0 && (best < 0 || value < bestValue)) best = r, bestValue = value;
    }
    return best;
}

// Writes the text template into staff 0 at `offset` as a new object at the
// end of the hit-box list.
void InsertPageText(int32_t offset, const ObjectHitBox& box, const ScoreIndexEntry& entry) {
    const uint8_t* tpl = TextTemplate();
    const int32_t n = ScoreTokenLength(tpl);
    if (!ObjectTablesHaveRoom() || !GrowStaffStream(0, n)) return;
    ObjectHitBox placed = box;
    placed.staff = 0;
    placed.offset = offset;
    placed.row = -1;
    ShiftStaffHitBoxes(0, 0, offset, n);
    int index = HitBoxCount();
    OpenObjectSlot(index, placed, entry, kNoRow);
    MoveStreamTail(0, offset, n);
    std::memcpy(ScoreStreams.block[0] + offset, tpl, size_t(n));
    RoundTextPlacementForFile(ScoreStreams.block[0] + offset, ScoreFormatVersion);
    EditState.CurrentObject = index;
}

// Where a page text of the current page goes in staff 0: before the page's
// end (the stream's end on the last page).
int32_t PageTextOffset() {
    const int page = ScorePages.currentPage;
    const int32_t offset = page >= 1 && page < ScorePages.pageCount ? ScorePages.pageStarts[page + 1][0] - 1
                                                                    : ScoreStreams.used[0] - 2;
    return std::max(offset, int32_t(0));
}

}  // namespace

void BuildTextTemplate(const wchar_t* text, int subtype, int x, int y) {
    if (!text) text = L"";
    if (IsPlainTextSubtype(subtype)) {
        const float scale = float(ScoreWindowMetrics.imageScaleX / 100);
        const double zoom = ViewZoomState.scoreZoom;
        const double units = kHalfMillimetres / std::max(MainScore.resolution, int32_t(1));
        int vx = int(int(int(x / scale) / zoom) * units), vy = int(int(int(y / scale) / zoom) * units);
        uint8_t placement[2] = {OffsetByte(vx), OffsetByte(vy)};
        WriteTextTemplate(subtype, placement, 2, subtype == kEndingSubtype ? 0 : -1, text);
        return;
    }
    const double s = ScoreUnitScale(ScoreStaffSpace());
    int px = int(x / (2 * s)), py = int(y / (2 * s));
    uint8_t placement[4] = {uint8_t(px), uint8_t(px >> 8), uint8_t(py), uint8_t(py >> 8)};
    WriteTextTemplate(subtype, placement, 4, -1, text);
}

bool InsertTextObject(const wchar_t* text, int subtype, bool takeSnapshot) {
    EditStateRecord& s = EditState;
    const uint8_t* current = HitBoxToken(s.CurrentObject);
    if (!current) return false;
    const int currentSubtype = TokenKindOf(current) == kTextToken ? TextToken::SubCode::Get(current) : 0;
    if (!text) text = L"";
    const int version = ScoreFormatVersion;
    if (TokenKindOf(current) != kTextToken || SameClass(currentSubtype, subtype)) {
        // Rewritten in place: the placement bytes stay, and so does the
        // token's place after its note, so the row is not re-attached. A
        // re-attachment here measures every text of the row again, and on a
        // page without placements (a score loaded without working data) it
        // carried other texts off their notes.
        uint8_t placement[4] = {};
        const int bytes = IsPlainTextSubtype(currentSubtype) ? 2 : 4;
        if (TokenKindOf(current) == kTextToken)
            std::memcpy(placement, TextPayload(current, version), size_t(bytes));
        int flag = subtype == kEndingSubtype ? 1 : -1;
        if (subtype == kEndingSubtype && currentSubtype == kEndingSubtype)
            flag = TextPayload(current, version)[2];
        s.TemplateLength = ScoreTokenLength(current);
        WriteTextTemplate(subtype, placement, bytes, flag, text);
        InsertTemplateAtCursor(true, false, takeSnapshot, false, false);
    } else if (!IsPlainTextSubtype(subtype)) {
        const ObjectHitBox box = ObjectHitBoxes[s.CurrentObject];
        const ScoreIndexEntry entry =
            s.CurrentObject < MainScore.entryCount ? MainScore.entries[s.CurrentObject] : ScoreIndexEntry{};
        if (takeSnapshot && s.SelectionCount == 0) TakeUndoSnapshot();
        // The texts left in the row keep their notes: the row is not re-attached.
        DeleteCurrentObject(false, false, false);
        BuildTextTemplate(text, subtype, box.x0, box.y0);
        CurrentRow = -2;
        s.CurrentObjectRow = -2;
        InsertPageText(PageTextOffset(), box, entry);
        HoverRect = {box.x0, box.x1, box.y0, box.y1};
        InsertionBox = entry;
        InvalidateIfVisible(ScoreViewWindow);
        FinishTokenEdit(takeSnapshot, false);
    } else {
        const ObjectHitBox box = ObjectHitBoxes[s.CurrentObject];
        int row = RowForText(subtype, box.y0, box.y1, false);
        if (row < 0) row = RowForText(subtype, box.y0, box.y1, true);
        if (row < 0) return false;
        int first = StaffRowExtents.rows[row].firstHitBox;
        int end = row + 1 < StaffRowExtents.count ? StaffRowExtents.rows[row + 1].firstHitBox : HitBoxCount();
        int chord = -1;
        for (int k = std::max(first, 0); k < std::min(end, HitBoxCount()) && chord < 0; k++) {
            const uint8_t* t = HitBoxToken(k);
            if (t && (TokenKindOf(t) == kChordToken || TokenKindOf(t) == kRestToken)) chord = k;
        }
        if (chord < 0) return false;
        const ScoreIndexEntry entry =
            s.CurrentObject < MainScore.entryCount ? MainScore.entries[s.CurrentObject] : ScoreIndexEntry{};
        const int deleted = s.CurrentObject;
        const int middle = StaffRowExtents.rows[row].middle;
        DeleteCurrentObject(takeSnapshot, true, false);
        if (chord > deleted) chord--;
        if (chord >= HitBoxCount()) return false;
        CurrentRow = row;
        s.CurrentObjectRow = row;
        HoverBox = chord;
        SetInsertionPoint(false);
        BuildTextTemplate(text, subtype, box.x0 - ObjectHitBoxes[chord].x1, middle - box.y1);
        if (subtype == kEndingSubtype) TextPayload(TextTemplate(), version)[2] = 1;
        InsertionBox = entry;
        InsertBefore = 0;
        s.TemplateLength = 0;
        InsertTemplateAtCursor(false, false, false, true, false);
    }
    s.TemplateLength = ScoreTokenLength(TextTemplate());
    return true;
}

bool InsertPageTextAt(int x, int y, bool takeSnapshot) {
    EditStateRecord& s = EditState;
    const uint8_t* tpl = TextTemplate();
    if (TokenKindOf(tpl) != kTextKind || !IsPageTextSubtype(TextToken::SubCode::Get(tpl))) return false;
    if (!ObjectTablesHaveRoom()) {
        MessageBoxById(IDS_PAGE_OBJECTS_FULL);
        return false;
    }
    if (!GrowStaffStream(0, ScoreTokenLength(tpl))) {
        MessageBoxById(IDS_NO_MEMORY_FOR_OBJECT);
        return false;
    }
    if (takeSnapshot) TakeUndoSnapshot();
    ObjectHitBox box{};
    box.x0 = box.x1 = x;
    box.y0 = box.y1 = y;
    // The entry in page units, as the layout keeps it (view units per 100 page pixels).
    auto page = [](int v, double scale) { return int32_t(scale > 0 ? v * 100 / scale : v); };
    const int32_t px = page(x, ScoreWindowMetrics.imageScaleX), py = page(y, ScoreWindowMetrics.imageScaleY);
    const ScoreIndexEntry entry{px, px, py, py};
    InsertPageText(PageTextOffset(), box, entry);
    if (s.SelectionCount > 0 && s.SelectionCount < kMaxSelection)
        s.SelectionList[s.SelectionCount++] = int16_t(s.CurrentObject);
    s.TemplateLength = ScoreTokenLength(tpl);
    InvalidateIfVisible(ScoreViewWindow);
    FinishTokenEdit(takeSnapshot, false);
    return true;
}
