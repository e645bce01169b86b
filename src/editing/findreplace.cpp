// findreplace.cpp: see findreplace.h.
#include "editing/findreplace.h"

#include <algorithm>
#include <string>
#include <vector>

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
#include "score/tokens.h"
#include "score/tokenfields.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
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
    EnableWindow(GetDlgItem(dialog, IDC_FIND_REPLACE), TRUE);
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

// A text by where its token lies, which stays true when a paint or an edit
// reorders the hit-box list.
struct TextPlace {
    int staff;
    int32_t offset;
};

using StreamCopy = std::vector<std::vector<uint8_t>>;

StreamCopy CopyOfStreams() {
    StreamCopy copy(size_t(std::max(int(MainScore.staveCount), 0)));
    for (size_t s = 0; s < copy.size(); s++)
        if (ScoreStreams.block[s])
            copy[s].assign(ScoreStreams.block[s], ScoreStreams.block[s] + ScoreStreams.used[s]);
    return copy;
}

// What tells a token from its neighbours across an edit: a text by its
// style and characters (a re-attachment or a realignment may rewrite its
// placement bytes), any other token by its first byte and length.
struct TokenKey {
    int32_t offset;
    uint8_t first;
    int32_t length;
    std::wstring text;
    bool SameToken(const TokenKey& o) const {
        return first == o.first && length == o.length && text == o.text;
    }
};

std::vector<TokenKey> KeysOf(const std::vector<uint8_t>& bytes) {
    std::vector<TokenKey> keys;
    const int32_t used = int32_t(bytes.size());
    for (int32_t at = 0; at < used && TokenFitsBefore(bytes.data(), at, used);
         at = NextTokenOffset(bytes.data(), at, used)) {
        const uint8_t* t = bytes.data() + at;
        TokenKey k{at, t[0], ScoreTokenLength(t), {}};
        if (TokenKindOf(t) == kTextToken) {
            GetTextTokenString(t, &k.text);
            k.length = 0;
        }
        keys.push_back(std::move(k));
    }
    return keys;
}

// Moves the places of the tokens an edit of the text at `edited` left alone:
// each stream keeps its tokens up to the edited one and again from some
// token to its end; a token between the two runs was moved or removed
// (offset -1).
void FollowEdit(const StreamCopy& before, const TextPlace& edited, std::vector<TextPlace>& places) {
    const StreamCopy after = CopyOfStreams();
    for (size_t s = 0; s < before.size() && s < after.size(); s++) {
        const std::vector<TokenKey> b = KeysOf(before[s]), a = KeysOf(after[s]);
        auto isEdited = [&](const TokenKey& k) {
            return int(s) == edited.staff && k.offset == edited.offset;
        };
        size_t head = 0, tail = 0;
        while (head < std::min(a.size(), b.size()) && !isEdited(b[head]) && b[head].SameToken(a[head]))
            head++;
        while (tail < std::min(a.size(), b.size()) - head && !isEdited(b[b.size() - 1 - tail]) &&
               b[b.size() - 1 - tail].SameToken(a[a.size() - 1 - tail]))
            tail++;
        for (TextPlace& p : places) {
            if (p.staff != int(s) || p.offset < 0) continue;
            auto at = std::lower_bound(b.begin(), b.end(), p.offset,
                                       [](const TokenKey& k, int32_t offset) { return k.offset < offset; });
            const size_t i = size_t(at - b.begin());
            if (at == b.end() || at->offset != p.offset)
                p.offset = -1;
            else if (i < head)
                p.offset = a[i].offset;
            else if (i >= b.size() - tail)
                p.offset = a[i + a.size() - b.size()].offset;
            else
                p.offset = -1;
        }
    }
}

int BoxOfPlace(const TextPlace& p) {
    if (p.offset < 0) return -1;
    for (int box = 0; box < HitBoxCount(); box++)
        if (ObjectHitBoxes[box].staff == p.staff && ObjectHitBoxes[box].offset == p.offset) return box;
    return -1;
}

// Replaces every match in the text at `place`; false when Esc stopped it.
bool ReplaceInText(TextPlace place, std::vector<TextPlace>& pending, int* count) {
    const FindReplaceRecord& v = FindReplaceState;
    FindState.matchStart = FindState.matchEnd = 0;
    for (;;) {
        const int box = BoxOfPlace(place);
        const uint8_t* token = box >= 0 ? TokenOfBox(box) : nullptr;
        std::wstring text;
        if (!IsCandidate(token, v.findStyle) || !GetTextTokenString(token, &text) ||
            !MatchInText(text, v.findText, v.matchCase, v.wholeWords))
            return true;
        if (gEscapeHeld()) return false;
        FindState.matchObject = box;
        const StreamCopy before = CopyOfStreams();
        if (!ReplaceCurrentMatch(v.replaceStyle, v.replaceText)) return true;
        ++*count;
        FollowEdit(before, place, pending);
        // A text that was deleted or became a page text is done with; one
        // rewritten stays the cursor object and is searched on after the
        // replacement.
        if (FindState.matchEnd <= FindState.matchStart) return true;
        const int current = EditState.CurrentObject;
        if (current < 0 || current >= HitBoxCount()) return true;
        place = {ObjectHitBoxes[current].staff, ObjectHitBoxes[current].offset};
    }
}

// Each page's matching texts are listed before the first replacement and
// followed through the edits, so that every one is replaced once: the
// hit-box order may change under an edit (a text that moves to the page's
// texts goes to the end of the list), and counting on it would skip texts
// or visit one twice.
bool ReplaceAll() {
    TakeUndoSnapshot();
    const int page = ScorePages.currentPage;
    const FindReplaceRecord& v = FindReplaceState;
    int count = 0;
    bool stopped = false;
    for (int p = 1; p <= ScorePages.pageCount && !stopped; p++) {
        ShowPageOfScore(p);
        std::vector<TextPlace> pending;
        for (int box = 0; box < HitBoxCount(); box++)
            if (IsCandidate(TokenOfBox(box), v.findStyle))
                pending.push_back({ObjectHitBoxes[box].staff, ObjectHitBoxes[box].offset});
        for (size_t i = 0; i < pending.size() && !stopped; i++) {
            const TextPlace place = pending[i];
            if (place.offset < 0) continue;
            stopped = !ReplaceInText(place, pending, &count);
        }
    }
    ResetFindMatch();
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
        EnableWindow(GetDlgItem(dialog, IDC_FIND_REPLACE), FALSE);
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
    case IDC_FIND_NEXT: return FindNextText(dialog, v.findStyle, v.findText, v.matchCase, v.wholeWords);
    case IDC_FIND_REPLACE:
        TakeUndoSnapshot();
        if (!ReplaceCurrentMatch(v.replaceStyle, v.replaceText)) {
            UndoStateSaved = 1;
            return false;
        }
        return FindNextText(dialog, v.findStyle, v.findText, v.matchCase, v.wholeWords);
    case IDC_FIND_REPLACE_ALL: return ReplaceAll();
    }
    return true;
}
