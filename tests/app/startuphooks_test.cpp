// The program's own start-up installation of hooks, run in a child process
// (it replaces the hooks other tests of this executable rely on): every
// entry of every table it fills must be set, except those that parts of the
// program still to be built will fill.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "building/pagemerge.h"
#include "building/trackfile.h"
#include "editing/editorhooks.h"
#include "editing/notecommands.h"
#include "editing/scoreviewclick.h"
#include "engine/core/hooks.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/documents/instruments.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/documents/notationwriting.h"
#include "handwriting/documents/storedscores.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/window/clipboard.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/viewpainting.h"
#include "hookscan.h"
#include "midi/midiwriter.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "reading/core/notevalues.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/slurs.h"
#include "reading/core/staves.h"
#include "reading/pipeline/pagepreparation.h"
#include "reading/pipeline/pageplanes.h"
#include "reading/pipeline/pagereadingthread.h"
#include "reading/pipeline/readingresources.h"
#include "reading/pipeline/stavelocate.h"
#include "reading/pipeline/tablature.h"
#include "render/bartiming.h"
#include "render/placement.h"
#include "score/scorefile.h"
#include "foundation/windowslots.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "reading/core/qhwsource.h"
#include "views/keypad.h"
#include "views/pagelist.h"
#include "views/pageview.h"
#include "views/panepainting.h"
#include "views/readingqueue.h"
#include "views/staveediting.h"
#include "views/viewhooks.h"

namespace startuphooks_test {

// Hooks that belong to parts of the program still to be built; each of
// their own changes takes its entries off this list.
const std::set<std::string> kFilledLater = {
    // The handwriting mode: its scores, pages and recognition.
    "CurrentPagesHooks.leaveHandwritingScore",
    "CurrentPagesHooks.saveHandwritingState",
    "OpenFilesHooks.handwritingDisplayShown",
    "OpenFilesHooks.handwrittenMusicChosen",
    "TrackProjectHooks.takeOverParts",
    "InkScoreHooks.dropPageImage",
    "InkScoreHooks.closeProgress",
    "RecognitionHooks.showProgress",
    "RecognitionHooks.closeProgress",
    "RecognitionHooks.startPendingPreview",
    "RecognitionHooks.saveState",
    "RecognitionRunHooks.playBarLive",
    "HandwritingResultHooks.resultStoreHeld",
    "HandwritingResultHooks.storeChordCount",
    "HandwritingResultHooks.storeChord",
    "HandwritingStateHooks.loadProfile",
    "HandwritingStateHooks.saveProfile",
    // The handwriting area's part list, controls and formatted
    // display, and the bar columns' undo and ink moves.
    "AreaLayoutHooks.partVerticalExtent",
    "AreaLayoutHooks.partHeight",
    "AreaLayoutHooks.leftChevronTop",
    "BarColumnHooks.barAppended",
    // The handwriting window: the pen input, the palette rows, the title and
    // its overlays, part selection, playback and the formatted display.
    "ControlHooks.findPartAtY",
    "ControlHooks.overSelectedStroke",
    "HandwritingTimerHooks.savePending",
    // Pen input and ink editing: the menus, the palette rows, texts and
    // chord symbols, two-staff focus, undo and live playback.
    "InkEditHooks.keepRemovedStroke",
    // The handwriting view's painters: the score's title texts with the
    // reference glyphs, playback and the formatted display.
    "PanelInkHooks.scoreTexts",
    "PanelInkHooks.drawGlyph",
    "ViewPaintHooks.scrollIndicatorOpen",
    "ViewPaintHooks.contentHeight",
    // The keypad's insert mode (its value placed at a click), built with the
    // keypad lock.
    "ScoreViewClickHooks.applyKeypadValue",
};

// "Table.entry" of every empty hook of the tables start-up fills.
std::vector<std::string> EmptyStartupHooks() {
    std::vector<std::string> empty;
    auto scan = [&empty](const char* table, const auto& hooks) {
        for (const std::string& name : hookscan::EmptyHooks(hooks)) {
            std::string full = std::string(table) + "." + name;
            if (!kFilledLater.count(full)) empty.push_back(full);
        }
    };
    scan("EngineHooks", engine::GetEngineHooks());
    scan("WindowHooks", GetWindowHooks());
    scan("ScoreFileHooks", GetScoreFileHooks());
    scan("PageStoreHooks", GetPageStoreHooks());
    scan("CurrentPagesHooks", GetCurrentPagesHooks());
    scan("OpenFilesHooks", GetOpenFilesHooks());
    scan("PageDataHooks", GetPageDataHooks());
    scan("EngraverEditHooks", GetEngraverEditHooks());
    scan("BarTimingHooks", GetBarTimingHooks());
    scan("MidiWriterHooks", GetMidiWriterHooks());
    scan("ViewHooks", GetViewHooks());
    scan("KeypadHooks", GetKeypadHooks());
    scan("PageListHooks", GetPageListHooks());
    scan("PageViewHooks", GetPageViewHooks());
    scan("StaveEditHooks", GetStaveEditHooks());
    scan("ReadingQueueHooks", GetReadingQueueHooks());
    scan("EditorHooks", GetEditorHooks());
    scan("CreateCommandHooks", GetCreateCommandHooks());
    scan("ScoreViewClickHooks", GetScoreViewClickHooks());
    scan("ReadPageMergeHooks", GetReadPageMergeHooks());
    scan("TrackProjectHooks", GetTrackProjectHooks());
    scan("ReadingResourceHooks", GetReadingResourceHooks());
    scan("PagePreparationHooks", GetPagePreparationHooks());
    scan("PagePrepHooks", GetPagePrepHooks());
    scan("StaveLocationHooks", GetStaveLocationHooks());
    scan("PageReadingProgramHooks", GetPageReadingProgramHooks());
    scan("PageReadingHooks", GetPageReadingHooks());
    scan("ReadingServiceHooks", GetReadingServiceHooks());
    scan("NoteValueHooks", GetNoteValueHooks());
    scan("TablatureHooks", GetTablatureHooks());
    scan("SlurStageHooks", GetSlurStageHooks());
    scan("StaveGeometryHooks", GetStaveGeometryHooks());
    scan("HandwritingModeHooks", GetHandwritingModeHooks());
    scan("HandwritingUndoHooks", GetHandwritingUndoHooks());
    scan("InstrumentHooks", GetInstrumentHooks());
    scan("RecognitionHooks", GetRecognitionHooks());
    scan("InkScoreHooks", GetInkScoreHooks());
    scan("EpisodeReadingSteps", GetEpisodeReadingSteps());
    scan("RecognitionRunHooks", GetRecognitionRunHooks());
    scan("HandwritingResultHooks", GetHandwritingResultHooks());
    scan("HandwritingAreaHooks", GetHandwritingAreaHooks());
    scan("AreaLayoutHooks", GetAreaLayoutHooks());
    scan("SignatureHooks", GetSignatureHooks());
    scan("TextEntryHooks", GetTextEntryHooks());
    scan("InkStoreHooks", GetInkStoreHooks());
    scan("StrokeItemHooks", GetStrokeItemHooks());
    scan("SymbolUndoHooks", GetSymbolUndoHooks());
    scan("TimeSignaturePromptHooks", GetTimeSignaturePromptHooks());
    scan("BarColumnHooks", GetBarColumnHooks());
    scan("ControlHooks", GetControlHooks());
    scan("HandwritingTimerHooks", GetHandwritingTimerHooks());
    scan("PenInputHooks", GetPenInputHooks());
    scan("PenEditHooks", GetPenEditHooks());
    scan("InkEditHooks", GetInkEditHooks());
    scan("ClipboardUndoHooks", GetClipboardUndoHooks());
    scan("PanePainters", GetPanePainters());
    scan("InkDrawingHooks", GetInkDrawingHooks());
    scan("PanelInkHooks", GetPanelInkHooks());
    scan("ViewPaintHooks", GetViewPaintHooks());
    scan("HandwritingStateHooks", GetHandwritingStateHooks());
    scan("StoredScoreHooks", GetStoredScoreHooks());
    scan("ModeSwitchHooks", GetModeSwitchHooks());
    scan("NotationWritingHooks", GetNotationWritingHooks());
    scan("PopupMenuHooks", GetPopupMenuHooks());
    return empty;
}

// The child's verdict: exit code 0 when every hook is filled; otherwise the
// empty ones, one a line, on stderr, which the failure shows.
void InstallAndScan() {
    InstallProgramHooks();
    std::vector<std::string> empty = EmptyStartupHooks();
    for (const std::string& name : empty) std::fprintf(stderr, "empty hook: %s\n", name.c_str());
    std::fflush(stderr);
    std::exit(empty.empty() ? 0 : 1);
}

TEST(StartupHooks, EveryHookTheProgramInstallsIsFilled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InstallAndScan(), testing::ExitedWithCode(0), "");
}

}  // namespace startuphooks_test
