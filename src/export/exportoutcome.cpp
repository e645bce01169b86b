// exportoutcome.cpp: see exportoutcome.h.
#include "export/exportoutcome.h"

#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "foundation/messages.h"

// A refusal is checked before a file error, so a refused score shows that message alone, and pages
// are marked only when neither occurred.
bool FinishExport(bool refused, const FileErrorRecord* failed, const wchar_t* path, UINT refusedMessage) {
    if (refused) {
        MessageBoxById(refusedMessage, SupportAddress);
        return false;
    }
    if (failed) {
        ShowErrorMessage(WriteFailureText(failed, path).c_str());
        return false;
    }
    MarkScorePagesUsed();
    return true;
}
