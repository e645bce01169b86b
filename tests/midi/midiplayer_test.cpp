// Tests of the MIDI player and its port table, through a recording output and
// a clock that jumps: what is sent, in which order and at which time; stops,
// reloads and damaged files; which ports are listed and opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midiplayer.h"
#include "midi/midirecorder.h"
#include "midi/midiwriter.h"
#include "midi/smfreader.h"
#include "miditesting.h"
#include "midiscore.h"
#include "playertesting.h"

using namespace midi_test;
using player_testing::PlayerUnderTest;

// Declared at global scope, before the namespace opens, so that the calls in the fixture link to
// the global function and not to one inside midiplayer_test.
void SetGeneralMidiTablePathForTesting(const wchar_t* path);

namespace midiplayer_test {

// Stave positions, not MIDI keys: D4, position 11, comes back as key 62 in the first test.
const int C4 = 10, D4 = 11, E4 = 12;
const int kWhole = 7;

// Built from a range, so the zero bytes inside a MIDI file are copied and do not end the string.
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes VarLen(uint32_t v) {
    Bytes out = {uint8_t(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}
// The length goes out high byte first and counts the body alone, not the eight bytes before it: a
// four-byte body gives 00 00 00 04. Exactly four characters of the type are read.
Bytes Chunk(const char* type, const Bytes& body) {
    Bytes c(type, type + 4);
    for (int i = 3; i >= 0; i--) c.push_back(uint8_t(body.size() >> (8 * i)));
    return Cat({c, body});
}
// Format and track count fill only the low byte of their two-byte fields, so they must stay below
// 256. The division is split over both bytes: 96 becomes 00 60, and a frame division keeps its
// high byte.
Bytes Header(int format, int tracks, int division) {
    return Chunk("MThd", {0, uint8_t(format), 0, uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)});
}
// The leading zero is a delta time, so the track ends at the tick of its last event.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// A file of one track at 96 ticks a quarter and the default half-second quarter.
Bytes OneTrack(const Bytes& events) {
    // The events bring their own delta times. At this division a delta of 0x60 is 96 ticks, one
    // quarter, and so half a second.
    return Cat({Header(0, 1, 96), Chunk("MTrk", Cat({events, kEndOfTrack}))});
}

// Note-ons as (channel, key, time in ms) from what was sent or from a file.
struct TimedNote {
    // The defaulted comparison lets whole vectors of notes be compared in one assertion; the
    // operator below makes GoogleTest print the notes readably when they differ.
    int channel, key;
    int64_t ms;
    bool operator==(const TimedNote&) const = default;
};
std::ostream& operator<<(std::ostream& o, const TimedNote& n) {
    return o << "(ch" << n.channel << " key " << n.key << " at " << n.ms << " ms)";
}

// Times are rounded to the nearest millisecond, 499600 µs giving 500. The status is tested before
// the third byte is read, so a two-byte program change is never indexed past its end.
std::vector<TimedNote> SentNoteOns(const std::vector<RecordedMidiMessage>& sent) {
    std::vector<TimedNote> notes;
    for (const RecordedMidiMessage& m : sent)
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0)
            notes.push_back({m.bytes[0] & 0x0F, m.bytes[1], (m.microseconds + 500) / 1000});
    return notes;
}

// The note-ons of a written file timed by its own tempo map, worked out
// separately from the reader: every tempo event of the conductor track, then
// each note's tick through them.
std::vector<TimedNote> FileNoteOns(const MidiFile& file) {
    // The list opens with the standard's default of 500000 µs a quarter. If the file sets a tempo
    // at tick 0 as well, the default covers an empty span and adds nothing.
    std::vector<std::pair<int64_t, double>> tempos = {
        {0, 500000}
    };
    // ParseMidi leaves the length byte out of a meta event, so the three tempo bytes start at
    // index 2: 07 A1 20 is 500000. Ticks only grow along a track, which keeps the list in order.
    for (const MidiEvent& e : file.tracks[0].events)
        if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51)
            tempos.push_back({e.tick, double(e.bytes[2] << 16 | e.bytes[3] << 8 | e.bytes[4])});
    // The result is in microseconds, whatever the name says: ticks times microseconds a quarter,
    // divided by ticks a quarter. With a division of 96, tick 192 at the default tempo gives
    // 1000000.
    auto seconds = [&](int64_t tick) {
        double t = 0;
        for (size_t i = 0; i < tempos.size(); i++) {
            // Each tempo holds until the next change or until the wanted tick, whichever comes
            // first; a tempo that starts at or after that tick fails the test below and adds
            // nothing.
            int64_t end = i + 1 < tempos.size() ? std::min(tick, tempos[i + 1].first) : tick;
            if (end > tempos[i].first) t += double(end - tempos[i].first) * tempos[i].second / file.division;
        }
        return t;
    };
    std::vector<TimedNote> notes;
    // Track 0 was read for its tempos; the notes are taken from the tracks after it.
    for (size_t t = 1; t < file.tracks.size(); t++)
        for (const MidiEvent& e : file.tracks[t].events)
            if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0)
                notes.push_back({e.bytes[0] & 0x0F, e.bytes[1], int64_t(seconds(e.tick) / 1000 + 0.5)});
    // Stable, so notes that start together stay in track order. The comparison with what the
    // player sent depends on that order as well as on the times.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const TimedNote& a, const TimedNote& b) { return a.ms < b.ms; });
    return notes;
}

// Shared set-up for playing a temporary file: the global writer settings are put aside and
// replaced by defaults, and each test reads its results from the player's recorded output.
class MidiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = MidiSettings;
        MidiSettings = MidiWriterSettings();
        MidiSettings.optimiseForPlayback = false;  // exact times: no humanising
        missingTable_ = TempPath(L"midiplayer-no-table.txt");
        // The path lives in a member, so the pointer passed here stays valid until TearDown
        // replaces it with null, whether or not the callee copies the string.
        SetGeneralMidiTablePathForTesting(missingTable_.c_str());
        path_ = TempPath(L"midiplayer-test.mid");
    }
    void TearDown() override {
        // The result is ignored, since a test may have deleted the file itself or never written
        // one.
        DeleteFileW(path_.c_str());
        SetGeneralMidiTablePathForTesting(nullptr);
        MidiSettings = savedSettings_;
    }
    // Replaces the whole file at path_, so a test can write several in turn. It returns void
    // because GoogleTest's ASSERT macros need that; a failed one leaves this helper, not the
    // calling test.
    void WriteFile(const Bytes& bytes) {
        FILE* f = _wfopen(path_.c_str(), L"wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    PlayerUnderTest player_;
    std::wstring path_, missingTable_;
    MidiWriterSettings savedSettings_;
};

TEST_F(MidiPlayerTest, WrittenScorePlaysInOrderAtItsTempoMapsTimes) {
    // Takes over the global main score until the end of the test, so it has to stay alive while
    // WriteMidiFile runs.
    TestScore score;
    // Two tempos and a repeat: C at 120 a minute, D at 60, then both again.
    score.Set(1, Cat({Clef(kClefTreble), Time(4, 5), Note(kWhole, C4), Text(kTextTempo, L"<Quarter> = 120"),
                      Control(kBar), Note(kWhole, D4), Text(kTextTempo, L"<Quarter> = 60"),
                      Control(kEndRepeat), Note(kWhole, E4), Control(kBar), Control(kEnd)}));
    // The second stave repeats the bar and repeat structure of the first but carries no tempo
    // text; its notes are expected to follow the tempos set on the first.
    score.Set(2, Cat({Clef(kClefBass), Time(4, 5), Note(kWhole, 15), Control(kBar), Note(kWhole, 15),
                      Control(kEndRepeat), Note(kWhole, 15), Control(kBar), Control(kEnd)}));
    ASSERT_TRUE(WriteMidiFile(path_.c_str(), nullptr, nullptr, nullptr, false, nullptr));
    MidiFile file = ParseMidi(ReadAll(path_));
    ASSERT_TRUE(file.ok);

    ASSERT_EQ(S_OK, LoadMidiSegment(path_.c_str()));
    ASSERT_EQ(S_OK, PlayMidiSegment());
    // Playing goes on after PlayMidiSegment returns, so the messages are read only once the player
    // is quiet.
    ASSERT_TRUE(PlayerUnderTest::WaitUntilQuiet());
    std::vector<RecordedMidiMessage> sent = player_.output.Messages();
    ASSERT_FALSE(sent.empty());

    // The General MIDI set-up goes first, each stave's program before its
    // channel's first note.
    EXPECT_EQ(Bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), sent.front().bytes);
    for (int channel = 0; channel < 2; channel++) {
        SCOPED_TRACE(channel);
        // The size of the list stands for "not found": a channel without a program change keeps
        // the largest value and fails the comparison below.
        size_t program = sent.size(), firstNote = sent.size();
        for (size_t i = 0; i < sent.size(); i++) {
            uint8_t s = sent[i].bytes[0];
            if (s == (0xC0 | channel) && program == sent.size()) program = i;
            if (s == (0x90 | channel) && firstNote == sent.size()) firstNote = i;
        }
        EXPECT_LT(program, firstNote);
    }

    // The expected notes come from parsing the written file here, so a mistake in the player's own
    // reader cannot hide in both sides of the comparison.
    std::vector<TimedNote> expected = FileNoteOns(file);
    // Played out, the bars run C, D, C, D, E: five notes on each of two staves.
    ASSERT_EQ(10u, expected.size()) << "five bars on two staves with the repeat";
    EXPECT_EQ(expected, SentNoteOns(sent));
    // The second bar starts after one whole note at 120 a minute.
    EXPECT_EQ((TimedNote{0, 62, 2000}), SentNoteOns(sent)[2]);
    // Every note is switched off again before the end.
    int held = 0;
    // Counts a 9n message with velocity 0 as the end of a note, the form NotesOf also expects in
    // written files; 8n messages do not enter the sum.
    for (const RecordedMidiMessage& m : sent)
        if ((m.bytes[0] & 0xF0) == 0x90) held += m.bytes[2] ? 1 : -1;
    EXPECT_EQ(0, held);
}

TEST_F(MidiPlayerTest, ASecondLoadDropsTheFirstAndADamagedOneLeavesNone) {
    WriteFile(OneTrack({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}));
    ASSERT_EQ(S_OK, LoadMidiSegment(path_.c_str()));
    // Same path, other key: if the first segment were still loaded, key 60 would appear in the
    // output instead of 62.
    WriteFile(OneTrack({0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0}));
    ASSERT_EQ(S_OK, LoadMidiSegment(path_.c_str()));
    ASSERT_EQ(S_OK, PlayMidiSegment());
    ASSERT_TRUE(PlayerUnderTest::WaitUntilQuiet());
    EXPECT_EQ((std::vector<TimedNote>{
                  {0, 62, 0}
    }),
              SentNoteOns(player_.output.Messages()));

    Bytes good = OneTrack({0x00, 0x90, 64, 100, 0x60, 0x80, 64, 0});
    // Cutting three bytes removes FF 2F 00 but leaves the chunk length as it was, so the track
    // promises more than the file holds. The failed load must also drop the segment that had
    // played before.
    WriteFile(Bytes(good.begin(), good.end() - 3));
    EXPECT_NE(S_OK, LoadMidiSegment(path_.c_str()));
    EXPECT_NE(S_OK, PlayMidiSegment());
    EXPECT_NE(S_OK, IsMidiSegmentPlaying());
    // A file that does not exist has to fail in the same way as a damaged one.
    DeleteFileW(path_.c_str());
    EXPECT_NE(S_OK, LoadMidiSegment(path_.c_str()));
}

TEST_F(MidiPlayerTest, StopSilencesHeldNotesAndResetsEveryChannel) {
    // Two notes sound at 0.5 s, their ends are due at 2 s; the stop comes at 1 s.
    WriteFile(OneTrack({0x00, 0xB0, 64,   127,  0x60, 0x90, 60,   100,  0x00, 0x99, 38,
                        90,   0x83, 0x00, 0x80, 60,   0,    0x00, 0x89, 38,   0}));
    // In the data above, the delta 83 00 is 3 × 128 = 384 ticks, two seconds after the note-ons at
    // 0.5 s. Both notes are therefore still held when the stop comes at 1 s.
    ASSERT_EQ(S_OK, LoadMidiSegment(path_.c_str()));
    // Set before playing starts: the clock jumps, so the segment could otherwise be over before
    // the test gets to stop it.
    player_.clock.HoldFrom(1000000);
    ASSERT_EQ(S_OK, PlayMidiSegment());
    ASSERT_TRUE(player_.clock.WaitForHold());
    EXPECT_EQ(S_OK, IsMidiSegmentPlaying());
    // Counted while the clock is held, so whatever follows this index was sent by the stop.
    size_t before = player_.output.Messages().size();
    EXPECT_EQ(1, StopMidiPlayer(MidiPlayerInstance));
    EXPECT_EQ(S_FALSE, IsMidiSegmentPlaying());

    std::vector<RecordedMidiMessage> sent = player_.output.Messages();
    std::vector<Bytes> after;
    for (size_t i = before; i < sent.size(); i++) after.push_back(sent[i].bytes);
    // Channel by channel: its held notes off, then all sound off, reset all
    // controllers (the sustain pedal held down here), all notes off.
    std::vector<Bytes> expected;
    // All sixteen channels get the three controllers, used or not, while the note-offs go only to
    // the two keys still sounding: 16 × 3 + 2 = 50 messages, compared in exact order.
    for (int channel = 0; channel < 16; channel++) {
        uint8_t c = uint8_t(channel);
        if (channel == 0) expected.push_back({0x80, 60, 0x40});
        if (channel == 9) expected.push_back({0x89, 38, 0x40});
        for (uint8_t controller : {120, 121, 123}) expected.push_back({uint8_t(0xB0 | c), controller, 0});
    }
    EXPECT_EQ(expected, after);
    // The segment stays loaded and plays again from its start.
    player_.clock.HoldFrom(std::numeric_limits<int64_t>::max());
    // Starting from 5 s shows that times count from the moment of playing: the notes half a second
    // in are sent at 5500 ms.
    player_.clock.Set(5000000);
    // Drops the messages of the first run, which would otherwise be counted among the notes below.
    player_.output.Clear();
    ASSERT_EQ(S_OK, PlayMidiSegment());
    ASSERT_TRUE(PlayerUnderTest::WaitUntilQuiet());
    EXPECT_EQ((std::vector<TimedNote>{
                  {0, 60, 5500},
                  {9, 38, 5500}
    }),
              SentNoteOns(player_.output.Messages()));
}

TEST_F(MidiPlayerTest, AStartPointSkipsEarlierNotesButKeepsTheirProgram) {
    WriteFile(OneTrack(
        {0x00, 0xC0, 40, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0}));
    ASSERT_EQ(S_OK, LoadMidiSegment(path_.c_str()));
    // Half a second is tick 96, where key 60 ends and key 62 begins. A note exactly at the start
    // point is still played, and its time counts from that point, hence 0 ms below.
    ASSERT_EQ(S_OK, SetMidiSegmentStartPoint(500000));
    ASSERT_EQ(S_OK, PlayMidiSegment());
    ASSERT_TRUE(PlayerUnderTest::WaitUntilQuiet());
    std::vector<RecordedMidiMessage> sent = player_.output.Messages();
    ASSERT_FALSE(sent.empty());
    // The program change lies before the start point, yet it is sent, and ahead of the note that
    // needs it.
    EXPECT_EQ(Bytes({0xC0, 40}), sent[0].bytes);
    EXPECT_EQ((std::vector<TimedNote>{
                  {0, 62, 0}
    }),
              SentNoteOns(sent));
}

// ---- the file reader ----

TEST(StandardMidiFileReader, MergesTracksFollowsTheTempoMapAndKeepsSysex) {
    // Track 0: the tempo doubles at tick 96; track 1: running status, a
    // system-exclusive message, an escaped one and an unknown chunk between.
    Bytes conductor = Cat({
        {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
        {0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
        kEndOfTrack
    });
    // The events {60, 0} and {62, 100} have no status byte and take over 0x91 from the note-on
    // before them. After the F7 event the next one states its status again.
    Bytes notes = Cat({
        {0x00,  0xF0, 0x03, 0x7E,   0x01, 0xF7},
        {0x00, 0x91,     60,      100       },
        {0x60,  60,      0 },
        {0x00,     62,      100  },
        {0x60,  0xF7, 0x02, 0xF8,0xFA},
        {0x00,     0x81,      62,  0},
        kEndOfTrack
    });
    // The header counts two tracks, so the unknown chunk is not one of them; it has to be skipped
    // by its length of three, with no padding byte.
    Bytes file =
        Cat({Header(1, 2, 96), Chunk("MTrk", conductor), Chunk("XYZW", {1, 2, 3}), Chunk("MTrk", notes)});
    MidiSequence s;
    ASSERT_EQ(SmfReadResult::kOk, ReadStandardMidiFile(file.data(), file.size(), &s));
    struct Expected {
        int64_t us;
        Bytes bytes;
    };
    // The first 96 ticks last 500 ms. From there 03 D0 90 sets 250000 µs a quarter, so the next 96
    // ticks add 250 ms and end at 750 ms.
    const Expected kExpected[] = {
        {0,      {0xF0, 0x7E, 0x01, 0xF7}},
        {0,      {0x91, 60, 100}         },
        {500000, {0x91, 60, 0}           },
        {500000, {0x91, 62, 100}         },
        {750000, {0xF8, 0xFA}            },
        {750000, {0x81, 62, 0}           },
    };
    ASSERT_EQ(std::size(kExpected), s.messages.size());
    for (size_t i = 0; i < s.messages.size(); i++) {
        SCOPED_TRACE(i);
        const TimedMidiMessage& m = s.messages[i];
        EXPECT_EQ(kExpected[i].us, m.microseconds);
        Bytes got;
        // A short message is packed with its status in the lowest byte: 91 3C 64 is 0x643C91. It
        // carries no length, so the expected one is used. Zero means that the bytes lie in
        // sysexBytes instead.
        if (m.shortMessage)
            for (size_t b = 0; b < kExpected[i].bytes.size(); b++)
                got.push_back(uint8_t(m.shortMessage >> (8 * b)));
        else
            got.assign(s.sysexBytes.begin() + m.sysexOffset,
                       s.sysexBytes.begin() + m.sysexOffset + m.sysexLength);
        EXPECT_EQ(kExpected[i].bytes, got);
    }
    // The longer track decides: the conductor track ends at 500000, the notes at 750000.
    EXPECT_EQ(750000, s.lengthMicroseconds);
}

TEST(StandardMidiFileReader, EveryTruncationFails) {
    Bytes file = Cat({
        Header(1, 2, 96), Chunk("MTrk", Cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},                                         kEndOfTrack}
            )),
        Chunk("MTrk", Cat({{0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x00, 0x90, 60, 100, 0x81, 0x00, 0x80, 60, 0},
                                             kEndOfTrack                                                                                    }
            ))
    });
    MidiSequence s;
    // Reading the whole file first proves that it is the cut which makes the prefixes fail. It
    // also fills s, so the first round shows that a failed read clears earlier messages.
    ASSERT_EQ(SmfReadResult::kOk, ReadStandardMidiFile(file.data(), file.size(), &s));
    for (size_t n = 0; n < file.size(); n++) {
        SCOPED_TRACE(n);
        EXPECT_NE(SmfReadResult::kOk, ReadStandardMidiFile(file.data(), n, &s));
        EXPECT_TRUE(s.messages.empty());
    }
}

TEST(StandardMidiFileReader, DamagedAndUnplayableFilesAreRefused) {
    struct Case {
        const char* name;
        Bytes file;
        SmfReadResult result;
    };
    // In the last case the tempo is 7F FF FF, about 8.4 s a quarter, and the delta FF FF FF 7F is
    // 268435455 ticks; at 96 a quarter that makes some 271 days. The format and division cases
    // hold a valid track, so only their header can be the reason for refusal.
    const Case kCases[] = {
        {"not a MIDI file",                  {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96},     SmfReadResult::kNotMidi    },
        {"a data byte before any status",    OneTrack({0x00, 60, 100}),                               SmfReadResult::kBadEvent   },
        {"a status byte where data belongs", OneTrack({0x00, 0x90, 60, 0x90}),                        SmfReadResult::kBadEvent   },
        {"a tempo of two bytes",             OneTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}),          SmfReadResult::kBadEvent   },
        {"a tempo of zero",                  OneTrack({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}),             SmfReadResult::kBadEvent   },
        {"a system real-time byte",          OneTrack({0x00, 0xF8}),                                  SmfReadResult::kBadEvent   },
        {"a delta of five bytes",            OneTrack({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}),
         SmfReadResult::kTruncated                                                                                               },
        {"format 2",                         Cat({Header(2, 1, 96), Chunk("MTrk", kEndOfTrack)}),     SmfReadResult::kUnsupported},
        {"a division of zero",               Cat({Header(0, 1, 0), Chunk("MTrk", kEndOfTrack)}),
         SmfReadResult::kUnsupported                                                                                             },
        {"more than a day long",
         OneTrack({0x00, 0xFF, 0x51, 0x03, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}),
         SmfReadResult::kTooLarge                                                                                                },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MidiSequence s;
        EXPECT_EQ(c.result, ReadStandardMidiFile(c.file.data(), c.file.size(), &s));
        EXPECT_TRUE(s.messages.empty());
    }
}

TEST(StandardMidiFileReader, FrameDivisionTimesByFramesNotTempo) {
    // 25 frames a second, 40 ticks a frame: a millisecond a tick, whatever the tempo says.
    Bytes file = Cat({
        Header(0, 1, (0x100 - 25) << 8 | 40), Chunk("MTrk", Cat({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                                                                  0x00, 0x90, 60, 1, 0x87, 0x68, 0x80, 60, 0},
                                                                 kEndOfTrack}
                  ))
    });
    // The high byte 0x100 − 25 = 0xE7 is −25 as a signed byte, and 25 × 40 gives 1000 ticks a
    // second. The note-off's delta 87 68 is 7 × 128 + 104 = 1000 ticks, so it falls at one second.
    MidiSequence s;
    ASSERT_EQ(SmfReadResult::kOk, ReadStandardMidiFile(file.data(), file.size(), &s));
    // Only the note-on and note-off count: the tempo event is not passed on as a message.
    ASSERT_EQ(2u, s.messages.size());
    EXPECT_EQ(1000000, s.messages[1].microseconds);
}

// ---- ports ----

std::vector<MidiOutputDeviceCaps> Devices(std::initializer_list<const wchar_t*> names) {
    // Every device gets the same two numbers after its name, so in these tests only name and place
    // tell one from another.
    std::vector<MidiOutputDeviceCaps> d;
    for (const wchar_t* n : names) d.push_back({n, 1, 2});
    return d;
}

class MidiPortTest : public ::testing::Test {
protected:
    // The test doubles are put in place before InitMidiOutput, so that it already works with them.
    void SetUp() override {
        SetMidiPortConfiguredIndex(&configured_);
        SetMidiOutputSystem(&output_);
        SetMidiPlayerClock(&clock_);
        InitMidiOutput(false);
    }
    void TearDown() override {
        // The player is released while the output and clock it uses are still installed; only then
        // are they taken away.
        ReleaseDirectMusic();
        SetMidiOutputSystem(nullptr);
        SetMidiPlayerClock(nullptr);
        SetMidiPortConfiguredIndex(nullptr);
        // Releasing the player leaves the port table filled, as the last test shows, so it is
        // emptied here for the next test.
        MidiPortTable.count = 0;
    }
    // The port code gets the address of this field, so a test chooses a port by assigning to it.
    int configured_ = 0;
    RecordingMidiOutput output_;
    player_testing::SteppingClock clock_;
};

TEST_F(MidiPortTest, TheTableListsOutputPortsButTheHiddenOneAndAtMost256) {
    struct Case {
        const char* name;
        std::vector<MidiOutputDeviceCaps> devices;
        // An index into the listed ports, which leave out the hidden one, while openedDevice
        // counts all devices. In the second case, listed port 1 is "Wavetable", which is device 2.
        int configured;
        int count;
        int openedDevice;  // −1 none
    };
    std::vector<MidiOutputDeviceCaps> many;
    for (int i = 0; i < 300; i++) many.push_back({L"Port " + std::to_wstring(i), 1, 2});
    const Case kCases[] = {
        {"only the hidden port",              Devices({kHiddenMidiPortName}),                         0,   0,   -1 },
        {"the hidden port among others",      Devices({L"Synth", kHiddenMidiPortName, L"Wavetable"}), 1,   2,   2  },
        {"300 ports",                         many,                                                   255, 256, 255},
        {"a configured index past the ports", Devices({L"Synth"}),                                    3,   1,   -1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        InitMidiOutput(false);
        output_.SetDevices(c.devices);
        configured_ = c.configured;
        // The call returns true in exactly the cases where a device is to be opened.
        EXPECT_EQ(c.openedDevice >= 0, EnumerateMidiOutputPorts(true));
        EXPECT_EQ(c.count, MidiPortTable.count);
        EXPECT_EQ(c.openedDevice, output_.openDevice());
        for (int i = 0; i < MidiPortTable.count; i++)
            if (MidiPortTable.names[i] == kHiddenMidiPortName) ADD_FAILURE() << "the hidden port is listed";
    }
    // The last case lists a single port, so this name is left from the 300-port case: a shorter
    // table lowers the count but does not clear the names beyond it.
    EXPECT_EQ(L"Port 255", MidiPortTable.names[255]);
}

TEST_F(MidiPortTest, APortIsFoundAgainByNameIdsAndPlaceAfterTheDevicesMove) {
    output_.SetDevices(Devices({L"Synth", L"Synth", L"Wavetable"}));
    configured_ = 1;  // the second "Synth"
    EnumerateMidiOutputPorts(false);
    // The second "Synth" moves from device 1 to device 3. Going by the old index would open
    // "Other", and going by the name alone could open device 2.
    output_.SetDevices(Devices({L"Wavetable", L"Other", L"Synth", L"Synth"}));
    EXPECT_TRUE(InitMidiOutput(true));
    EXPECT_EQ(3, output_.openDevice());
    output_.SetDevices(Devices({L"Synth"}));
    EXPECT_FALSE(InitMidiOutput(true)) << "the second Synth is gone";
}

TEST_F(MidiPortTest, NoRebuildWhilePlayingAndNothingWithoutAPlayer) {
    output_.SetDevices(Devices({L"Synth"}));
    ASSERT_TRUE(EnumerateMidiOutputPorts(true));
    TempDataFile file(L"midiport-test.mid", AsString(OneTrack({0x00, 0x90, 60, 1, 0x60, 0x80, 60, 0})));
    ASSERT_EQ(S_OK, LoadMidiSegment(file.path()));
    // Holding from the first microsecond keeps the note-off at 500000 pending, so the segment is
    // surely still playing during the checks.
    clock_.HoldFrom(1);
    ASSERT_EQ(S_OK, PlayMidiSegment());
    ASSERT_TRUE(clock_.WaitForHold());
    output_.SetDevices(Devices({L"Other", L"Synth"}));
    // Refused while playing: the table must keep its one old entry although the devices have
    // changed.
    EXPECT_FALSE(EnumerateMidiOutputPorts(false));
    EXPECT_EQ(1, MidiPortTable.count);
    EXPECT_EQ(L"Synth", MidiPortTable.names[0]);
    StopMidiPlayer(MidiPlayerInstance);
    // Once playing has stopped, the same call takes in the new devices.
    EnumerateMidiOutputPorts(false);
    EXPECT_EQ(2, MidiPortTable.count);

    ReleaseDirectMusic();
    EXPECT_EQ(nullptr, MidiPlayerInstance);
    // With the player gone these calls must fail without touching the table, which keeps the two
    // ports from before.
    EXPECT_FALSE(EnumerateMidiOutputPorts(false));
    EXPECT_FALSE(InitMidiOutput(true));
    EXPECT_EQ(2, MidiPortTable.count) << "untouched without a player";
    EXPECT_NE(S_OK, LoadMidiSegment(file.path()));
}

}  // namespace midiplayer_test
