// pagemerge.h: a read page's staff streams into the main score at the page's
// place (the frame's handler of the message the reading thread posts when a
// page was read), and its endings: the page's data and the backup score on
// success, the page record put back on failure, and in every case the
// reading-done message to the frame.
#pragma once

#include <cstdint>

#include "score/scorefile.h"

// What the merge needs of the program above it; the shell installs them.
// Unset entries do nothing (the page's identity stays unset).
struct ReadPageMergeHooks {
    // The window titles after the score changed.
    void (*refreshTitles)() = nullptr;
    // Folder number, resolution and id of the stored page being read.
    void (*pageIdentity)(int pageIndex, ScorePagePlace* place) = nullptr;
    // Success: the page's data (when the read located the staves) and working
    // data saved, its record marked merged, the page list renumbered and
    // re-sorted (returns the page's new index), the view's layout dropped, the
    // backup score written.
    void (*savePageData)(int pageIndex) = nullptr;
    void (*saveWorkingPageData)(int pageIndex) = nullptr;
    void (*markPageMerged)(int pageIndex) = nullptr;
    int (*renumberPages)(int pageIndex) = nullptr;
    void (*dropViewLayout)() = nullptr;
    void (*writeBackupScore)() = nullptr;
    // Failure: the page record back to unread (cancelled: its read request kept).
    void (*resetPageRecord)(int pageIndex, bool cancelled) = nullptr;
    // Posts the reading-done message to the frame (or, headless, records it).
    void (*postReadingDone)() = nullptr;
};
void SetReadPageMergeHooks(const ReadPageMergeHooks& hooks);
const ReadPageMergeHooks& GetReadPageMergeHooks();

// Inserts the page streams at place `place` of the main score (outside 1 to
// count + 1: at the end). All room (32 bytes more in every page stream, the
// page and its end bytes in every main stream) is reserved first; when any of
// it cannot be had, or the score already has its 400 pages (message 10014),
// nothing changes and false is returned. The page streams are emptied on
// success.
bool InsertReadPageStreams(int place, int pageIndex);

// The whole merge: inserts the page when a group was written and the read was
// not cancelled, ends it, empties the page streams, gives them back to their
// owner and posts the reading-done message in every case. A failed insertion
// ends the read as a cancel.
void MergeReadPage();
