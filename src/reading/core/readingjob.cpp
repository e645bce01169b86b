// readingjob.cpp: the reading job's words and services.
#include "reading/core/readingjob.h"

#include <cstdio>
#include <ctime>

// Keeps the shared words of the page read and the services that passes call while it runs.
// Progress reports store a value and then ask for a repaint; the cancel poll combines the abort
// flag, the busy word and a clock tick to decide whether to go on. Whatever needs the program goes
// through the hooks.
std::atomic<int32_t> ReadingPageIndex{-1};
std::atomic<int32_t> ReadingBusy{0};
std::atomic<int32_t> ReadingStarting{0};
std::atomic<int32_t> ReadingProgressScale{1};
std::atomic<int32_t> ReadingProgressValue{0};
std::atomic<uint32_t> ReadingUiThreadId{0};
std::atomic<uint8_t> ReadingAbortFlag{0};
std::atomic<int32_t> AbortPollTick{0};
std::atomic<uint8_t> ReadingHandwritten{0};
std::atomic<uint8_t> StavesLocatedByEngine{0};
std::atomic<uint8_t> StaveGroupWritten{0};
std::atomic<int32_t> ReadingInsertPosition{1};
std::atomic<uint32_t> ReadingStreamsHold{0};
int32_t ReadingViewExtent[4] = {};
StaveBox StaveBoxes[kMaxStaveBoxes] = {};
int32_t StaveBoxCount = 0;

namespace {
ReadingServiceHooks gReadingServiceHooks;
}

void SetReadingServiceHooks(const ReadingServiceHooks& hooks) { gReadingServiceHooks = hooks; }
const ReadingServiceHooks& GetReadingServiceHooks() { return gReadingServiceHooks; }

void ReportReadingProgress(int32_t percent) {
    if (percent == -1)
        ReadingProgressValue++;
    else
        ReadingProgressValue = int32_t(int64_t(percent) * ReadingProgressScale.load() / 100);
    if (gReadingServiceHooks.openingBatch && gReadingServiceHooks.openingBatch()) return;
    if (gReadingServiceHooks.repaintPageList) gReadingServiceHooks.repaintPageList();
}

// Maps 0 to 66, 50 to 83 and 100 to 100.
void ReportQHWProgress(int32_t percent) { ReportReadingProgress(66 + percent * 34 / 100); }

int32_t ReadingClockTicks() {
    if (gReadingServiceHooks.clockTicks) return gReadingServiceHooks.clockTicks() & 0x7fffffff;
    return int32_t((int64_t(std::clock()) * 100 / CLOCKS_PER_SEC) & 0x7fffffff);
}

int32_t PollReadingAbort(int32_t poll) {
    // Comes first, so a set flag stops the read even when a page is busy or the caller did not ask
    // for a poll.
    if (ReadingAbortFlag) return 0;
    // While a page is being read Esc is never looked at, so the clock, which
    // the notehead scan would otherwise read thousands of times a page, is
    // left alone too.
    if (!poll || ReadingBusy != 0) return 1;
    int32_t t = ReadingClockTicks();
    if (t < AbortPollTick) return 1;
    // A look at tick 500 puts the next one at 501 or later, so calls within one tick cost only the
    // clock read.
    AbortPollTick = t + 1;
    if (gReadingServiceHooks.escapeWithFocus && gReadingServiceHooks.escapeWithFocus()) {
        // Latched, so later polls also return 0 for as long as the flag stays set.
        ReadingAbortFlag = 1;
        return 0;
    }
    return 1;
}

void ReadingTiming(const char* format, int32_t ticks) {
    if (!gReadingServiceHooks.debugOutput) return;
    char text[96];
    std::snprintf(text, sizeof text, format, int(ticks));
    gReadingServiceHooks.debugOutput(text);
}
