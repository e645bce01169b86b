// readingqueue.h: which marked page is read next and where its music lands
// in the score, and the notices a reading leaves on a page's record.
//
// The queue is the PageList order: the first marked, shown, ordinary page is
// read next. A page's target place in the score is kept in its flags (bit 7
// set, place in bits 16-31). UI thread only; the reading thread only polls
// ReadingAbortFlag, which these routines set and clear.
#pragma once

#include <cstddef>
#include <cstdint>

const int32_t kPageTargetPlace = 0x80;  // bits 16-31 hold the target place
const int kPageTargetShift = 16;
const int32_t kPageWarningKinds = 0xF00;
const int kPageWarningKindShift = 8;

// What the queue needs of page reading and the shell. Unset entries: no
// reading can start, no advice dialog is shown, the staves' sizes are fine.
struct ReadingQueueHooks {
    bool (*startPageReading)(int record) = nullptr;
    // Shows advice dialog 1139 (stave positions) or 1140 (reading errors).
    void (*showAdviceDialog)(int dialogId) = nullptr;
    // Page reading's stave-size check of the shown page: false with the
    // advice written into text when some staves are too narrow.
    bool (*checkStaveSizes)(wchar_t* text, size_t capacity) = nullptr;
};
void SetReadingQueueHooks(const ReadingQueueHooks& hooks);
const ReadingQueueHooks& GetReadingQueueHooks();

// Starts reading the next marked page, or, while a page is being read, asks
// that reading to stop when the queue now puts another page before it or the
// page is no longer marked. Called after every change of the marks or order.
void ReadNextMarkedPage();

// Files the scan shown (CurrentStoredPage) for reading as page target of the
// score (count + 1: at the end); re-reading a page already in the score asks
// first and replaces it.
void PlaceScanForReading(int target);

// The 0-based place in the score of the record's page (-1:
// CurrentStoredPage), or -1 when the record is invalid or not in the score.
int ScorePageNumberOfRecord(int record);

// After a read page is shown as the score's current page: the reading-errors
// advice and the page's reading warning, each shown once.
void ShowReadingErrorsNotice();
void ShowPageReadingWarning(int record);
