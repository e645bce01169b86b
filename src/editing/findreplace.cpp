// findreplace.cpp: see findreplace.h.
#include "editing/findreplace.h"

#include <algorithm>
#include <string>

#include "editing/deletion.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/instrumentnames.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "unicode/utils/messages.h"
#include "unicode/utils/textconv.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"

FindMatchState FindState;
FindReplaceRecord FindReplaceState;

namespace {

// Text sub-codes of the style list, from its third entry on; the separator
// (index 9) stands for no style.
const int kStyleSubkinds[] = {21, 22, 23, 1, 4, 0, 9, 10, 12, 0, 5, 25, 6, 7, 8, 17};

// The first bytes of the texts "Any" searches (sub-codes 0 to 10, 12, 17, 20 to 23 and 25).
const uint8_t kSearchableFirstBytes[] = {7,  15, 23,  31,  39,  47,  55,  63,  71,
                                         79, 87, 103, 143, 167, 175, 183, 191, 207};

const int kWorkAreaInset = 6;  // pixels left free at the work area's right and bottom

bool EscapeHeldWithFocus() { return GetFocus() != nullptr && (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }
bool (*gEscapeHeld)() = EscapeHeldWithFocus;

const uint8_t* TokenOfBox(int box) {
    const ObjectHitBox& b = ObjectHitBoxes[box];
    if (b.staff < 0 || b.staff >= MainScore.staveCount || !ScoreStreams.block[b.staff]) return nullptr;
    if (b.offset < 0 || b.offset >= ScoreStreams.used[b.staff]) return nullptr;
    return ScoreStreams.block[b.staff] + b.offset;
}

bool IsSearchableFirstByte(uint8_t first) {
    return std::find(std::begin(kSearchableFirstBytes), std::end(kSearchableFirstBytes), first) !=
           std::end(kSearchableFirstBytes);
}

// The text sub-code a style list entry stands for.
int StyleSubcode(int style) { return FindCategoryToTextSubkind(style - kFirstTextStyle); }

bool IsCandidate(const uint8_t* token, int style) {
    if (!token || TokenKindOf(token) != kTextToken) return false;
    if (style == kAnyTextStyle || style == kStyleSeparator) return IsSearchableFirstByte(token[0]);
    return token[0] / 8 == StyleSubcode(style);
}

// The match in `text` from FindState.matchEnd on, stored in the state.
bool MatchInText(const std::wstring& text, const wchar_t* pattern, bool matchCase, bool wholeWords) {
    if (FindState.matchEnd >= int(text.size())) return false;
    if (!pattern[0]) {
        FindState.matchStart = 0;
        FindState.matchEnd = int(text.size());
        return true;
    }
    int at = FindState.matchEnd;
    if (!FindText(text.c_str(), pattern, matchCase, wholeWords, &at)) return false;
    FindState.matchStart = at;
    FindState.matchEnd = at + int(wcslen(pattern));
    return true;
}

// The work area of the monitor at the frame's centre, less the inset.
RECT WorkAreaAtFrame() {
    RECT frame{};
    if (IsWindow(MainFrameWindow)) GetWindowRect(MainFrameWindow, &frame);
    POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcWork;
    area.right -= kWorkAreaInset;
    area.bottom -= kWorkAreaInset;
    return area;
}

// Moves the dialog above the match when it covers it, inside the work area.
void MoveDialogOffMatch(HWND dialog, const RECT& match) {
    RECT box{}, overlap{};
    GetWindowRect(dialog, &box);
    if (!IntersectRect(&overlap, &box, &match)) return;
    const RECT area = WorkAreaAtFrame();
    const int w = box.right - box.left, h = box.bottom - box.top;
    int top = match.top - h;
    // No room above: below the match instead.
    if (top < area.top) top = match.bottom;
    top = std::clamp(top, int(area.top), std::max(int(area.top), int(area.bottom) - h));
    const int left = std::clamp(int(box.left), int(area.left), std::max(int(area.left), int(area.right) - w));
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowMatch(HWND dialog) {
    if (!dialog) return;
    EnableWindow(GetDlgItem(dialog, kReplaceButton), TRUE);
    RECT match{};
    ScrollObjectIntoView(FindState.matchObject, false, &match);
    if (IsLiveWindow(ScoreViewWindow)) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    MoveDialogOffMatch(dialog, match);
}

// Walks the current page's texts from box `from`; true on a match.
bool FindOnPage(int from, int style, const wchar_t* text, bool matchCase, bool wholeWords) {
    for (int box = std::max(from, 0); box < HitBoxCount(); box++) {
        const uint8_t* token = TokenOfBox(box);
        if (!IsCandidate(token, style)) continue;
        if (box != FindState.matchObject) FindState.matchStart = FindState.matchEnd = 0;
        std::wstring content;
        if (GetTextTokenString(token, &content) && MatchInText(content, text, matchCase, wholeWords)) {
            FindState.matchObject = box;
            return true;
        }
        FindState.matchStart = FindState.matchEnd = 0;
    }
    return false;
}

void ShowPageOfScore(int page) {
    if (page != ScorePages.currentPage) SetCurrentScorePage(false, page, false, false);
}

void UpdateScoreAfterReplace() {
    ScoreSaved = false;
    GdiMutexLock lock;
    if (IsLiveWindow(ScoreViewWindow)) {
        InvalidateRect(ScoreViewWindow, nullptr, FALSE);
        UpdateWindow(ScoreViewWindow);
    }
}

int TextSubcode(const uint8_t* token) { return token[0] / 8; }

bool ReplaceAll() {
    TakeUndoSnapshot();
    const int page = ScorePages.currentPage;
    ShowPageOfScore(1);
    FindState.matchObject = 0;
    FindState.matchStart = FindState.matchEnd = 0;
    FindState.wrapped = true;
    const FindReplaceRecord& v = FindReplaceState;
    int count = 0;
    while (!gEscapeHeld() && FindNextText(nullptr, v.findStyle, v.findText, v.matchCase, v.wholeWords) &&
           FindState.matchObject >= 0)
        if (ReplaceCurrentMatch(v.replaceStyle, v.replaceText)) count++;
    if (count == 0) UndoStateSaved = 1;
    ShowPageOfScore(page);
    ReleaseCapture();
    MessageBoxById(count == 1 ? IDS_REPLACEMENT_MADE : IDS_REPLACEMENTS_MADE, count);
    return true;
}

}  // namespace

int FindCategoryToTextSubkind(int index) {
    return index >= 0 && index < int(std::size(kStyleSubkinds)) ? kStyleSubkinds[index] : 0;
}

void ResetFindMatch() { FindState = FindMatchState(); }

void SetEscapeHeldSourceForTesting(bool (*held)()) { gEscapeHeld = held ? held : EscapeHeldWithFocus; }

bool FindNextText(HWND dialog, int style, const wchar_t* text, bool matchCase, bool wholeWords) {
    if (!text) text = L"";
    int from = FindState.matchObject;
    if (from < 0) {
        from = EditState.SelectionCount > 0 ? SelectionMinIndex() : std::max(0, int(EditState.CurrentObject));
        FindState.wrapped = ScorePages.currentPage == 1 && from == 0;
        FindState.matchStart = FindState.matchEnd = 0;
    }
    const int startPage = ScorePages.currentPage;
    bool declined = false;
    for (int page = startPage; page <= ScorePages.pageCount && page >= 1;) {
        if (FindOnPage(from, style, text, matchCase, wholeWords)) {
            ShowMatch(dialog);
            return true;
        }
        from = 0;
        FindState.matchObject = -1;
        if (page == ScorePages.pageCount) {
            if (!dialog || FindState.wrapped) break;
            if (AskYesNoById(IDS_SEARCH_FROM_BEGINNING) != kAnswerYes) {
                declined = true;
                break;
            }
            FindState.wrapped = true;
            page = 1;
        } else {
            page++;
        }
        ShowPageOfScore(page);
    }
    ShowPageOfScore(startPage);
    if (dialog) {
        EnableWindow(GetDlgItem(dialog, kReplaceButton), FALSE);
        if (!declined) MessageBoxById(IDS_SEARCH_NO_MATCHES);
    }
    ResetFindMatch();
    return false;
}

bool ReplaceCurrentMatch(int style, const wchar_t* replacement) {
    if (!replacement) replacement = L"";
    const int length = int(wcslen(replacement));
    FindMatchState& s = FindState;
    if (length > kMaxReplacementChars || s.matchObject < 0 || s.matchObject >= HitBoxCount() ||
        s.matchEnd <= s.matchStart)
        return false;
    const uint8_t* token = TokenOfBox(s.matchObject);
    std::wstring text;
    if (!token || TokenKindOf(token) != kTextToken || !GetTextTokenString(token, &text)) return false;
    const int oldSubcode = TextSubcode(token);
    const bool keepStyle = style == kAnyTextStyle || style == kStyleSeparator;
    if (length > 0 || keepStyle) {
        const int end = std::min(s.matchEnd, int(text.size()));
        text.replace(size_t(s.matchStart), size_t(end - s.matchStart), replacement);
        s.matchEnd += length - (end - s.matchStart);
    }
    HoverBox = s.matchObject;
    SetInsertionPoint(true);
    if (!text.empty()) {
        const int subcode = keepStyle ? oldSubcode : StyleSubcode(style);
        if (!InsertTextObject(text.c_str(), subcode, false)) return false;
        if (IsPageTextSubtype(subcode) && !IsPageTextSubtype(oldSubcode)) s.matchStart = s.matchEnd = 0;
    } else {
        DeleteCurrentObject(false, true, false);
        s.matchStart = s.matchEnd = 0;
    }
    UpdateScoreAfterReplace();
    return true;
}

bool RunFindReplace(HWND dialog, int control) {
    const FindReplaceRecord& v = FindReplaceState;
    switch (control) {
    case kFindNextButton: return FindNextText(dialog, v.findStyle, v.findText, v.matchCase, v.wholeWords);
    case kReplaceButton:
        TakeUndoSnapshot();
        if (!ReplaceCurrentMatch(v.replaceStyle, v.replaceText)) {
            UndoStateSaved = 1;
            return false;
        }
        return FindNextText(dialog, v.findStyle, v.findText, v.matchCase, v.wholeWords);
    case kReplaceAllButton: return ReplaceAll();
    }
    return true;
}
