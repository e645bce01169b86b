// textstyles.cpp: the style table, the font cache and the styled text drawer
// (see textstyles.h).
#include "render/textstyles.h"

#include <string>

#include "render/fonts.h"
#include "render/musicglyph.h"
#include "render/scoreunits.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"

namespace {

// Draws and measures text in a fixed table of fonts. DrawStyledText cuts a text at its in-line
// codes into runs of one look, sends each run through DrawTextInStyle and sets note symbols
// between them, moving x on after each. CachedFont makes a font at its first use and keeps it
// until a null text empties the cache, so a painter must reset before it draws at another scale or
// zoom or on another device context. MeasureStyledText runs the same drawer with gMeasuring set,
// so that both passes arrive at the same widths.
struct StyleFont {
    const wchar_t* face;
    int points;
    int bits;  // kFontBold, kFontItalic
};

const wchar_t kArial[] = L"Arial";
const wchar_t kTimes[] = L"Times New Roman";
const wchar_t kSansSerif[] = L"MS Sans Serif";
const int B = kFontBold, I = kFontItalic;

// clang-format off
const StyleFont kStyles[kTextStyleCount] = {
    {kArial, 10, B},     {kTimes, 10, B},     {kArial, 12, 0},     {kArial, 14, 0},      // 0-3
    {kArial, 18, 0},     {kArial, 12, B},     {kArial, 14, B},     {kArial, 18, B},      // 4-7
    {kArial, 12, I},     {kArial, 14, I},     {kArial, 18, I},     {kArial, 12, B | I},  // 8-11
    {kArial, 14, B | I}, {kArial, 18, B | I}, {kTimes, 12, 0},     {kTimes, 14, 0},      // 12-15
    {kTimes, 18, 0},     {kTimes, 12, B},     {kTimes, 14, B},     {kTimes, 18, B},      // 16-19
    {kTimes, 12, I},     {kTimes, 14, I},     {kTimes, 18, I},     {kTimes, 12, B | I},  // 20-23
    {kTimes, 12, B | I}, {kTimes, 14, B | I}, {kTimes, 18, B | I}, {kSansSerif, 10, 0}, // 24-27
    {kArial, 8, 0},      {kArial, 10, 0},     {kArial, 15, 0},     {kTimes, 8, 0},       // 28-31
    {kTimes, 9, 0},      {kTimes, 20, 0},     {kTimes, 20, B},     {kTimes, 14, 0},      // 32-35
    {kTimes, 10, 0},     {kTimes, 16, 0},     {kTimes, 20, B | I}, {kTimes, 20, B},      // 36-39
};
// clang-format on

// One font per (style, bold, italic, underline), room for 64 styles.
const int kFontCacheSize = 512;
// A slot is style x 8 + 1 for bold + 2 for italic + 4 for underline: style 19 bold and underlined
// is 19 x 8 + 5 = 157. The forty styles reach up to slot 319.
const int kCacheFlagSlots = 8;
HFONT gFontCache[kFontCacheSize] = {};

const int kTenths = 10;
const int kRunAdvancePadding = 4;  // device units added to every run's extent

// Colour indexes of the styled text.
const int kStyleBlack = 7, kStyleGrey = 3, kRed = 11, kHighlightBox = 15;
const int kStyleSelectionColour = 56, kSecondVoiceColour = 57;

// Note symbols, score units from the symbol's start: the head 1 unit right and
// up, the stem 9 right of the start from 2 to 20 above the baseline.
const double kHeadOffset = 1, kStemX = 9, kStemBottom = 2, kStemTop = 20, kStemWidth = 0.4;
const double kFlagAfterStem = 8, kShortAfterStem = 1;  // the rest of a symbol's advance after its stem
const double kSemibreveAdvance = 11, kDotX = 3, kDotAdvance = 4;
// The returned total counts this same amount for every symbol, while x moves by the symbol's own
// advance: 17 units for a quaver, 10 for a crotchet, 11 for a semibreve.
const double kSymbolDeviceAdvance = 9;   // each symbol adds 9 x scale x zoom to the total
// Indexed by code - 1: a quaver, code 3, takes index 2, so flagu1 sits 3 units above the baseline.
const double kFlagRise[3] = {12, 6, 3};  // demisemiquaver, semiquaver, quaver
const char* const kFlagNames[3] = {"flagu3", "flagu2", "flagu1"};
// The highlight box: 2 units around the match, 16 high from 2 below the baseline.
const double kHighlightMargin = 2, kHighlightHeight = 16;

// Set while MeasureStyledText runs: the drawer measures and draws nothing.
bool gMeasuring = false;

// Identity -1 can match no text, because the drawer asks for a findIdentity of 0 or more.
FindHighlight NoMatch() { return {-1, -1, -1, false}; }
FindHighlight (*gFindSource)() = NoMatch;

// Keeps the cache index inside the array, as both CachedFont and MeasureTextInStyleFont index by
// the style unchecked.
int ValidStyle(int style) { return style >= 0 && style < kTextStyleCount ? style : 0; }

// Indexes 56 and 57 turn black on paper; the others pass through unchanged.
int PrintedColour(int colour) {
    if (PrintingMode && (colour == kStyleSelectionColour || colour == kSecondVoiceColour)) return kStyleBlack;
    return colour;
}

// An index outside the colour table leaves the context's text colour as it was.
void SetTextColourIndex(int colour) {
    colour = PrintedColour(colour);
    if (colour >= 0 && colour < kColourTableSize) SetTextColor(CurrentDrawDC, ColourTable[colour]);
}

void ResetFontCache() {
    for (HFONT& font : gFontCache)
        if (font) {
            // A font must not be deleted while it is selected into a context, which is why each
            // user of the cache puts the previous font back before it returns.
            DeleteObject(font);
            font = nullptr;
        }
    SetBkMode(CurrentDrawDC, TRANSPARENT);
    // Makes y the baseline, from which the note symbols and the highlight box take their heights.
    // A fresh context aligns text by its top, so the reset has to come before the first text.
    SetTextAlign(CurrentDrawDC, TA_BASELINE);
}

HFONT CachedFont(int style, bool bold, bool italic, bool underline, bool scoreUnits, bool zoomed) {
    // scoreUnits and zoomed are not part of the slot: they count when the font is made, and later
    // calls get that font until the next reset. A font that could not be made leaves the slot
    // null, so the next call tries again and callers must accept null.
    HFONT& font = gFontCache[style * kCacheFlagSlots + int(bold) + 2 * int(italic) + 4 * int(underline)];
    if (font) return font;
    wchar_t face[kTextStyleFaceChars] = {};
    int height = 0, width = 0, bits = 0;
    GetTextStyleFont(face, &height, &width, &bits, style);
    if (bold) bits |= kFontBold;
    if (italic) bits |= kFontItalic;
    if (underline) bits |= kFontUnderline;
    // A style's two sizes are equal: the face's own width is kept.
    int fittedWidth = width == height ? 0 : kTenths * width;
    // The sizes go out in tenths of a point, 12 points as 120.
    font = CreateScaledFont(CurrentDrawDC, face, kTenths * height, fittedWidth, bits, scoreUnits, zoomed);
    return font;
}

// A small note symbol of the styled text at (x, y); returns the advance of x.
double DrawNoteSymbol(wchar_t code, double x, double y) {
    double start = x;
    if (code == kCodeSemibreve) {
        DrawGlyphIfVisible("sbhead", 0, 0, x + kHeadOffset, y + kHeadOffset);
        return kSemibreveAdvance;
    }
    if (code == kCodeDot) {
        DrawGlyphIfVisible("dot", 0, 0, x + kDotX, y + kHeadOffset);
        return kDotAdvance;
    }
    DrawGlyphIfVisible(code == kCodeMinim ? "mhead" : "chead", 0, 0, x + kHeadOffset, y + kHeadOffset);
    x += kStemX;
    if (!LayoutOnlyMode) {
        double width = kStemWidth;
        EnsureMinimumPixelSize(&width);
        MoveToScorePoint(x, y + kStemBottom);
        LineToScorePoint(x, y + kStemTop, width);
    }
    // Codes 1 to 3 carry a flag and advance 9 + 8 = 17 units; crotchet and minim end shortly after
    // the stem, at 9 + 1 = 10.
    if (code >= kCodeDemisemiquaver && code <= kCodeQuaver) {
        int k = code - kCodeDemisemiquaver;
        DrawGlyphIfVisible(kFlagNames[k], 0, 0, x, y + kFlagRise[k]);
        return x + kFlagAfterStem - start;
    }
    return x + kShortAfterStem - start;
}

// Characters in these ranges without a meaning of their own, such as a tab, still end a run and
// are never drawn as text.
bool IsCode(wchar_t c) { return c <= 31 || (c >= 127 && c <= 159) || c == kCodeGreyRest; }

}  // namespace

void GetTextStyleFont(wchar_t face[kTextStyleFaceChars], int* heightPoints, int* widthPoints, int* styleBits,
                      int style) {
    if (style < 0 || style >= kTextStyleCount) {
        *heightPoints = *widthPoints = *styleBits = 0;
        return;
    }
    const StyleFont& s = kStyles[style];
    // "Times New Roman" has 15 characters and just fits with its terminator; a longer face name in
    // the table would be cut.
    lstrcpynW(face, s.face, kTextStyleFaceChars);
    *heightPoints = *widthPoints = s.points;
    *styleBits = s.bits;
}

void SetFindHighlightSource(FindHighlight (*source)()) { gFindSource = source ? source : NoMatch; }

int DrawTextInStyle(const wchar_t* text, int colour, int style, bool bold, bool italic, bool underline,
                    bool scoreUnits, bool rightAligned, bool zoomed, double x, double y) {
    // Tested before the null text, so a reset asked for in LayoutOnlyMode leaves the cache and the
    // context untouched.
    if (LayoutOnlyMode) return 0;
    if (!text) {
        ResetFontCache();
        return -1;
    }
    style = ValidStyle(style);
    HFONT font = CachedFont(style, bold, italic, underline, scoreUnits, zoomed);
    HGDIOBJ previous = font ? SelectObject(CurrentDrawDC, font) : nullptr;
    int count = int(wcslen(text));
    SIZE extent{};
    // Measured before drawing, since a right-aligned run needs its width to find its left end.
    GetTextExtentPoint32W(CurrentDrawDC, text, count, &extent);
    if (!gMeasuring) {
        SetTextColourIndex(colour);
        // The extent is in device units and is divided back to score units: x 100, extent 60,
        // scale 2 and zoom 1.5 give 100 - 60 / 3 = 80.
        int left = rightAligned ? int(x - extent.cx / (MaxDrawScale() * DrawingZoom())) : int(x);
        if (scoreUnits)
            ScoreTextOut(text, count, left, -int(y));
        else
            TextOutChecked(CurrentDrawDC, left, -int(y), text, count);
    }
    if (previous) SelectObject(CurrentDrawDC, previous);
    // An empty run would still return the padding, so DrawStyledText skips empty runs when it adds
    // up the total.
    return extent.cx + kRunAdvancePadding;
}

namespace {
StyledTextRecorder gTextRecorder = nullptr;
}  // namespace

void SetStyledTextRecorderForTesting(StyledTextRecorder recorder) { gTextRecorder = recorder; }

int DrawStyledText(const wchar_t* text, int colour, int style, bool scoreUnits, bool rightAligned,
                   bool zoomed, int findIdentity, double x, double y) {
    if (LayoutOnlyMode) return 0;
    if (text && gTextRecorder && !gMeasuring) gTextRecorder(text, colour, style, x, y);
    if (!text) return DrawTextInStyle(nullptr, 0, 0, false, false, false, false, false, false, 0, 0);

    FindHighlight match = gFindSource();
    // A measuring pass passes -1 and never highlights; printing and Performance Mode suppress the
    // box as well.
    bool highlight = !gMeasuring && findIdentity >= 0 && findIdentity == match.identity &&
                     !match.performanceMode && !PrintingMode;
    if (highlight) {
        colour = kStyleBlack;
        SetTextColourIndex(colour);
    }
    const double unitsPerDevice = 1 / (MaxDrawScale() * DrawingZoom());
    bool bold = false, italic = false, underline = false;
    bool startKnown = false, endKnown = false;
    int xs = 0;
    double total = 0;
    std::wstring run;
    // Captures by reference, so a call uses the run, flags, colour and x of that moment.
    auto drawRun = [&]() {
        return DrawTextInStyle(run.c_str(), colour, style, bold, italic, underline, scoreUnits, rightAligned,
                               zoomed, x, y);
    };
    for (int i = 0; text[i]; i++) {
        wchar_t c = text[i];
        if (!IsCode(c)) {
            // The part of the run before the match is drawn to learn where the box starts. The run
            // is not cleared and goes on growing.
            if (highlight && !startKnown && i >= match.first) {
                xs = int(x + drawRun() * unitsPerDevice);
                startKnown = true;
            }
            run += c;
            // The box is filled over the text drawn so far; the whole run is drawn again on top of
            // it when a code or the end of the text flushes it. With first 2 and end 5 this
            // happens at index 4, after the fifth character.
            if (highlight && !endKnown && i >= match.end - 1) {
                int xe = int(x + drawRun() * unitsPerDevice);
                endKnown = true;
                COLORREF kept = CurrentDrawColour;
                SetDrawColour(kHighlightBox);
                FillScoreRect(xs - kHighlightMargin, int(y - kHighlightMargin),
                              xe - xs + 2 * kHighlightMargin, kHighlightHeight);
                CurrentDrawColour = kept;
            }
            continue;
        }
        // The pending run has to go out before the switch, because it belongs to the flags and
        // colour that held before this code.
        if (!run.empty()) {
            int width = drawRun();
            total += width;
            x += width * unitsPerDevice;
            run.clear();
        }
        switch (c) {
        case kCodeBoldOn: bold = true; break;
        case kCodeBoldOff: bold = false; break;
        case kCodeItalicOn: italic = true; break;
        case kCodeItalicOff: italic = false; break;
        case kCodeUnderlineOn: underline = true; break;
        case kCodeUnderlineOff: underline = false; break;
        case kCodeRed:
            if (!PrintingMode) {
                colour = kRed;
                SetTextColourIndex(colour);
            }
            break;
        case kCodeGreyRest:
            // On paper the text ends here, so the advance covers just what came before the '~',
            // when measuring too.
            if (PrintingMode) return int(total);
            colour = kStyleGrey;
            SetTextColourIndex(colour);
            break;
        default:
            if (c >= kCodeDemisemiquaver && c <= kCodeDot) {
                COLORREF kept = CurrentDrawColour;
                SetDrawColour(PrintedColour(colour));
                const uint8_t keptLayout = LayoutOnlyMode;
                // Keeps the symbol undrawn while its advance is still computed. The mode is set
                // around this one call because DrawTextInStyle returns 0 under it, which would
                // lose the widths of the runs.
                if (gMeasuring) LayoutOnlyMode = 1;
                x += DrawNoteSymbol(c, x, y);
                LayoutOnlyMode = keptLayout;
                CurrentDrawColour = kept;
                total += kSymbolDeviceAdvance / unitsPerDevice;
            }
            break;
        }
    }
    if (!run.empty()) total += drawRun();
    return int(total);
}

int MeasureStyledText(const wchar_t* text, int style, bool scoreUnits, bool zoomed) {
    if (LayoutOnlyMode || !text) return 0;
    // A flag of its own rather than LayoutOnlyMode, under which the drawer would return 0 at once.
    gMeasuring = true;
    const int advance = DrawStyledText(text, 0, style, scoreUnits, false, zoomed, -1, 0, 0);
    gMeasuring = false;
    return advance;
}

// Unlike MeasureStyledText it measures in-line codes as ordinary characters and adds no run
// padding.
SIZE PlainTextExtent(const wchar_t* text, int style, bool scoreUnits, bool zoomed) {
    SIZE extent{};
    if (LayoutOnlyMode || !text) return extent;
    HFONT font = CachedFont(ValidStyle(style), false, false, false, scoreUnits, zoomed);
    HGDIOBJ previous = font ? SelectObject(CurrentDrawDC, font) : nullptr;
    GetTextExtentPoint32W(CurrentDrawDC, text, int(wcslen(text)), &extent);
    if (previous) SelectObject(CurrentDrawDC, previous);
    return extent;
}

// The results index kStyles: kind 4 gives 19, Times 18 bold, and a kind not listed gives 32, Times
// 9 plain.
TextStyle TextStyleForTextKind(int kind, bool overlay) {
    switch (kind) {
    case 0: return 2;
    case 4: return 19;
    case 5: return 16;
    case 6:
    case 7:
    case 22: return 14;
    case 14: return 17;
    case 21: return 23;
    case 23: return overlay ? 1 : 18;
    case 24: return 20;
    case 25: return 15;
    default: return 32;
    }
}

void MeasureTextInStyleFont(const wchar_t* text, int style, SIZE* size) {
    *size = {};
    if (!text) return;
    HDC dc = GetDC(MainFrameWindow);
    if (!dc) return;
    // The first of the style's eight slots is the one with no flag added.
    HFONT font = gFontCache[ValidStyle(style) * kCacheFlagSlots];
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32W(dc, text, int(wcslen(text)), size);
    // The cached font must leave the window's context before that is released, or a later reset
    // would delete a font still selected.
    if (previous) SelectObject(dc, previous);
    ReleaseDC(MainFrameWindow, dc);
}
