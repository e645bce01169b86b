// filedialogs.cpp: see filedialogs.h.
#include "app/filedialogs.h"

#include <commdlg.h>

#include <cwchar>

#include "app/scoreplayback.h"
#include "app/globalsettings.h"
#include "app/stubs/handwriting.h"
#include "export/musicxmlwriter.h"
#include "export/niffwriter.h"
#include "midi/midiwriter.h"
#include "pages/currentpages.h"
#include "pages/imagefiles.h"
#include "pages/openfiles.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// Runs the common file dialogs for opening and saving, and hands the chosen paths to the open
// queue or to the writers. A command clears the one shared dialog record, adds its filters, fills
// in the rest and shows the dialog; the order matters because clearing also wipes the filter list.
// The order of the filters fixes the 1-based type index that the save code and the hooks rely on.
// Save writes straight to a known name and otherwise falls back to Save As. Accepted dialogs leave
// their folder in GlobalSettings for the next time, and dropped files join the same queue without
// a dialog.
int32_t OlderScoreVersionTypes = 2;
int ScoreSaveVersion = 0;
std::wstring ScoreMusicXmlFileName, ScoreNiffFileName;
int PageSaveType = 1;

namespace {

const int kOpenBufferChars = 13060;  // room for many names chosen at once
// The save dialogs use only this first part of gFileBuffer, since they return a single path.
const int kSaveBufferChars = 260;
const int kFilterChars = 2048;
const int kDialogPathChars = 512;
const int kFileNameBox = 1152;
const int kFileNameCombo = 1148;

// The one record and buffers every file dialog fills anew.
OPENFILENAMEW gDialog;
wchar_t gFileBuffer[kOpenBufferChars];
wchar_t gFilterBuffer[kFilterChars];
// Characters used in gFilterBuffer so far, not counting the closing NUL; the next description
// starts here.
int gFilterLength = 0;

// Adds at the end of the list, so the first call after ClearDialog makes type 1, the second type 2
// and so on. Reordering the calls changes what nFilterIndex means.
void AddFilter(UINT description, const wchar_t* pattern) {
    wchar_t text[128] = L"";
    LoadResourceText(description, text, 128);
    AppendFileFilter(gFilterBuffer, text, pattern, &gFilterLength);
}

// Must come before the first AddFilter. The two NULs make an empty filter list, which ends with a
// double NUL, and the empty file buffer makes the name box start blank unless a name is put in.
void ClearDialog() {
    gDialog = {};
    gDialog.lStructSize = sizeof gDialog;
    gFileBuffer[0] = gFileBuffer[1] = 0;
    gFilterLength = 0;
    gFilterBuffer[0] = gFilterBuffer[1] = 0;
}

// Drive and folder of a path ("%s%s").
std::wstring DriveAndFolder(const wchar_t* path) {
    // The folder keeps its trailing separator: "C:\music\a.opt" gives "C:\music\".
    wchar_t drive[_MAX_DRIVE] = L"", folder[_MAX_DIR] = L"";
    _wsplitpath_s(path, drive, _MAX_DRIVE, folder, _MAX_DIR, nullptr, 0, nullptr, 0);
    return std::wstring(drive) + folder;
}

std::wstring NamePart(const std::wstring& path) {
    // Takes either kind of slash; a path without one is already a bare name and comes back whole.
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The setting must be an array of kSettingsPathChars characters; a longer text is cut to fit, not
// refused.
void Remember(wchar_t* setting, const std::wstring& text) {
    wcsncpy_s(setting, kSettingsPathChars, text.c_str(), _TRUNCATE);
}

// The save dialogs share owner, buffer, folder and flags; the name box starts
// with the document's last name of that type.
void PrepareSaveDialog(const std::wstring& lastName, const wchar_t* extension, LPOFNHOOKPROC hook) {
    gDialog.hwndOwner = MainFrameWindow;
    // Only the bare name goes in the box; the folder comes from the remembered save directory
    // below.
    wcsncpy_s(gFileBuffer, kSaveBufferChars, NamePart(lastName).c_str(), _TRUNCATE);
    gDialog.lpstrFile = gFileBuffer;
    gDialog.nMaxFile = kSaveBufferChars;
    gDialog.lpstrFilter = gFilterBuffer;
    gDialog.lpstrDefExt = extension;
    if (GlobalSettings.saveDirectory[0]) gDialog.lpstrInitialDir = GlobalSettings.saveDirectory;
    // This assigns the flags afresh, so UseScoreTemplate, which adds its own bits, has to be
    // called afterwards. Without OFN_ENABLEHOOK the hook pointer would be ignored.
    gDialog.Flags =
        OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    gDialog.lpfnHook = hook;
}

// Adds the program's own controls to the score save dialogs as a child dialog. That child is the
// window the hook receives, which is why ChangeExtension goes to its parent. A dialog with a hook
// or template is resizable only if OFN_ENABLESIZING asks for it.
void UseScoreTemplate() {
    gDialog.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLESIZING;
    gDialog.hInstance = AppInstance ? AppInstance : GetModuleHandleW(nullptr);
    gDialog.lpTemplateName = MAKEINTRESOURCEW(IDD_SCORE_SAVE_OPTIONS);
}

// False means cancelled or failed, and the remembered folder then stays as it was. On true,
// gFileBuffer holds the full path and nFilterIndex the chosen type.
bool RunSaveDialog() {
    if (!UniGetSaveFileName(&gDialog)) return false;
    Remember(GlobalSettings.saveDirectory, DriveAndFolder(gFileBuffer));
    return true;
}

// Shows the wait cursor for the length of a scope, so the arrow comes back however the block is
// left.
struct WaitCursor {
    WaitCursor() { SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_WAIT))); }
    ~WaitCursor() { SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW))); }
};

enum class Target { kNone, kScore, kPage, kHandwriting };

Target TargetOf(HWND active, LPARAM lParam) {
    // Tested before the window, so a command aimed at the score works even when no child window is
    // active.
    if (lParam == kTargetScoreWindow) return Target::kScore;
    if (!active) return Target::kNone;
    if (active == OutputChildWindow) return Target::kScore;
    if (active == ScannedChildWindow) return Target::kPage;
    if (active == HandwritingChildWindow) return Target::kHandwriting;
    return Target::kNone;
}

// A score still under the default name counts as unsaved: Save then asks for a name instead of
// writing to that one.
bool ScoreHasFile() { return ScoreFilePath[0] && wcscmp(ScoreFilePath, kDefaultScoreName) != 0; }

void SavePageImageAs(int type, const wchar_t* path) {
    if (type == 2)
        SavePageImageAsBmp(path);
    else
        SavePageImageAsTiff(path);
}

void PageSaveAs() {
    ClearDialog();
    AddFilter(IDS_FILTER_TIFF, L"*.tif");
    AddFilter(IDS_FILTER_BMP, L"*.bmp");
    // The names are kept per image type, so the type saved last picks the pair; a proposed name
    // wins over the last saved one.
    const SavedImageNamePair& last = PageSaveType == 2 ? SavedImageNames.bmp : SavedImageNames.tiff;
    PrepareSaveDialog(last.proposed[0] ? last.proposed : last.lastSaved, L"tif", PageSaveDialogHook);
    // With no custom filter, index 0 makes the dialog start on the first type in the list.
    gDialog.nFilterIndex = 0;
    if (!RunSaveDialog()) return;
    // Follows the order of the filters above: 2 is BMP, and everything else counts as TIFF. A
    // later plain Save uses this type again.
    PageSaveType = gDialog.nFilterIndex == 2 ? 2 : 1;
    SavePageImageAs(PageSaveType, gFileBuffer);
}

void HandwritingSaveAs() {
    ClearDialog();
    AddFilter(IDS_FILTER_SCRIVLET, L"*.svl");
    PrepareSaveDialog(HandwritingScorePath, L"svl", HandwritingSaveDialogHook);
    gDialog.nFilterIndex = 0;
    if (!RunSaveDialog()) return;
    SaveProjectFileAs(gFileBuffer);
}

std::wstring LastScoreName(int type) {
    switch (type) {
    case kSaveMidi: return ScoreMidiFileName;
    case kSaveMusicXml: return ScoreMusicXmlFileName;
    case kSaveNiff: return ScoreNiffFileName;
    }
    // The three score-file types share one name; it is empty while the score has no file of its
    // own.
    return ScoreHasFile() ? ScoreFilePath : L"";
}

void WriteScoreAs(int type, const wchar_t* path) {
    switch (type) {
    case kSaveScoreCurrent:
    case kSaveScoreVersion4:
    case kSaveScoreVersion3:
        // Kept after the write because plain Save passes it on too: a score saved as type 2
        // (version 4) stays in version 4 on later saves, until another score-file type is chosen
        // here.
        ScoreSaveVersion = type == kSaveScoreVersion4 ? 4 : type == kSaveScoreVersion3 ? 3 : 0;
        WriteScoreFile(path, false, 0, false, false, ScoreSaveVersion, false);
        break;
    case kSaveMidi:
        FillMidiSettingsFromShell();
        WriteMidiFile(path, nullptr, nullptr, nullptr, false, nullptr);
        break;
    case kSaveMusicXml: {
        WaitCursor wait;
        // The name is kept only when the writer reports success, so after a failure the dialog
        // offers the earlier name again.
        if (WriteMusicXmlFile(path)) ScoreMusicXmlFileName = path;
        break;
    }
    case kSaveNiff: {
        WaitCursor wait;
        if (WriteNiffFile(path)) ScoreNiffFileName = path;
        break;
    }
    }
}

void ScoreSaveAs() {
    ClearDialog();
    OlderScoreVersionTypes = 2;
    // The filters must follow ScoreSaveType: own format 1, version 4 is 2, version 3 is 3, MIDI 4,
    // MusicXML 5 and NIFF 6. The dialog's index is used as that enum without any translation.
    AddFilter(IDS_FILTER_OWN, L"*.opt");
    if (OlderScoreVersionTypes > 0) {
        AddFilter(IDS_FILTER_OWN_VERSION4, L"*.opt");
        AddFilter(IDS_FILTER_OWN_VERSION3, L"*.opt");
    }
    AddFilter(IDS_FILTER_MIDI, L"*.mid");
    AddFilter(IDS_FILTER_MUSICXML, L"*.xml");
    AddFilter(IDS_FILTER_NIFF, L"*.nif");
    int type = RememberedScoreSaveType();
    PrepareSaveDialog(LastScoreName(type), L"opt", ScoreSaveDialogHook);
    UseScoreTemplate();
    gDialog.nFilterIndex = DWORD(type);
    if (!RunSaveDialog()) return;
    type = int(gDialog.nFilterIndex);
    // An index outside the list writes nothing and leaves the remembered type alone.
    if (type < 1 || type > kLastScoreSaveType) return;
    GlobalSettings.saveFilter = uint8_t(type);
    WriteScoreAs(type, gFileBuffer);
}

// The type-change notification: the name in the dialog gets the extension of
// the chosen type; the score dialog's MIDI boxes follow the MIDI type.
void ChangeExtension(HWND hook, const wchar_t* extension) {
    HWND dialog = GetParent(hook);
    wchar_t path[kDialogPathChars] = L"";
    SendMessageW(dialog, CDM_GETFILEPATH, kDialogPathChars, reinterpret_cast<LPARAM>(path));
    wchar_t name[_MAX_FNAME] = L"";
    // Drops folder and old extension, so "C:\music\song.opt" with ".mid" becomes "song.mid". Only
    // the part after the last dot goes: "a.b.opt" keeps "a.b".
    _wsplitpath_s(path, nullptr, 0, nullptr, 0, name, _MAX_FNAME, nullptr, 0);
    std::wstring text = std::wstring(name) + extension;
    // Older dialogs name their file-name box edt1, newer ones (and Wine) a
    // combo box cmb13.
    int box = GetDlgItem(dialog, kFileNameBox) ? kFileNameBox : kFileNameCombo;
    SendMessageW(dialog, CDM_SETCONTROLTEXT, WPARAM(box), reinterpret_cast<LPARAM>(text.c_str()));
}

// Gives the newly chosen 1-based type, or 0 for any other message, so callers can use the result
// as a condition. The message is checked first because lParam points to a notification only for
// WM_NOTIFY.
int ChangedType(UINT message, LPARAM lParam) {
    if (message != WM_NOTIFY) return 0;
    const OFNOTIFYW* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (notify->hdr.code != CDN_TYPECHANGE || !notify->lpOFN) return 0;
    return int(notify->lpOFN->nFilterIndex);
}

void EnableMidiBoxes(HWND hook, bool enable) {
    EnableWindow(GetDlgItem(hook, IDC_OPTIMISE_FOR_PLAYBACK), enable);
    EnableWindow(GetDlgItem(hook, IDC_TRACK_PER_VOICE), enable);
}

}  // namespace

void AppendFileFilter(wchar_t* buffer, const wchar_t* description, const wchar_t* pattern, int* length) {
    int room = kFilterChars - *length;
    // For "TIFF" and "*.tif" at length 0 this writes "TIFF (*.tif)", 12 characters, and a NUL. The
    // pattern then starts at 13, the closing NUL lands at 19 and *length becomes 19. If the text
    // does not fit, the result is negative and *length stays put.
    int written = _snwprintf_s(buffer + *length, size_t(room), _TRUNCATE, L"%s (%s)", description, pattern);
    if (written < 0) return;
    int at = *length + written + 1;
    int patternLength = int(wcslen(pattern));
    // The 2 covers the pattern's own NUL and the one that closes the list.
    if (at + patternLength + 2 > kFilterChars) return;
    wcscpy_s(buffer + at, size_t(kFilterChars - at), pattern);
    at += patternLength + 1;
    buffer[at] = 0;
    *length = at;
}

int RememberedScoreSaveType() {
    int type = GlobalSettings.saveFilter;
    return type >= 1 && type <= kLastScoreSaveType ? type : kSaveScoreCurrent;
}

void OpenFilesCommand(int command) {
    ClearDialog();
    if (command == IDM_OPEN_PDFS) {
        AddFilter(IDS_FILTER_PDF, L"*.pdf");
    } else {
        AddFilter(IDS_FILTER_ALL_COMPATIBLE, L"*.bmp; *.tif; *.pdf; *.jpg; *.jpeg; *.opt; *.svl");
        AddFilter(IDS_FILTER_TIFF, L"*.tif");
        AddFilter(IDS_FILTER_BMP, L"*.bmp");
        AddFilter(IDS_FILTER_PDF, L"*.pdf");
        AddFilter(IDS_FILTER_JPEG, L"*.jpg; *.jpeg");
        AddFilter(IDS_FILTER_OWN, L"*.opt");
        AddFilter(IDS_FILTER_SCRIVLET, L"*.svl");
    }
    gDialog.hwndOwner = MainFrameWindow;
    gDialog.lpstrFile = gFileBuffer;
    gDialog.nMaxFile = kOpenBufferChars;
    gDialog.lpstrFilter = gFilterBuffer;
    gDialog.nFilterIndex = GlobalSettings.openFilter;
    if (GlobalSettings.openDirectory[0]) gDialog.lpstrInitialDir = GlobalSettings.openDirectory;
    gDialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
    // Also returns here when the chosen names do not fit the buffer, as the dialog then reports
    // failure.
    if (!UniGetOpenFileName(&gDialog)) return;
    GlobalSettings.openFilter = uint8_t(gDialog.nFilterIndex);

    // One file comes back as its full path alone; several as the folder and
    // then each name, NUL-separated. The form of the buffer tells them apart:
    // a file without an extension is still one file, typed by its content.
    const wchar_t* first = gFileBuffer;
    // Looks past the first NUL. "C:\a.tif", NUL, NUL is one file; "C:\scans", NUL, "a.tif", NUL,
    // "b.tif", NUL, NUL is a folder with two names.
    const wchar_t* next = first + wcslen(first) + 1;
    if (!*next) {
        Remember(GlobalSettings.openDirectory, DriveAndFolder(first));
        AppendToOpenQueue(first, L"");
        SeveralFilesQueued = false;
        OpenQueuedFiles();
        return;
    }
    // Here the first string is the folder itself; DriveAndFolder would cut off its last part.
    Remember(GlobalSettings.openDirectory, first);
    for (const wchar_t* name = next; *name && OpenQueue.count < kOpenQueueCapacity;
         name += wcslen(name) + 1) {
        std::wstring path = std::wstring(first) + L"\\" + name;
        AppendToOpenQueue(path.c_str(), L"");
    }
    // Set before the queue is opened, as in the single-file case, so that the opener starts with
    // the right value.
    SeveralFilesQueued = true;
    OpenQueuedFiles();
}

void SaveCommand(HWND active, LPARAM lParam) {
    switch (TargetOf(active, lParam)) {
    case Target::kPage: {
        const SavedImageNamePair& last = PageSaveType == 2 ? SavedImageNames.bmp : SavedImageNames.tiff;
        if (last.lastSaved[0])
            SavePageImageAs(PageSaveType, last.lastSaved);
        else
            PageSaveAs();
        break;
    }
    case Target::kHandwriting:
        if (!HandwritingScorePath.empty())
            SaveProjectFileAs(HandwritingScorePath.c_str());
        else
            HandwritingSaveAs();
        break;
    case Target::kScore:
        if (ScorePages.pageCount < 1) break;
        if (ScoreHasFile()) {
            WriteScoreFile(ScoreFilePath, false, 0, false, false, ScoreSaveVersion, false);
        } else {
            // ScoreSaveAs starts on the remembered type, so without this a first Save after a MIDI
            // export would offer MIDI instead of the score's own format.
            GlobalSettings.saveFilter = kSaveScoreCurrent;
            ScoreSaveAs();
        }
        break;
    case Target::kNone: break;
    }
}

void SaveAsCommand(HWND active, LPARAM lParam) {
    switch (TargetOf(active, lParam)) {
    case Target::kPage: PageSaveAs(); break;
    case Target::kHandwriting: HandwritingSaveAs(); break;
    case Target::kScore:
        if (ScorePages.pageCount >= 1) ScoreSaveAs();
        break;
    case Target::kNone: break;
    }
}

void SaveMusicXmlCommand(HWND active, LPARAM lParam) {
    Target target = TargetOf(active, lParam);
    // The handwriting window is accepted too, because what gets written is the score; the page
    // count below decides whether there is one.
    if (target != Target::kScore && target != Target::kHandwriting) return;
    if (ScorePages.pageCount < 1) return;
    ClearDialog();
    AddFilter(IDS_FILTER_MUSICXML, L"*.xml");
    PrepareSaveDialog(ScoreMusicXmlFileName, L"xml", ScoreSaveDialogHook);
    UseScoreTemplate();
    gDialog.nFilterIndex = 1;
    if (!RunSaveDialog()) return;
    // The type is passed explicitly: this dialog's only filter has index 1, which would mean the
    // current score format in ScoreSaveType. The remembered save type is not touched.
    WriteScoreAs(kSaveMusicXml, gFileBuffer);
}

UINT_PTR CALLBACK ScoreSaveDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
    // The MIDI type follows the own format and its older versions: with 2 older versions it is 4,
    // MusicXML 5 and NIFF 6.
    const int midiType = OlderScoreVersionTypes + 2;
    switch (message) {
    case WM_INITDIALOG: {
        const OPENFILENAMEW* dialog = reinterpret_cast<const OPENFILENAMEW*>(lParam);
        CheckDlgButton(hook, IDC_OPTIMISE_FOR_PLAYBACK, GlobalSettings.optimiseMidiForPlayback);
        CheckDlgButton(hook, IDC_TRACK_PER_VOICE, GlobalSettings.oneVoicePerMidiTrack);
        // The MusicXML dialog offers one type: the boxes stay off there.
        bool midi = dialog && dialog->lpstrFilter == gFilterBuffer && int(dialog->nFilterIndex) == midiType &&
                    dialog->lpstrDefExt && wcscmp(dialog->lpstrDefExt, L"opt") == 0;
        EnableMidiBoxes(hook, midi);
        break;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            bool on = IsDlgButtonChecked(hook, LOWORD(wParam)) == BST_CHECKED;
            // Clicks go straight to GlobalSettings, so a changed box keeps its value even when the
            // dialog is then cancelled.
            if (LOWORD(wParam) == IDC_OPTIMISE_FOR_PLAYBACK) GlobalSettings.optimiseMidiForPlayback = on;
            if (LOWORD(wParam) == IDC_TRACK_PER_VOICE) GlobalSettings.oneVoicePerMidiTrack = on;
        }
        break;
    case WM_NOTIFY:
        if (int type = ChangedType(message, lParam)) {
            EnableMidiBoxes(hook, type == midiType);
            const wchar_t* extension = type == midiType                     ? L".mid"
                                       : type == OlderScoreVersionTypes + 3 ? L".xml"
                                       : type == OlderScoreVersionTypes + 4 ? L".nif"
                                                                            : L".opt";
            ChangeExtension(hook, extension);
        }
        break;
    }
    return 0;
}

UINT_PTR CALLBACK PageSaveDialogHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (int type = ChangedType(message, lParam)) {
        if (type == 1) ChangeExtension(hook, L".tif");
        if (type == 2) ChangeExtension(hook, L".bmp");
    }
    return 0;
}

UINT_PTR CALLBACK HandwritingSaveDialogHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (ChangedType(message, lParam) == 1) ChangeExtension(hook, L".svl");
    return 0;
}

std::wstring GuessExtensionFromContents(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    unsigned char head[4] = {};
    DWORD read = 0;
    BOOL ok = ReadFile(file, head, 4, &read, nullptr);
    CloseHandle(file);
    // A file shorter than four bytes cannot be told apart and counts as unknown.
    if (!ok || read < 4) return L"";
    // TIFF has two byte orders: "II" with 42 stored low byte first, and "MM" with 42 stored high
    // byte first.
    if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))
        return L".tif";
    if (memcmp(head, "%PDF", 4) == 0) return L".pdf";
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return L".jpg";
    return L"";
}

bool AcceptDroppedFiles(HDROP drop) {
    static const wchar_t* const kAccepted[] = {L".bmp", L".tif", L".tiff", L".pdf",  L".opt",
                                               L".mri", L".bwp", L".jpg",  L".jpeg", L".svl"};
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    bool queued = false;
    for (UINT i = 0; i < count && OpenQueue.count < kOpenQueueCapacity; i++) {
        wchar_t path[MAX_PATH] = L"";
        if (DragQueryFileW(drop, i, path, MAX_PATH) == 0 || !path[0]) continue;
        wchar_t extension[_MAX_EXT] = L"";
        _wsplitpath_s(path, nullptr, 0, nullptr, 0, nullptr, 0, extension, _MAX_EXT);
        std::wstring hint;
        // Contents are looked at only when the name has no extension; the guess then stands in for
        // it in the check below and travels with the path into the queue.
        if (!extension[0]) hint = GuessExtensionFromContents(path);
        const wchar_t* type = extension[0] ? extension : hint.c_str();
        bool accepted = false;
        // Case does not matter, so ".TIF" passes. An empty type, from a file whose contents were
        // not recognised, matches nothing and is skipped.
        for (const wchar_t* known : kAccepted) accepted = accepted || _wcsicmp(type, known) == 0;
        if (!accepted) continue;
        if (AppendToOpenQueue(path, hint.c_str())) queued = true;
    }
    SeveralFilesQueued = count > 1;
    // Frees the drop handle, so it must come after the last DragQueryFileW; the early return below
    // is placed after it for the same reason.
    DragFinish(drop);
    if (count == 0) return false;
    if (MainFrameWindow) SetForegroundWindow(MainFrameWindow);
    OpenQueuedFiles();
    return queued;
}
