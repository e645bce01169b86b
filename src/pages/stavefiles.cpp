// stavefiles.cpp: reading companion stave files into the page's staves.
// After LoadStaveFile: PageViewLayout holds the file's staves with their
// systems and straight line profiles, the page's data file is written and the
// current page record carries kPageStavesFromFile.
#include "pages/stavefiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "pages/pagelist.h"
#include "pages/pageimages.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/bytes.h"
#include "resources/resourceids.h"

namespace {

const int kStaveFieldCount = 6;  // values per stave in the file
const int kFieldBytes = 4;
// A stave joins the system before when ink bridges more than this share of the
// rows between the two staves, within an eighth of an inch of its left end.
const int kSystemBridgePercent = 89;
const int kBridgeBandPerInch = 8;  // half the band: resolution / 8 pixels

int16_t StaveKindOfLines(int lineCount) {
    if (lineCount == 4 || lineCount == 6) return kStaveTablature;
    if (lineCount == 5) return kStaveNormal;
    return kStaveSpacingFromOthers;
}

// One row of the 1-bit page image has ink in bytes first to last.
bool RowHasInk(const SpriteHeader& sprite, int row, int firstByte, int lastByte) {
    const uint8_t* bytes = sprite.pixels + size_t(row) * size_t(sprite.rowBytes);
    for (int b = firstByte; b <= lastByte; b++)
        if (bytes[b]) return true;
    return false;
}

// True when ink bridges the rows between the previous stave's bottom and this
// stave's top near its left end. Only a 1-bit (prepared) page image is looked at.
bool InkBridgesGap(const SpriteArea* pageImage, int resolutionDpi, const PageStaveRecord& previous,
                   const StaveFileEntry& stave) {
    char name[kSpriteNameBytes + 1];
    SpriteHeader sprite;
    if (!pageImage || GetSpriteName(pageImage, name, sizeof name) <= 0 ||
        FindSprite(const_cast<SpriteArea*>(pageImage), name, &sprite))
        return false;
    if (sprite.mode != kSpriteMode1Bit && sprite.mode != 25) return false;
    int halfBand = resolutionDpi / kBridgeBandPerInch;
    int firstByte = std::max(0, (stave.left - halfBand) / 8);
    int lastByte = std::min(sprite.rowBytes - 1, (stave.left + halfBand) / 8);
    int firstRow = std::max(0, int(previous.bottom));
    int endRow = std::min(sprite.heightMinus1 + 1, int(stave.top));
    if (endRow <= firstRow || lastByte < firstByte) return false;
    int inked = 0;
    for (int row = firstRow; row < endRow; row++)
        if (RowHasInk(sprite, row, firstByte, lastByte)) inked++;
    return inked * 100 > kSystemBridgePercent * (endRow - firstRow);
}

void FillStraightProfile(const PageStaveRecord& stave, StaveLineProfile* profile) {
    *profile = StaveLineProfile{};
    profile->profileValid = 1;
    profile->profileIrregular = 0;
    int height = stave.bottom - stave.top;
    for (int line = 0; line < stave.lineCount; line++) {
        int16_t offset =
            stave.lineCount > 1 ? int16_t(std::lround(double(height) * line / (stave.lineCount - 1))) : 0;
        for (int16_t& sample : profile->samples[line]) sample = offset;
    }
}

PageStaveRecord StaveFromEntry(const StaveFileEntry& entry, int16_t system) {
    PageStaveRecord stave;
    stave.left = entry.left;
    stave.top = entry.top;
    stave.right = entry.right;
    stave.bottom = entry.bottom;
    stave.system = system;
    stave.lineCount = entry.lineCount;
    stave.kind = StaveKindOfLines(entry.lineCount);
    stave.lineThickness = 1;
    stave.curveMidX = int16_t((entry.left + entry.right) / 2);
    stave.curveMidY = entry.top;
    stave.curveRightY = entry.top;
    stave.slope = 0;
    stave.storedSpacing = 0.0;
    stave.gapStartX = stave.gapEndX = -1;
    return stave;
}

bool ReadStaveFileBytes(const wchar_t* path, std::vector<uint8_t>* bytes) {
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) return false;
    // No file needs more than the count and kMaxPageStaves staves.
    int64_t length = GetFileLength(file);
    int64_t wanted = kFieldBytes * (1 + int64_t(kMaxPageStaves) * kStaveFieldCount);
    bytes->resize(size_t(std::max<int64_t>(0, std::min(length, wanted))));
    bool ok = length >= 0 && ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    CloseDataFile(file);
    return ok;
}

}  // namespace

void ApplyStaveFileEntries(const std::vector<StaveFileEntry>& entries, const SpriteArea* pageImage,
                           int resolutionDpi, PageLayout* layout) {
    int count = std::min(int(entries.size()), kMaxPageStaves);
    int16_t system = 0;
    for (int i = 0; i < count; i++) {
        const StaveFileEntry& entry = entries[size_t(i)];
        bool joins = i > 0 && (entry.sameSystemAsPrevious ||
                               InkBridgesGap(pageImage, resolutionDpi, layout->staves[i - 1], entry));
        if (!joins) system++;
        layout->staves[i] = StaveFromEntry(entry, system);
        FillStraightProfile(layout->staves[i], &layout->profiles[i]);
    }
    layout->staveCount = count;
}

bool LoadStaveFile(const wchar_t* path) {
    std::vector<uint8_t> bytes;
    if (!ReadStaveFileBytes(path, &bytes)) {
        ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
        return false;
    }
    std::vector<StaveFileEntry> entries;
    if (!DecodeStaveFile(bytes.data(), bytes.size(), &entries)) {
        ShowErrorMessage((ResourceString(IDS_SHORT_LOAD) + L"\n" + path).c_str());
        return false;
    }
    ApplyStaveFileEntries(entries, PageImageAreas.pageImage, PageImageAreas.resolutionDpi, &PageViewLayout);
    SavePageData();
    if (CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count) {
        PageList.records[CurrentStoredPage].flags |= kPageStavesFromFile;
        WritePageIndex();
    }
    return true;
}
