// scoreindex.h: the export's index of the score by systems: one node per
// system and stave (the per-stave records of IndexStaveBars, collectors.h),
// then made to agree across staves: every stave gets each system's start time,
// starting time signature, length and bar count, whatever bars or time
// signatures a single stave lacks. A stave that is empty in a system keeps
// length 0 (the writers fill it with empty bars).
#pragma once

#include <cstdint>
#include <vector>

#include "score/collectors.h"

class CExportScoreIndex {
public:
    // Indexes staves 1 .. stave count - 1 of the main score, then FinishIndex.
    // Throws CNiffWriterError from the walker on inconsistent streams.
    void IndexScore();
    // The page starts of the page stream (slot 0).
    void IndexPageStarts();
    void IndexScoreAndPages() {
        IndexScore();
        IndexPageStarts();
    }
    // For the tests and the writers that index by themselves: the records of
    // staves 1 .. n in order, then FinishIndex.
    void SetStaveRecords(const std::vector<std::vector<IndexBarRecord>>& staves);

    // The node of a system (0-based) and stave; page -1 matches any page. Null
    // when there is none.
    const IndexBarRecord* FindNode(int system, int stave, int page = -1) const;
    // Systems of stave 1 on the page (-1: all of them).
    int CountSystemsOnPage(int page) const;
    // Throws CNiffWriterError when there is no such node.
    CBeatCounter GetSystemDuration(int stave, int system) const;
    // The node of the lowest stave with content in the system, or null.
    const IndexBarRecord* FindFirstFilledNode(int system) const;
    // The longest length over the staves and the bar count of the stave that
    // has it; a longer stave with fewer bars than a shorter one throws.
    void GetLongestSystem(int system, CBeatCounter* duration, int* bars) const;
    int32_t GetPageStart(int page) const;  // 0 for a page outside the list
    // Pages with a start in the page stream or a system of stave 1; at least 1.
    int PageCount() const;
    int GetTotalBars() const { return totalBars_; }
    int SystemCount() const { return systemCount_; }
    int StaveCount() const { return int(staves_.size()); }  // indexed staves, 1 .. n

private:
    void FinishIndex();
    IndexBarRecord& Node(int stave, int system);
    std::vector<FileExporting::CTimeSig> MergeSystemTimeSignatures(int system);

    std::vector<std::vector<IndexBarRecord>> staves_;  // [stave - 1][system]
    std::vector<int32_t> pageStarts_;
    int totalBars_ = 0;
    int systemCount_ = 0;
};

// A walk's clock at a node's system start: the node's start time, time
// signature and first bar, with the node's bar signatures queued and the
// first one applied.
void LoadClockFromNode(ReaderTimeState& clock, const IndexBarRecord& node);
