// exportoutcome.cpp: see exportoutcome.h.
#include "export/exportoutcome.h"

#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "foundation/messages.h"

bool FinishExport(bool refused, const FileErrorRecord* failed, bool created, UINT refusedMessage) {
    if (refused) {
        MessageBoxById(refusedMessage, SupportAddress);
        return false;
    }
    if (failed) {
        if (created) ShowErrorMessage(ResourceString(IDS_WRITE_FAILED).c_str());
        return false;
    }
    MarkScorePagesUsed();
    return true;
}
