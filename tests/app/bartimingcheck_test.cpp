// bartimingcheck_test.cpp: the writers of score and MIDI files ask the real
// "Rhythm warning" before writing a score with wrong bars, and write only
// when the user says "&Yes".
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/advicedialogs.h"
#include "app/globalsettings.h"
#include "apptesting.h"
#include "dialogdriver.h"
#include "midi/midiwriter.h"
#include "render/bartiming.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "testscores.h"

namespace bartimingcheck_test {

using namespace dialogdriver;

enum class Answer { kYes, kNo, kCloseBox };

// Both writers are wrapped in functions of one signature, so that the table in the first test can
// hold them as plain function pointers.
bool WriteScore(const std::wstring& path) {
    return WriteScoreFile(path.c_str(), false, 0, false, false, 0, false);
}
bool WriteMidi(const std::wstring& path) {
    return WriteMidiFile(path.c_str(), nullptr, nullptr, nullptr, false, nullptr);
}

// Fixture that installs the real bar check over a two-page score with a bad bar on page 2. The
// hooks and settings it changes are global, so whatever SetUp replaces has to be put back or
// cleared in TearDown.
class BarTimingWriters : public testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        GlobalSettings = {};
        GlobalSettings.showBtWarning = true;
        // The hooks are copied before InstallBarTimingCheck runs; copied afterwards, TearDown
        // would put the check back instead of the earlier hooks.
        keptScoreFile_ = GetScoreFileHooks();
        keptMidi_ = GetMidiWriterHooks();
        InstallBarTimingCheck();
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        scorePath_ = std::wstring(folder) + L"bartiming-test.opt";
        midiPath_ = std::wstring(folder) + L"bartiming-test.mid";
        // A file left by an interrupted run would make Exists report a write that never took
        // place.
        DeleteFileW(scorePath_.c_str());
        DeleteFileW(midiPath_.c_str());
        // Page 2 holds a bar a half note short.
        Tokens t;
        t.Clef(1).Time(4, 5).Note(7).BarEnd().SystemEnd().PageStart().Note(6).BarEnd().SystemEnd().End();
        score_.Set(1, t.bytes);
        score_.Finish();
    }
    void TearDown() override {
        SetScoreFileHooks(keptScoreFile_);
        SetMidiWriterHooks(keptMidi_);
        SetBarTimingHooks({});
        GlobalSettings = {};
        // The page list is global too, so it is emptied here to keep page 2 out of a later test.
        RhythmWarningPages.clear();
        DeleteFileW(scorePath_.c_str());
        DeleteFileW(midiPath_.c_str());
    }
    static bool Exists(const std::wstring& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    TestScore score_;
    ScoreFileHooks keptScoreFile_;
    MidiWriterHooks keptMidi_;
    std::wstring scorePath_, midiPath_;
};

// Runs two writers against three answers. The return value, the file on disk and the page list in
// the dialog must agree, and closing the box has to count as a refusal, like No.
TEST_F(BarTimingWriters, WriteOnlyWhenTheUserSaysYes) {
    struct Case {
        const char* name;
        Answer answer;
        bool written;
    };
    const Case cases[] = {
        {"Yes",       Answer::kYes,      true },
        {"No",        Answer::kNo,       false},
        {"close box", Answer::kCloseBox, false},
    };
    struct Writer {
        const char* name;
        bool (*write)(const std::wstring&);
        // Points at the fixture's path, which SetUp has filled by the time the table is built.
        const std::wstring* path;
    };
    const Writer writers[] = {
        {"score file", WriteScore, &scorePath_},
        {"MIDI file",  WriteMidi,  &midiPath_ },
    };
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            const std::wstring& path = *w.path;
            // The Yes case comes first and leaves a file behind, which the No case would otherwise
            // find and take for a fresh write.
            DeleteFileW(path.c_str());
            // Filled in only from inside the dialog, so the comparison with "2" also fails when no
            // warning appeared.
            std::wstring pages;
            INT_PTR result = RunDialog([&] { return INT_PTR(w.write(path)); },
                                       [&](HWND dialog) {
                                           pages = ItemText(dialog, IDC_RHYTHM_PAGES);
                                           if (c.answer == Answer::kYes)
                                               Click(dialog, IDC_RHYTHM_YES);
                                           else if (c.answer == Answer::kNo)
                                               Click(dialog, IDC_RHYTHM_NO);
                                           else
                                               Close(dialog);
                                       });
            EXPECT_EQ(c.written, result != 0);
            EXPECT_EQ(c.written, Exists(path));
            EXPECT_EQ(L"2", pages);
        }
    }
}

// Closes any dialog of this thread that shows within a second; tells whether one did.
class DialogGuard {
public:
    // The constructor runs on the thread under test, so the id taken here is that of the thread
    // whose dialogs are looked for, not the helper's.
    DialogGuard() : owner_(GetCurrentThreadId()) {
        helper_ = std::thread([this] {
            // 100 rounds of 10 ms make up the second; setting stop_ ends the search sooner.
            for (int i = 0; i < 100 && !stop_; i++) {
                if (HWND dialog = FindThreadDialog(owner_)) {
                    shown_ = true;
                    // Closing the dialog lets the writer return, so an unexpected warning shows up
                    // as a failed check and not as a test that hangs.
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                }
                Sleep(10);
            }
        });
    }
    // The join has to come before the members go, since the helper reads them and destroying a
    // running std::thread ends the program.
    ~DialogGuard() {
        stop_ = true;
        helper_.join();
    }
    bool Shown() const { return shown_; }

private:
    DWORD owner_;
    std::atomic<bool> stop_{false}, shown_{false};
    // Declared last, after the owner id and flags that the helper uses.
    std::thread helper_;
};

TEST_F(BarTimingWriters, WithTheWarningOffWriteWithoutAsking) {
    GlobalSettings.showBtWarning = false;
    // Must exist before the first write: the writers run on this thread, and a modal dialog would
    // block it.
    DialogGuard guard;
    EXPECT_TRUE(WriteScore(scorePath_));
    EXPECT_TRUE(WriteMidi(midiPath_));
    EXPECT_TRUE(Exists(scorePath_));
    EXPECT_TRUE(Exists(midiPath_));
    EXPECT_FALSE(guard.Shown());
}

// SetUp switched the warning on, so one click clears the box. The Yes that follows must both store
// that choice and write the score.
TEST_F(BarTimingWriters, UntickingTheBoxTurnsTheWarningOff) {
    RunDialog([&] { return INT_PTR(WriteScore(scorePath_)); },
              [](HWND dialog) {
                  Click(dialog, IDC_RHYTHM_SHOW_NEXT_TIME);
                  Click(dialog, IDC_RHYTHM_YES);
              });
    EXPECT_FALSE(GlobalSettings.showBtWarning);
    EXPECT_TRUE(Exists(scorePath_));
}

}  // namespace bartimingcheck_test
