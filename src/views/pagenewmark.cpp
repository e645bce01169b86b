// pagenewmark.cpp: the new mark of the score's current page (see pagelist.h).
#include "pages/pagelist.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/pagelist.h"

// Finds the first shown and read record with the page id of the score's current page and takes its
// new mark off, repainting the list only if the mark was set; a page number out of range changes
// nothing.
void ClearPageNewMark() {
    int page = ScorePages.currentPage;
    if (page < 1 || page > ScorePages.pageCount || page > kMaxScorePages) return;
    int32_t id = ScorePagePlaces[page].pageId;
    for (int i = 0; i < PageList.count; i++) {
        PageRecord& r = PageList.records[i];
        if (r.pageId != id || !PageIsShown(i) || !PageIsRead(i)) continue;
        if (r.flags & kPageNewMark) {
            r.flags &= ~kPageNewMark;
            InvalidateIfVisible(PageListWindow);
        }
        return;
    }
}
