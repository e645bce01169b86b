// building.cpp: merges nothing and reports the reading done (see building.h).
#include "app/stubs/building.h"

#include "app/privatemessages.h"
#include "unicode/utils/messages.h"

void MergeReadPage() { PostMessageW(MainFrameWindow, PM_READINGDONE, 0, 0); }
