// building.cpp: merges nothing and reports the reading done (see building.h).
#include "app/stubs/building.h"

#include "app/privatemessages.h"
#include "reading/core/readingjob.h"
#include "unicode/utils/messages.h"

// A merge ends the read: without it the program would stay busy for good.
void MergeReadPage() {
    ReadingBusy = 0;
    PostMessageW(MainFrameWindow, PM_READINGDONE, 0, 0);
}
