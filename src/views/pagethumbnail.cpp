// pagethumbnail.cpp: see pagethumbnail.h.
#include "views/pagethumbnail.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "pages/pageimages.h"
#include "pages/pagelist.h"

// A stored page is read into local values first, and only when its image, sprite name and size are
// all there is the old image freed and the record filled. The layout is allocated once with the
// record and reused by each load.
StoredPageRecord::StoredPageRecord() : layout(new PageLayout) {}

StoredPageRecord::~StoredPageRecord() { FreeStoredPageRecord(this); }

// free accepts null, so an empty record may be freed again. The layout keeps its contents.
void FreeStoredPageRecord(StoredPageRecord* record) {
    free(record->area);
    record->area = nullptr;
    record->spriteName[0] = '\0';
    record->imageWidth = record->imageHeight = 0;
    record->pageId = 0;
}

bool LoadStoredPageIntoRecord(StoredPageRecord* record, int page) {
    if (page < 0 || page >= PageList.count) return false;
    const PageRecord& stored = PageList.records[page];
    wchar_t path[MAX_PATH];
    if (!BuildScanFilePath(path, MAX_PATH, stored.folderNumber)) return false;
    bool plain = false;
    SpriteArea* area = ReadPageImageFile(path, &plain, true);
    if (!area) return false;
    char name[kSpriteNameBytes + 1] = {};
    SpriteSize size{};
    // A nonzero size result counts as failure. The record does not own the area yet, so it is
    // freed here.
    if (GetSpriteName(area, name, sizeof name) <= 0 || GetSpriteSize(area, name, &size)) {
        free(area);
        return false;
    }
    FreeStoredPageRecord(record);
    record->area = area;
    memcpy(record->spriteName, name, sizeof name);
    record->imageWidth = size.width;
    record->imageHeight = size.height;
    record->resolution = stored.resolution;
    record->pageId = stored.pageId;
    ResetPageLayout(*record->layout);
    LoadPageData(page, record->layout.get());
    return true;
}
