// pagepreparation.cpp: the preparation driver over the page store's images.
#include "reading/pipeline/pagepreparation.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "foundation/windowslots.h"
#include "pages/pagelist.h"
#include "pages/pdfimport.h"
#include "pages/sprites.h"
#include "reading/pipeline/greythreshold.h"
#include "reading/pipeline/pagelevel.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Turns a loaded scan into the black-and-white page image and later turns that page on request. A
// two-level scan is levelled as bits and a grey one converted; either way the result replaces the
// page image in PageImageAreas and the scan globals are emptied. Cropping and finishing then work
// on the page image alone. Sprite areas are heap blocks with one owner, while the planes taken
// from them are borrowed and end with the area. InstallPagePreparation connects all this to the
// page store and the progress window.
bool PreviewScanActive = false;

namespace {

const int kDefaultResolution = 300;
const int kPathChars = 260;
const wchar_t kStaveFileFormat[] = L"%s.stv";
const wchar_t* const kPdfPageEndings[] = {L".pdf.bmp", L".pdf.tif"};
const size_t kPdfEndingChars = 8, kPdfPageSuffixChars = 4;  // ".tif" goes, ".pdf" stays

PagePreparationHooks gPagePreparationHooks;

void ShowProgressText(unsigned id) { ShowProgressWindow(ResourceString(id).c_str(), true, false); }
void ShowProgressPercent(int percent) { SetProgressPercent(percent); }
void PreparationDebugText(const char* text) { OutputDebugStringA(text); }

void SetWaitCursor(bool wait) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(wait ? IDCUR_SYSTEM_WAIT : IDCUR_SYSTEM_ARROW)));
}

int Resolution() {
    return PageImageAreas.resolutionDpi > 0 ? PageImageAreas.resolutionDpi : kDefaultResolution;
}

// The plane of an area's one sprite; empty when the area holds none.
BitPlane PlaneOf(SpriteArea* area) {
    SpriteSize size{};
    SpriteHeader header{};
    if (!area || FindAreaSprite(area, &size, &header)) return {};
    return {header.pixels, size.width, size.height, header.rowBytes};
}
GreyPlane GreyPlaneOf(SpriteArea* area) {
    SpriteSize size{};
    SpriteHeader header{};
    if (!area || FindAreaSprite(area, &size, &header) || SpriteModeBits(size.mode) != 8) return {};
    return {header.pixels, size.width, size.height, header.rowBytes};
}

// A new area with one white sprite, or null after the allocation message.
SpriteArea* NewSpriteArea(const char* name, int32_t width, int32_t height, int mode, unsigned textId) {
    int64_t bytes = SpriteImageBytes(width, height, mode);
    if (bytes < 0) return nullptr;
    size_t size = size_t(bytes) + kSpritePixelRows;
    void* block = nullptr;
    if (!AllocWithMessage(&block, size, textId, 0)) return nullptr;
    SpriteArea* area = InitSpriteArea(block, int32_t(size));
    if (CreateSprite(area, name, width, height, mode)) {
        free(block);
        return nullptr;
    }
    return area;
}

// Takes ownership of area and frees the image it replaces, so planes into the old image are dead
// afterwards and copying from them has to be finished first. Installing the area already in place
// frees nothing. Name and size are read back from the sprite.
void InstallAsPageImage(SpriteArea* area) {
    if (PageImageAreas.pageImage && PageImageAreas.pageImage != area) free(PageImageAreas.pageImage);
    PageImageAreas.pageImage = area;
    GetSpriteName(area, PageImageAreas.pageImageName, sizeof PageImageAreas.pageImageName);
    if (GetSpriteSize(area, PageImageAreas.pageImageName, &PageImageSize)) PageImageSize = {};
}

void InstallAsGreyCopy(SpriteArea* area) {
    if (PageImageAreas.secondImage && PageImageAreas.secondImage != area) free(PageImageAreas.secondImage);
    PageImageAreas.secondImage = area;
    GetSpriteName(area, PageImageAreas.secondImageName, sizeof PageImageAreas.secondImageName);
}

void DropScanImage() {
    free(ScanImage);
    ScanImage = nullptr;
    ScanImageName[0] = '\0';
    ScanImageSize = {};
}

// The scan image becomes the page image as it stands.
void TakeScanImage() {
    InstallAsPageImage(ScanImage);
    ScanImage = nullptr;
    ScanImageName[0] = '\0';
    ScanImageSize = {};
}

// The length test keeps the pointer from landing before the text when the ending is longer. Case
// matters in the comparison.
bool EndsWith(const wchar_t* text, const wchar_t* ending) {
    size_t n = wcslen(text), m = wcslen(ending);
    return n >= m && wcscmp(text + n - m, ending) == 0;
}

// The working image levelled into the page image. Without memory for the
// rotation the page stays as scanned.
void RotateScanImage(double angle) {
    if (angle == 0) return TakeScanImage();
    BitPlane source = PlaneOf(ScanImage);
    int32_t w = 0, h = 0;
    RotatedPageSize(source.width, source.height, angle, &w, &h);
    SpriteArea* area = NewSpriteArea(ScanImageName, w, h, kSpriteMode1Bit, kTextNoMemoryToProcess);
    if (!area) return TakeScanImage();
    // source points into the scan's pixels, so the rotation must finish before DropScanImage frees
    // them.
    RotatePageBits(source, PlaneOf(area), angle);
    DropScanImage();
    InstallAsPageImage(area);
}

// The grey scan as an 8-bit view; a 16-level image is widened (x 17) into
// widened.
bool GreyViewOfScan(GreyImageView* view, std::vector<uint8_t>* widened) {
    SpriteSize size{};
    SpriteHeader header{};
    if (!ScanImage || FindAreaSprite(ScanImage, &size, &header)) return false;
    view->width = size.width;
    view->height = size.height;
    view->resolution = Resolution();
    view->size = size.width * size.height;
    // An 8-bit scan is viewed in place, so the view lasts only as long as ScanImage; a 4-bit one
    // is copied and the view then depends on widened. Other depths are refused.
    if (SpriteModeBits(size.mode) == 8) {
        view->pixels = header.pixels;
        view->stride = header.rowBytes;
        return true;
    }
    if (SpriteModeBits(size.mode) != 4) return false;
    try {
        widened->assign(size_t(size.width) * size_t(size.height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t y = 0; y < size.height; y++) {
        const uint8_t* row = header.pixels + int64_t(y) * header.rowBytes;
        uint8_t* out = widened->data() + size_t(y) * size.width;
        for (int32_t x = 0; x < size.width; x++) {
            // Even pixels sit in the high nibble. A byte 0xA3 gives 10 for x = 0 and 3 for x = 1,
            // which the factor 17 spreads to 170 and 51; 15 becomes exactly 255.
            int nibble = x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
            out[x] = uint8_t(nibble * 17);
        }
    }
    view->pixels = widened->data();
    view->stride = size.width;
    return true;
}

// The grey scan made black and white; with geometry (no companion staves
// file, no preview), a scan below 300 dpi is resampled to 300 dpi first;
// with level, a skewed scan is levelled
// in grey and converted again (without memory for that it stays skewed); a
// scan of thick strokes is thinned, a light copy's worn strokes thickened,
// in grey and converted again.
bool ConvertGreyScan(bool pdfPage, bool geometry, bool level) {
    ShowProgressText(kTextConvertingToBw);
    GreyImageView view;
    // These buffers are declared at function level because view may point into one of them once a
    // step has rewritten it, and view is used until the end.
    std::vector<uint8_t> widened, resampled, turned, levelled, thinned, thickened;
    ThresholdMap map;
    if (!GreyViewOfScan(&view, &widened)) return false;
    // The page is stored at the resolution it is read at.
    if (geometry && ResampleToReadingResolution(&view, &resampled))
        PageImageAreas.resolutionDpi = view.resolution;
    NormaliseGreyPage(&view, &map, &turned);
    char name[kSpriteNameBytes + 1];
    memcpy(name, ScanImageName, sizeof name);
    SpriteArea* area = NewSpriteArea(name, view.width, view.height, kSpriteMode1Bit, kTextNoMemoryToProcess);
    if (!area) return false;
    ConvertGreyToBitmap(view, PlaneOf(area), &map, pdfPage);
    // A nonzero result means view now holds the levelled grey page, whose size may differ, hence a
    // fresh area instead of a second conversion into the old one.
    if (level && LevelGreyPage(&view, PlaneOf(area), &levelled) != 0) {
        ShowProgressText(kTextConvertingToBw);
        SpriteArea* levelArea =
            NewSpriteArea(name, view.width, view.height, kSpriteMode1Bit, kTextNoMemoryToProcess);
        if (levelArea) {
            ConvertGreyToBitmap(view, PlaneOf(levelArea), &map, pdfPage);
            free(area);
            area = levelArea;
        }
    }
    // Thickening is tried only when thinning returned false. If either one acted, the grey view
    // has changed and the bits are converted anew into the same area; if neither did, the bits are
    // trimmed directly.
    if (ThinThickStrokes(&view, PlaneOf(area), &thinned) ||
        ThickenThinStrokes(&view, PlaneOf(area), &thickened))
        ConvertGreyToBitmap(view, PlaneOf(area), &map, pdfPage);
    else
        TrimBlurredStrokes(view, PlaneOf(area));
    // Not earlier: for an 8-bit scan that no step replaced, view still reads the scan's own
    // pixels.
    DropScanImage();
    InstallAsPageImage(area);
    return true;
}

// Ends the wait cursor and progress window of PreparePageImage; each return after
// SetWaitCursor(true) has to come through here.
void Finish() {
    SetWaitCursor(false);
    CloseProgressWindow();
}

}  // namespace

void SetPagePreparationHooks(const PagePreparationHooks& hooks) { gPagePreparationHooks = hooks; }
const PagePreparationHooks& GetPagePreparationHooks() { return gPagePreparationHooks; }

// Returns false for an unusable level count, a failed grey conversion or a preview without
// content. A level count of 2 selects the bit path, 3 to 256 the grey one.
bool PreparePageImage(int levels, bool crop) {
    if (levels < 2 || levels > 256) {
        MessageBoxById(kTextOnlyGreyScansAccepted);
        return false;
    }
    SetWaitCursor(true);
    bool staves = false, pdfPage = false;
    if (!PreviewScanActive) {
        wchar_t staveFile[kPathChars];
        // A path too long for the buffer counts as having no staves file. _snwprintf leaves out
        // the terminator when the text fills all 260 places, as a 256-character path plus ".stv"
        // does, and wcsnlen catches that.
        if (_snwprintf(staveFile, kPathChars, kStaveFileFormat, SourceFilePath) > 0 &&
            wcsnlen(staveFile, kPathChars) < kPathChars && PageFileExists(staveFile)) {
            staves = true;
            if (gPagePreparationHooks.makeDefaultPageName)
                gPagePreparationHooks.makeDefaultPageName(SourceFilePath, kSourcePathChars);
        }
    }
    // Only a page the PDF import rendered is deleted and named after its
    // document: a user's own "x.pdf.tif" is an image like any other.
    for (const wchar_t* ending : kPdfPageEndings) {
        if (!EndsWith(SourceFilePath, ending) || wcslen(ending) != kPdfEndingChars) continue;
        if (!IsPageRenderedByPdfImport(SourceFilePath)) break;
        // Deleting comes first because it needs the full name; cutting four characters then turns
        // "x.pdf.tif" into "x.pdf".
        DeleteFileChecked(SourceFilePath);
        SourceFilePath[wcslen(SourceFilePath) - kPdfPageSuffixChars] = L'\0';
        pdfPage = true;
        break;
    }

    // One switch for the steps that move or resize the page: with a staves file or in a preview it
    // is not resampled, levelled, turned or cropped.
    const bool geometry = !staves && !PreviewScanActive;
    if (levels == 2) {
        if (geometry && (!gPagePreparationHooks.showBwWarning || gPagePreparationHooks.showBwWarning()) &&
            gPagePreparationHooks.showBwAdvice)
            gPagePreparationHooks.showBwAdvice();
        if (!staves) InvertIfMostlyDark(PlaneOf(ScanImage));
        double angle = 0;
        if (geometry && (!gPagePreparationHooks.autoRotate || gPagePreparationHooks.autoRotate())) {
            bool noMemory = false;
            // A measurement that ran out of memory also comes back as 0, so noMemory is what
            // separates it from a level page; preparation goes on unrotated after the message.
            angle = LevellingAngle(PlaneOf(ScanImage), Resolution(), &noMemory);
            if (noMemory) MessageBoxById(kTextNoMemoryToReadPage);
        }
        RotateScanImage(angle);
        // The angle search can centre on 90 degrees, so a nonzero angle may already have dealt
        // with a sideways page. Zero also covers auto-rotation switched off, and then this test
        // still finds such a page.
        if (angle == 0 && geometry && IsPageOnSide(PlaneOf(PageImageAreas.pageImage), 2, Resolution()))
            TurnPageOnSide(kTurnAnticlockwise);
        if (geometry) ThinThickBits(PlaneOf(PageImageAreas.pageImage));
    } else if (!ConvertGreyScan(
                   pdfPage, geometry,
                   geometry && (!gPagePreparationHooks.autoRotate || gPagePreparationHooks.autoRotate()))) {
        DropScanImage();
        Finish();
        return false;
    }

    // The quarter turns above only know which way the lines run; a page that
    // lay on its side one way, or was scanned upside down, shows it by where
    // its staves begin.
    if (geometry && IsPageUpsideDown(PlaneOf(PageImageAreas.pageImage), Resolution()))
        TurnPageUpsideDownInPlace(PlaneOf(PageImageAreas.pageImage), nullptr);
    if (crop && geometry) {
        ContentBox box;
        if (FindContentBox(PlaneOf(PageImageAreas.pageImage), Resolution(), &box)) {
            BitPlane page = PlaneOf(PageImageAreas.pageImage);
            int32_t l = box.left, t = box.top, r = box.right, b = box.bottom;
            // No box, an unusable one or no memory for the copy each leave the page uncropped.
            // Right and bottom are exclusive: left 100 and right 900 after clamping give a width
            // of 800.
            if (ClampCropBox(page.width, page.height, &l, &t, &r, &b)) {
                SpriteArea* area = NewSpriteArea(PageImageAreas.pageImageName, r - l, b - t, kSpriteMode1Bit,
                                                 kTextNoMemoryToProcess);
                if (area) {
                    CropBits(page, PlaneOf(area), l, t);
                    InstallAsPageImage(area);
                }
            }
        }
    }
    PageFinishing finishing;
    finishing.clean = !staves;
    finishing.readHandwritten =
        gPagePreparationHooks.readHandwrittenMusic && gPagePreparationHooks.readHandwrittenMusic();
    finishing.pageHandwritten =
        gPagePreparationHooks.pageHandwrittenMusic && gPagePreparationHooks.pageHandwrittenMusic();
    // A preview keeps its border: only its content box is wanted.
    finishing.whitenBorder = !PreviewScanActive;
    FinishPageBits(PlaneOf(PageImageAreas.pageImage), Resolution(), finishing);
    if (PreviewScanActive) {
        ContentBox box;
        bool found = FindContentBox(PlaneOf(PageImageAreas.pageImage), Resolution(), &box);
        if (gPagePreparationHooks.storePreviewArea) gPagePreparationHooks.storePreviewArea(box);
        Finish();
        return found;
    }
    Finish();
    return true;
}

// Both new areas are requested before anything is replaced, so without memory for the page nothing
// changes. Zero turns anticlockwise, any other value clockwise.
void TurnPageOnSide(int direction) {
    const TurnDirection turn = direction ? kTurnClockwise : kTurnAnticlockwise;
    BitPlane page = PlaneOf(PageImageAreas.pageImage);
    if (!page.bits) return;
    SpriteArea* area = NewSpriteArea(PageImageAreas.pageImageName, page.height, page.width, kSpriteMode1Bit,
                                     kTextNoMemoryToProcess);
    if (!area) return;
    GreyPlane grey = GreyPlaneOf(PageImageAreas.secondImage);
    SpriteArea* greyArea = nullptr;
    if (grey.pixels) {
        greyArea = NewSpriteArea(PageImageAreas.secondImageName, grey.height, grey.width, kSpriteMode8Bit,
                                 kTextNoMemoryToLoad);
        if (greyArea) {
            GreyPlane turned = GreyPlaneOf(greyArea);
            // TurnGreyOnSide leaves the padding columns untouched, so whole strides are whitened
            // first: a grey page 101 pixels high gives rows of 101 pixels in 104 bytes, and the
            // last three are set only here.
            for (int32_t y = 0; y < turned.height; y++) memset(turned.Row(y), 255, size_t(turned.stride));
            TurnGreyOnSide(grey, turned, turn);
        }
    }
    TurnBitsOnSide(page, PlaneOf(area), turn);
    InstallAsPageImage(area);
    if (greyArea) InstallAsGreyCopy(greyArea);
    CloseProgressWindow();
}

// Works in place, so no new area is needed and the stored size stays valid; a grey copy is turned
// along to keep both aligned.
void TurnPageUpsideDown() {
    BitPlane page = PlaneOf(PageImageAreas.pageImage);
    if (!page.bits) return;
    GreyPlane grey = GreyPlaneOf(PageImageAreas.secondImage);
    TurnPageUpsideDownInPlace(page, grey.pixels ? &grey : nullptr);
    CloseProgressWindow();
}

void WhitenCurrentPageBorder() {
    BitPlane page = PlaneOf(PageImageAreas.pageImage);
    // The bits test comes first so that the mode is read only from an area that holds a sprite. A
    // grey image is left alone because WhitenPageBorder takes a 1-bit plane.
    if (page.bits && SpriteModeBits(ReadSpriteAreaField(PageImageAreas.pageImage, kSpriteMode)) == 1)
        WhitenPageBorder(page);
}

// The progress table is filled from scratch, while the other three are fetched, given one entry
// and written back so that entries set elsewhere survive.
void InstallPagePreparation() {
    PagePrepHooks progress;
    progress.showProgress = ShowProgressText;
    progress.setProgress = ShowProgressPercent;
    progress.debugOutput = PreparationDebugText;
    SetPagePrepHooks(progress);
    OpenFilesHooks open = GetOpenFilesHooks();
    open.preparePageImage = [](int levels) { return PreparePageImage(levels, false); };
    SetOpenFilesHooks(open);
    PageStoreHooks store = GetPageStoreHooks();
    store.pageImageChanged = WhitenCurrentPageBorder;
    SetPageStoreHooks(store);
    // The progress window names the file being prepared in its caption; the
    // page store keeps that path (a companion stave file or a PDF page may
    // rename it on the way).
    WindowHooks windows = GetWindowHooks();
    windows.currentFilePath = [] { return static_cast<const wchar_t*>(SourceFilePath); };
    SetWindowHooks(windows);
}
