// layouttesting.h: small synthetic note tracks and a prepared layout state for
// the tests of the system layout: token builders, notes of chords and rests,
// and a page work whose staves stand where a page writer would put them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "building/buildingtesting.h"
#include "building/layoutsystem.h"
#include "building/tracktiming.h"
#include "score/tokens.h"

namespace building_test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ChordSpec {
    int code = 5;  // a quarter
    int position = 10;
    int accidental = 0;
    bool stemDown = false;
    bool beamed = false;
    int dots = 0;
};

inline Bytes ChordTok(const ChordSpec& c) {
    return {uint8_t(kChordToken | 1 << 3),
            uint8_t(c.code << 2 | c.dots << 6),
            0,
            0,
            uint8_t((c.stemDown ? 0x20 : 0) | (c.beamed ? 0x40 : 0)),
            uint8_t(c.position | c.accidental << 5)};
}
inline Bytes RestTok(int code, int mark = 0) { return {uint8_t(kRestToken | code << 4), uint8_t(mark << 2)}; }
inline Bytes ClefTok(int type, int octave = 0) { return {uint8_t(kClefToken | type << 3), uint8_t(octave)}; }
inline Bytes KeyTok(int key, bool hidden = false) {
    int count = key < 0 ? -key : key;
    return {uint8_t(kKeyToken | (key > 0 ? 0x08 : 0) | count << 4 | (hidden ? 0x80 : 0))};
}
inline Bytes TimeTok(int numerator, int denominatorCode, bool hidden = false, bool symbol = false) {
    return {uint8_t(kTimeToken | numerator << 3),
            uint8_t(denominatorCode | (symbol ? 0x20 : 0) | (hidden ? 0x80 : 0))};
}
inline Bytes AttributeTok(int sub, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    return {uint8_t(kAttributeToken | sub << 3), b1, b2, b3, b4};
}
// A slur over `ticks` after its first item; direction negative: above.
inline Bytes SlurTok(int ticks, int direction = 1) {
    int units = ticks / 8;
    return AttributeTok(1, uint8_t(units % 32), uint8_t(units / 32), 0x40,
                        uint8_t(direction < 0 ? 0x80 | -direction : direction));
}
inline Bytes TieTok() { return AttributeTok(2, 0, 0, 0x40, 0x01); }
inline uint8_t SignMagnitude(int v) { return v < 0 ? uint8_t(0x80 | -v) : uint8_t(v); }
// A text token of the current format (UTF-16) with offsets in half millimetres.
inline Bytes TextTok(int sub, int x, int y, const std::wstring& text, Bytes before = {}) {
    Bytes payload = {SignMagnitude(x), SignMagnitude(y)};
    payload = payload + before;
    for (wchar_t c : text) {
        payload.push_back(uint8_t(c));
        payload.push_back(uint8_t(c >> 8));
    }
    Bytes t = {uint8_t(kTextToken | sub << 3), uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    return t + payload;
}
// A hairpin of `length` (below 128) half millimetres starting dx after its
// note, dy2 the side of its end.
inline Bytes HairpinTok(int sub, int dx, int dy1, int length, int dy2) {
    return TextTok(sub, 0, 0, L"",
                   {uint8_t(dx & 0x7F), uint8_t(dx < 0 ? 0x80 : 0), SignMagnitude(dy1),
                    uint8_t(length & 0xFF), uint8_t(length >> 8), SignMagnitude(dy2), 4});
}

inline void SetTokens(TrackItem& item, const Bytes& tokens) {
    FreeTrackItem(item);
    if (tokens.empty()) return;
    item.tokens = static_cast<uint8_t*>(malloc(tokens.size()));
    memcpy(item.tokens, tokens.data(), tokens.size());
    item.tokenLength = int32_t(tokens.size());
}

inline TrackNote& NewNote(int track, int staff, int voice) {
    EXPECT_TRUE(BLWAddNote(track, SingleNoteListMode ? 0 : staff));
    TrackVoice& list = TrackNoteList(track, staff);
    TrackNote& note = list.notes[list.count - 1];
    note.staff = uint8_t(staff);
    note.voice = uint8_t(voice);
    note.chordLink = -1.0f;
    note.eventCount = -1;
    return note;
}

inline void PlainItem(TrackItem& item, int bar, int code, int dots) {
    item.bar = bar;
    item.durationCode = uint8_t(code);
    item.dots = uint8_t(dots);
    item.tupletNumerator = item.tupletDenominator = 1;
}

// A chord note; `more` adds tokens after the chord token.
inline TrackNote& AddChord(int track, int staff, int voice, int bar, const ChordSpec& c,
                           const Bytes& more = {}) {
    TrackNote& note = NewNote(track, staff, voice);
    PlainItem(note.eventItem, bar, c.code, c.dots);
    SetTokens(note.eventItem, ChordTok(c) + more);
    note.eventCount = 1;
    note.restCount = 0;
    return note;
}

// A further head of the chord whose first note is at index `first`.
inline void AddChordHead(int track, int staff, int voice, uint32_t first, int position, int accidental = 0) {
    TrackVoice& list = TrackNoteList(track, staff);
    list.notes[first].chordLink = float(first);
    TrackNote& note = NewNote(track, staff, voice);
    note.chordLink = float(first);
    note.restCount = -1;
    note.eventCount = 1;
    PlainItem(note.eventItem, list.notes[first].eventItem.bar, list.notes[first].eventItem.durationCode, 0);
    SetTokens(note.eventItem, {uint8_t(position | accidental << 5)});
}

inline TrackNote& AddRest(int track, int staff, int voice, int bar, int code, const Bytes& more = {},
                          int barCount = 0) {
    TrackNote& note = NewNote(track, staff, voice);
    PlainItem(note.restItems[0], bar, code, 0);
    note.restItems[0].barCount = barCount;
    SetTokens(note.restItems[0], RestTok(code) + more);
    note.restCount = 1;
    return note;
}

// What the driver does before a try: voices, cursors at each staff voice's
// first note, treble clefs, 4/4, plain bar lines.
inline LayoutStatePtr PrepareLayout(int pageIndex = 0) {
    CurrentLayout = LayoutParameters{};
    CurrentLayout.staffHeight = 6.0;
    CurrentLayout.firstStaveLeft = LayoutMmToPixels(14.5);
    CountLayoutVoices();
    int staves = 0;
    for (int t = 0; t < TrackCount; t++) staves += CurrentLayout.trackStaves[t];
    CurrentLayout.pageStaffSlots = staves + 1;
    LayoutStatePtr state = NewLayoutState();
    EXPECT_TRUE(state);
    state->extentSpacing = 1;
    state->timeNumerator = 4;
    state->timeDenominator = 4;
    for (int& code : state->barLineCodes) code = 48;
    for (int t = 0; t < TrackCount; t++) {
        state->lineCount[t] = 5;
        for (int s = 0; s < CurrentLayout.trackStaves[t]; s++) {
            state->clef[t][s].clef = 1;
            for (int v = 0; v < kMaxTrackVoices; v++) {
                const TrackVoice& list = TrackNoteList(t, s);
                uint32_t i = 0;
                while (i < list.count && (list.notes[i].staff != s || list.notes[i].voice != v ||
                                          list.notes[i].restCount == -1))
                    i++;
                state->noteCursor[t][s][v] = int32_t(i);
            }
        }
    }
    (void)pageIndex;
    return state;
}

// Stave records for one system, one per shown staff, 10 mm apart, as the page
// writer makes them; `hidden` staves get none.
inline void PrepareSystemStaves(LayoutPageWork& work, const LayoutState& state, bool skipEmpty = false) {
    const int16_t left = LayoutMmToPixels(14.5), right = LayoutMmToPixels(195.5);
    const int16_t height = LayoutMmToPixels(CurrentLayout.staffHeight);
    work.systemFirstStave = work.staveCount;
    int y = LayoutMmToPixels(18.5);
    for (int t = 0; t < TrackCount; t++)
        for (int s = 0; s < CurrentLayout.trackStaves[t]; s++) {
            if (skipEmpty && state.staffEmpty[t][s]) {
                work.staveOf[t][s] = -1;
                continue;
            }
            StaveRecord& r = work.staves[work.staveCount];
            r = {};
            r.left = left;
            r.right = right;
            r.top = int16_t(y);
            r.bottom = int16_t(y + height);
            r.lineCount = 5;
            r.storedSpacing = height / 4;
            work.staveOf[t][s] = int16_t(work.staveCount++);
            y += 2 * height;
        }
}

// Each test starts from no tracks; texts measure ten pixels per character.
class LayoutTest : public TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        SetLayoutTextMeasure([](const wchar_t* text, LayoutTextStyle) { return int(wcslen(text)) * 10; });
        ScoreFormatVersion = kCurrentScoreFormatVersion;
    }
    void TearDown() override {
        SetLayoutTextMeasure(nullptr);
        CurrentLayout = LayoutParameters{};
        TrackTest::TearDown();
    }
    int AddTrack(int staves) { return BLWAddTrack(TrackCount, staves); }
};

}  // namespace building_test
