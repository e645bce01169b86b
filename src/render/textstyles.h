// textstyles.h: the forty text styles every score, pane and handwriting text
// is drawn in, the font cache behind them, and the text drawer with in-line
// style codes and small note symbols. UI thread, under GdiMutex.
#pragma once

#include <windows.h>

#include <cstdint>

// A style code 0..39. Codes outside are drawn and measured as style 0.
using TextStyle = int;
const int kTextStyleCount = 40;
const int kTextStyleFaceChars = 16;  // a face name and its terminator

// The style's face, point size (in both sizes) and bits (1 bold, 2 italic).
// Outside 0..39 the sizes and bits are 0 and face is left as it was.
void GetTextStyleFont(wchar_t face[kTextStyleFaceChars], int* heightPoints, int* widthPoints, int* styleBits,
                      int style);

// One run of plain text at (x, y) in colour index `colour`, in the style's
// font with bold, italic and underline added; returns its advance in device
// units (the extent + 4). scoreUnits: (x, y) are score units (y up) and the
// font is scaled by MaxDrawScale; otherwise device units on CurrentDrawDC.
// rightAligned: x is the run's right end. zoomed: the font also follows the
// view zoom. The font of each (style, bold, italic, underline) is made once
// and cached; a null text empties the cache (the painters do so around their
// work, so that fonts follow the zoom and scale being painted), sets
// transparent background and baseline alignment on CurrentDrawDC and returns
// -1. In LayoutOnlyMode nothing happens and the result is 0.
int DrawTextInStyle(const wchar_t* text, int colour, int style, bool bold, bool italic, bool underline,
                    bool scoreUnits, bool rightAligned, bool zoomed, double x, double y);

// In-line codes of DrawStyledText.
enum StyledTextCode : wchar_t {
    kCodeDemisemiquaver = 1,
    kCodeSemiquaver = 2,
    kCodeQuaver = 3,
    kCodeCrotchet = 4,
    kCodeMinim = 5,
    kCodeSemibreve = 6,
    kCodeDot = 7,
    kCodeRed = 8,
    kCodeBoldOn = 13,
    kCodeBoldOff = 14,
    kCodeItalicOn = 15,
    kCodeItalicOff = 16,
    kCodeUnderlineOn = 17,
    kCodeUnderlineOff = 18,
    kCodeGreyRest = L'~',  // screen: the rest in grey; printing: the rest is not drawn
};

// A whole text with in-line codes (characters 0..31, 127..159 and '~'):
// bold, italic and underline switches, colour changes and small note symbols
// drawn with the music font. Returns the total advance in device units. The
// flags are passed to every run. findIdentity is the text's identity for the
// find-match highlight (-1 none). Null text: as DrawTextInStyle.
int DrawStyledText(const wchar_t* text, int colour, int style, bool scoreUnits, bool rightAligned,
                   bool zoomed, int findIdentity, double x, double y);
// Tests see every text DrawStyledText is asked to draw (text, colour, style,
// x, y as passed); null stops it.
using StyledTextRecorder = void (*)(const wchar_t* text, int colour, int style, double x, double y);
void SetStyledTextRecorderForTesting(StyledTextRecorder recorder);

// The current find match, from the editing state: the identity of the text
// holding it (-1 none) and its first and one-past-last character indexes
// (codes counted), and whether Performance Mode is on (no highlight then).
struct FindHighlight {
    int32_t identity;
    int32_t first;
    int32_t end;
    bool performanceMode;
};
// Editing installs the reader of its state; until then there is no match.
void SetFindHighlightSource(FindHighlight (*source)());

// What DrawStyledText would return for the text, with nothing drawn, so that
// a measure pass lays texts out as the drawing pass does (the fonts are made
// and cached as drawing makes them). 0 in LayoutOnlyMode.
int MeasureStyledText(const wchar_t* text, int style, bool scoreUnits, bool zoomed);
// The extent of the text in the style's plain font on CurrentDrawDC (made and
// cached when missing), device units; empty in LayoutOnlyMode.
SIZE PlainTextExtent(const wchar_t* text, int style, bool scoreUnits, bool zoomed);

// The style of a text token of sub-code kind; overlay: the handwriting overlay draws.
TextStyle TextStyleForTextKind(int kind, bool overlay);

// The text's extent in the cached plain font of the style, measured on the
// main frame window's context; no font is made, so a style not drawn since
// the last reset measures in the window's current font.
void MeasureTextInStyleFont(const wchar_t* text, int style, SIZE* size);
