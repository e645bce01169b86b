// readingjob.h: the state of the one page read at a time, written by the
// page-reading thread and the UI thread, and the small services every pass
// uses: progress, the cancel poll, status texts.
//
// The words are atomics: the UI thread reads them while the reading thread
// writes them (the page list paints the progress, the read-next step sets the
// abort flag).
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> ReadingPageIndex;
// 1 from StartPageReading until the read is over.
extern std::atomic<int32_t> ReadingBusy;
// 1 from thread start until the page's staves are in place.
extern std::atomic<int32_t> ReadingStarting;
extern std::atomic<int32_t> ReadingProgressScale;  // stands for 100 %
extern std::atomic<int32_t> ReadingProgressValue;
extern std::atomic<uint32_t> ReadingUiThreadId;
extern std::atomic<uint8_t> ReadingAbortFlag;
extern std::atomic<int32_t> AbortPollTick;
extern std::atomic<uint8_t> ReadingHandwritten;
extern std::atomic<uint8_t> StavesLocatedByEngine;
extern std::atomic<uint8_t> StaveGroupWritten;
extern std::atomic<int32_t> ReadingInsertPosition;
// The read's hold on score building's page streams (0: none): taken at the
// read's start, given back by the read when it ends without a merge, else by
// the merge.
extern std::atomic<uint32_t> ReadingStreamsHold;
// The scanned-page pane's visible height less 26, its width, and the page
// view's zoom percent twice.
extern int32_t ReadingViewExtent[4];

// Stave i with its top-line curve, for the slur pass.
struct StaveBox {
    int16_t left, top, right, bottom;
};
const int kMaxStaveBoxes = 64;
extern StaveBox StaveBoxes[kMaxStaveBoxes];
extern int32_t StaveBoxCount;

// What the services need of the program; unset entries do nothing or read false.
struct ReadingServiceHooks {
    bool (*openingBatch)() = nullptr;                      // a batch of files is being opened
    void (*repaintPageList)() = nullptr;                   // invalidate the page list pane (no erase)
    bool (*escapeWithFocus)() = nullptr;                   // the program has the focus and Esc is down
    int32_t (*clockTicks)() = nullptr;                     // clock() / 10; unset: the C library's clock
    void (*showStatusText)(unsigned textId) = nullptr;     // ShowReadingStatus
    void (*showStatusMessage)(unsigned textId) = nullptr;  // ShowReadingStatusMessage
    void (*debugOutput)(const char* text) = nullptr;
};
void SetReadingServiceHooks(const ReadingServiceHooks& hooks);
const ReadingServiceHooks& GetReadingServiceHooks();

// -1 adds one unit; otherwise percent of the scale.
void ReportReadingProgress(int32_t percent);
// The handwriting library's 0..100 fills the last third.
void ReportQHWProgress(int32_t percent);
// 0 when the read is to stop. With poll set, Esc is looked at once per tick
// while no page is being read; while one is, neither Esc nor the clock is.
int32_t PollReadingAbort(int32_t poll);
// clock() / 10, masked to 31 bits.
int32_t ReadingClockTicks();
// Writes "text: ticks\n"-style timing lines (format with one %d) to the debugger.
void ReadingTiming(const char* format, int32_t ticks);
