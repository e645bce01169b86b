// A whole page from page reading's records to an exported score: a worker
// assembles two systems of two staves and runs the rhythm pass as the reading
// thread does, a window merges the page when it is told the page was read,
// and the score is saved, loaded again and exported as MusicXML (which the
// DTD check of the export tests then validates).
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/privatemessages.h"
#include "building/pagemerge.h"
#include "building/rhythmpass.h"
#include "export/musicxmlwriter.h"
#include "filebytes.h"
#include "pagewithtexts.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/rhythmcorrection.h"
#include "score/scorefile.h"
#include "testscores.h"

namespace wholepage_test {

using building_test::AssemblyTest;
using building_test::ResetAssembly;
using Page = building_test::PageWithTexts;
using Bytes = std::vector<uint8_t>;

// Staff steps count upwards from the bottom line (12) in half spaces.
const int kG4 = 14, kA4 = 15, kB4 = 16, kC5 = 17, kD5 = 18, kF5 = 20;  // treble clef
const int kG2 = 12, kA2 = 13, kB2 = 14, kD3 = 16;                      // bass clef
const int kEighth = 4, kQuarter = 5, kHalf = 6;
const int kTrebleStaff = 0, kBassStaff = 1;
const int kLyricText = 13, kTupletNumberText = 11, kTitleText = 1;
const int kTextLink = 19;

// What opens each stave of a system: clef, one sharp and, on the first
// system, 3/4 as two digits.
void OpenStaves(Page& page, bool withTime) {
    page.Symbol(kSymbolTrebleClef, kTrebleStaff, 120);
    page.Symbol(kSymbolBassClef, kBassStaff, 120);
    for (int staff : {kTrebleStaff, kBassStaff}) {
        page.Symbol(kSymbolKeySharps, staff, 160, 1);
        if (!withTime) continue;
        page.Symbol(32 + 3, staff, 200).topRow = 4;
        page.Symbol(32 + 4, staff, 200).topRow = 8;
    }
}

void BarLines(Page& page, int left, int code = kSymbolBarLine) {
    for (int staff : {kTrebleStaff, kBassStaff}) page.Symbol(code, staff, left, 0, 2);
}

void AddStaves(Page& page) {
    page.Stave(0, 2);
    page.Stave(1, 1);
    page.Stave(1, 2);
}

// System 1, bars 1 and 2. Treble: G4 A4 B4 under a slur, a lyric on the G;
// a triplet of eighths C5 D5 C5 with its printed 3, then a half F#5. Bass: a
// half G2 and a quarter rest; a quarter rest and a half B2.
void FirstSystem(Page& page) {
    AddStaves(page);
    page.Long(kTitleText, L"Whole Page", 600, 100);
    OpenStaves(page, true);
    NoteRecord& g = page.Note(kTrebleStaff, 300, kG4);
    page.Note(kTrebleStaff, 380, kA4);
    NoteRecord& b = page.Note(kTrebleStaff, 460, kB4);
    int slur = page.Slur(306, 220, 466, 220);
    Page::Attach(g, 162, slur);
    Page::Attach(b, 167, slur);
    Page::Attach(g, kTextLink, page.Short(kLyricText, L"la", 300, 320, 330));
    page.Note(kBassStaff, 300, kG2, kHalf);
    page.Symbol(kSymbolQuarterRest, kBassStaff, 460);
    BarLines(page, 540);

    const int triplet[] = {kC5, kD5, kC5};
    for (int i = 0; i < 3; i++) {
        NoteRecord& n = page.Note(kTrebleStaff, 600 + 40 * i, triplet[i], kEighth);
        n.beamed = 1;
        n.beamsRight = i == 0;
    }
    Page::Attach(page.notes[page.noteCount - 2], kTextLink,
                 page.Short(kTupletNumberText, L"3", 630, 150, 170));
    page.Note(kTrebleStaff, 740, kF5, kHalf);
    page.Symbol(kSymbolQuarterRest, kBassStaff, 600);
    page.Note(kBassStaff, 740, kB2, kHalf);
    BarLines(page, 840);
}

// System 2, bar 3: a half D5 with a lyric and a quarter rest over a half D3
// and a quarter A2, then the final bar line.
void SecondSystem(Page& page) {
    AddStaves(page);
    OpenStaves(page, false);
    NoteRecord& d = page.Note(kTrebleStaff, 300, kD5, kHalf);
    Page::Attach(d, kTextLink, page.Short(kLyricText, L"lo", 300, 320, 330));
    page.Symbol(kSymbolQuarterRest, kTrebleStaff, 460);
    page.Note(kBassStaff, 300, kD3, kHalf);
    page.Note(kBassStaff, 460, kA2, kQuarter);
    BarLines(page, 540, kSymbolFinalBarLine);
}

// The window that merges a read page, as the frame does.
HWND MergeWindow = nullptr;
bool ReadingDone = false;

LRESULT CALLBACK MergeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == PM_PAGEREAD) {
        MergeReadPage();
        return 0;
    }
    if (msg == PM_READINGDONE) {
        ReadingDone = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateMergeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MergeWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WholePageMergeTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// Pumps the test thread's messages until the reading-done message arrived
// (false after 20 seconds).
bool PumpUntilReadingDone() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ReadingDone && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return ReadingDone;
}

std::wstring TempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

std::string Between(const std::string& text, size_t from, const char* open, const char* close) {
    size_t a = text.find(open, from);
    if (a == std::string::npos) return "";
    a += std::strlen(open);
    size_t b = text.find(close, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
}

// A part's notes in order as "F#5/half" (rests as "rest/quarter").
std::vector<std::string> PartNotes(const std::string& xml, int part) {
    std::string open = "<part id=\"P" + std::to_string(part) + "\">";
    size_t start = xml.find(open), end = xml.find("</part>", start);
    std::vector<std::string> notes;
    if (start == std::string::npos || end == std::string::npos) return notes;
    std::string text = xml.substr(start, end - start);
    for (size_t at = text.find("<note"); at != std::string::npos; at = text.find("<note", at + 1)) {
        std::string note = text.substr(at, text.find("</note>", at) - at);
        std::string name = "rest";
        if (note.find("<rest") == std::string::npos) {
            std::string alter = Between(note, 0, "<alter>", "</alter>");
            name = Between(note, 0, "<step>", "</step>") +
                   (alter == "1"    ? "#"
                    : alter == "-1" ? "b"
                                    : "") +
                   Between(note, 0, "<octave>", "</octave>");
        }
        notes.push_back(name + "/" + Between(note, 0, "<type>", "</type>"));
    }
    return notes;
}

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class WholePage : public AssemblyTest {
protected:
    void SetUp() override {
        AssemblyTest::SetUp();
        ResetAssembly(2);
        SetStaveAssemblySettings({true, false});
        InstallRhythmCorrection();  // as the program does at start-up
        ReadingInsertPosition = 1;
        ReadingPageIndex = 0;
        ReadingDone = false;
        MergeWindow = CreateMergeWindow();
        ReadPageMergeHooks hooks;
        hooks.postReadingDone = [] { PostMessageW(MergeWindow, PM_READINGDONE, 0, 0); };
        SetReadPageMergeHooks(hooks);
    }
    void TearDown() override {
        SetReadPageMergeHooks({});
        SetRhythmCorrectionPasses({});
        DestroyWindow(MergeWindow);
        MergeWindow = nullptr;
        StaveGroupWritten = 0;
        ReadingBusy = 0;
        DeleteFileW(scoreFile_.c_str());
        AssemblyTest::TearDown();
    }
    TestScore score_;  // an empty score to merge into, put back afterwards
    std::wstring scoreFile_ = TempPath(L"wholepage_test.opt");
};

TEST_F(WholePage, ReadOnAWorkerMergedSavedLoadedAndExported) {
    ASSERT_TRUE(IsWindow(MergeWindow));
    Page first, second;
    FirstSystem(first);
    SecondSystem(second);
    bool assembled = false;
    ReadingBusy = 1;
    std::thread worker([&] {
        ReadingStreamsHold = TakePageStreams(true);
        assembled = first.Assemble(0) && second.Assemble(2);
        StaveGroupWritten = assembled;
        CorrectStreamRhythms();
        PostMessageW(MergeWindow, PM_PAGEREAD, 0, 0);
    });
    bool done = PumpUntilReadingDone();
    worker.join();
    ASSERT_TRUE(assembled);
    ASSERT_TRUE(done) << "the merge always tells the frame the read is done";
    EXPECT_EQ(ScorePages.pageCount, 1);
    EXPECT_EQ(MainScore.staveCount, 3);
    EXPECT_EQ(ReadingBusy, 0);
    EXPECT_TRUE(building_test::AssemblyBoxes().empty());

    // The file keeps text placements at half the units of memory; the read
    // page is placed as the file gives it back, so it loads as it was merged.
    std::vector<Bytes> merged;
    for (int s = 0; s < MainScore.staveCount; s++)
        merged.emplace_back(ScoreStreams.block[s], ScoreStreams.block[s] + ScoreStreams.used[s]);
    ASSERT_TRUE(WriteScoreFile(scoreFile_.c_str(), false, 0, false, false, 0, true));
    Bytes saved = ReadBytes(scoreFile_);
    FreeScoreStreams(ScoreStreams);
    ASSERT_TRUE(ReadScoreFile(scoreFile_.c_str(), false, false));
    EXPECT_EQ(ScorePages.pageCount, 1);
    for (int s = 0; s < MainScore.staveCount; s++)
        EXPECT_EQ(Bytes(ScoreStreams.block[s], ScoreStreams.block[s] + ScoreStreams.used[s]),
                  merged[size_t(s)])
            << "staff " << s;
    ASSERT_TRUE(WriteScoreFile(scoreFile_.c_str(), false, 0, false, false, 0, true));
    EXPECT_EQ(ReadBytes(scoreFile_), saved) << "the loaded score is the one saved";

    std::string folder = MERROWDALE_MUSICXML_SAMPLES;
    std::wstring xmlPath(folder.begin(), folder.end());
    CreateDirectoryW(xmlPath.c_str(), nullptr);
    xmlPath += L"\\wholepage.xml";
    ASSERT_TRUE(WriteMusicXmlFile(xmlPath.c_str()));
    std::vector<uint8_t> bytes = ReadBytes(xmlPath);
    std::string xml(bytes.begin(), bytes.end());

    EXPECT_EQ(PartNotes(xml, 1),
              (std::vector<std::string>{"G4/quarter", "A4/quarter", "B4/quarter", "C5/eighth", "D5/eighth",
                                        "C5/eighth", "F#5/half", "D5/half", "rest/quarter"}));
    EXPECT_EQ(PartNotes(xml, 2), (std::vector<std::string>{"G2/half", "rest/quarter", "rest/quarter",
                                                           "B2/half", "D3/half", "A2/quarter"}));
    // Page reading puts header texts into slot 0, where the export finds the
    // title; the staves are unnamed and the parts numbered.
    ASSERT_NE(ScoreStreams.block[0], nullptr);
    EXPECT_EQ(ScoreStreams.block[0][0], 0x2F) << "the title kept its place in the score";
    EXPECT_NE(xml.find("<work-title>Whole Page</work-title>"), std::string::npos);
    EXPECT_NE(xml.find("<part-name>Staff 1</part-name>"), std::string::npos);
    EXPECT_NE(xml.find("<part-name>Staff 2</part-name>"), std::string::npos);
    EXPECT_EQ(CountOf(xml, "<beats>3</beats>"), 2);
    EXPECT_EQ(CountOf(xml, "<fifths>1</fifths>"), 2);
    EXPECT_EQ(CountOf(xml, "<sign>F</sign>"), 1);
    EXPECT_EQ(CountOf(xml, "<slur type=\"start\""), 1);
    EXPECT_EQ(CountOf(xml, "<slur type=\"stop\""), 1);
    EXPECT_EQ(CountOf(xml, "<actual-notes>3</actual-notes>"), 3);
    EXPECT_EQ(CountOf(xml, "<normal-notes>2</normal-notes>"), 3);
    EXPECT_EQ(CountOf(xml, "<normal-type>eighth</normal-type>"), 3);
    EXPECT_EQ(CountOf(xml, "<tuplet type=\"start\""), 1);
    EXPECT_EQ(CountOf(xml, "<tuplet type=\"stop\""), 1);
    EXPECT_EQ(CountOf(xml, "<lyric"), 2);
    EXPECT_NE(xml.find("<text>la</text>"), std::string::npos);
    EXPECT_NE(xml.find("<text>lo</text>"), std::string::npos);
    EXPECT_EQ(CountOf(xml, "<bar-style>light-heavy</bar-style>"), 2);
}

}  // namespace wholepage_test
