// pagelistpaint.cpp: painting of the page list pane (see pagelist.h): an
// off-screen 24-bit surface in client pixels, the Scans entries, the headers
// and the "Read As:" choice, the Scores groups, the frame and the thumbnail of
// the hovered page, copied to the window with one blit.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "render/fonts.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/panesurface.h"
#include "views/pageview.h"
#include "resources/resourceids.h"

namespace {

// COLORREF values hold blue in the high byte and red in the low one, so 0xEFE0E0 is a pale blue,
// not a pale red.
const COLORREF kPaneFill = 0xEFE0E0;
const COLORREF kHeaderFill = 0xD8C8C8;
const COLORREF kHeaderShade = 0xA88888;
const COLORREF kDarkText = 0x400000;
const COLORREF kGreyText = 0xA0A0A0;
const COLORREF kLabelText = 0x800040;
const COLORREF kChoiceMark = 0xA00040;
const wchar_t kArial[] = L"Arial";
const int kHeaderFontSize = 90, kEntryFontSize = 91;

// The painting's horizontal offset (x0 - 1).
int gOffsetX = 0;

int ListScrollBarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

// The right and bottom edges are exclusive, as in FillRect. Like the other helpers here it draws
// on CurrentDrawDC, so that global must already point at the surface being painted.
void Fill(int left, int top, int right, int bottom, COLORREF colour) {
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(CurrentDrawDC, &r, brush);
    DeleteObject(brush);
}

// LineTo leaves out the end point, so a line from x 4 to x 10 covers pixels 4 to 9. The pen is
// deselected before it is deleted, because GDI does not delete an object that is still selected.
void Line(int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(CurrentDrawDC, pen);
    MoveToEx(CurrentDrawDC, x0, y0, nullptr);
    LineTo(CurrentDrawDC, x1, y1);
    SelectObject(CurrentDrawDC, old);
    DeleteObject(pen);
}

// The ring lies just inside r, whose right and bottom are exclusive. Each side omits its last
// pixel and the next side starts on it, so the corners close without gaps.
void Outline(const RECT& r, COLORREF colour) {
    Line(r.left, r.top, r.right - 1, r.top, colour);
    Line(r.right - 1, r.top, r.right - 1, r.bottom - 1, colour);
    Line(r.right - 1, r.bottom - 1, r.left, r.bottom - 1, colour);
    Line(r.left, r.bottom - 1, r.left, r.top, colour);
}

// Works on each channel with integer division, so 255 at 84 percent becomes 214. Percentages above
// 100 could overflow a channel's byte.
COLORREF Scale(COLORREF c, int percent) {
    return RGB(GetRValue(c) * percent / 100, GetGValue(c) * percent / 100, GetBValue(c) * percent / 100);
}

// Step 0 gives fromPercent and step steps - 1 gives toPercent: from 100 to 90 in 6 steps yields
// 100, 98, 96, 94, 92, 90. A single step takes fromPercent, which also avoids dividing by zero.
COLORREF Blend(COLORREF c, int fromPercent, int toPercent, int step, int steps) {
    int percent = steps <= 1 ? fromPercent : fromPercent + (toPercent - fromPercent) * step / (steps - 1);
    return Scale(c, percent);
}

// A font of the program's size scale, or the stock GUI font.
class Font {
public:
    // The font stays selected for the object's lifetime, and the destructor selects the previous
    // one back. Both go through CurrentDrawDC, so that must not change while a Font lives; nested
    // Fonts must end in reverse order.
    Font(const wchar_t* face, int size, int style)
        : font_(CreateScaledFont(CurrentDrawDC, face, size, 0, style, false, false)) {
        old_ = SelectObject(CurrentDrawDC,
                            font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    }
    // font_ stays null here, so the destructor restores the old font but deletes nothing; stock
    // objects are not the program's to delete.
    Font() : old_(SelectObject(CurrentDrawDC, GetStockObject(DEFAULT_GUI_FONT))) {}
    ~Font() {
        SelectObject(CurrentDrawDC, old_);
        if (font_) DeleteObject(font_);
    }
    // A copy would delete the same font handle twice and restore the old font at the wrong time.
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

private:
    HFONT font_ = nullptr;
    HGDIOBJ old_;
};

// Measures with whichever font is selected now, so a caller must create its Font before measuring,
// and draw with that same one.
int TextWidth(const wchar_t* text, int length) {
    SIZE size{};
    GetTextExtentPoint32W(CurrentDrawDC, text, length, &size);
    return size.cx;
}

// Text with its baseline's bottom at (x, y).
void BottomText(int x, int y, const std::wstring& text, COLORREF colour) {
    SetBkMode(CurrentDrawDC, TRANSPARENT);
    // TA_BOTTOM puts y at the lower edge of the character cell, descenders included, which is why
    // callers pass a y slightly below the baseline they reckon with.
    SetTextAlign(CurrentDrawDC, TA_BOTTOM | TA_LEFT);
    SetTextColor(CurrentDrawDC, colour);
    TextOutW(CurrentDrawDC, x, y, text.c_str(), int(text.size()));
}

// A negative progress value means there is nothing to show yet, even when the reading is busy with
// this record.
bool IsReadingRecordShown(int record) {
    return ReadingBusy.load() && ReadingPageIndex.load() == record && ReadingProgressValue.load() >= 0;
}

bool Cancelling() {
    const PageListHooks& hooks = GetPageListHooks();
    return hooks.readingCancelling && hooks.readingCancelling();
}

// Subtracting this from a section coordinate gives the client coordinate. The two sections scroll
// apart, so the record's read state decides which position applies.
int ScrollOf(int record) { return PageIsRead(record) ? ScoresScrollPosition : ScansScrollPosition; }

}  // namespace

std::wstring PageListEntryText(int record) {
    const PageRecord& page = PageList.records[record];
    bool read = PageIsRead(record);
    if (!read && (page.flags & kPageHandwritten)) return std::wstring(L"[H] ") + page.name;
    if (read && (page.flags & kPageNewMark)) return std::wstring(L"* ") + page.name;
    return page.name;
}

UINT ReadBoxLabel(int record) {
    if (IsReadingRecordShown(record))
        return ReadingAbortFlag.load() ? IDS_CANCELING_READING : IDS_CANCEL_READING;
    return (PageList.records[record].flags & kPageMarkedForReading) ? IDS_DONT_READ : IDS_READ;
}

// The shaded box of an entry line.
void PaintEntryBox(int x, int y, int width, int height, bool raised, COLORREF colour) {
    // A height of 16 gives 6 upper and 10 lower rows. The two parts add up exactly when the height
    // is a multiple of 8.
    int upper = height * 12 / 32, lower = height * 20 / 32;
    for (int row = 0; row < upper; row++)
        Line(x, y + row, x + width, y + row, Blend(colour, 100, 90, row, upper));
    // The raised box brightens again from 90 to 100 percent. The flat one drops from 90 to 84 at
    // the seam and rises just to 88, which makes a visible crease across the line.
    for (int row = 0; row < lower; row++)
        Line(x, y + upper + row, x + width, y + upper + row,
             raised ? Blend(colour, 90, 100, row, lower) : Blend(colour, 84, 88, row, lower));
}

// Draws one entry button right-aligned at `right` on the line whose text
// baseline is y; returns the x left of what was drawn.
int PaintEntryButtons(int kind, bool showLabel, int record, int right, int y, const COLORREF* labelFill) {
    // The read box is drawn even without its label, so a line that is not hovered still shows its
    // marking. With right at 200 the box spans 188 to 200 and the label ends at 186; a label 40
    // wide then starts at 146 and the function returns 140.
    if (kind == 0) {
        int left = right - 12;
        Fill(left, y - 10, left + 12, y + 2, 0);
        Fill(left + 1, y - 9, left + 11, y + 1, 0xFFFFFF);
        // In blue-green-red order these are a red for the page being read and a green for one that
        // is marked and waiting.
        if (PageList.records[record].flags & kPageMarkedForReading)
            Fill(left + 2, y - 8, left + 10, y, IsReadingRecordShown(record) ? 0x0040D0 : 0x00D040);
        right -= 14;
    }
    if (!showLabel) return right;
    UINT id = 0;
    switch (kind) {
    case 0: id = ReadBoxLabel(record); break;
    case 1: id = IDS_REMOVE; break;
    case 2: id = IDS_PROBLEM_FOUND; break;
    case 3: id = IDS_KEEP; break;
    }
    std::wstring label = ResourceString(id);
    // Selected before the label is measured, so that the width and the drawn text come from the
    // same font.
    Font font;
    int width = TextWidth(label.c_str(), int(label.size()));
    int left = right - width;
    if (labelFill) Fill(left - 2, y - 13, right + 2, y + 2, *labelFill);
    BottomText(left, y + 2, label, kLabelText);
    // A grey and a white line form the groove that separates this button from what lies to its
    // left. The returned x is a little beyond it, and callers use it both as the button's left
    // limit and as the right limit of the next item.
    Line(left - 4, y - 12, left - 4, y + 2, 0xB0B0B0);
    Line(left - 3, y - 12, left - 3, y + 2, 0xFFFFFF);
    return left - 6;
}

// Needs a writable, terminated buffer. The result is never longer than the text passed in, because
// the ellipsis replaces at least one character, so the final copy fits. Callers clamp width at 0,
// so an empty text returns at the first test.
void FitTextToWidth(wchar_t* text, int width) {
    int length = int(wcslen(text));
    if (TextWidth(text, length) <= width) return;
    wchar_t* dot = wcsrchr(text, L'.');
    // A dot in first place is not taken for the start of an extension; cutting there would leave
    // nothing.
    if (dot && dot != text) *dot = L'\0';
    length = int(wcslen(text));
    while (length > 1 && iswspace(text[length - 1])) text[--length] = L'\0';
    if (TextWidth(text, length) <= width) return;
    // Finds where the trailing digits start, keeping at least one character before them. For
    // "Sonata 12" d ends at 7 and the tail is "12".
    int d = length;
    while (d > 1 && iswdigit(text[d - 1])) d--;
    std::wstring tail = text + d;
    std::wstring tried;
    // Each turn drops one more character before the tail: "Sonata…12", then "Sonat…12". The loop
    // ends at k = 0 whatever the width, so a very narrow line still gets "…12".
    for (int k = d - 1;; k--) {
        tried = std::wstring(text, size_t(std::max(0, k))) + L'\x2026' + tail;
        if (TextWidth(tried.c_str(), int(tried.size())) <= width || k <= 0) break;
    }
    wcscpy(text, tried.c_str());
}

void PaintReadAsChoice() {
    int right = PageListPaneWidth - 5 - ListScrollBarWidth();
    // The opaque fill ends at 57, where the first entry starts at scroll position 0. It is painted
    // after the entries, so lines scrolled upwards disappear beneath it.
    Fill(4, 21, right, 57, 0xFFFFFF);
    Line(4, 56, right, 56, kHeaderShade);
    Font font(kArial, kHeaderFontSize, 0);
    std::wstring readAs = ResourceString(IDS_READ_AS);
    BottomText(8, 38, readAs, 0);
    int w = TextWidth(readAs.c_str(), int(readAs.size()));
    const PageListHooks& hooks = GetPageListHooks();
    bool reading = ReadingBusy.load() != 0;
    // The running reading counts as well as the setting, so "Handwritten" is shown as chosen while
    // a handwritten reading runs, even with the setting off.
    bool handwritten =
        (hooks.readHandwritten && hooks.readHandwritten()) || (reading && ReadingHandwritten.load());
    for (int choice = 0; choice < 2; choice++) {  // 0 "Printed", 1 "Handwritten"
        bool chosen = (choice == 1) == handwritten;
        // Greys the choice that the running reading does not use. With the setting on and a
        // printed page being read, "Handwritten" is both chosen and grey.
        bool greyed = reading && (choice == 1) != bool(ReadingHandwritten.load());
        int baseline = choice == 0 ? 38 : 54, boxTop = choice == 0 ? 25 : 41;
        std::wstring text = ResourceString(choice == 0 ? IDS_READ_AS_PRINTED : IDS_READ_AS_HANDWRITTEN);
        COLORREF colour = greyed ? kGreyText : 0;
        Fill(w + 14, boxTop, w + 26, boxTop + 12, colour);
        Fill(w + 15, boxTop + 1, w + 25, boxTop + 11, 0xFFFFFF);
        if (chosen) Fill(w + 16, boxTop + 2, w + 24, boxTop + 10, kChoiceMark);
        // Created inside the loop because the chosen text is bold and wider; the click range below
        // is measured with this same font.
        Font face(kArial, kHeaderFontSize, chosen ? kFontBold : 0);
        BottomText(w + 28, baseline, text, colour);
        // The range starts 4 pixels left of the box and ends 2 beyond the text. The index is 0 for
        // "Printed", whereas ReadAsHover uses 1 for "Handwritten", so the two must not be
        // converted by adding one.
        PageListButtons.readAsLeft[choice] = w + 10;
        PageListButtons.readAsRight[choice] = w + 30 + TextWidth(text.c_str(), int(text.size()));
    }
}

// The Scans header covers y 1 to 21. The Scores header starts at ScansSectionHeight + 7, right
// below the 6 pixel border band. Both are painted after their entries so that scrolled lines pass
// under them.
void PaintSectionHeader(int section) {
    int top = section == 0 ? 1 : ScansSectionHeight + 7;
    int right = 4 + PageListPaneWidth - 9 - ListScrollBarWidth();
    Fill(4, top, right, top + 20, kHeaderFill);
    Line(4, top + 19, right, top + 19, kHeaderShade);
    Line(right - 1, top, right - 1, top + 20, kHeaderShade);
    Line(4, top, right, top, 0xFFFFFF);
    Line(4, top, 4, top + 20, 0xFFFFFF);
    Font font(kArial, kHeaderFontSize, kFontBold);
    BottomText(8, top + 17, ResourceString(section == 0 ? IDS_SCANS_HEADER : IDS_SCORES_HEADER), kDarkText);
}

void PaintScoreGroupHeader(int record) {
    RECT r{};
    PageListEntryRect(record, &r, false);
    int left = r.left + gOffsetX, right = r.right + gOffsetX;
    // The header takes the 18 pixels directly above the group's first entry, so the layout must
    // leave that room before a record that starts a group.
    int bottom = r.top - ScoresScrollPosition, top = bottom - kScoreGroupHeaderHeight;
    const CurrentPagesHooks& pages = GetCurrentPagesHooks();
    bool working =
        pages.isWorkingDocument && pages.isWorkingDocument(nullptr) && IsPageInCurrentScore(record);
    Fill(left, top, right, bottom, working ? 0xF8F0F8 : 0xF8E0D8);
    Line(left, top, right, top, 0xFFFFFF);
    Line(left, bottom - 1, right, bottom - 1, working ? 0xF8C8B8 : 0xA89888);
    // The first record's flag speaks for the whole group. The box shows a minus when the group is
    // open; the extra vertical stroke makes it a plus when collapsed.
    bool collapsed = PageList.records[record].flags & kPageListPaneBit;
    int bx = left + 3, by = top + 4;
    Fill(bx, by, bx + 9, by + 9, kDarkText);
    Fill(bx + 1, by + 1, bx + 8, by + 8, 0xFFFFFF);
    Line(bx + 2, by + 4, bx + 7, by + 4, kDarkText);
    if (collapsed) Line(bx + 4, by + 2, bx + 4, by + 7, kDarkText);
    const wchar_t* path = PageList.records[record].scorePath;
    const wchar_t* slash = wcsrchr(path, L'\\');
    std::wstring name = !path[0] ? ResourceString(IDS_UNKNOWN_SCORE) : std::wstring(slash ? slash + 1 : path);
    bool anyUnkept = false;
    // Walks the consecutive read records with the same score path, so it relies on a group's pages
    // standing together in the list. One record with a negative removedMark is enough to turn the
    // group's button from "Remove" into "Keep".
    for (int i = record;
         i < PageList.count && PageIsRead(i) && wcscmp(PageList.records[i].scorePath, path) == 0; i++)
        anyUnkept |= PageList.records[i].removedMark < 0;
    COLORREF fill = 0xFFFFFF;
    bool hovered = HoveredGroupEntry == record && HoveredPart == 4;
    int buttonRight = right - 2;
    int buttonLeft = PaintEntryButtons(anyUnkept ? 3 : 1, true, record, buttonRight, bottom - 4,
                                       hovered ? &fill : nullptr);
    // The group's button range is kept under its first record's number. The arrays have 4096
    // places, so record must stay below that.
    PageListButtons.groupRemoveLeft[record] = int16_t(buttonLeft);
    PageListButtons.groupRemoveRight[record] = int16_t(buttonRight);
    Font font(kArial, kHeaderFontSize, kFontItalic);
    wchar_t fitted[kScorePathChars];
    // wcsncpy does not terminate a name that fills the buffer, hence the explicit zero. The copy
    // is needed because the fitting changes the text in place.
    wcsncpy(fitted, name.c_str(), kScorePathChars - 1);
    fitted[kScorePathChars - 1] = L'\0';
    // The 18 pixels are the 15 of the text's indent plus a gap of 3 before the button.
    FitTextToWidth(fitted, std::max(0, buttonLeft - left - 18));
    BottomText(left + 15, bottom - 2, fitted, kDarkText);
}

// Shows the page image, and for a read page with a score path and a nonzero removedMark also a
// sketch of its staves with a number badge. The number is the mark without its sign, so -3 shows
// as 3. The image's final rectangle becomes the open button.
void PaintThumbnail(int record, const RECT& box) {
    const StoredPageRecord& thumb = PageListThumbnail;
    bool read = PageIsRead(record);
    int place = PageList.records[record].removedMark;
    bool withStaves = read && place != 0 && PageList.records[record].scorePath[0];
    RECT area = box;
    InflateRect(&area, -4, -4);
    RECT staveArea = area;
    if (withStaves) {
        // Splits the area in two with a gap of 4: a width of 200 gives two halves of 98.
        area.right = area.left + (area.right - area.left) / 2 - 2;
        staveArea.left = area.right + 4;
    }
    int aw = area.right - area.left, ah = area.bottom - area.top;
    // Stays the whole area when no thumbnail was loaded, so the frame and the open button still
    // have a place.
    RECT preview = area;
    if (PageListThumbnailShown && thumb.imageWidth > 0 && thumb.imageHeight > 0 && aw > 0 && ah > 0) {
        // Fits the width first and falls back to the height if that is too tall. In an area of 98
        // by 120 an image of 1000 by 2000 would be 196 high, so it becomes 60 by 120 and is
        // centred 19 pixels in. The 64-bit products avoid overflow.
        int w = aw, h = int(int64_t(aw) * thumb.imageHeight / thumb.imageWidth);
        if (h > ah) {
            h = ah;
            w = int(int64_t(ah) * thumb.imageWidth / thumb.imageHeight);
        }
        preview.left = area.left + (aw - w) / 2;
        preview.top = area.top + (ah - h) / 2;
        preview.right = preview.left + w;
        preview.bottom = preview.top + h;
        PageImageSource source;
        if (w >= 5 && h >= 5 && SpriteDrawSource(thumb.area, thumb.spriteName, &source)) {
            PageDrawRequest request;
            request.image = source;
            PageZoom zoom{w, thumb.imageWidth, h, thumb.imageHeight};
            DrawPageImage(request, preview.left, -preview.top, zoom, nullptr, false, source.bitsPerPixel == 8,
                          false);
        }
    }
    PageListButtons.openButton = preview;
    COLORREF edge = HoveredPart == 1 ? ColourTable[7] : ColourTable[3];
    RECT frame = preview;
    InflateRect(&frame, 1, 1);
    Outline(frame, edge);
    if (HoveredPart != 1) {
        InflateRect(&frame, 1, 1);
        Outline(frame, ColourTable[2]);
    }
    if (!withStaves) return;
    Fill(staveArea.left, staveArea.top, staveArea.right, staveArea.bottom, 0xFFFFFF);
    Outline(staveArea, ColourTable[3]);
    const PageLayout& layout = *thumb.layout;
    int sw = staveArea.right - staveArea.left, sh = staveArea.bottom - staveArea.top;
    if (PageListThumbnailShown && thumb.imageWidth > 0 && thumb.imageHeight > 0) {
        // The count is also capped at kMaxPageStaves. Each stave becomes one line at its middle
        // height: top 400 and bottom 600 on an image 2000 high land at 30 in a box of 120. Width
        // and height scale separately, so the sketch fills the box without keeping the page's
        // proportions.
        for (int s = 0; s < layout.staveCount && s < kMaxPageStaves; s++) {
            const PageStaveRecord& stave = layout.staves[s];
            int y = staveArea.top + int(int64_t(stave.top + stave.bottom) / 2 * sh / thumb.imageHeight);
            int x0 = staveArea.left + int(int64_t(stave.left) * sw / thumb.imageWidth);
            int x1 = staveArea.left + int(int64_t(stave.right) * sw / thumb.imageWidth);
            Line(x0, y, x1, y, ColourTable[7]);
        }
    }
    std::wstring badge = std::to_wstring(std::abs(place));
    // The size follows the box height within limits: a box under 20 pixels high gets 60, and one
    // of 134 or more gets 400.
    Font font(kArial, std::clamp(sh * 3, 60, 400), kFontBold);
    int bw = TextWidth(badge.c_str(), int(badge.size()));
    int bx = staveArea.left + (sw - bw) / 2;
    SIZE size{};
    GetTextExtentPoint32W(CurrentDrawDC, badge.c_str(), int(badge.size()), &size);
    Fill(bx - 3, staveArea.bottom - size.cy - 4, bx + bw + 3, staveArea.bottom - 2, 0xD6DBE5);
    BottomText(bx, staveArea.bottom - 3, badge, kDarkText);
}

// Draws either the entry's line or, with withThumbnail, just its thumbnail box. Records out of
// range, hidden or in a collapsed group are ignored, so callers need not test for these.
void PaintPageListEntry(int record, bool withThumbnail) {
    if (record < 0 || record >= PageList.count || !PageTakesRoom(record)) return;
    const PageRecord& page = PageList.records[record];
    RECT r{};
    PageListEntryRect(record, &r, withThumbnail);
    OffsetRect(&r, gOffsetX, -ScrollOf(record));
    bool read = PageIsRead(record);
    bool hovered = HoveredPageEntry == record;
    if (withThumbnail) {
        // A read page keeps two thirds of the width, as its box may hold two pictures; an unread
        // one keeps half. From 240 pixels that leaves 160 and 120.
        int inset = (r.right - r.left) / (read ? 6 : 4);
        r.left += inset;
        r.right -= inset;
        // Stored before the width test, so the hit tests get this rectangle even when the box is
        // too narrow to be drawn.
        PageListButtons.thumbnail = r;
        if (r.right - r.left <= 16) return;
        Fill(r.left, r.top, r.right, r.bottom, 0xEEF4FF);
        PaintThumbnail(record, r);
        Outline(r, 0xB0B0B0);
        return;
    }
    bool notice = page.flags & (kPageManyErrors | kPageWarningDeferred);
    bool selected = page.flags & kPageSelected;
    bool reading = IsReadingRecordShown(record) && !Cancelling();
    // A notice outranks selection, selection outranks reading, and plain comes last. When the
    // pointer is on the read box or remove button of one selected line, all plain selected lines
    // take the hover colour. The index is clamped to 0 because HoveredPageEntry may be -1, and the
    // later test then rejects that case.
    COLORREF colour;
    if (notice)
        colour = selected ? (hovered ? 0xD278E6 : 0xBE64E6) : (hovered ? 0x8C96FF : 0x7882FF);
    else if (selected)
        colour = hovered || ((PageList.records[std::max(0, HoveredPageEntry)].flags & kPageSelected) &&
                             HoveredPageEntry >= 0 && HoveredPart >= 3)
                     ? 0xEEB4B4
                     : 0xFFBEAC;
    else if (reading)
        colour = hovered ? 0xA2D8D8 : 0xBFFFFF;
    else
        colour = hovered ? 0xD8D5D6 : 0xFFFAFC;
    int width = r.right - r.left, height = r.bottom - r.top;
    PaintEntryBox(r.left, r.top, width, height, false, colour);

    int scale = ReadingProgressScale.load();
    // A scale of 0 gives -1, which draws no bar. A value of 30 on a scale of 120 gives 25 percent,
    // or 50 pixels of a 200 pixel line; the drawing below caps it at 100.
    int percent = scale > 0 ? int(int64_t(ReadingProgressValue.load()) * 100 / scale) : -1;
    if (ReadingBusy.load() && ReadingPageIndex.load() == record && percent >= 0) {
        // An aborted reading has a red bar, a cancelling one pale yellow and a normal one green;
        // abort is tested first and wins when both hold.
        COLORREF bar = ReadingAbortFlag.load() ? (hovered ? 0x4040FF : 0x0000FF)
                       : Cancelling()          ? (hovered ? 0xD7FFFF : 0xBFFFFF)
                                               : (hovered ? 0x40FF40 : 0x00FF00);
        PaintEntryBox(r.left, r.top, width * std::min(percent, 100) / 100, height, true, bar);
    }

    bool handwritingPage = page.flags & kPageHandwritingMode;
    bool dragged = PageListDragKind == 3 && hovered;
    bool showLabel = hovered || IsReadingRecordShown(record) || selected;
    int right = r.right - 2, baseline = r.top + 12;
    // Clears the ranges first, so a button not drawn this time is left with an empty range instead
    // of the one from an earlier paint.
    PageListButtons.readLeft[record] = PageListButtons.readRight[record] = 0;
    PageListButtons.removeLeft[record] = PageListButtons.removeRight[record] = 0;
    if (!read && !handwritingPage && !notice && !dragged) {
        int left = PaintEntryButtons(0, showLabel, record, right, baseline, nullptr);
        PageListButtons.readLeft[record] = int16_t(left);
        PageListButtons.readRight[record] = int16_t(right);
        right = left;
    }
    // Buttons are laid out from right to left, each starting where the previous one ended. On a
    // selected unread page the remove button therefore sits left of the read box.
    if (selected && !IsReadingRecordShown(record) && !dragged) {
        COLORREF fill = 0xFFFFFF;
        int left = PaintEntryButtons(page.removedMark < 0 ? 3 : 1, showLabel, record, right, baseline,
                                     hovered && HoveredPart == 4 ? &fill : nullptr);
        PageListButtons.removeLeft[record] = int16_t(left);
        PageListButtons.removeRight[record] = int16_t(right);
        right = left;
    }
    // The notice label always shows and records no button range; it just takes room from the name.
    if (notice) right = PaintEntryButtons(2, true, record, right, baseline, nullptr);

    // The current page is bold only while a window showing pages or scores is open. The
    // handwriting window counts just for handwriting-mode pages and for read pages that still
    // carry the new mark.
    bool current =
        record == CurrentStoredPage &&
        (IsLiveWindow(ScannedPageWindow) || IsLiveWindow(ScoreViewWindow) ||
         ((handwritingPage || (read && (page.flags & kPageNewMark))) && IsLiveWindow(HandwritingWindow)));
    // The 8 extra places hold the "[H] " or "* " prefix and the terminator.
    wchar_t text[kPageNameChars + 8];
    wcsncpy(text, PageListEntryText(record).c_str(), kPageNameChars + 7);
    text[kPageNameChars + 7] = L'\0';
    {
        // The font is chosen before fitting, since bold text is wider and may need more
        // shortening.
        std::unique_ptr<Font> font(current ? new Font(kArial, kEntryFontSize, kFontBold) : new Font());
        FitTextToWidth(text, std::max(0, right - int(r.left) - 6));
        // The state is taken as a signed byte, and a negative one greys the name.
        BottomText(r.left + 3, r.top + 2 + 13, text, int8_t(page.state) < 0 ? kGreyText : 0);
    }
    Outline(r, notice ? 0x5040B0 : selected ? 0xFFB0B0 : 0xB0B0B0);
}

void PaintPageList(int x0, int y0, HWND window, const RECT* paintRect) {
    // Kept because every drawing helper works on CurrentDrawDC, which is switched to the
    // off-screen context below. The early returns all come before the switch, so they leave the
    // global untouched.
    HDC windowDc = CurrentDrawDC;
    int width = paintRect->right - paintRect->left, height = paintRect->bottom - paintRect->top;
    if (width <= 0 || height <= 0) return;
    PageListPass pass;
    // The surface covers the paint rectangle exactly.
    const RECT area{paintRect->left, paintRect->top, paintRect->right - 1, paintRect->bottom - 1};
    PaneSurface surface(x0, y0);
    if (!surface.MakeHeader(area, 24) || !surface.MakeContext()) return;
    GdiFlush();
    if (!surface.MakeBitmap()) return;
    HDC memory = surface.memory();
    CurrentDrawDC = memory;
    POINT oldOrigin{};
    // Lets all code below draw in client coordinates. With a paint rectangle starting at (100,
    // 200), client point (110, 230) lands on surface pixel (10, 30).
    SetWindowOrgEx(memory, paintRect->left, paintRect->top, &oldOrigin);
    gOffsetX = x0 - 1;
    RECT client{};
    GetClientRect(window, &client);
    int paneWidth = PageListPaneWidth;

    Fill(0, 0, paneWidth, ScansSectionHeight + 1, kPaneFill);
    // Unread records are expected before the read ones, so the first read record starts the Scores
    // section. Without read pages this stays at the count and the second loop does nothing.
    int firstRead = PageList.count;
    for (int i = 0; i < PageList.count; i++) {
        if (PageIsRead(i)) {
            firstRead = i;
            break;
        }
        if (PageIsShown(i)) PaintPageListEntry(i, false);
    }
    int hovered = HoveredPageEntry;
    bool thumbnail = hovered >= 0 && hovered < PageList.count &&
                     !(PageList.records[hovered].flags & kPageHandwritingMode) && !ThumbnailIsStale(hovered);
    // Drawn here and again at the end, because the Scores background would cover a part that
    // reaches past the border. In a collapsed pane this is the only drawing.
    if (thumbnail) PaintPageListEntry(hovered, true);
    PaintSectionHeader(0);
    PaintReadAsChoice();

    COLORREF band = ColourTable[16], inner = ColourTable[18];
    // Called twice, as the entries of either section may paint over the pane's edges. A collapsed
    // pane gets the bands without the inner lines.
    auto frame = [&] {
        Fill(0, 0, client.right, 1, band);
        Fill(0, 0, 4, client.bottom, band);
        Fill(client.right - 5, 0, client.right, client.bottom, band);
        Fill(0, client.bottom - 2, client.right, client.bottom, band);
        if (paneWidth <= 4) return;
        Line(3, 1, 3, client.bottom - 2, inner);
        Line(client.right - 5, 1, client.right - 5, client.bottom - 2, inner);
    };
    frame();
    if (paneWidth > 4) {
        Fill(4, ScansSectionHeight + 1, client.right - 5, ScansSectionHeight + 7, band);
        Line(4, ScansSectionHeight + 1, client.right - 5, ScansSectionHeight + 1, inner);
        Line(4, ScansSectionHeight + 6, client.right - 5, ScansSectionHeight + 6, inner);
        // The saved state is restored to drop the clip, which keeps Scores lines that are scrolled
        // upwards from painting over the Scans section.
        int saved = SaveDC(memory);
        IntersectClipRect(memory, 0, ScansSectionHeight + 7, client.right, client.bottom);
        Fill(0, ScansSectionHeight + 7, client.right, client.bottom, kPaneFill);
        for (int i = firstRead; i < PageList.count; i++) {
            if (!PageIsShown(i)) continue;
            // The header is drawn for a collapsed group too; the entry call after it then skips
            // the group's lines by itself.
            if (PageStartsGroup(i) && !(PageList.records[i].flags & kPageHandwritingMode))
                PaintScoreGroupHeader(i);
            PaintPageListEntry(i, false);
        }
        PaintSectionHeader(1);
        frame();
        RestoreDC(memory, saved);
        // Comes after RestoreDC so that the thumbnail is not clipped and may lie across the
        // section border, on top of headers and frame.
        if (thumbnail) PaintPageListEntry(hovered, true);
    }

    SetWindowOrgEx(memory, oldOrigin.x, oldOrigin.y, nullptr);
    // Must be put back before returning, or later painting would go to this function's off-screen
    // context instead of the window.
    CurrentDrawDC = windowDc;
    surface.CopyTo(windowDc, *paintRect);
}
