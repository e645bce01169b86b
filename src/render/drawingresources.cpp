// drawingresources.cpp: colour tables, cursors and toolbar bitmaps (see drawingresources.h).
#include "render/drawingresources.h"

#include "reading/pipeline/symbolglyphs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "resources/resourceids.h"

// Fills the colour tables, cursor handles and toolbar images that the drawing code shares.
// CreateTypefaceMetrics is the outer entry; it runs InitDrawingResources, which finds the display
// kind and passes it on to InitDrawingResourcesOn. ColourTable has to be complete before
// BuildDibColourTable copies it. A repeated run overwrites the tables and cursor handles in place,
// while the toolbar bitmaps are deleted first because these slots own them.
RGBQUAD DibColourTable[kDibColourCount];
uint8_t SpritePlotTable[16];

HCURSOR ArrowCursor = nullptr;
HCURSOR DragArrowCursor = nullptr;
HCURSOR HandCursor = nullptr;
HCURSOR SizeAllCursor = nullptr;
HCURSOR SizeNSCursor = nullptr;
HCURSOR SizeWECursor = nullptr;
HCURSOR SizeNESWCursor = nullptr;
HCURSOR SizeNWSECursor = nullptr;
// Runs parallel to kProgramCursorIds: the same index gives the resource number there and the
// handle here.
HCURSOR ProgramCursors[kProgramCursorCount];

HBITMAP ToolbarButtonImages[kToolbarButtonImageCount];
HBITMAP ToolbarDeviceImages[kToolbarDeviceImageCount];
HBITMAP ToolbarFrameImages[kToolbarFrameImageCount];

// Element i ends up in ColourTable[32 + i], and the row notes count by that final index: element
// 28, the first voice colour, is entry 60.
const COLORREF kScoreColours[32] = {
    RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(160, 160, 160), RGB(160, 160, 160),  // 32..35
    RGB(128, 128, 128), RGB(128, 128, 128),
    RGB(128, 128, 128), RGB(0, 0, 0),  // 36..39
    RGB(0, 0, 128),     RGB(255, 255, 0),
    RGB(0, 255, 0),     RGB(255, 0, 0),  // 40..43
    RGB(237, 229, 218), RGB(0, 128, 0),
    RGB(128, 128, 0),   RGB(180, 170, 250),  // 44..47
    RGB(128, 0, 0),     RGB(219, 139, 119),
    RGB(120, 130, 200), RGB(122, 105, 249),  // 48..51
    RGB(128, 128, 128), RGB(64, 64, 64),
    RGB(255, 160, 160), RGB(144, 0, 0),  // 52..55
    RGB(60, 110, 255),  RGB(51, 200, 0),
    RGB(255, 153, 0),   RGB(255, 123, 219),  // 56..59: voice selection
    RGB(14, 14, 140),   RGB(32, 113, 0),
    RGB(160, 96, 0),    RGB(128, 0, 128),  // 60..63: voice colours
};

namespace {

// Interface colours 0..15 and 24..28 of a true-colour display; 16..21 are system colours.
const COLORREF kTrueColourEntries[32] = {
    RGB(255, 255, 255),
    RGB(216, 216, 216),
    RGB(170, 170, 170),
    RGB(153, 153, 153),  // 0..3
    RGB(119, 119, 119),
    RGB(85, 85, 85),
    RGB(51, 51, 51),
    RGB(0, 0, 0),  // 4..7
    RGB(0, 0, 128),
    RGB(238, 238, 0),
    RGB(34, 153, 34),
    RGB(221, 0, 0),  // 8..11
    RGB(242, 229, 218),
    RGB(85, 136, 0),
    RGB(255, 187, 0),
    RGB(180, 170, 250),  // 12..15
    0,
    0,
    0,
    0,  // 16..19
    0,
    0,
    RGB(0, 0, 0),
    RGB(0, 0, 0),  // 20..23
    RGB(255, 255, 187),
    RGB(0, 187, 255),
    RGB(255, 0, 255),
    RGB(224, 224, 239),  // 24..27
    RGB(85, 85, 85),
    RGB(0, 0, 0),
    RGB(0, 0, 0),
    RGB(0, 0, 0),  // 28..31
};

// Entries 0..15 of a display of 16 colours or fewer.
const COLORREF kSixteenColourEntries[16] = {
    RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192), RGB(160, 160, 160),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),
    RGB(0, 0, 128),     RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(255, 0, 0),
    RGB(255, 255, 255), RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 255),
};

const uint8_t kSpritePlotValues[16] = {255, 7, 247, 31, 248, 248, 248, 0, 4, 251, 250, 249, 246, 2, 3, 9};

// The off-screen bitmaps' entry 1 is a paper tone rather than the light grey of ColourTable.
const RGBQUAD kDibPaperEntry = {224, 230, 233, 0};  // blue, green, red

// The grey ramp at 64..95: red = green = 238 k / 32, blue = 206 k / 32.
const int kRampFirst = 64, kRampSteps = 32, kRampRedGreen = 238, kRampBlue = 206;

// Toolbar image resources.
const int kButtonImageIds[kToolbarButtonImageCount] = {
    IDB_BUTTON_0,  IDB_BUTTON_1,  IDB_BUTTON_2,  IDB_BUTTON_3,  IDB_BUTTON_4,  IDB_BUTTON_5,  IDB_BUTTON_6,
    IDB_BUTTON_7,  IDB_BUTTON_8,  IDB_BUTTON_9,  IDB_BUTTON_10, IDB_BUTTON_11, IDB_BUTTON_12, IDB_BUTTON_13,
    IDB_BUTTON_14, IDB_BUTTON_15, IDB_BUTTON_16, IDB_BUTTON_17, IDB_BUTTON_18, IDB_BUTTON_19, IDB_BUTTON_20,
    IDB_BUTTON_21, IDB_BUTTON_22, IDB_BUTTON_23, IDB_BUTTON_24, IDB_BUTTON_25, IDB_BUTTON_26, IDB_BUTTON_27,
    IDB_BUTTON_28, IDB_BUTTON_29, IDB_BUTTON_30, IDB_BUTTON_31, IDB_BUTTON_32, IDB_BUTTON_33, IDB_BUTTON_34,
    IDB_BUTTON_35, IDB_BUTTON_36, IDB_BUTTON_37, IDB_BUTTON_38, IDB_BUTTON_39};
const int kDeviceImageIds[kToolbarDeviceImageCount] = {IDB_DEVICE_0, IDB_DEVICE_1, IDB_DEVICE_2, IDB_DEVICE_3,
                                                       IDB_DEVICE_4, IDB_DEVICE_5, IDB_DEVICE_6, IDB_DEVICE_7,
                                                       IDB_DEVICE_8, IDB_DEVICE_9};
// The themed and classic lists must keep the same length and order, since one loop fills the same
// slots from whichever list is chosen.
const int kThemedFrameIds[kToolbarFrameImageCount] = {
    IDB_FRAME_THEMED_0, IDB_FRAME_THEMED_1, IDB_FRAME_THEMED_2, IDB_FRAME_THEMED_3, IDB_FRAME_THEMED_4,
    IDB_FRAME_THEMED_5, IDB_FRAME_THEMED_6, IDB_FRAME_THEMED_7, IDB_FRAME_THEMED_8, IDB_FRAME_THEMED_9};
const int kClassicFrameIds[kToolbarFrameImageCount] = {
    IDB_FRAME_CLASSIC_0, IDB_FRAME_CLASSIC_1, IDB_FRAME_CLASSIC_2, IDB_FRAME_CLASSIC_3, IDB_FRAME_CLASSIC_4,
    IDB_FRAME_CLASSIC_5, IDB_FRAME_CLASSIC_6, IDB_FRAME_CLASSIC_7, IDB_FRAME_CLASSIC_8, IDB_FRAME_CLASSIC_9};

// Moves each channel a third of the way to white: 240 becomes (480 + 255) / 3 = 245, 0 becomes 85
// and 255 stays 255.
COLORREF Lightened(COLORREF c) {
    auto channel = [](int v) { return (2 * v + 255) / 3; };
    return RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c)));
}

// Palette and 16-colour displays both go through ProgramPalette. On a true-colour display the
// device context is asked, and the colour is kept as it is when there is no context or the query
// fails.
COLORREF MapScoreColour(DisplayKind kind, HDC dc, COLORREF colour) {
    if (kind != DisplayKind::kTrueColour) return NearestPaletteColour(colour);
    COLORREF nearest = dc ? GetNearestColor(dc, colour) : CLR_INVALID;
    return nearest == CLR_INVALID ? colour : nearest;
}

// Nulling each slot makes a second call harmless. GDI does not delete a bitmap that is still
// selected into a device context, so the images must be deselected before this runs.
void DeleteBitmaps(HBITMAP* slots, int count) {
    for (int i = 0; i < count; i++) {
        if (slots[i]) DeleteObject(slots[i]);
        slots[i] = nullptr;
    }
}

// LR_CREATEDIBSECTION keeps the resource's own pixel format instead of converting it to the
// display's. The result is null when the image cannot be loaded.
HBITMAP LoadDibSection(int id) {
    return static_cast<HBITMAP>(
        UniLoadImage(AppInstance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, LR_CREATEDIBSECTION));
}

// The IDC_ numbers are narrow resource names outside UNICODE builds.
HCURSOR SystemCursor(const void* id) { return UniLoadCursor(nullptr, static_cast<const wchar_t*>(id)); }

// Refreshes every handle on each run without destroying the earlier ones, unlike the toolbar
// bitmaps.
void LoadCursors() {
    ArrowCursor = SystemCursor(IDC_ARROW);
    DragArrowCursor = SystemCursor(IDC_ARROW);
    HandCursor = SystemCursor(IDC_HAND);
    SizeAllCursor = SystemCursor(IDC_SIZEALL);
    SizeNSCursor = SystemCursor(IDC_SIZENS);
    SizeWECursor = SystemCursor(IDC_SIZEWE);
    SizeNESWCursor = SystemCursor(IDC_SIZENESW);
    SizeNWSECursor = SystemCursor(IDC_SIZENWSE);
    for (int i = 0; i < kProgramCursorCount; i++)
        ProgramCursors[i] = UniLoadCursor(AppInstance, MAKEINTRESOURCEW(kProgramCursorIds[i]));
}

}  // namespace

DisplayKind DisplayKindOf(int numColours) {
    // Must be tested first, because -1 would also pass the test for 16 colours or fewer. Windows
    // reports -1 for devices of more than 8 bits per pixel.
    if (numColours == -1) return DisplayKind::kTrueColour;
    if (numColours <= 16) return DisplayKind::kSixteenColours;
    return DisplayKind::kPalette;
}

ButtonColours CurrentButtonColours() {
    // The values are matched to the fields by position, so this order must follow the declaration
    // of ButtonColours.
    return {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW),
            GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_GRAYTEXT)};
}

// Works in layers: the true-colour set first, then the system colours, then the changes for lesser
// displays. The caller's array must have room for 32 entries.
void BuildInterfaceColours(DisplayKind kind, const ButtonColours& system, COLORREF* entries) {
    for (int i = 0; i < 32; i++) entries[i] = kTrueColourEntries[i];
    entries[16] = system.face;
    entries[17] = system.highlight;
    entries[18] = system.shadow;
    entries[19] = Lightened(system.face);
    entries[20] = system.text;
    entries[21] = system.greyText;
    // Everything below applies to palette and 16-colour displays alike.
    if (kind == DisplayKind::kTrueColour) return;

    entries[1] = RGB(192, 192, 192);
    entries[2] = RGB(128, 128, 128);
    entries[12] = RGB(255, 255, 255);
    entries[15] = RGB(0, 0, 255);
    // Replaces the lightened tone set above with the plain button face.
    entries[19] = system.face;
    entries[27] = RGB(0, 0, 0);
    entries[28] = RGB(0, 0, 0);
    // Replaces only the first sixteen entries, so the system colours and the changes to 19, 27 and
    // 28 stay in force.
    if (kind == DisplayKind::kSixteenColours)
        for (int i = 0; i < 16; i++) entries[i] = kSixteenColourEntries[i];
}

void BuildDibColourTable() {
    // Clearing first leaves every entry that neither the copy nor the ramp reaches black.
    for (RGBQUAD& entry : DibColourTable) entry = {};
    // RGBQUAD stores blue first, so the channels are picked out by name rather than copied as a
    // block.
    auto quad = [](COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; };
    for (int i = 0; i < kColourTableSize; i++) DibColourTable[i] = quad(ColourTable[i]);
    // Has to come after the copy loop, which would otherwise put ColourTable's own entry 1 back.
    DibColourTable[1] = kDibPaperEntry;
    for (int k = 0; k < kRampSteps; k++) {
        // The product is formed as int before it is narrowed, so it cannot overflow a byte. Step
        // 16 gives 119 and blue 103; the last step, 31, gives 230 and 199, just short of the full
        // values.
        BYTE redGreen = BYTE(kRampRedGreen * k / kRampSteps), blue = BYTE(kRampBlue * k / kRampSteps);
        DibColourTable[kRampFirst + k] = {blue, redGreen, redGreen, 0};
    }
}

COLORREF NearestPaletteColour(COLORREF colour) {
    if (!ProgramPalette) return colour;
    UINT index = GetNearestPaletteIndex(ProgramPalette, colour);
    PALETTEENTRY entry;
    // Either failure hands back the colour unchanged, so callers always get something they can
    // draw with.
    if (index == CLR_INVALID || GetPaletteEntries(ProgramPalette, index, 1, &entry) != 1) return colour;
    return RGB(entry.peRed, entry.peGreen, entry.peBlue);
}

HCURSOR ProgramCursor(int resourceId) {
    // A linear search is enough for so short a list. A null result can mean an unlisted number or
    // a listed cursor that did not load.
    for (int i = 0; i < kProgramCursorCount; i++)
        if (kProgramCursorIds[i] == resourceId) return ProgramCursors[i];
    return nullptr;
}

bool ThemedButtonLook() {
    OSVERSIONINFOW version = {};
    // GetVersionExW fails unless the structure's size is filled in before the call.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&version)) return false;
#pragma GCC diagnostic pop
    // Version 5.1 and anything later passes; 5.0 does not.
    bool xpOrLater =
        version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
        (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1));
    if (!xpOrLater) return false;
    // Judges by colours alone, not by whether a theme is active: one difference from the three
    // classic greys is enough to count as themed.
    return GetSysColor(COLOR_BTNFACE) != RGB(212, 208, 200) ||
           GetSysColor(COLOR_BTNHIGHLIGHT) != RGB(255, 255, 255) ||
           GetSysColor(COLOR_BTNSHADOW) != RGB(128, 128, 128);
}

void ReleaseToolbarBitmaps() {
    DeleteBitmaps(ToolbarButtonImages, kToolbarButtonImageCount);
    DeleteBitmaps(ToolbarDeviceImages, kToolbarDeviceImageCount);
    DeleteBitmaps(ToolbarFrameImages, kToolbarFrameImageCount);
}

void LoadToolbarBitmaps() {
    // The loops below overwrite the slots, so without this the previous bitmaps would leak on
    // every reload.
    ReleaseToolbarBitmaps();
    for (int i = 0; i < kToolbarButtonImageCount; i++)
        ToolbarButtonImages[i] = LoadDibSection(kButtonImageIds[i]);
    // LoadBitmapW makes bitmaps in the display's own format, which is why these must be loaded
    // again when the display changes.
    for (int i = 0; i < kToolbarDeviceImageCount; i++)
        ToolbarDeviceImages[i] = LoadBitmapW(AppInstance, MAKEINTRESOURCEW(kDeviceImageIds[i]));
    // Decided anew on each load, so a changed colour scheme brings in the matching frame set.
    const int* frames = ThemedButtonLook() ? kThemedFrameIds : kClassicFrameIds;
    for (int i = 0; i < kToolbarFrameImageCount; i++) ToolbarFrameImages[i] = LoadDibSection(frames[i]);
}

// Accepts a null dc, since MapScoreColour then keeps the colours as they are on a true-colour
// display and does not use the dc on the others.
void InitDrawingResourcesOn(HDC dc, DisplayKind kind) {
    BuildInterfaceColours(kind, CurrentButtonColours(), ColourTable);
    for (int i = 0; i < 32; i++) ColourTable[32 + i] = MapScoreColour(kind, dc, kScoreColours[i]);
    // Copies ColourTable as it stands, so both halves must already be filled.
    BuildDibColourTable();
    for (int i = 0; i < 16; i++) SpritePlotTable[i] = kSpritePlotValues[i];
    LoadCursors();
    LoadToolbarBitmaps();
    // Called only for its effect of bringing the mutex into being; the result is not needed.
    GdiMutex();
}

void InitDrawingResources() {
    HDC dc = GetDC(MainFrameWindow);
    // Without a device context the display is taken to be true-colour.
    DisplayKind kind = DisplayKindOf(dc ? GetDeviceCaps(dc, NUMCOLORS) : -1);
    InitDrawingResourcesOn(dc, kind);
    if (dc) ReleaseDC(MainFrameWindow, dc);
}

// The drawing resources are rebuilt on every call, but the glyph table only once. The static flag
// has no lock, so calls must stay on the UI thread.
void CreateTypefaceMetrics() {
    static bool firstRunDone = false;
    InitDrawingResources();
    if (firstRunDone) return;
    BuildSymbolGlyphTable();
    firstRunDone = true;
}
