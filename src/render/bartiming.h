// bartiming.h: the bar timing check. One walk over the staff streams times
// every bar against its time signature and finds the bars whose voices do not
// add up; the score view marks them, the writers of score and MIDI files ask
// the user through the "Rhythm warning" before going on, page reading counts
// them and the Bad Timing Navigator lists them. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/streams.h"

// A bar whose voices do not add up: its page (1-based), its bar on that page
// (0-based, counted by bar lines), its staff (stream slot) and the stream
// offset of the bar line that ends it.
struct BadTimingRecord {
    int32_t page, bar, staff, offset;
};
const int kMaxBadTimingRecords = 256;
const int kMaxBadTimingPages = 400;  // the walk of the score ends at this many pages with wrong bars

// What the check needs of the shell: its two settings and the question.
// Unset: both settings on, and the question answered "&Yes".
struct BarTimingHooks {
    bool (*showBadTiming)() = nullptr;      // "Show bad timing"
    bool (*showWarningDialog)() = nullptr;  // "Show BTWarning dialog"
    // Dialog 345 "Rhythm warning" listing `pages`; true for "&Yes".
    bool (*askToContinue)(const wchar_t* pages) = nullptr;
};
void SetBarTimingHooks(const BarTimingHooks& hooks);
const BarTimingHooks& GetBarTimingHooks();

// The time signature in force at the start of each row of the main score,
// over staves 1 .. slotCount - 1, as FindTimeSignatureAtBar gives it for a
// row count above 0, gathered in one walk so that the check does not walk
// the score again at every row. With lastPage, the walk ends with that page:
// rows after it are not asked.
class RowTimeSignatures {
public:
    explicit RowTimeSignatures(int slotCount, int lastPage = kMaxScorePages);
    // False, outputs unchanged, when no shown time signature comes before row `rows`.
    bool At(int rows, int* numerator, int* denominatorCode) const;

private:
    struct Change {
        int row, numerator, code;
    };
    std::vector<Change> changes_[kScoreSlotCount];
};

// The bar the Bad Timing Navigator has selected (staff and bar-line offset;
// -1 none): its marks are drawn with solid lines.
struct SelectedBadBarRecord {
    int32_t staff = -1, offset = -1;
};
extern SelectedBadBarRecord SelectedBadBar;

// The check in its four uses:
// - drawMarks: the score view's painting; the current page's wrong bars get
//   their marks (the page before is walked for the time in force), only
//   while "Show bad timing" is on;
// - otherwise, with no records: the writers' question, asked when a wrong
//   bar is found and "Show BTWarning dialog" is on; false when the user
//   declines;
// - with counts and records: the navigator's and page reading's counts.
// badBarCount counts every wrong bar, recordCount every record (only the
// first 256 are stored, sorted by page, bar and staff), timeSignatureSeen
// tells that a time signature applies to the checked range. page: 1-based,
// or -1 for the current page (painting) or the whole score. score: the
// record that gives the stave count (null: the main score); the streams
// walked are always the main score's. checkedBarCount (may be null) counts
// every bar checked, right or wrong: page reading's share of wrong bars.
bool CheckBarTimings(bool drawMarks, int* badBarCount, int* recordCount, bool* timeSignatureSeen, int page,
                     BadTimingRecord* records, const ScoreRecord* score, int* checkedBarCount = nullptr);

// The pages the "Rhythm warning" lists: sorted, the first six joined by
// ", ", and " and more..." when there are more.
std::wstring RhythmWarningPageText(std::vector<int32_t> pages);

// Whether voice v of a bar makes it wrong: its length clamped (0x40000 or
// more counts as the bar), D = bar - length at least T (16 ticks after a
// tuplet, else 8), a secondary voice not nearly empty, and a short voice
// only when voices 0 and 1 are not both near the bar. countEmpty: an empty
// voice beside a non-empty one counts.
bool VoiceMakesBarWrong(int v, const int32_t* lengths, int32_t barTicks, const uint8_t* tupletSeen,
                        bool countEmpty);

// The marks of one wrong bar: for voices 3..0, each wrong voice's sign and
// its excess or deficit as duration glyphs, 12 units apart upwards from
// yTop (the staff's top line, y up); then red lines above and below the
// staff from xStart to xEnd, dotted, or solid for the selected bar. Clears
// the four lengths and tuplet flags.
void DrawTimingMarks(int32_t* voiceLengths, int numerator, int denominatorCode, double xEnd, double yTop,
                     uint8_t* tupletSeen, bool smallStaff, double xStart, double staffHeight, bool selected);
