// scanadvice.cpp: dialog 315 and the settings hooks of page preparation and
// stave location.
#include "app/scanadvice.h"

#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/handwriting.h"
#include "building/staveassembly.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/pagepreparation.h"
#include "reading/pipeline/pagereadingthread.h"
#include "reading/pipeline/rhythmcorrection.h"
#include "reading/pipeline/stavelocate.h"
#include "render/bartiming.h"
#include "text/interpretation.h"
#include "text/ocrlanguages.h"
#include "text/pagetext.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"
#include "views/readingqueue.h"
#include "views/scorewindowlayout.h"

namespace {

// Connects page reading to the program's settings and windows, and runs the dialog that advises on
// black-and-white scans. InstallPageReadingSettings fills one hook structure per reading stage
// with the small functions here, so the stages fetch a setting at the moment they need it.
// ReadReadingSettings works the other way: it copies the reading switches in one go into the
// structure its caller supplies. The order of the install calls matters, because installing page
// reading resets the text-reading hooks.
bool ShowBwWarning() { return GlobalSettings.showBwWarning; }
bool ShowBadStavesWarning() { return GlobalSettings.showBadStavesWarning; }
bool AutoRotate() { return GeneralSettings.autoRotate; }
bool ReadHandwrittenMusic() { return GeneralSettings.readHandwrittenMusic; }
void StorePreviewArea(const ContentBox& box) {
    GlobalSettings.scanPreviewArea[0] = box.left;
    GlobalSettings.scanPreviewArea[1] = box.top;
    GlobalSettings.scanPreviewArea[2] = box.right;
    GlobalSettings.scanPreviewArea[3] = box.bottom;
}
bool ReadingHandwrittenPage() { return ReadingHandwritten.load() != 0; }
// Tells whether the page now being read is marked as handwritten in the page list, as opposed to
// ReadingHandwrittenPage, which reports the state of the read itself.
bool PageHandwrittenMusic() {
    // Copied once, so that the range check and the array access use the same number even if the
    // index changes meanwhile. An index outside the list answers false.
    int index = ReadingPageIndex;
    return index >= 0 && index < PageList.count && (PageList.records[index].flags & kPageHandwritten) != 0;
}
// The stored index counts only while a read is running; otherwise the answer is -1, no page.
int CurrentReadingPage() { return ReadingBusy.load() ? ReadingPageIndex.load() : -1; }
// Scale and value are reset before the report, so the report does not go out against the previous
// read's numbers.
void StartReadingProgress() {
    ReadingProgressScale = 100;
    ReadingProgressValue = 0;
    ReportReadingProgress(0);
}
// Modal: the caller waits here until the user closes the advice.
void ShowScanAdvice() {
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_SCAN_ADVICE), MainFrameWindow, ScanAdviceDlgProc);
}

// The read page's bars, counted with the page's own staves: every bar checked
// and the wrong ones.
bool CheckReadPageBarTimings(int page, int* total, int* bad, bool* flag) {
    // Static, so all calls share this one array and two must not run at the same time. The records
    // themselves are dropped; only the counts and the flag go back to the caller.
    static BadTimingRecord records[kMaxBadTimingRecords];
    int recordCount = 0;
    // CheckBarTimings takes the number of wrong bars near the front and the total as its last
    // argument, the reverse of this function's own order.
    return CheckBarTimings(false, bad, &recordCount, flag, page, records, &ReadingScore, total);
}
// Does nothing while there is no mutex. A Win32 mutex belongs to the thread that took it, so
// UnlockInkStore must be called on the same thread, once for each lock.
void LockInkStore() {
    if (InkStoreMutex) WaitForSingleObject(InkStoreMutex, INFINITE);
}
void UnlockInkStore() {
    if (InkStoreMutex) ReleaseMutex(InkStoreMutex);
}

}  // namespace

INT_PTR CALLBACK ScanAdviceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CentreOnMainWindow(dialog);
        // Checked at every opening without looking at the setting; the setting is written only
        // when the user clicks the box.
        CheckDlgButton(dialog, IDC_SHOW_NEXT_TIME, BST_CHECKED);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SHOW_NEXT_TIME:
            // Stored at the click and not on OK, so the choice holds however the dialog is then
            // closed.
            GlobalSettings.showBwWarning = IsDlgButtonChecked(dialog, IDC_SHOW_NEXT_TIME) == BST_CHECKED;
            return TRUE;
        case IDC_SCAN_ADVICE_OK:
        case IDOK: EndDialog(dialog, IDOK); return TRUE;
        }
        break;
    case WM_CLOSE: EndDialog(dialog, IDOK); return TRUE;
    }
    return FALSE;
}

void ReadReadingSettings(ReadingSettings* settings) {
    settings->readHandwrittenMusic = GeneralSettings.readHandwrittenMusic;
    settings->readText = GeneralSettings.readText;
    settings->readSlurs = GeneralSettings.readSlurs;
    settings->readArticulation = GeneralSettings.readArticulation;
    settings->readSmallNotes = GeneralSettings.readSmallNotes;
    settings->readGuitarFrames = GeneralSettings.readGuitarFrames;
    settings->transposingStaves = GeneralSettings.transposingStaves;
    settings->ocrLanguage = GeneralSettings.textLanguage;
    // Cleared first because the loop only adds bits. With types 0 and 3 switched on, the mask
    // becomes 1 | 8 = 9.
    settings->textTypes = 0;
    for (int type = 0; type < kTextTypeCount; type++)
        if (GeneralSettings.readTextType[type]) settings->textTypes |= 1u << type;
    // The language goes to two places, the caller's structure and this global; both are set here
    // so that they agree for the read.
    TextLanguage = GeneralSettings.textLanguage;
    SetStaveAssemblySettings({GeneralSettings.advancedCorrection, GlobalSettings.bracketTuplets});
}

void InstallPageReadingSettings() {
    // Runs before this function sets its own preparation hooks, and so cannot replace them.
    InstallPagePreparation();
    PagePreparationHooks preparation;
    preparation.showBwWarning = ShowBwWarning;
    preparation.showBwAdvice = ShowScanAdvice;
    preparation.autoRotate = AutoRotate;
    preparation.readHandwrittenMusic = ReadHandwrittenMusic;
    preparation.pageHandwrittenMusic = PageHandwrittenMusic;
    preparation.storePreviewArea = StorePreviewArea;
    SetPagePreparationHooks(preparation);
    StaveLocationHooks location;
    location.showBadStavesWarning = ShowBadStavesWarning;
    location.readingHandwritten = ReadingHandwrittenPage;
    location.pageHandwrittenMusic = PageHandwrittenMusic;
    location.readingPageIndex = CurrentReadingPage;
    location.startReadingProgress = StartReadingProgress;
    location.reportReadingProgress = ReportReadingProgress;
    location.showPageReadingWarning = ShowPageReadingWarning;
    SetStaveLocationHooks(location);
    InstallPageReading();
    InstallPageTextReading();  // after: installing the page-reading hooks resets them
    InstallTextInterpretation();
    // These lambdas look the settings up at each call, so a changed preference takes effect
    // without installing anything again.
    RhythmCorrectionSettings rhythm;
    rhythm.readInOneVoiceOnly = [] { return GeneralSettings.readInOneVoiceOnly; };
    rhythm.bracketTuplets = [] { return GlobalSettings.bracketTuplets; };
    SetRhythmCorrectionSettings(rhythm);
    InstallRhythmCorrection();
    PageReadingProgramHooks reading;
    reading.readSettings = ReadReadingSettings;
    reading.readNextPage = ReadNextMarkedPage;
    reading.lockInkStore = LockInkStore;
    reading.unlockInkStore = UnlockInkStore;
    reading.pageListPane = [] { return PageListWindow; };
    reading.readingStatusWindow = [] { return StatusBarWindow; };
    reading.scannedPagePane = [] { return ScannedPageWindow; };
    reading.clearViewState = [] { ScorePageHasImage = 0; };
    reading.showAccuracyWarning = [] { return GlobalSettings.showAccuracyWarning; };
    reading.advancedCorrection = [] { return GeneralSettings.advancedCorrection; };
    // Hands the reading side the bar check bound to ReadingScore, the read page's own staves,
    // instead of the score in the window.
    reading.checkPageBarTimings = CheckReadPageBarTimings;
    SetPageReadingProgramHooks(reading);
}
