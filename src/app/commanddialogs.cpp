// commanddialogs.cpp: the command table's dialogs by number (see commanddialogs.h).
#include "app/commanddialogs.h"

#include "app/advicedialogs.h"
#include "app/chorddialog.h"
#include "app/findreplacedialog.h"
#include "app/preferencesdialog.h"
#include "app/scoreobjectdialogs.h"
#include "app/textdialog.h"
#include "app/textprompt.h"
#include "app/transposedialog.h"
#include "resources/resourceids.h"

namespace {
// Routes a dialog number to the function that runs it. Callers use RunCommandDialog, which goes
// through this pointer; while it is null they get IDCANCEL, as if the user had cancelled.
// RunBuiltCommandDialog is the runner that holds the program's own table.
INT_PTR (*gDialogRunner)(int, HWND) = nullptr;
}  // namespace

void SetBuiltDialogRunner(INT_PTR (*runner)(int dialogId, HWND owner)) { gDialogRunner = runner; }

INT_PTR RunCommandDialog(int dialogId, HWND owner) {
    return gDialogRunner ? gDialogRunner(dialogId, owner) : IDCANCEL;
}

INT_PTR RunBuiltCommandDialog(int dialogId, HWND owner) {
    switch (dialogId) {
    // A fixed 1, which equals IDOK, says only that the dialog ran, not how the user closed it.
    case IDD_TIME_SIGNATURE: RunTimeSignatureDialog(); return 1;
    case IDD_REVERB: RunReverbDialog(); return 1;
    case IDD_ABOUT: RunAboutDialog(); return 1;
    case IDD_FIND_REPLACE: return RunFindReplaceDialog();
    case IDD_TRANSPOSE: return RunTransposeDialog();
    case IDD_MULTIREST: return RunMultirestDialog();
    case IDD_CLEF: return RunClefDialog();
    case IDD_KEY_SIGNATURE: return RunKeySignatureDialog();
    case IDD_TUPLET: return RunTupletDialog();
    // Only this call is given the owner; the others take no argument.
    case IDD_PREFERENCES: OpenPreferencesDialog(owner); return 1;
    case IDD_TEXT: return RunTextDialog();
    case IDD_CHORD_SYMBOL: return RunChordSymbolDialog();
    case IDD_FINGERING: return RunFingeringDialog();
    }
    return IDCANCEL;
}
