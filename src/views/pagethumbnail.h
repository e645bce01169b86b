// pagethumbnail.h: a stored page loaded apart from the current score, for the
// page list's thumbnail of the page under the pointer: its image, the name and
// size of its sprite, its resolution and the staves of its page data.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "pages/pagedata.h"
#include "pages/sprites.h"

// What LoadStoredPageIntoRecord fills. The area is a C runtime heap block the
// record owns.
struct StoredPageRecord {
    SpriteArea* area = nullptr;
    char spriteName[kSpriteNameBytes + 1] = {};
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t resolution = 0;
    // The stored page's id: the list may change under a hovered entry, and its
    // record then names another page than the one loaded here.
    int32_t pageId = 0;
    std::unique_ptr<PageLayout> layout;  // the staves of the page's data file

    StoredPageRecord();
    ~StoredPageRecord();
    StoredPageRecord(const StoredPageRecord&) = delete;
    StoredPageRecord& operator=(const StoredPageRecord&) = delete;
};

// Frees the record's image; the record then holds no page.
void FreeStoredPageRecord(StoredPageRecord* record);

// Loads stored page `page` (its index in the PageList) into the record: the
// page image file through the page store's checked reader, then its page
// data. A missing, short, damaged or over-long image file gives false without
// a message and leaves the record as it was; a shortage of memory is reported
// and gives false.
bool LoadStoredPageIntoRecord(StoredPageRecord* record, int page);
