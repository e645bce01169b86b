// inkscore.h: the handwritten score into the main score. The recognised notes
// of every bar of every part are joined into the note tracks (part p is track
// p, one note list per staff) with multi-bar rests over empty bars, rests of a
// pick-up's length, filler rests, the metre after a pick-up and the barline
// codes, and the tracks are laid out as the new main score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "building/layoutdriver.h"
#include "building/layoutplace.h"
#include "building/trackconvert.h"
#include "handwriting/geometry/inkrecords.h"

// Barline codes of the layout, by what a bar's barline record says.
enum InkBarlineCode : int32_t {
    kInkPlainBarline = 48,
    kInkStartRepeat = 50,
    kInkEndRepeat = 51,
    kInkEndStartRepeat = 52,
    kInkDoubleBarline = 54,
    kInkFinalBarline = 55,
    kInkCodaGap = 57,
};
const int32_t kCodaGapStyle = 5;
const int32_t kDoubleBarlineStyle = 2;
const int32_t kMaxPlacements = 2048;

// The bar's barline record (its newest committed barline stroke's payload),
// or null.
uint8_t* FindBarlinePayload(InkBar* bar);
// The code of the bar's barline; an ending 2 after a plain barline closes a
// repeat when a later bar carries ending 2 too.
int32_t GetInkBarlineCode(InkBar* bar);

// What the join leaves for the layout besides the tracks.
struct InkScoreLists {
    std::vector<int32_t> barCodes;  // one code per music bar, of the last part with bars
    std::vector<LayoutSlurHeights> placements;
    PreviousPageLayout extra{};  // every bar's extra score data, concatenated; owned
    TrackLayoutAttributes* attributes = nullptr;
    InkScoreLists();
    ~InkScoreLists();
    InkScoreLists(const InkScoreLists&) = delete;
    InkScoreLists& operator=(const InkScoreLists&) = delete;
};

// The recognised notes of one staff (0 or 1) of a part over all its bars;
// the total length of the bars' extra score data goes to *extraLength when
// it is given. 0 for a part or staff that does not exist.
int32_t CountPartStaffNotes(int32_t staff, int32_t part, int32_t* extraLength);

// Joins the bars' notes into the tracks; false when a note list could not be
// allocated (the tracks then hold no notes).
bool JoinInkBarsIntoTracks(InkScoreLists& lists);

// What the conversion needs of the shell, the views and editing. Unset: no
// playback to stop, the formatted display off, the initial page margins, no
// stored score name, nothing to tidy.
struct InkScoreHooks {
    bool (*formattedDisplayOn)() = nullptr;
    void (*stopPlayback)() = nullptr;
    // "Automatic page margins": read before the conversion, set for its
    // layout and put back after it.
    bool (*automaticPageMargins)() = nullptr;
    void (*setAutomaticPageMargins)(bool on) = nullptr;
    // The page margins in tenths of a millimetre: left, top, right, bottom.
    void (*pageMargins)(int32_t margins[4]) = nullptr;
    // The current stored score's name, for a score without a title.
    std::wstring (*storedScoreName)() = nullptr;
    // The page reader's working image is given up.
    void (*dropPageImage)() = nullptr;
    // Makes score page p current and tidies its notes.
    void (*tidyPage)(int32_t page) = nullptr;
    // A page text's width as the engraver draws it, in score units (24 to a
    // staff's height); 0 when it cannot be measured.
    double (*pageTextUnits)(int subCode, const wchar_t* text) = nullptr;
    void (*closeProgress)() = nullptr;
};
void SetInkScoreHooks(const InkScoreHooks& hooks);
const InkScoreHooks& GetInkScoreHooks();

// Builds the main score from all parts, on the UI thread, with the recogniser
// idle; shown in the score window (opened when closed) unless the caller
// shows the pages itself.
void ConvertHandwritingToScore(bool inScoreWindow = true);
// True when the main score holds the converted handwriting: at once while the
// formatted display is on, else after recognition has caught up (5 s at most)
// and the conversion ran. False with no parts and no score pages, or when the
// recogniser is still busy.
bool PrepareHandwritingForExport();
