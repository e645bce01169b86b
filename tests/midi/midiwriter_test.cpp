// Tests of the Standard MIDI File writer: the bytes of the file, the notes it
// plays (read back from the written file), playback order, the expressive
// rules, and failures of the disk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "midi/midifile.h"
#include "midi/midiwriter.h"
#include "midi/playbackpositions.h"
#include "midi/stavetrack.h"
#include "miditesting.h"
#include "midiscore.h"
#include "foundation/messages.h"

using namespace midi_test;

// From generalmidi.h, whose clef names clash with the score tokens' ones.
void SetGeneralMidiTablePathForTesting(const wchar_t* path);

namespace midiwriter_test {

int gBoxes = 0;
int CountBox(HWND, const wchar_t*, const wchar_t*, UINT) {
    gBoxes++;
    return IDOK;
}

// Treble-clef positions: 10 C4, 11 D4, 12 E4, 13 F4, 14 G4, 15 A4, 16 B4, 17 C5.
const int C4 = 10, D4 = 11, E4 = 12, F4 = 13, G4 = 14, A4 = 15, B4 = 16;
const int kQuarter = 5, kEighth = 4, kHalf = 6, kWhole = 7;

class MidiWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = MidiSettings;
        MidiSettings = MidiWriterSettings();
        MidiSettings.optimiseForPlayback = false;  // plain lengths and velocities unless a test asks
        previousBox_ = SetMessageBoxHandler(CountBox);
        gBoxes = 0;
        // No instrument table: every stave plays the default program.
        missingTable_ = TempPath(L"midi-no-table.txt");
        SetGeneralMidiTablePathForTesting(missingTable_.c_str());
        path_ = TempPath(L"midiwriter-test.mid");
        DeleteFileW(path_.c_str());
    }
    void TearDown() override {
        DeleteFileW(path_.c_str());
        SetGeneralMidiTablePathForTesting(nullptr);
        SetMidiFileWriteRoutineForTesting(nullptr);
        SetPlaybackObjectPlaceLookup(nullptr);
        SetMessageBoxHandler(previousBox_);
        MidiSettings = savedSettings_;
        EXPECT_EQ(0, gBoxes);
    }

    MidiFile Write(bool preview = false) {
        EXPECT_TRUE(WriteMidiFile(path_.c_str(), nullptr, nullptr, nullptr, preview, nullptr));
        bytes_ = ReadAll(path_);
        MidiFile file = ParseMidi(bytes_);
        EXPECT_TRUE(file.ok) << "the written file does not parse";
        return file;
    }

    // The notes of stave track `track` (1 is the first stave).
    std::vector<PlayedNote> Notes(int track = 1) {
        MidiFile file = Write();
        if (int(file.tracks.size()) <= track) return {};
        return NotesOf(file.tracks[size_t(track)]);
    }

    std::vector<int> Pitches(int track = 1) {
        std::vector<int> pitches;
        for (const PlayedNote& n : Notes(track)) pitches.push_back(n.pitch);
        return pitches;
    }

    TestScore score_;
    std::wstring path_;
    std::wstring missingTable_;
    Bytes bytes_;
    MidiWriterSettings savedSettings_;
    MessageBoxHandler previousBox_ = nullptr;
};

Bytes Treble44(std::initializer_list<Bytes> music) {
    return Cat({Clef(kClefTreble), Time(4, 5), Cat(music), Control(kEnd)});
}

// ---- numbers and bytes ----

TEST(MidiVarLen, SevenBitsAByteMostSignificantFirst) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    const Case kCases[] = {
        {0,          {0x00}                  },
        {127,        {0x7F}                  },
        {128,        {0x81, 0x00}            },
        {16383,      {0xFF, 0x7F}            },
        {16384,      {0x81, 0x80, 0x00}      },
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        uint8_t out[5];
        int n = EncodeMidiVarLen(c.value, out);
        EXPECT_EQ(c.bytes, Bytes(out, out + n));
    }
}

TEST(DefaultQuarterTempo, BeatsBecomeQuarters) {
    EXPECT_FLOAT_EQ(100, DefaultQuarterTempo(100, 4, 5));
    EXPECT_FLOAT_EQ(50, DefaultQuarterTempo(100, 3, 4));   // eighth beats
    EXPECT_FLOAT_EQ(200, DefaultQuarterTempo(100, 2, 6));  // half beats
    EXPECT_FLOAT_EQ(150, DefaultQuarterTempo(100, 6, 4));  // dotted-quarter beats
    EXPECT_FLOAT_EQ(75, DefaultQuarterTempo(100, 12, 3));  // dotted-eighth beats
}

TEST_F(MidiWriterTest, HeaderAndConductorPrologueAreByteExact) {
    score_.Set(1, Treble44({Note(kWhole, C4), Control(kBar)}));
    MidiFile file = Write();
    ASSERT_GE(bytes_.size(), 14u);
    EXPECT_EQ(Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0}),
              Bytes(bytes_.begin(), bytes_.begin() + 14));
    ASSERT_EQ(2u, file.tracks.size());
    const Bytes prologue = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,                    // GM on
                            0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7,        // volume
                            0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7, 0x00,  // balance
                            0xFF, 0x02};
    const Bytes& conductor = file.tracks[0].raw;
    ASSERT_GE(conductor.size(), prologue.size());
    EXPECT_EQ(prologue, Bytes(conductor.begin(), conductor.begin() + long(prologue.size())));
    EXPECT_TRUE(Contains(conductor, Bytes({'P', 'r', 'o', 'd', 'u', 'c', 'e', 'd'})));
    // 4/4 writes no time signature; the default 100 quarters a minute is 600,000 us.
    EXPECT_FALSE(Contains(conductor, Bytes({0xFF, 0x58})));
    EXPECT_TRUE(Contains(conductor, Bytes({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0})));
    EXPECT_EQ(Bytes({0x00, 0xFF, 0x2F, 0x00}), Bytes(conductor.end() - 4, conductor.end()));
}

TEST_F(MidiWriterTest, TimeSignaturesAtTheStartAreWrittenAsTheyAre) {
    struct Case {
        const char* name;
        int numerator, code;
        Bytes meta;
    };
    const Case kCases[] = {
        {"3/4", 3, 5, {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}},
        {"6/8", 6, 4, {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08}},
        {"2/2", 2, 6, {0x00, 0xFF, 0x58, 0x04, 0x02, 0x01, 0x30, 0x08}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        score_.Set(1, Cat({Clef(kClefTreble), Time(c.numerator, c.code), Note(kQuarter, C4), Control(kBar),
                           Control(kEnd)}));
        MidiFile file = Write();
        ASSERT_FALSE(file.tracks.empty());
        EXPECT_TRUE(Contains(file.tracks[0].raw, c.meta));
    }
}

TEST_F(MidiWriterTest, TempoMarksBecomeMicrosecondsPerQuarter) {
    // A metronome mark in the first bar replaces the default tempo at tick 0;
    // a tempo word in the second bar follows at that bar's start (1024 ticks).
    score_.Set(1, Treble44({Note(kWhole, C4), Text(kTextTempo, L"<Quarter> = 120"), Control(kBar),
                            Note(kWhole, C4), Text(kTextTempo, L"Adagio"), Control(kBar)}));
    MidiFile file = Write();
    ASSERT_FALSE(file.tracks.empty());
    std::vector<MidiEvent> tempos;
    for (const MidiEvent& e : file.tracks[0].events)
        if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51) tempos.push_back(e);
    ASSERT_EQ(2u, tempos.size());
    EXPECT_EQ(0, tempos[0].tick);
    EXPECT_EQ(Bytes({0xFF, 0x51, 0x07, 0xA1, 0x20}), tempos[0].bytes);  // 500,000 us
    EXPECT_EQ(1024, tempos[1].tick);
    EXPECT_EQ(Bytes({0xFF, 0x51, 0x0F, 0x42, 0x40}), tempos[1].bytes);  // 60 a minute: 1,000,000 us
}

// ---- notes ----

TEST_F(MidiWriterTest, TwoStaveScorePlaysItsNotes) {
    score_.Set(1,
               Treble44({Note(kQuarter, C4), Note(kQuarter, E4), Note(kHalf, G4), Control(kBar),
                         Chord(kWhole, {C4, E4, G4}), Control(kBar)}),
               L"Melody");
    // Bass clef: the bottom line is G2; position 15 is C3 and 12 + 7 = 19 is G3.
    score_.Set(
        2,
        Cat({Clef(kClefBass), Time(4, 5), Note(kWhole, 15), Control(kBar), Note(kHalf, 19),
             Note(kHalf, 15, {.articulation = 0, .articulationBits = 1}), Control(kBar), Control(kEnd)}),
        L"Bass line");
    MidiFile file = Write();
    ASSERT_EQ(3u, file.tracks.size());
    std::vector<PlayedNote> upper = NotesOf(file.tracks[1]);
    std::vector<PlayedNote> expectedUpper = {
        {0, 60, 66, 0,    256 },
        {0, 64, 66, 256,  512 },
        {0, 67, 66, 512,  1024},
        {0, 60, 66, 1024, 2048},
        {0, 64, 66, 1024, 2048},
        {0, 67, 66, 1024, 2048},
    };
    EXPECT_EQ(expectedUpper, upper);
    std::vector<PlayedNote> lower = NotesOf(file.tracks[2]);
    std::vector<PlayedNote> expectedLower = {
        {1, 48, 66,      0,    1024},
        {1, 55, 66,      1024, 1536},
        {1, 48, 66 + 25, 1536, 2048}, // accented
    };
    EXPECT_EQ(expectedLower, lower);
    // Each track starts with its name, reverb, pan, bank, program and key.
    const Bytes header = {0x00, 0xFF, 0x03, 0x06, 'M',  'e',  'l',  'o',  'd',  'y',  0x00, 0xB0,
                          0x5B, 0x3C, 0x00, 0xB0, 0x0A, 0x3D, 0x00, 0xB0, 0x00, 0x00, 0x00, 0xB0,
                          0x20, 0x00, 0x00, 0xC0, 0x00, 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00};
    EXPECT_EQ(header, Bytes(file.tracks[1].raw.begin(), file.tracks[1].raw.begin() + long(header.size())));
    EXPECT_EQ(Bytes({0x01, 0xFF, 0x2F, 0x00}), Bytes(file.tracks[1].raw.end() - 4, file.tracks[1].raw.end()));
}

TEST_F(MidiWriterTest, PitchFollowsClefKeyAndAccidentals) {
    // G major: F is sharp; a written natural holds for the rest of the bar only.
    score_.Set(1, Cat({Clef(kClefTreble), Key(true, 1), Time(4, 5), Note(kQuarter, F4),
                       Note(kQuarter, F4 | kAccidentalNatural << 5), Note(kQuarter, F4), Note(kQuarter, 20),
                       Control(kBar), Note(kQuarter, F4), Note(kQuarter, F4 | kAccidentalFlat << 5),
                       Note(kQuarter, E4 | kAccidentalDoubleSharp << 5), Note(kQuarter, C4, {.cross = 2}),
                       Control(kBar), Control(kEnd)}));
    // Position 20 is F5, sharp by the key; the cross-staff note is read in the
    // bass clef of the (missing) stave below: position 10 there is E2.
    EXPECT_EQ(std::vector<int>({66, 65, 65, 78, 66, 64, 66, 40}), Pitches());
}

TEST(NaturalNote, BottomLineOfEachClef) {
    // clef type, position, octave code, MIDI note
    const int kCases[][4] = {
        {0, 12, 0, 67}, // French violin: G4
        {1, 12, 0, 64}, // treble: E4
        {1, 10, 0, 60}, // middle C below the treble stave
        {2, 12, 0, 60}, // soprano: C4
        {3, 12, 0, 57}, // mezzo-soprano: A3
        {4, 12, 0, 53}, // alto: F3
        {5, 12, 0, 50}, // tenor: D3
        {6, 12, 0, 47}, // baritone: B2
        {7, 12, 0, 43}, // bass: G2
        {1, 12, 1, 52}, // treble sounding an octave lower
        {7, 0,  4, 47}, // bass two octaves up, 12 steps below the bottom line: B0 + 24
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "clef " << c[0] << " position " << c[1] << " octave " << c[2]);
        EXPECT_EQ(c[3], NaturalNoteAt(c[1], c[0], c[2]));
    }
}

TEST_F(MidiWriterTest, TiesJoinSamePitchesAndHoldOthersToTheNextChordsEnd) {
    // Same pitch: one start, one release at the end of the second note.
    score_.Set(1, Treble44({Note(kHalf, C4), Tie(), Note(kHalf, C4), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 60, 66, 0, 1024}
    }),
              Notes());
    // Another pitch: the tied note sounds until one tick before the end of the
    // chord it is tied to; that chord starts as usual.
    score_.Set(1, Treble44({Note(kHalf, C4), Tie(), Note(kHalf, D4), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 60, 66, 0,   1023},
                  {0, 62, 66, 512, 1024}
    }),
              Notes());
    // A tie over the bar line holds the note into the next bar.
    score_.Set(1, Treble44({Note(kHalf, C4), Note(kHalf, E4), Tie(), Control(kBar), Note(kHalf, E4),
                            Note(kHalf, C4), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 60, 66, 0,    512 },
                  {0, 64, 66, 512,  1536},
                  {0, 60, 66, 1536, 2048}
    }),
              Notes());
}

TEST_F(MidiWriterTest, ArticulationsShortenNotes) {
    score_.Set(
        1, Treble44({Note(kQuarter, C4, {.articulation = 5}), Note(kQuarter, D4, {.articulation = 6}),
                     Note(kQuarter, E4, {.articulationBits = 1 << 3}), Note(kQuarter, F4), Control(kBar)}));
    std::vector<PlayedNote> notes = Notes();
    ASSERT_EQ(4u, notes.size());
    EXPECT_EQ(128, notes[0].end - notes[0].start);  // staccato: half
    EXPECT_EQ(71, notes[1].end - notes[1].start);   // staccatissimo: 256 / 3.6
    EXPECT_EQ(208, notes[2].end - notes[2].start);  // up-bow: 256 / 1.23
    EXPECT_EQ(256, notes[3].end - notes[3].start);
}

TEST_F(MidiWriterTest, ExpressionTextsAndHairpinsSetVelocities) {
    // "mf" is 66 percent of full volume: 66 x 127 / 100 = 83, and the chord it
    // follows already takes it.
    score_.Set(1, Treble44({Note(kQuarter, C4), Note(kQuarter, D4), Text(kTextExpression, L"mf"),
                            Note(kHalf, E4), Control(kBar)}));
    std::vector<PlayedNote> notes = Notes();
    ASSERT_EQ(3u, notes.size());
    EXPECT_EQ(66, notes[0].velocity);
    EXPECT_EQ(83, notes[1].velocity);
    EXPECT_EQ(83, notes[2].velocity);

    // A crescendo hairpin climbs 5 a group from 66 until it reaches 96.
    Bytes music = Cat({Note(kQuarter, C4), Text(kTextCrescendo, L"")});
    for (int i = 0; i < 7; i++) music = Cat({music, Note(kQuarter, C4)});
    score_.Set(1, Cat({Clef(kClefTreble), Time(8, 5), music, Control(kBar), Control(kEnd)}));
    std::vector<int> velocities;
    for (const PlayedNote& n : Notes()) velocities.push_back(n.velocity);
    EXPECT_EQ(std::vector<int>({66, 71, 76, 81, 86, 91, 96, 96}), velocities);

    // "sfz" accents the next group only; "f" then holds.
    score_.Set(
        1, Treble44({Note(kQuarter, C4), Text(kTextExpression, L"sfz"), Note(kQuarter, C4),
                     Note(kQuarter, C4), Text(kTextExpression, L"f"), Note(kQuarter, C4), Control(kBar)}));
    velocities.clear();
    for (const PlayedNote& n : Notes()) velocities.push_back(n.velocity);
    EXPECT_EQ(std::vector<int>({66, 66 + 38, 97, 97}), velocities);
}

TEST_F(MidiWriterTest, SwingDelaysTheOffBeatEighth) {
    MidiSettings.swing = 2;  // standard: 26 ticks
    score_.Set(1, Treble44({Note(kEighth, C4), Note(kEighth, D4), Note(kHalf, E4), Note(kQuarter, F4),
                            Control(kBar)}));
    std::vector<PlayedNote> notes = Notes();
    ASSERT_EQ(4u, notes.size());
    EXPECT_EQ(0, notes[0].start);
    EXPECT_EQ(154, notes[0].end - notes[0].start);
    EXPECT_EQ(154, notes[1].start);
    EXPECT_EQ(102, notes[1].end - notes[1].start);
    EXPECT_EQ(256, notes[2].start);
}

TEST_F(MidiWriterTest, GraceNotesTupletsAndVoices) {
    // A grace eighth takes its time from the main note that follows.
    score_.Set(1, Treble44({Note(kEighth, D4, {.grace = true}), Note(kQuarter, C4), Note(kHalf, E4),
                            Note(kQuarter, G4), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 62, 66, 0,   128 },
                  {0, 60, 66, 128, 256 },
                  {0, 64, 66, 256, 768 },
                  {0, 67, 66, 768, 1024}
    }),
              Notes());
    // Three triplet eighths in the time of a quarter (span 32/128, 3 x 1/16).
    score_.Set(1, Treble44({Attribute(kAttributeTuplet, 32, 0, 3, 15), Note(kEighth, C4), Note(kEighth, D4),
                            Note(kEighth, E4), Note(kQuarter, F4), Note(kHalf, G4), Control(kBar)}));
    std::vector<PlayedNote> notes = Notes();
    ASSERT_EQ(5u, notes.size());
    EXPECT_EQ(std::vector<int64_t>({0, 85, 171, 256, 512}),
              std::vector<int64_t>(
                  {notes[0].start, notes[1].start, notes[2].start, notes[3].start, notes[4].start}));
    // A second voice at the same moment sounds with the first.
    score_.Set(1, Treble44({Note(kWhole, G4), Note(kHalf, C4, {.voice = 1, .sharesTime = true}),
                            Note(kHalf, D4, {.voice = 1}), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 67, 66, 0,   1024},
                  {0, 60, 66, 0,   512 },
                  {0, 62, 66, 512, 1024}
    }),
              Notes());
}

// A grace chord takes no time: the notes of its voice after it go on from
// where the voice stood, not from the end of a note another voice still
// holds. Voice 1 plays four quarters under voice 0's whole note, a grace
// eighth (A4) before one of them; the grace takes its time from that note.
TEST_F(MidiWriterTest, GraceChordMovesNoOtherVoice) {
    const int quarters[] = {C4, D4, E4, F4}, pitches[] = {60, 62, 64, 65};
    for (int graceBefore = 0; graceBefore < 4; graceBefore++) {
        SCOPED_TRACE(testing::Message() << "grace before quarter " << graceBefore);
        Bytes music = Cat({Clef(kClefTreble), Time(4, 5), Note(kWhole, G4)});
        std::map<int, std::pair<int64_t, int64_t>> expected = {
            {67, {0, 1024}}
        };
        for (int i = 0; i < 4; i++) {
            const int64_t start = 256 * i;
            if (i == graceBefore) {
                music = Cat({music, Note(kEighth, A4, {.voice = 1, .sharesTime = i == 0, .grace = true})});
                expected[69] = {start, start + 128};
            }
            music = Cat(
                {music, Note(kQuarter, quarters[i], {.voice = 1, .sharesTime = i == 0 && graceBefore != 0})});
            expected[pitches[i]] = {i == graceBefore ? start + 128 : start, start + 256};
        }
        score_.Set(1, Cat({music, Control(kBar), Control(kEnd)}));
        std::map<int, std::pair<int64_t, int64_t>> played;
        for (const PlayedNote& n : Notes()) played[n.pitch] = {n.start, n.end};
        EXPECT_EQ(expected, played);
    }
}

TEST_F(MidiWriterTest, NoteLongerThanItsBarIsReleasedAtTheBarLine) {
    score_.Set(1,
               Treble44({Note(kHalf, C4), Note(kWhole, E4), Control(kBar), Note(kWhole, G4), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 60, 66, 0,    512 },
                  {0, 64, 66, 512,  1024},
                  {0, 67, 66, 1024, 2048}
    }),
              Notes());
}

TEST_F(MidiWriterTest, MultiBarRestTakesAllItsBars) {
    score_.Set(1, Treble44({MultiBarRest(3), Control(kBar), Note(kWhole, C4), Control(kBar)}));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 60, 66, 3 * 1024, 4 * 1024}
    }),
              Notes());
}

TEST_F(MidiWriterTest, PlayingFromAStartOffsetTakesWhatWasInForceThere) {
    // 3/4, "f" and a tempo of 120 before the start; playing starts at bar 2.
    Bytes bar1 =
        Cat({Clef(kClefTreble), Key(false, 1), Time(3, 5), Note(kQuarter, C4), Text(kTextExpression, L"f"),
             Text(kTextTempo, L"<Quarter> = 120"), Note(kHalf, D4), Control(kBar)});
    score_.Set(1, Cat({bar1, Note(kHalf, B4), Note(kQuarter, E4), Control(kBar), Control(kEnd)}));
    int32_t starts[kScoreSlotCount] = {};
    starts[1] = int32_t(bar1.size());
    ASSERT_TRUE(WriteMidiFile(path_.c_str(), starts, nullptr, nullptr, false, nullptr));
    MidiFile file = ParseMidi(ReadAll(path_));
    ASSERT_EQ(2u, file.tracks.size());
    EXPECT_TRUE(Contains(file.tracks[0].raw, Bytes({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08})));
    EXPECT_TRUE(Contains(file.tracks[0].raw, Bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})));
    // B4 is flat by the key (70), and "f" is 77 x 127 / 100 = 97.
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 70, 97, 0,   512},
                  {0, 64, 97, 512, 768}
    }),
              NotesOf(file.tracks[1]));
}

// ---- playback order ----

struct OrderCase {
    const char* name;
    Bytes music;
    std::vector<int> pitches;
};

TEST_F(MidiWriterTest, RepeatsEndingsAndJumpsPlayInOrder) {
    auto bar = [](int position) { return Cat({Note(kWhole, position), Control(kBar)}); };
    const OrderCase kCases[] = {
        {"an end repeat without a start goes back to the start once",
         Cat({bar(C4), bar(D4), Note(kWhole, E4), Control(kEndRepeat), bar(F4)}),
         {60, 62, 64, 60, 62, 64, 65}},
        {"a start repeat marks where to go back to",
         Cat({bar(C4), Control(kStartRepeat), bar(D4), Note(kWhole, E4), Control(kEndRepeat), bar(F4)}),
         {60, 62, 64, 62, 64, 65}    },
        {"first and second endings",
         Cat({bar(C4), Note(kWhole, D4), Ending(L"1.", 1), Control(kEndRepeat), Note(kWhole, E4),
              Ending(L"2.", 1), Control(kBar), bar(F4)}),
         {60, 62, 60, 64, 65}        },
        {"an end-and-start repeat repeats twice in a row",
         Cat({Note(kWhole, C4), Control(kEndStartRepeat), Note(kWhole, D4), Control(kEndRepeat), bar(E4)}),
         {60, 60, 62, 62, 64}        },
        {"D.S. al Coda: back to the segno, then on to the coda at To Coda",
         Cat({bar(C4), Note(kWhole, D4), Text(kTextSegnoSign, L""), Control(kBar), Note(kWhole, E4),
              Text(kTextCodaSign, L"To Coda"), Control(kBar), Note(kWhole, F4),
              Text(kTextSegnoSign, L"D.S. al Coda"), Control(kBar), Control(0x48), Note(kWhole, G4),
              Control(kBar)}),
         {60, 62, 64, 65, 62, 64, 67}},
        {"D.S. al Fine ends at Fine",
         Cat({Note(kWhole, C4), Text(kTextSegnoSign, L""), Control(kBar), Note(kWhole, D4),
              Text(kTextSegnoSign, L"Fine"), Control(kBar), Note(kWhole, E4),
              Text(kTextSegnoSign, L"D.S. al Fine"), Control(kBar)}),
         {60, 62, 64, 60, 62}        },
    };
    for (const OrderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        score_.Set(1, Cat({Clef(kClefTreble), Time(4, 5), c.music, Control(kEnd)}));
        EXPECT_EQ(c.pitches, Pitches());
    }
}

TEST_F(MidiWriterTest, IgnoringRepeatsPlaysStraightThroughInAPreview) {
    MidiSettings.playbackIgnoresRepeats = true;
    score_.Set(1, Treble44({Note(kWhole, C4), Control(kEndRepeat), Note(kWhole, D4), Control(kBar)}));
    MidiFile file = Write(true);
    ASSERT_EQ(2u, file.tracks.size());
    std::vector<int> pitches;
    for (const PlayedNote& n : NotesOf(file.tracks[1])) pitches.push_back(n.pitch);
    EXPECT_EQ(std::vector<int>({60, 62}), pitches);
}

TEST_F(MidiWriterTest, StaveLeftOutOfASystemKeepsTimeWithTheOthers) {
    // Stave 2 has no bars in the second system: it waits while stave 1 plays it.
    score_.Set(1, Treble44({Note(kWhole, C4), Control(kBar), Control(kSystem), Note(kWhole, D4),
                            Control(kBar), Control(kSystem), Note(kWhole, E4), Control(kBar)}));
    score_.Set(2, Treble44({Note(kWhole, G4), Control(kBar), Control(kSystem), Control(kSystem),
                            Note(kWhole, A4), Control(kBar)}));
    MidiFile file = Write();
    ASSERT_EQ(3u, file.tracks.size());
    EXPECT_EQ(std::vector<PlayedNote>({
                  {1, 67, 66, 0,    1024},
                  {1, 69, 66, 2048, 3072}
    }),
              NotesOf(file.tracks[2]));
}

// ---- tracks and channels ----

TEST_F(MidiWriterTest, ChannelsSkipPercussionAndShareTheLastOne) {
    for (int s = 1; s <= 17; s++) score_.Set(s, Treble44({Note(kWhole, C4), Control(kBar)}));
    MidiFile file = Write();
    ASSERT_EQ(18u, file.tracks.size());
    std::vector<int> channels;
    for (size_t t = 1; t < file.tracks.size(); t++) {
        std::vector<PlayedNote> notes = NotesOf(file.tracks[t]);
        channels.push_back(notes.empty() ? -1 : notes[0].channel + 1);
    }
    EXPECT_EQ(std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 16, 16}), channels);
}

TEST_F(MidiWriterTest, TracksOnlyForStavesThatPlay) {
    // A preview holds at most 16 tracks; a stave without chords has none.
    for (int s = 1; s <= 20; s++) score_.Set(s, Treble44({Note(kWhole, C4), Control(kBar)}));
    MidiFile preview = Write(true);
    EXPECT_EQ(16, preview.trackCount);

    score_.Set(3, Treble44({Rest(7), Control(kBar)}));
    uint8_t flags[kScoreSlotCount];
    memset(flags, 1, sizeof flags);
    flags[2] = 0;
    ASSERT_TRUE(WriteMidiFile(path_.c_str(), nullptr, nullptr, flags, false, nullptr));
    MidiFile file = ParseMidi(ReadAll(path_));
    EXPECT_EQ(1 + 18, file.trackCount);  // stave 2 is switched off, stave 3 has only a rest
    EXPECT_EQ(0, flags[3]);
    EXPECT_EQ(1, flags[4]);
}

TEST_F(MidiWriterTest, VoiceTracksPlayOneVoiceEach) {
    MidiSettings.oneVoicePerTrack = true;
    score_.Set(
        1, Treble44({Note(kWhole, G4), Note(kWhole, C4, {.voice = 2, .sharesTime = true}), Control(kBar)}));
    MidiFile file = Write();
    ASSERT_EQ(3u, file.tracks.size());
    EXPECT_EQ(std::vector<PlayedNote>({
                  {0, 67, 66, 0, 1024}
    }),
              NotesOf(file.tracks[1]));
    EXPECT_EQ(std::vector<PlayedNote>({
                  {1, 60, 66, 0, 1024}
    }),
              NotesOf(file.tracks[2]));
}

// ---- expressive playback ----

TEST_F(MidiWriterTest, HumanisingIsSeededAndSmall) {
    MidiSettings.optimiseForPlayback = true;
    MidiSettings.espressivo = 0;  // only the random offsets and the bar-start accent
    Bytes music;
    for (int i = 0; i < 16; i++) {
        music = Cat({music, Note(kQuarter, C4)});
        if (i % 4 == 3) music = Cat({music, Control(kBar)});
    }
    score_.Set(1, Cat({Clef(kClefTreble), Time(4, 5), music, Control(kEnd)}));
    Notes();
    Bytes first = bytes_;
    std::vector<PlayedNote> notes = Notes();
    EXPECT_EQ(first, bytes_) << "the same score gives the same file";
    bool varied = false;
    for (const PlayedNote& n : notes) {
        bool barStart = n.start % 1024 == 0;
        EXPECT_GE(n.velocity, 66 - 2 + (barStart ? 3 : 0));
        EXPECT_LE(n.velocity, 66 + 2 + (barStart ? 3 : 0));
        varied = varied || n.velocity != notes[0].velocity;
        EXPECT_EQ(256 - 25, n.end - n.start) << "a detached note leaves a gap of a tenth";
    }
    EXPECT_TRUE(varied);

    MidiSettings.espressivo = -1;  // Meccanico: no offsets at all
    for (const PlayedNote& n : Notes()) EXPECT_EQ(66, n.velocity);
}

TEST(Espressivo, FactorFollowsTheMelodysIntervals) {
    EspressivoShaper espressivo(kEspressivo);
    EXPECT_EQ(115, espressivo.EspressivoFactor(60));  // no previous pitch
    EXPECT_EQ(140, espressivo.EspressivoFactor(64));  // a third up: 128 - 2 + 14
    EXPECT_EQ(95, espressivo.EspressivoFactor(52));   // an octave down: 130 - 35
    EXPECT_EQ(91, espressivo.EspressivoFactor(40));   // 122 - 35, held at the floor
    espressivo.Forget();                              // after a rest
    EXPECT_EQ(115, espressivo.EspressivoFactor(70));
    EspressivoShaper molto(kMoltoEspressivo);
    molto.EspressivoFactor(60);
    EXPECT_EQ(179, molto.EspressivoFactor(80)) << "125 + 2 x 35, held at the ceiling";
}

// ---- failures ----

int64_t gWriteLimit = 0;
int64_t gWritten = 0;
bool LimitedWrite(FILE* file, const void* bytes, size_t n) {
    if (gWritten + int64_t(n) > gWriteLimit) return false;
    gWritten += int64_t(n);
    return fwrite(bytes, 1, n, file) == n;
}

TEST_F(MidiWriterTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    score_.Set(1, Treble44({Note(kQuarter, C4), Note(kQuarter, E4), Note(kHalf, G4), Control(kBar)}));
    Write();
    const Bytes good = bytes_;
    ASSERT_FALSE(good.empty());
    // The same score a tone higher: a file of the same size, cut at every byte.
    score_.Set(1, Treble44({Note(kQuarter, D4), Note(kQuarter, F4), Note(kHalf, A4), Control(kBar)}));
    SetMidiFileWriteRoutineForTesting(LimitedWrite);
    for (size_t limit = 0; limit < good.size(); limit++) {
        SCOPED_TRACE(limit);
        gWriteLimit = int64_t(limit);
        gWritten = 0;
        gBoxes = 0;
        EXPECT_FALSE(WriteMidiFile(path_.c_str(), nullptr, nullptr, nullptr, false, nullptr));
        EXPECT_EQ(good, ReadAll(path_)) << "the file from before is untouched";
        EXPECT_EQ(1, gBoxes) << "the user is told";
    }
    SetMidiFileWriteRoutineForTesting(nullptr);
    gBoxes = 0;
}

TEST_F(MidiWriterTest, UnwritablePathFails) {
    score_.Set(1, Treble44({Note(kWhole, C4), Control(kBar)}));
    std::wstring path = TempPath(L"no-such-folder-for-midi\\out.mid");
    EXPECT_FALSE(WriteMidiFile(path.c_str(), nullptr, nullptr, nullptr, false, nullptr));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    EXPECT_EQ(1, gBoxes) << "the user is told";
    gBoxes = 0;
}

// ---- playback positions ----

bool PlaceByOffset(int stave, int32_t offset, int page, PlaybackObjectPlace* place) {
    // Every object drawn 10 units wide at x = its offset, in a system of rows 0-1.
    *place = {offset * 10, offset * 10 + 10, 100, 300, uint16_t(page), uint16_t(stave - 1)};
    return true;
}

TEST_F(MidiWriterTest, PositionsRecordWhereAndWhenNotesSound) {
    SetPlaybackObjectPlaceLookup(PlaceByOffset);
    // Stave 1: C4 at offset 4 and E4 at offset 10 (quarters); stave 2 chord at
    // offset 4 with it. At 100 quarters a minute a quarter lasts 0.6 s.
    Bytes upper = Treble44({Note(kQuarter, C4), Note(kQuarter, E4), Rest(6), Control(kBar)});
    Bytes lower = Treble44({Note(kHalf, G4), Note(kHalf, A4), Control(kBar)});
    score_.Set(1, upper);
    score_.Set(2, lower);
    Write();
    const std::vector<PlaybackPositionEntry>& all = PlaybackPositions.entries;
    ASSERT_EQ(3u, all.size());  // 0 s (two staves merged), 0.6 s, 1.2 s (rest and chord merged)
    EXPECT_FLOAT_EQ(0.0f, all[0].start);
    EXPECT_EQ(40, all[0].left);
    EXPECT_EQ(50, all[0].right);
    EXPECT_EQ(1, all[0].staffRow) << "the last of a merged run gives its row";
    EXPECT_FLOAT_EQ(0.6f, all[1].start);
    EXPECT_EQ(100, all[1].left);
    EXPECT_FLOAT_EQ(1.2f, all[2].start);
    EXPECT_EQ(1, all[2].page);

    int page;
    int32_t l, t, r, b;
    float start;
    FindPlaybackPositionAtTime(0.9, &page, &l, &t, &r, &b, &start);
    EXPECT_FLOAT_EQ(0.6f, start);
    FindPlaybackPositionAtTime(1.1995, &page, &l, &t, &r, &b, &start);
    EXPECT_FLOAT_EQ(1.2f, start) << "a start within 1 ms counts";
    FindPlaybackPositionAtPoint(45, 200, 1, false, -1, -1, &l, &t, &r, &b, &start);
    EXPECT_FLOAT_EQ(0.0f, start);
    EXPECT_EQ(40, l);
    FindPlaybackPositionAtPoint(0, 200, 1, false, -1, -1, &l, &t, &r, &b, &start);
    EXPECT_EQ(40, l) << "left of every note: the nearest to the right";
    FindPlaybackPositionAtPoint(95, 50, 1, true, -1, -1, &l, &t, &r, &b, &start);
    EXPECT_EQ(100, l) << "nearest in x ignores y";
    FindPlaybackPositionAtPoint(95, 200, 2, false, -1, -1, &l, &t, &r, &b, &start);
    EXPECT_EQ(0, l) << "nothing on another page";
}

}  // namespace midiwriter_test
