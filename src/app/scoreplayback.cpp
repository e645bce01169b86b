// scoreplayback.cpp: score playback control and the play cursor (see scoreplayback.h).
#include "app/scoreplayback.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "app/advicedialogs.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/midi.h"
#include "editing/editstate.h"
#include "editing/keycommands.h"
#include "editing/performancemode.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/timers.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "midi/midiplayer.h"
#include "midi/midiwriter.h"
#include "midi/playbackstate.h"
#include "midi/stavetrack.h"
#include "pages/currentpages.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "views/playcursor.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace {

// BuildPagesPath puts this file in the pages folder. WriteAndStart writes it anew for each play,
// and StopScorePlayback deletes it once the player has been stopped. A pause goes through
// StopScorePlayback too, so a resume cannot rely on the old file and writes one from the new
// start.
const wchar_t kPlaybackFileName[] = L"Temp0001.dat";
const int kStartChecks = 200;  // of 10 ms each, for the player to sound
const int kPerformanceForward = KeyCode::kFollowPageDown, kPerformanceBack = KeyCode::kFollowPageUp;

uint32_t (*gClock)() = nullptr;
void (*gSleep)(int) = nullptr;
int32_t gTickOwnerKey = kAnyTimerOwner;
HWND gTickWindow = nullptr;

// Whole hundredths of a second, rounded down: 12,349 ms gives 1234. Only differences between two
// readings are used, so the zero point does not matter. Both readings must come from the same
// clock, so gClock should not be changed while a play is running.
int32_t NowCentiseconds() {
    uint32_t ms = gClock ? gClock() : uint32_t(clock() * (1000.0 / CLOCKS_PER_SEC));
    return int32_t((ms / 10) & 0x7FFFFFFF);
}

void SleepMs(int ms) {
    if (gSleep)
        gSleep(ms);
    else
        Sleep(DWORD(ms));
}

// The count includes staff 0, though the loops that set flags or repaint start at 1. The clamp
// keeps a staff index below kScoreSlotCount whatever the score states.
int PlayedStaffCount() { return std::clamp(int(MainScore.staveCount), 0, int(kScoreSlotCount)); }

bool IsControl(const uint8_t* t) { return (t[0] & 7) == kControlToken; }

// The start offset of the bar at (S, B) on the current page for one staff:
// behind the last control token at which the walk is in system S (and, on a
// resume, in bar B too); the page start for (0, 0).
int32_t OffsetOfBarPosition(int staff, int S, int B, bool resume, bool* emptyStart) {
    // The counting below must follow the same rules as CountPlaybackBarPosition: that function
    // turns the start object into (S, B) on one staff, and this walk finds the same bar on the
    // others. A change to one without the other would start the staves at different bars.
    const int32_t pageStart = CurrentPageStart(staff);
    const uint8_t* s = ScoreStreams.block[staff];
    const int32_t used = ScoreStreams.used[staff];
    *emptyStart = false;
    // With no stream, or a page that starts at or behind the end of the used bytes, there is no
    // token to read, and the page start is returned unchanged.
    if (!s || pageStart >= used) return pageStart;
    // *emptyStart reports a staff that has nothing in system S: a system break stands right at the
    // page start for system 0, or directly behind the break that opens system S. FreshStart counts
    // such staves.
    if (S == 0) *emptyStart = s[pageStart] == 0x80;
    if (S == 0 && B == 0) return pageStart;
    int32_t offset = pageStart, at = pageStart;
    int system = 0, bar = 0;
    bool barCounted = false, noteSinceControl = false;
    while ((system < S || (system == S && bar < B)) && at < used) {
        const uint8_t* t = s + at;
        int32_t length = ScoreTokenLength(t);
        // A token without a positive length would keep the walk on the same byte forever, so it
        // ends here with the best offset found so far.
        if (length <= 0) break;
        if (IsControl(t)) {
            if (t[0] == 0x80) {
                system++;
                bar = 0;
                barCounted = false;
                if (system == S && S > 0 && at + 1 < used && s[at + 1] == 0x80) *emptyStart = true;
            } else if (t[0] < 0x80 && !(t[0] == 0x10 && !barCounted && !noteSinceControl)) {
                bar++;
                barCounted = true;
            }
            noteSinceControl = false;
            // On a fresh start each control token in system S moves the offset on, so a staff with
            // fewer bars than B starts behind its last one there. On a resume only a token at
            // which the count is exactly B does so. For S = 1, B = 2 a fresh start moves the
            // offset at the break and at both bar lines, a resume only at the second bar line.
            if (system == S && (!resume || bar == B)) offset = at + length;
        } else if ((t[0] & 7) == kChordToken || (t[0] & 7) == kRestToken) {
            noteSinceControl = true;
        }
        at += length;
    }
    return offset;
}

// The window and the timer owner key are noted at registration, because StopTick must remove the
// callback with the same pair even if ScoreViewWindow or the table's key has changed by then. With
// no live score view there is no tick, and StopTick then has nothing to remove.
void StartTick() {
    if (!IsLiveWindow(ScoreViewWindow)) return;
    gTickWindow = ScoreViewWindow;
    gTickOwnerKey = TimerCallbackTable.ownerKey;
    AddTimerCallback(ScoreViewWindow, PlayCursorTick);
}

void StopTick() {
    if (gTickWindow) RemoveTimerCallback(gTickWindow, gTickOwnerKey, PlayCursorTick);
    gTickWindow = nullptr;
}

// Writes the play file from the start offsets and sets the player going.
// False when any step fails; the buttons are then idle again.
bool WriteAndStart(int32_t* startOffsets) {
    const int n = PlayedStaffCount();
    int32_t endOffsets[kMidiSlots] = {};
    // The callers fill the offsets from staff 1 up only, so staff 0 gets its page start here. The
    // end offsets are the ends of the whole streams, which lets the music run on past the current
    // page.
    startOffsets[0] = CurrentPageStart(0);
    for (int s = 0; s < n && s < kMidiSlots; s++) endOffsets[s] = ScoreStreams.used[s];
    wchar_t path[MAX_PATH];
    bool ok = BuildPagesPath(path, kPlaybackFileName);
    if (ok) {
        FillMidiSettingsFromShell();
        ok = WriteMidiFile(path, startOffsets, endOffsets, PlaybackState.playFlags, true, nullptr);
    }
    if (ok) {
        PlaybackState.owner = kPlaybackOwnerScore;
        ok = LoadMidiSegment(path) == S_OK && PlayMidiSegment() == S_OK;
        // StopScorePlayback deletes the file only for a running play, and run is not set to
        // running until below, so a failed load or start has to remove it here.
        if (!ok) DeleteFileChecked(path);
    }
    if (!ok) {
        // The play never started: nothing may still show it running.
        SetPlaybackButtonImage(0);
        return false;
    }
    PlaybackState.run = kScorePlaybackRunning;
    // Waits at most 200 × 10 ms, about two seconds, for the segment to sound. The start clock is
    // read only afterwards, so the cursor's time does not include the player's start-up delay. If
    // the player is still silent when the wait runs out, the first tick finds it not playing and
    // stops.
    for (int i = 0; i < kStartChecks && IsMidiSegmentPlaying() != S_OK; i++) SleepMs(10);
    PlaybackState.startClock = NowCentiseconds();
    // No bar has the position -1, so the first tick that finds a bar always counts as a move and
    // draws the cursor.
    PlaybackState.cursorSystem = PlaybackState.cursorBar = -1;
    StartTick();
    SetPlaybackButtonImage(2);
    return true;
}

// The start from the editing state: the lowest of the start objects, the
// staves to play, and every staff's offset of that bar.
void FreshStart(int32_t* starts) {
    const int n = PlayedStaffCount();
    const int page = ScorePages.currentPage;
    auto playEverything = [&] {
        for (int s = 1; s < n; s++) {
            PlaybackState.playFlags[s] = 1;
            starts[s] = CurrentPageStart(s);
        }
        PlaybackState.startSystemOffset = PlaybackState.startBarOffset = 0;
        PlaybackState.startPage = page;
    };
    // All flags are cleared first, including those behind the current staves, so a staff marked
    // for an earlier play does not carry over.
    std::fill(std::begin(PlaybackState.playFlags), std::end(PlaybackState.playFlags), uint8_t(0));
    if (EditState.CurrentObject < 0 && EditState.SelectionCount <= 0 && !PerformanceMode)
        return playEverything();

    std::vector<int> objects;
    int first = -1, last = -1;
    // In Performance Mode the screen decides the start rather than the selection: each visible row
    // contributes its first hit box, so the staves on screen become the marked ones.
    if (PerformanceMode) {
        const ViewHooks& hooks = GetViewHooks();
        if (hooks.performanceRows && hooks.performanceRows(&first, &last))
            for (int row = first; row <= last; row++)
                for (int box = 0; box < HitBoxCount(); box++)
                    if (ObjectHitBoxes[box].row == row) {
                        objects.push_back(box);
                        break;
                    }
    } else if (EditState.SelectionCount > 0) {
        for (int i = 0; i < EditState.SelectionCount && i < kMaxSelection; i++)
            if (EditState.SelectionList[i] >= 0) objects.push_back(EditState.SelectionList[i]);
    } else {
        objects.push_back(EditState.CurrentObject);
    }
    // The lowest hit box index decides the start bar, and every object's staff is marked. An
    // object on staff 0 may set the start but marks nothing that counts; when all the objects lie
    // on staff 0 or are out of range, everything plays from the page top.
    int lowest = -1, marked = 0;
    bool anyAboveZero = false;
    for (int box : objects) {
        if (box < 0 || box >= HitBoxCount()) continue;
        int staff = ObjectHitBoxes[box].staff;
        if (staff < 0 || staff >= n) continue;
        if (lowest < 0 || box < lowest) lowest = box;
        if (!PlaybackState.playFlags[staff]) {
            PlaybackState.playFlags[staff] = 1;
            if (staff > 0) marked++;
        }
        anyAboveZero |= staff > 0;
    }
    if (!anyAboveZero) return playEverything();

    const ObjectHitBox& start = ObjectHitBoxes[lowest];
    int S = 0, B = 0;
    // The position is counted from the page start, so S and B are relative to the page, as
    // OffsetOfBarPosition expects.
    CountPlaybackBarPosition(ScoreStreams.block[start.staff], ScoreStreams.used[start.staff],
                             CurrentPageStart(start.staff), start.offset, &S, &B);
    PlaybackState.startSystemOffset = S;
    PlaybackState.startBarOffset = B;
    PlaybackState.startPage = page;
    int empty = 0;
    for (int s = 1; s < n; s++) {
        bool emptyStart = false;
        starts[s] = OffsetOfBarPosition(s, S, B, false, &emptyStart);
        if (emptyStart) empty++;
    }
    // Marked staves play alone only while some other staff has music in that system. With n = 5,
    // staves 1 to 4 can play: two marked and two empty make 4, so all are switched on and can join
    // in later systems; two marked and one empty make 3, and only the marked two play.
    if (GeneralSettings.playbackSystems || marked + empty >= n - 1)
        for (int s = 1; s < n; s++) PlaybackState.playFlags[s] = 1;
}

// The bar-time entry a time falls in: the first whose end is later.
const PlaybackBarTimeEntry* EntryAt(double seconds) {
    for (const PlaybackBarTimeEntry& e : PlaybackBarTimes)
        if (e.endSeconds > seconds) return &e;
    return nullptr;
}

// The strip's Play button shows the play picture while idle, the resume
// picture while paused and the pause picture while playing: the two last
// are the button pictures after the table's rows.
const int kPausedPicture = 38, kPlayingPicture = 39;
const int kPlayButtonKey = 30;

bool LendScoreStripImages(ScoreStripImages* strip) {
    const ToolbarButtonDef* play = FindToolbarButtonDef(kPlayButtonKey);
    if (ScoreStripButtons.empty() || !play) return false;
    const int idle = play->image;
    // The strip gets a pointer to the first button's image field and the size of a button as the
    // stride, not a copy. The pointer holds only as long as the button storage is not moved.
    strip->images = &ScoreStripButtons[0].image;
    strip->count = int(ScoreStripButtons.size());
    strip->stride = sizeof(StripButton);
    // The index is the state number passed to SetPlaybackButtonImage: 0 idle, 1 paused, 2 playing.
    strip->playback[0] = idle;
    strip->playback[1] = kPausedPicture;
    strip->playback[2] = kPlayingPicture;
    return true;
}

bool CursorForView(int* system, int* bar, const uint8_t** flags) {
    // A held pause counts as active here, so the cursor stays visible at the bar where the music
    // was halted.
    if (!IsPlaybackActive(true)) return false;
    *system = PlaybackState.cursorSystem;
    *bar = PlaybackState.cursorBar;
    *flags = PlaybackState.playFlags;
    return true;
}

}  // namespace

void ConnectScorePlayback() {
    // The current hooks are read, one member is changed and the whole set is written back, so
    // hooks that others have installed stay in place.
    WindowHooks windows = GetWindowHooks();
    windows.scoreStripImages = LendScoreStripImages;
    SetWindowHooks(windows);
    ViewHooks views = GetViewHooks();
    views.playCursor = CursorForView;
    SetViewHooks(views);
}

void SetPlaybackClockForTesting(uint32_t (*milliseconds)()) { gClock = milliseconds; }
void SetPlaybackSleepForTesting(void (*sleep)(int)) { gSleep = sleep; }

void CountPlaybackBarPosition(const uint8_t* stream, int32_t used, int32_t from, int32_t to, int* system,
                              int* bar) {
    *system = *bar = 0;
    if (!stream) return;
    bool barCounted = false, noteSinceControl = false;
    // Example: a break 0x80, a start repeat 0x10, a chord and a bar line below 0x80 give system 1,
    // bar 1. The repeat counts nothing because neither a bar line nor a note came before it in the
    // system; after a note it would count as a bar line.
    for (int32_t at = std::max(0, from); at < to && at < used;) {
        const uint8_t* t = stream + at;
        int32_t length = ScoreTokenLength(t);
        if (length <= 0) break;
        if (IsControl(t)) {
            if (t[0] == 0x80) {
                ++*system;
                *bar = 0;
                barCounted = false;
            } else if (t[0] < 0x80 && !(t[0] == 0x10 && !barCounted && !noteSinceControl)) {
                ++*bar;
                barCounted = true;
            }
            noteSinceControl = false;
        } else if ((t[0] & 7) == kChordToken || (t[0] & 7) == kRestToken) {
            noteSinceControl = true;
        }
        at += length;
    }
}

void FillMidiSettingsFromShell() {
    MidiSettings.optimiseForPlayback = GlobalSettings.optimiseMidiForPlayback;
    MidiSettings.oneVoicePerTrack = GlobalSettings.oneVoicePerMidiTrack;
    MidiSettings.playbackIgnoresRepeats = GeneralSettings.playbackIgnoresRepeats;
    MidiSettings.espressivo = PlaybackExpressionLevel;
    MidiSettings.swing = PlaybackSwingKind;
    MidiSettings.reverb = UseReverb;
    MidiSettings.reverbLevel = ReverbLevel;
}

void PlayOrPauseScore() {
    if (ScorePages.pageCount <= 0 || ScorePages.currentPage <= 0) return;
    // Without a player, or with one that has no output to sound on, a play
    // would run silently: the user is sent to the device list instead.
    if (!MidiPlayerInstance || !MidiPlayerInstance->portOpen) {
        MessageBoxById(IDS_SELECT_PLAYBACK_DEVICE);
        return;
    }
    PlaybackStateRecord& p = PlaybackState;
    if (p.pausedTime < 0 && p.run == kScorePlaybackRunning) {
        // One hundredth is added to the elapsed time: a start at 5000 and a pause at 5250 give
        // 2.51 s.
        float paused = float(NowCentiseconds() - p.startClock + 1) / 100.0f;
        SetPlaybackButtonImage(1);
        StopScorePlayback();
        // StopScorePlayback resets pausedTime to -1 and the button to idle, so the time and the
        // paused picture must be set after it. Setting the time earlier would lose the pause.
        p.pausedTime = paused;
        SetPlaybackButtonImage(1);
        return;
    }
    int32_t starts[kMidiSlots] = {};
    const PlaybackBarTimeEntry* resume = p.pausedTime >= 0 ? EntryAt(p.pausedTime) : nullptr;
    // The resume keeps the staves chosen for the paused play, since stopping leaves playFlags as
    // they are. Without a flag above staff 0 a fresh start is made instead.
    bool anyFlag = std::any_of(p.playFlags + 1, p.playFlags + kMidiSlots, [](uint8_t f) { return f != 0; });
    if (resume && anyFlag) {
        int page = resume->page, system = resume->system, bar = resume->bar;
        // Bar times count from where the play began, so on the start page the start offsets are
        // added to get a position on the page. A play begun at system 1, bar 2 and paused in entry
        // system 0, bar 1 resumes at system 1, bar 3. The sums become the new start offsets,
        // because the rewritten file counts from zero again.
        if (page <= p.startPage) {
            if (system == 0) bar += p.startBarOffset;
            system += p.startSystemOffset;
        }
        p.startPage = page;
        p.startSystemOffset = system;
        p.startBarOffset = bar;
        p.pausedTime = -1;
        SetPlaybackButtonImage(2);
        if (p.run == kScorePlaybackRunning) return StopScorePlayback();
        for (int s = 1; s < PlayedStaffCount(); s++) {
            bool emptyStart = false;
            starts[s] = OffsetOfBarPosition(s, system, bar, true, &emptyStart);
        }
    } else {
        p.pausedTime = -1;
        SetPlaybackButtonImage(2);
        FreshStart(starts);
    }
    WriteAndStart(starts);
}

void StopScorePlayback() {
    PlaybackStateRecord& p = PlaybackState;
    // The pause and the button are cleared before the test for a running play, so a stop during a
    // pause, when run is already idle, still discards the remembered time.
    p.pausedTime = -1;
    SetPlaybackButtonImage(0);
    if (p.run != kScorePlaybackRunning || !MidiPlayerInstance) return;
    // The player is stopped before the file it was loaded from is deleted.
    StopMidiPlayer(MidiPlayerInstance);
    p.run = kPlaybackIdle;
    wchar_t path[MAX_PATH];
    if (BuildPagesPath(path, kPlaybackFileName)) DeleteFileChecked(path);
    SetPlaybackButtonImage(0);
    StopTick();
    InvalidateIfVisible(ScoreViewWindow);
}

void PlayCursorTick(int) {
    PlaybackStateRecord& p = PlaybackState;
    if (p.run != kScorePlaybackRunning || !MidiPlayerInstance) return;
    // The player no longer sounding is one way the music ends; the other is a time behind the last
    // bar entry, below.
    if (IsMidiSegmentPlaying() != S_OK) {
        StopScorePlayback();
        p.run = kPlaybackIdle;
        return;
    }
    if (!IsLiveWindow(ScoreViewWindow)) return;
    double elapsed = (NowCentiseconds() - p.startClock) / 100.0;
    const PlaybackBarTimeEntry* entry = EntryAt(elapsed);
    if (!entry) return StopScorePlayback();
    int page = entry->page, system = entry->system, bar = entry->bar;
    if (page == p.startPage) {
        // Only the first system was entered part way, so only it needs the bar offset, and this
        // must be tested before the system offset is added. With a start at system 2, bar 3, entry
        // (0, 1) becomes system 2, bar 4, while entry (1, 0) becomes system 3, bar 0.
        if (system == 0) bar += p.startBarOffset;
        system += p.startSystemOffset;
    }
    const int current = ScorePages.currentPage;
    // Ticks come far more often than bars change, so most end here without any repainting.
    if (system == p.cursorSystem && bar == p.cursorBar && page == current) return;
    if (page != current) {
        // The cursor moves on the next tick, when the page is up.
        if (PerformanceMode)
            HandleSelectionKey(page > current ? kPerformanceForward : kPerformanceBack);
        else
            SetCurrentScorePage(false, page, true, false);
        return;
    }
    if (PerformanceMode) {
        int first = -1, last = -1;
        const ViewHooks& hooks = GetViewHooks();
        if (EngravedRows.count > 0 && hooks.performanceRows && hooks.performanceRows(&first, &last) &&
            first >= 0 && last < EngravedRows.count) {
            // The page is right but the system may be off the screen: the view moves one screen on
            // or back when the system lies outside those of the first and last visible rows.
            if (system > EngravedRows.system[last])
                HandleSelectionKey(kPerformanceForward);
            else if (system < EngravedRows.system[first])
                HandleSelectionKey(kPerformanceBack);
        }
    }
    const int oldSystem = p.cursorSystem;
    p.cursorSystem = system;
    p.cursorBar = bar;
    if (PerformanceMode) {
        RepaintWindow(ScoreViewWindow);
        RepaintWindow(ScoreViewWindow);
        return;
    }
    // The old system is repainted as well, to erase the cursor there. On the first move oldSystem
    // is -1 and there is nothing to erase.
    if (oldSystem >= 0 && oldSystem != system) RepaintPlayCursorRows(oldSystem);
    RepaintPlayCursorRows(system);
}

void RepaintPlayCursorRows(int system) {
    const int n = PlayedStaffCount();
    const int pageIndex = ScorePages.currentPage - 1;
    for (int staff = 1; staff < n; staff++) {
        if (!PlaybackState.playFlags[staff]) continue;
        const uint8_t* s = ScoreStreams.block[staff];
        const int32_t used = ScoreStreams.used[staff];
        if (!s) continue;
        // The first control box in this system with bar cursorBar + 1 gives the row and ends the
        // search. If there is none, the last box found with cursorBar itself is used; with
        // neither, the staff is not repainted.
        int candidate = -1, answer = -1;
        for (int box = 0; box < HitBoxCount() && answer < 0; box++) {
            const ObjectHitBox& h = ObjectHitBoxes[box];
            // The offset is checked against the used bytes before the stream is read, so a hit box
            // that points outside the stream is passed over.
            if (h.staff != staff || h.offset < 0 || h.offset >= used || !IsControl(s + h.offset)) continue;
            int bar = 0, sys = 0;
            OffsetToBarPosition(pageIndex, staff, h.offset, &bar, &sys, ScoreStreams);
            if (sys == system) {
                if (bar == PlaybackState.cursorBar) candidate = h.row;
                if (bar == PlaybackState.cursorBar + 1) answer = h.row;
            }
            // A bar line with a style byte after it has two boxes: the
            // second is passed over, and a system break that ends the page
            // with it.
            if (s[h.offset] < 0x80 && h.offset + 1 < used && (s[h.offset + 1] & 0x80) &&
                IsControl(s + h.offset + 1)) {
                box++;
                if (box + 1 < HitBoxCount()) {
                    const ObjectHitBox& next = ObjectHitBoxes[box + 1];
                    if (next.staff == staff && next.offset >= 0 && next.offset + 1 < used &&
                        s[next.offset] == 0x80 && s[next.offset + 1] == 0x88)
                        box++;
                }
            }
        }
        int row = answer >= 0 ? answer : candidate;
        if (row >= 0 && row < StaffRowExtents.count && row < kScoreSlotCount) InvalidateStaffRowBand(row);
    }
}

bool IsPlaybackActive(bool countPause) {
    // Pausing sets run to idle, so a pause shows only in pausedTime, where 0 or more means held
    // and -1 means none.
    return (countPause && PlaybackState.pausedTime >= 0) ||
           (PlaybackState.run == kScorePlaybackRunning && MidiPlayerInstance);
}

bool IsPlaybackPaused() { return PlaybackState.pausedTime >= 0; }

int StopScorePlaybackIfOwner() {
    // A stop does not reset the owner, so after the score was the last to play this also drops a
    // held pause.
    if (PlaybackState.owner == kPlaybackOwnerScore) StopScorePlayback();
    return 0;
}

void ReleaseMidiPlayer() { ReleaseDirectMusic(); }
