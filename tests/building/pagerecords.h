// pagerecords.h: the records of one page as page reading fills them, built a
// few at a time for the stream assembly tests, and the page streams and page
// score record reset around each test.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "building/chordgrouping.h"
#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"

namespace building_test {

// Staves are 5-line, 10 pixels apart, from x 100 to 2000; a system's staves
// are 100 pixels apart.
const int kStaveLeft = 100;
const int kStaveSpacing = 10;

struct PageRecords {
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t symbolCount = 0, noteCount = 0, shortTextCount = 0, textCount = 0;
    StaveRecord staves[16] = {};
    int staveCount = 0;

    // A stave of `system` as staff `staffInSystem` (from 1), returning its index.
    int Stave(int system, int staffInSystem, int kind = kStaveNormal) {
        StaveRecord& s = staves[staveCount];
        s = {};
        s.left = kStaveLeft;
        s.right = 2000;
        s.top = int16_t(200 + 100 * staveCount);
        s.bottom = int16_t(s.top + 4 * kStaveSpacing);
        s.lineCount = kind == kStaveTablature ? 6 : 5;
        if (kind == kStaveTablature) s.bottom = int16_t(s.top + 5 * kStaveSpacing);
        s.system = int16_t(system);
        s.staffInSystem = int16_t(staffInSystem);
        s.kind = int16_t(kind);
        s.gapStartX = s.gapEndX = -1;
        return staveCount++;
    }

    // A live quarter note head on `staff` (from 0) at step `step`, stem up on
    // its right, no stem length (so its anchor is its left x).
    NoteRecord& Note(int staff, int left, int step, int duration = kDurationQuarter) {
        NoteRecord& n = notes[noteCount++];
        n = {};
        n.left = int16_t(left);
        n.right = int16_t(left + 12);
        n.top = int16_t(300 - step * 5);
        n.bottom = int16_t(n.top + 10);
        n.step = int16_t(step);
        n.duration = duration;
        n.staff = int16_t(staff);
        n.weight = 6;
        n.stemRight = 1;
        n.headHeight = 10;
        return n;
    }

    SymbolRecord& Symbol(int code, int staff, int left, int value = 0, int width = 10) {
        SymbolRecord& s = symbols[symbolCount++];
        s = {};
        s.code = int16_t(code);
        s.staff = int16_t(staff);
        s.left = int16_t(left);
        s.right = int16_t(left + width);
        s.value = value;
        s.topRow = 4;
        s.bottomRow = 12;
        return s;
    }

    bool Assemble(int firstStave, bool handwrittenBar = false) {
        // No slurs, hairpins, texts or frames: nothing attached refers to them.
        return AssembleStaveGroupStreams(symbols.data(), symbolCount, notes.data(), noteCount, nullptr,
                                         nullptr, nullptr, &shortTextCount, nullptr, &textCount, nullptr,
                                         staves, firstStave, staveCount, handwrittenBar);
    }
};

inline std::vector<uint8_t> PageStream(int slot) {
    const uint8_t* b = PageStaffStreams.block[slot];
    return b ? std::vector<uint8_t>(b, b + PageStaffStreams.used[slot]) : std::vector<uint8_t>();
}

inline std::vector<std::wstring>& AssemblyBoxes() {
    static std::vector<std::wstring> boxes;
    return boxes;
}
inline int RecordAssemblyBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    AssemblyBoxes().push_back(text ? text : L"");
    return IDOK;
}

// Empty page streams and page score record, a first page of `staves` staves,
// and the assembly's globals as page reading leaves them.
inline void ResetAssembly(int staves) {
    ClearPageStreams();
    FreeScoreStreams(ScoreStreams);
    ReadingScore.entryCount = 0;
    ReadingScore.staveCount = staves + 1;
    ScorePagePosition = 1;
    Scale127 = 127.0 / 300.0;
    Scale50 = 50.8 / 300.0;
    TracksLayoutActive = 0;
    HandwrittenPageFlag = 0;
    ScoreFormatVersion = kCurrentScoreFormatVersion;
    SetStaveAssemblySettings({});
    SetStreamGrowthFailsForTesting(false);
    AssemblyBoxes().clear();
}

class AssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(RecordAssemblyBox);
        ResetAssembly(1);
    }
    void TearDown() override {
        ResetAssembly(1);
        ClearPageStreams();
        SetMessageBoxHandler(previousBox_);
    }
    static std::vector<uint8_t> Stream(int slot) { return PageStream(slot); }

private:
    MessageBoxHandler previousBox_ = nullptr;
};

// Walks stream[0, used) token by token: true when the last token ends exactly
// at the end; `count` gets the number of tokens.
inline bool WalksToEnd(const std::vector<uint8_t>& stream, int* count = nullptr) {
    int32_t at = 0, tokens = 0, used = int32_t(stream.size());
    while (at < used) {
        if (!TokenFitsBefore(stream.data(), at, used)) return false;
        at = NextTokenOffset(stream.data(), at, used);
        tokens++;
    }
    if (count) *count = tokens;
    return at == used;
}

}  // namespace building_test
