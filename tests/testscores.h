// testscores.h: scores built in the tests, shared by the test executables:
// the main score's staves set up for one test and restored after it, a
// builder of stream tokens, and the sample scores (the small scores of the
// MusicXML golden files and a full page of piano music).
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Not midi/generalmidi.h: its clef names clash with the score tokens' ones.
void SetGeneralMidiTablePathForTesting(const wchar_t* path);
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"

// The main score's staves for one test: streams, line counts, tablature flags
// and names, the page table and the page size, all restored at the end.
// Message boxes are counted, never shown.
class TestScore {
public:
    TestScore() {
        savedCount_ = MainScore.staveCount;
        savedSize_ = MainScore.typicalStaveSize;
        savedPages_ = ScorePages.pageCount;
        savedCurrent_ = ScorePages.currentPage;
        savedWidth_ = ScorePageWidth254;
        savedHeight_ = ScorePageHeight254;
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = 1;
        MainScore.typicalStaveSize = 80;  // tenths scale 0.5
        // No placement entries or systems from an earlier test: the layout
        // places bar lines and notes by them.
        MainScore.entryCount = 0;
        MainScore.systemCount = 0;
        ScorePages.pageCount = 0;
        ScorePages.currentPage = 0;
        previous_ = SetMessageBoxHandler(CountBox);
        boxes = 0;
        SetGeneralMidiTablePathForTesting(L"Z:\\nonexistent\\GeneralMIDI.txt");
    }
    ~TestScore() {
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = savedCount_;
        MainScore.typicalStaveSize = savedSize_;
        MainScore.entryCount = 0;
        MainScore.systemCount = 0;
        ScorePages.pageCount = savedPages_;
        ScorePages.currentPage = savedCurrent_;
        ScorePageWidth254 = savedWidth_;
        ScorePageHeight254 = savedHeight_;
        StaveAttributes = StaveAttributeArrays();
        SetMessageBoxHandler(previous_);
        SetGeneralMidiTablePathForTesting(nullptr);
    }
    TestScore(const TestScore&) = delete;
    TestScore& operator=(const TestScore&) = delete;

    void Set(int slot, const std::vector<uint8_t>& bytes, int lines = 5, bool tablature = false,
             const wchar_t* name = L"") {
        free(ScoreStreams.block[slot]);
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + 32));
        if (!bytes.empty()) memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
        StaveAttributes.lineCount[slot] = lines;
        StaveAttributes.tablature[slot] = tablature ? 1 : 0;
        wcsncpy(StaveAttributes.name[slot], name, kStaveNameChars - 1);
        if (MainScore.staveCount < slot + 1) MainScore.staveCount = slot + 1;
    }

    // The page table from the page starts of the streams, the first page on
    // show, and the page's size (tenths of a millimetre) and stave height.
    void Finish(int pageWidth = 2100, int pageHeight = 2970, int staveSize = 80) {
        ScorePageWidth254 = pageWidth;
        ScorePageHeight254 = pageHeight;
        MainScore.typicalStaveSize = staveSize;
        RebuildPageStarts();
        ScorePages.currentPage = 1;
    }

    static inline int boxes = 0;
    static inline std::wstring lastBox;

private:
    static int CountBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
        boxes++;
        lastBox = text ? text : L"";
        return IDOK;
    }
    int32_t savedCount_ = 0, savedSize_ = 0, savedPages_ = 0, savedCurrent_ = 0;
    int32_t savedWidth_ = 0, savedHeight_ = 0;
    MessageBoxHandler previous_ = nullptr;
};

// Tokens of a staff stream (encoding version 3 and later).
struct Tokens {
    std::vector<uint8_t> bytes;

    Tokens& Add(std::initializer_list<uint8_t> t) {
        bytes.insert(bytes.end(), t);
        return *this;
    }
    // Clef type (1 treble, 7 bass ...) and octave code.
    Tokens& Clef(int type, int octave = 0) { return Add({uint8_t(1 | type << 3), uint8_t(octave)}); }
    Tokens& Key(int fifths) {
        int n = fifths < 0 ? -fifths : fifths;
        return Add({uint8_t(2 | (fifths > 0 ? 8 : 0) | n << 4)});
    }
    // Denominator code 5 a quarter, 4 an eighth, 6 a half.
    Tokens& Time(int beats, int code, bool symbol = false) {
        return Add({uint8_t(3 | beats << 3), uint8_t(code | (symbol ? 0x20 : 0))});
    }
    // Duration codes: 4 eighth, 5 quarter, 6 half, 7 whole.
    Tokens& Note(int code, int voice = 0, int step = 4) {
        return Add({uint8_t(4 | 1 << 3), uint8_t(code << 2), 0, 0, uint8_t(voice << 3), uint8_t(step + 12)});
    }
    Tokens& Rest(int code, int voice = 0) { return Add({uint8_t(5 | code << 4), uint8_t(voice << 6)}); }
    // A rest of `bars` whole bars.
    Tokens& MultiBarRest(int bars) {
        return Add({uint8_t(5 | 8 | (bars & 15) << 4), uint8_t((bars >> 4) & 0x3F)});
    }

    // A chord in full. Each head is a staff step (0 the bottom line) and a
    // token accidental (1 natural, 2 sharp, 3 flat ...).
    struct Head {
        int step;
        int accidental = 0;
    };
    struct ChordFields {
        int code = 5;
        int voice = 0;
        std::vector<Head> heads = {{4}};
        int dots = 0;
        bool together = false;  // starts with the previous event
        bool beamed = false, beamStart = false;
        bool grace = false, small = false;
        int noteheadStyle = 0;  // 1 cross
        bool stemDown = false;  // byte 4 bit 5; clear: the stem points up
        int crossStaff = 0;     // byte 2 bits 3-4: 1 drawn on the stave above, 2 below
        int articulationCode = 0, articulationFlags = 0;
    };
    Tokens& Chord(const ChordFields& c) {
        std::vector<uint8_t> t = {
            uint8_t(4 | c.heads.size() << 3),
            uint8_t((c.together ? 1 : 0) | c.code << 2 | c.dots << 6),
            uint8_t(c.crossStaff << 3 | c.articulationCode << 5),
            uint8_t(c.articulationFlags | (c.small ? 0x80 : 0)),
            uint8_t(c.noteheadStyle | (c.grace ? 4 : 0) | c.voice << 3 | (c.beamed ? 0x40 : 0) |
                    (c.stemDown ? 0x20 : 0) | (c.beamStart ? 0x80 : 0)),
        };
        for (const Head& h : c.heads) t.push_back(uint8_t((h.step + 12) | h.accidental << 5));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // Attributes: the next chord's tie, a slur of span/128, a pedal (0 down,
    // 1 up) and an ornament (0 trill ... 4 inverted turn).
    Tokens& Tie() { return Add({uint8_t(6 | 2 << 3), 0, 0, 0, 0}); }
    Tokens& Slur(int span128, int voice = 0) {
        return Add({uint8_t(6 | 1 << 3), uint8_t(span128), uint8_t(span128 >> 8 | voice << 6), 0x40, 0x88});
    }
    Tokens& Pedal(int value) { return Add({uint8_t(6 | 10 << 3), 0, 0, uint8_t(value), 0}); }
    Tokens& Ornament(int value) { return Add({uint8_t(6 | 12 << 3), 0, 0, uint8_t(value), 0}); }
    // A hairpin: sub-code 18 crescendo, 19 diminuendo.
    Tokens& Hairpin(int sub, int startX = 0, int opening = 10) {
        return Add({uint8_t(7 | sub << 3), 7, 0, uint8_t(startX), 0, 0x84, 40, 0, 0x84, uint8_t(opening)});
    }
    // A chord symbol: root and bass 0 to 16 (0 C, 6 E, 15 Bb), suffix 0 to 49.
    Tokens& ChordSymbol(int root, int suffix, int bass = -1) {
        if (bass < 0) bass = root;
        return Add({uint8_t(7 | 14 << 3), 7, 0, 0, 0x14, 0x02, 0, 0, uint8_t(root | (suffix & 7) << 5),
                    uint8_t(suffix >> 3 | bass << 3)});
    }
    // A repeat ending: the stored byte (its bars), then the label.
    Tokens& Ending(int bars, const wchar_t* label) {
        std::vector<uint8_t> t = {uint8_t(7 | 12 << 3), 0, 0, 0, 30, uint8_t(bars)};
        return Characters(t, label);
    }
    // n notes of unit 1/unitDenominator in the time of span/128.
    Tokens& Tuplet(int span128, int n, int unitDenominator, int voice = 0) {
        return Add({6, uint8_t(span128), uint8_t(span128 >> 8 | voice << 6), uint8_t(n),
                    uint8_t(128 / unitDenominator - 1)});
    }
    Tokens& BarEnd(int code = 0) { return Add({uint8_t(code << 3)}); }
    Tokens& SystemEnd() { return Add({0x80}); }
    Tokens& PageStart() { return Add({0x88}); }
    Tokens& End() { return Add({0x90}); }
    // The start of a staff row: its left x and top-line y in page units
    // (even values survive the halving of the score file).
    Tokens& RowStart(int x, int y) {
        return Add({0x87, 4, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
    }
    // A text placed on the page (title 5, composer 6, lyricist 7, copyright 8).
    Tokens& PageText(int sub, const wchar_t* text, int x = 0, int y = 0) {
        std::vector<uint8_t> t = {uint8_t(7 | sub << 3), 0, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y),
                                  uint8_t(y >> 8)};
        return Characters(t, text);
    }
    // A text placed relative to its note (lyric 1, expression 21 ...): offsets
    // as sign and magnitude bytes.
    Tokens& NoteText(int sub, const wchar_t* text, uint8_t x = 0, uint8_t y = 0) {
        std::vector<uint8_t> t = {uint8_t(7 | sub << 3), 0, 0, x, y};
        return Characters(t, text);
    }

private:
    Tokens& Characters(std::vector<uint8_t>& t, const wchar_t* text) {
        for (const wchar_t* c = text; *c; c++) {
            t.push_back(uint8_t(*c));
            t.push_back(uint8_t(*c >> 8));
        }
        t[1] = uint8_t(t.size() - 3);
        t[2] = uint8_t((t.size() - 3) >> 8);
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
};

// ---- Sample scores -----------------------------------------------------------------

// The small one-stave scores of the MusicXML golden files, by their file
// names. With rowStart the stave's row begins with its row-start token (the
// exported scores have none, as the golden files were written without).
inline const char* const kGoldenSampleNames[] = {
    "accidentals-and-ties", "beams",  "triplets", "endings-and-repeats",
    "two-voices",           "lyrics", "wedges",   "chord-symbols",
};

// Pages of the samples: a strip of A4 width for the one-stave scores.
const int kSampleStripWidth = 2100, kSampleStripHeight = 500;
const int kSampleRowX = 60, kSampleRowY = 100;  // page units

inline Tokens SampleTreble(bool rowStart, int beats = 4) {
    Tokens t;
    if (rowStart) t.RowStart(kSampleRowX, kSampleRowY);
    t.Clef(1).Key(0).Time(beats, 5);
    return t;
}

// The stream of golden sample `name` (empty for an unknown name).
inline std::vector<uint8_t> GoldenSampleStream(const std::string& name, bool rowStart) {
    using Fields = Tokens::ChordFields;
    if (name == "accidentals-and-ties") {
        // F#4, F4 (still sharp), F4 tied over the bar line; in bar 2 the tied F4
        // keeps its sharp, the next F4 has none.
        Tokens t = SampleTreble(rowStart);
        t.Chord(Fields{.heads = {{1, 2}}})
            .Chord(Fields{.heads = {{1}}})
            .Tie()
            .Chord(Fields{.code = 6, .heads = {{1}}});
        t.BarEnd().Chord(Fields{.code = 6, .heads = {{1}}}).Chord(Fields{.code = 6, .heads = {{1}}});
        return t.BarEnd().SystemEnd().End().bytes;
    }
    if (name == "beams") {
        Tokens t = SampleTreble(rowStart, 2);
        t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true})
            .Chord(Fields{.code = 4, .beamed = true});
        t.Chord(Fields{.code = 3, .beamed = true, .beamStart = true})
            .Chord(Fields{.code = 3, .beamed = true});
        t.Chord(Fields{.code = 3, .beamed = true}).Rest(3).BarEnd();
        t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true})
            .Chord(Fields{.code = 3, .beamed = true});
        t.Chord(Fields{.code = 3, .beamed = true}).Chord(Fields{.code = 5});
        return t.BarEnd().SystemEnd().End().bytes;
    }
    if (name == "triplets") {
        Tokens t = SampleTreble(rowStart, 2);
        t.Tuplet(32, 3, 8).Chord(Fields{.code = 4, .beamed = true, .beamStart = true});
        t.Chord(Fields{.code = 4, .beamed = true})
            .Chord(Fields{.code = 4, .beamed = true})
            .Chord(Fields{.code = 5});
        return t.BarEnd().SystemEnd().End().bytes;
    }
    if (name == "endings-and-repeats") {
        Tokens t = SampleTreble(rowStart);
        t.BarEnd(2).Chord(Fields{.code = 7}).BarEnd();
        t.Ending(1, L"1.").Chord(Fields{.code = 7}).BarEnd(3);
        t.Ending(1, L"2.").Chord(Fields{.code = 7}).BarEnd(7);
        return t.SystemEnd().End().bytes;
    }
    if (name == "two-voices") {
        // Voice 1: two half-note chords, stems up; voice 2: quarters, stems down.
        Tokens t = SampleTreble(rowStart);
        t.Chord(Fields{
            .code = 6, .heads = {{4}, {6}}
        });
        t.Chord(Fields{.voice = 1, .heads = {{0}}, .together = true, .stemDown = true});
        t.Chord(Fields{.voice = 1, .heads = {{-1}}, .stemDown = true});
        t.Chord(Fields{
            .code = 6, .heads = {{2}, {4}}
        });
        t.Chord(Fields{.voice = 1, .heads = {{0}}, .together = true, .stemDown = true});
        t.Chord(Fields{.voice = 1, .heads = {{-2}}, .stemDown = true});
        return t.BarEnd().SystemEnd().End().bytes;
    }
    if (name == "lyrics") {
        Tokens t = SampleTreble(rowStart);
        t.Chord(Fields{}).NoteText(1, L"Hal-").Chord(Fields{}).NoteText(1, L"le-");
        t.Chord(Fields{}).NoteText(1, L"lu-").Chord(Fields{}).NoteText(1, L"jah").BarEnd();
        t.Chord(Fields{.code = 7}).NoteText(1, L"A").NoteText(1, L"Sing", 0, 0x8A);
        return t.BarEnd().SystemEnd().End().bytes;
    }
    if (name == "wedges") {
        Tokens t = SampleTreble(rowStart);
        t.Chord(Fields{})
            .NoteText(21, L"p")
            .Hairpin(18)
            .Chord(Fields{})
            .Chord(Fields{})
            .Chord(Fields{})
            .NoteText(21, L"sp");
        return t.BarEnd().SystemEnd().End().bytes;
    }
    if (name == "chord-symbols") {
        Tokens t = SampleTreble(rowStart);
        t.Chord(Fields{}).ChordSymbol(0, 0).Chord(Fields{}).ChordSymbol(13, 18);
        t.Chord(Fields{}).ChordSymbol(15, 13).Chord(Fields{}).ChordSymbol(0, 0, 6);
        return t.BarEnd().SystemEnd().End().bytes;
    }
    return {};
}

// Golden sample `name` as the main score: its stave in slot 1; with rowStart
// laid out on a page strip, first page on show.
inline void BuildGoldenSample(TestScore& score, const std::string& name, bool rowStart) {
    score.Set(1, GoldenSampleStream(name, rowStart));
    if (rowStart) score.Finish(kSampleStripWidth, kSampleStripHeight);
}

// A full A4 page of piano music: twelve systems of a treble and a bass stave
// (named "Piano"), four bars each of chords, beamed quavers, slurs, ties,
// dynamics and lyrics, a title on the page stream, the last bar final.
const int kFullPageSystems = 12;
const int kFullPageStaveSize = 60;  // tenths of a millimetre: twelve systems fit
inline void BuildFullPage(TestScore& score) {
    using Fields = Tokens::ChordFields;
    Tokens treble, bass, page;
    page.PageText(5, L"Twelve Systems", 700, 20);
    for (int system = 0; system < kFullPageSystems; system++) {
        int y = 60 + 120 * system;
        treble.RowStart(50, y);
        bass.RowStart(50, y + 60);
        if (system == 0) {
            treble.Clef(1).Key(-2).Time(4, 5);
            bass.Clef(7).Key(-2).Time(4, 5);
        } else {
            treble.Clef(1).Key(-2);
            bass.Clef(7).Key(-2);
        }
        for (int bar = 0; bar < 4; bar++) {
            int step = (system + bar) % 5;
            treble.Slur(128).Chord(Fields{
                .heads = {{step}, {step + 2}, {step + 4}}
            });
            treble.Chord(Fields{.code = 4, .heads = {{step + 1}}, .beamed = true, .beamStart = true});
            treble.Chord(Fields{.code = 4, .heads = {{step + 2, 2}}, .beamed = true});
            treble.Chord(Fields{.code = 4, .heads = {{step + 3}}, .beamed = true, .beamStart = true});
            treble.Chord(Fields{.code = 4, .heads = {{step + 1}}, .beamed = true});
            if (bar % 2 == 0) treble.NoteText(21, bar == 0 ? L"mf" : L"p");
            treble.Tie().Chord(Fields{.heads = {{step}}}).NoteText(1, L"la");
            bass.Chord(Fields{
                .code = 6, .heads = {{step}, {step + 4}},
                     .stemDown = true
            });
            bass.Chord(Fields{.heads = {{step + 2}}}).Rest(5);
            int barLine = system == kFullPageSystems - 1 && bar == 3 ? 7 : 0;
            treble.BarEnd(barLine);
            bass.BarEnd(barLine);
        }
        treble.SystemEnd();
        bass.SystemEnd();
    }
    score.Set(0, page.PageStart().End().bytes);
    score.Set(1, treble.PageStart().End().bytes, 5, false, L"Piano");
    score.Set(2, bass.PageStart().End().bytes, 5, false, L"Piano");
    score.Finish(2100, 2970, kFullPageStaveSize);
}

// Writes the main score as a score file; false when it could not be written.
inline bool WriteTestScoreFile(const std::wstring& path) {
    return WriteScoreFile(path.c_str(), false, 0, false, false, 0, true);
}
