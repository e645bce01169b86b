// modeswitching.cpp: see modeswitching.h.
#include "app/modeswitching.h"

#include <algorithm>

#include "app/documentwindows.h"
#include "building/trackfile.h"
#include "export/sendto.h"
#include "foundation/progress.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/documents/notationwriting.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/window/controls.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "render/hitboxes.h"
#include "render/hitboxlookups.h"
#include "reading/core/readingjob.h"
#include "views/pagelist.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace {

// The engraved box of a token on the score view's page, with its row's staff:
// the page is laid out again when it is not the one on show.
bool EngravedTokenBox(int page, int stave, int32_t offset, NotationBox* out) {
    const int index = FindHitBoxOfPosition(page, stave, offset, MainScore);
    if (index < 0 || index >= HitBoxCount()) return false;
    const ObjectHitBox& box = ObjectHitBoxes[index];
    if (box.x0 == kStavePositionEntryLeft || box.row < 0 || box.row >= StaffRowExtents.count ||
        box.row >= kMaxStaffRows)
        return false;
    const int lines = std::clamp(int(StaveAttributes.lineCount[stave]), 1, kMaxStaveLines);
    const int space = StaveAttributes.smallStave[stave] ? 4 : 6;
    const int spacing = StaveAttributes.tablature[stave] ? int(1.5 * space + 0.5) : space;
    const int height = (lines < 4 ? 2 * lines - 2 : lines - 1) * spacing;
    *out = {box.x0, box.x1, box.y0, box.y1, StaffRowExtents.rows[box.row].middle - height / 2, height};
    return height > 0;
}

// A handwriting page chosen from the page list or the page store shows its
// score in the handwriting window. The window opens whenever the main score
// was closed for it, also when the page has no score file yet (a score never
// saved opens empty): otherwise the frame was left with no window at all.
// It stays shut when the main score stayed open (its save question cancelled).
void OpenHandwritingPageWindow() {
    if (!OpenScoreOfSelectedPage() && IsLiveWindow(ScoreViewWindow)) return;
    ShowHandwritingWindow();
    // Reading the page's file closed the window with the score it replaced:
    // the one shown again is named after the score only now that it exists.
    UpdateHandwritingTitle();
    // The window was laid out before the page's parts were read: the label
    // column, the scroll extents, the writing panel and the controls follow
    // what was read.
    OnHandwritingAreaResized();
    BuildHandwritingControls();
    RepaintHandwritingWindow(true);
}

}  // namespace

void InstallModeSwitchHooks() {
    ModeSwitchHooks hooks;
    hooks.readingBusy = [] { return ReadingBusy.load() != 0; };
    hooks.sendScoreToNotation = SendScoreToTamberly;
    hooks.fitScoreWindow = [] {
        if (!IsLiveWindow(ScoreViewWindow)) ShowScoreWindow();
        SetScoreZoom(std::clamp(ScoreViewFitZoom(), 0.1, 8.0), false);
        LayoutScoreWindow();
        RepaintWindow(ScoreViewWindow);
    };
    hooks.restoreHandwritingZoom = SetHandwritingZoom;
    hooks.activateHandwritingWindow = [] { ActivateDocumentWindow(HandwritingChildWindow); };
    hooks.showProgress = [](const wchar_t* text) { ShowProgressWindow(text, false, false); };
    hooks.closeProgress = CloseProgressWindow;
    hooks.clearScoreTexts = [] { ScoreTitleText[0] = ScoreComposerText[0] = ScoreCopyrightText[0] = 0; };
    hooks.writeScoreAsInk = [] {
        NotationLayout layout;
        layout.box = EngravedTokenBox;
        // The boxes are looked up page by page; the page on show comes back.
        const int32_t page = ScorePages.currentPage;
        const bool written = WriteScoreAsHandwriting(layout);
        if (ScorePages.currentPage != page && page >= 1) FindHitBoxOfPosition(page, 0, -1, MainScore);
        return written;
    };
    hooks.repaintPageList = [] { RepaintWindow(PageListWindow); };
    SetModeSwitchHooks(hooks);

    // Lyrics, chord symbols and the other texts of a score written as ink
    // become typed texts of the staff's bar, at their engraved place; the
    // progress window names the stave being written.
    NotationWritingHooks writing;
    writing.writeTextToken = [](NotationWritingState* state, const NotationToken& token) {
        InkBar* bar = state->staves[token.staff].bar;
        if (!bar) return false;
        InkBox box;
        const bool mapped = MapScoreBoxToInk(state, token.staff, token, &box);
        return WriteTextTokenInk(bar, token.bytes, mapped ? &box : nullptr);
    };
    writing.showProgress = [](const wchar_t* text) { ShowProgressWindow(text, false, false); };
    SetNotationWritingHooks(writing);

    // A handwriting page chosen in the page store, the page list or the page
    // view opens the score kept with it.
    CurrentPagesHooks pages = GetCurrentPagesHooks();
    pages.openHandwritingScore = OpenHandwritingPageWindow;
    pages.selectStoredScoreOfPage = SelectStoredScoreOfPage;
    SetCurrentPagesHooks(pages);
    PageListHooks list = GetPageListHooks();
    list.openHandwritingPage = [](int) { OpenHandwritingPageWindow(); };
    SetPageListHooks(list);
    OpenFilesHooks files = GetOpenFilesHooks();
    files.importOwnImageFile = [](const wchar_t* path) { ImportPageFile(path); };
    SetOpenFilesHooks(files);

    // The current score's page holds its score file.
    HandwritingStateHooks state = GetHandwritingStateHooks();
    state.pageScoreFilePath = [](std::wstring* path) {
        *path = GetPageScoreFilePath(HandwritingPageOfEntry(StoredScores.current));
        return !path->empty();
    };
    SetHandwritingStateHooks(state);

    // A converted score without a title takes the stored score's name.
    InkScoreHooks ink = GetInkScoreHooks();
    ink.storedScoreName = [] {
        const StoredScoreEntry* entry = StoredScores.Current();
        return entry ? std::wstring(entry->name) : std::wstring();
    };
    SetInkScoreHooks(ink);

    // A new score is named and gets its page; the title follows the score.
    HandwritingModeHooks mode = GetHandwritingModeHooks();
    mode.makeUniqueScoreName = [](std::wstring* name) {
        RebuildStoredScoreList();
        if (!MakeUniqueScoreName(StoredScores, nullptr, kDefaultScoreBase, false,
                                 &HandwritingPreferences.nextScoreNumber))
            return false;
        *name = StoredScores.Current()->name;
        return true;
    };
    mode.createPage = [](const wchar_t* source) { CreateHandwritingPage(source); };
    mode.updateTitle = UpdateHandwritingTitle;
    SetHandwritingModeHooks(mode);
}
