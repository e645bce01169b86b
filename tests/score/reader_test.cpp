/*
 * Runs the stave reader over built token streams and checks the calls it makes, the clock it keeps
 * and the spanner states it opens and ends. RecordingReader turns the calls into a line of text,
 * so a whole bar's behaviour is compared as one string. Reading goes through SetStave, Begin and
 * Run in that order, and the reader stops at the first bar line unless wholeStave is set. Later
 * tests feed it broken streams, which must throw, and drive the spanner states directly without a
 * stream.
 */
#include "score/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "streambuilder.h"

namespace reader_test {

using FileExporting::CTimeSig;
using Bytes = std::vector<uint8_t>;

const int kStave = 1;
const int kStaveCount = 2;

// Also used for time signatures. The terms are printed as stored, so the expected strings depend
// on them and not just on the value.
std::string Frac(const CBeatCounter& v) {
    return std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
}

using Stream = score_test::StreamBuilder;

// ---- A reader that logs every operation it is given ----

class RecordingReader : public CMRWReader {
public:
    bool wholeStave = false;  // read on past bar lines and page starts
    bool openSlurs = false;   // let slur tokens open slur states
    std::vector<std::string> log;
    // Receives the reports of the slur states that SlurStart opens, so it has to outlive them.
    CNiffSymbolMeasure slurMeasure;

    // The states may report to slurMeasure: they go before it does.
    ~RecordingReader() override { openSpanners.Clear(); }

    std::string Joined() const {
        std::string s;
        for (const std::string& e : log) s += (s.empty() ? "" : " ") + e;
        return s;
    }

    void OnEndOfVoice(int code) override {
        // The entry is written before the base is called, here and in the other logging overrides,
        // so calls the base makes in turn appear after the one that caused them.
        log.push_back("end" + std::to_string(code));
        CMRWReader::OnEndOfVoice(code);
    }
    // Logs and does nothing more; the base is not called.
    void FirstCode2InBar(int) override { log.push_back("first2"); }
    void EndOfStream() override {
        log.push_back("eos");
        CMRWReader::EndOfStream();
    }
    void OnClef(int shape, int line, int octave) override {
        log.push_back("clef" + std::to_string(shape) + "," + std::to_string(line) + "," +
                      std::to_string(octave));
        CMRWReader::OnClef(shape, line, octave);
    }
    void OnKeySignature(int key) override {
        log.push_back("key" + std::to_string(key));
        CMRWReader::OnKeySignature(key);
    }
    void OnTimeSignature(const CTimeSig& sig, int flag) override {
        log.push_back("time" + Frac(sig));
        CMRWReader::OnTimeSignature(sig, flag);
    }
    void OnBarLine() override {
        log.push_back("bar");
        // The base call is what ends the run at a bar line, so leaving it out carries the reader
        // into the next bar.
        if (!wholeStave) CMRWReader::OnBarLine();
    }
    void OnControlCode11() override {
        log.push_back("page");
        // As with bar lines, the base would stop the walk at a page start.
        if (!wholeStave) CMRWReader::OnControlCode11();
    }
    void OnChord(const StaveChord& chord) override {
        // The written duration is logged, before tuplet scaling: a triplet eighth shows as 1/8
        // while the time entries move on by 1/12.
        log.push_back("chord" + std::to_string(chord.voice) + ":" + Frac(chord.duration));
        CMRWReader::OnChord(chord);
    }
    void OnRest(const RestRecord& rest) override {
        log.push_back("rest" + std::to_string(rest.voice) + ":" + Frac(rest.duration));
        CMRWReader::OnRest(rest);
    }
    void OnText(const ReaderText& text) override {
        // A label, such as the count of a multi-bar rest, is logged with its characters, other
        // texts with their sub-code.
        log.push_back(text.kind == kReaderTextLabel
                          ? "label" + std::string(text.label.begin(), text.label.end())
                          : "text" + std::to_string(text.subCode));
    }
    void OnTimeSlice(const CBeatCounter& time) override {
        log.push_back("@" + Frac(time));
        CMRWReader::OnTimeSlice(time);
    }
    void SlurStart(const DecodedSlur& slur) override {
        log.push_back("slur" + Frac(slur.span));
        // By default the span is logged and no state opened, so slur tokens leave the spanner list
        // as it was.
        if (!openSlurs) return;
        NewSlur(slur);
        // NewSlur appends its state, so the last entry is the new slur. Without this handler
        // slurMeasure would get no report.
        openSpanners.At(openSpanners.Count() - 1)->SetHandler(&slurMeasure);
    }
};

class ReaderTest : public ::testing::Test {
protected:
    RecordingReader reader;
    Stream s;

    void SetUp() override {
        // The attributes are global, so the values found here are put back in TearDown, also after
        // a test that changes the line count itself.
        savedLines_ = StaveAttributes.lineCount[kStave];
        savedTab_ = StaveAttributes.tablature[kStave];
        StaveAttributes.lineCount[kStave] = 5;
        StaveAttributes.tablature[kStave] = 0;
    }
    void TearDown() override {
        StaveAttributes.lineCount[kStave] = savedLines_;
        StaveAttributes.tablature[kStave] = savedTab_;
    }
    void Read(const Bytes& bytes, std::vector<CTimeSig> sigs = {CTimeSig(4, 4)}, int skip = 0) {
        // Uses the fixture's reader, which keeps its log and state between calls; a test that
        // needs a clean one passes its own to ReadWith.
        ReadWith(reader, bytes, sigs, skip);
    }
    static void ReadWith(CMRWReader& r, const Bytes& bytes, const std::vector<CTimeSig>& sigs, int skip = 0) {
        r.SetStave(bytes.data(), int32_t(bytes.size()), 0, kStave, kStaveCount);
        r.Begin(sigs);
        // The skip count is the number of leading tokens that are passed over without a call.
        r.Run(skip);
    }

private:
    int32_t savedLines_ = 5;
    uint16_t savedTab_ = 0;
};

// ---- Call sequences ----

struct SequenceCase {
    // In the expected strings "chord0:1/4" is voice and written duration, "end" carries the code
    // of the bar end, and "@" is a time within the bar. A time is logged once, after the first
    // event that starts there, so a second voice's chord at the same time adds none. In a later
    // bar of the same run "@0/1" does not come again.
    const char* name;
    Stream stream;
    std::vector<CTimeSig> signatures;
    std::string calls;
};

// clang-format off
std::vector<SequenceCase> SequenceCases() {
    // Padding after 5/8 of a 4/4 bar is 1/8 and then 1/4, so that the longer rest starts on the
    // beat at 3/4. A bar in which nothing was placed gets one rest of voice -1 for its whole
    // length. In the unfinished triplet the chord ends at 1/8 * 2/3 = 1/12; the rests are not
    // scaled, so 1/12 + 1/32 = 11/96, and 1/8 more gives 23/96, where that bar is closed.
    return {
        {"a full bar of quarters stops at the bar line",
         Stream().Clef(kClefTreble).Key(2).Chord(5).Chord(5).Chord(5).Chord(5).Bar().End(), {CTimeSig(4, 4)},
         "clef1,2,0 @0/1 key2 chord0:1/4 chord0:1/4 @1/4 chord0:1/4 @1/2 chord0:1/4 @3/4 end0 @1/1 bar"},
        {"a short bar is padded with beat rests",
         Stream().Chord(5).Bar(), {CTimeSig(4, 4)},
         "chord0:1/4 @0/1 end0 @1/4 rest0:1/4 rest0:1/4 @1/2 rest0:1/4 @3/4 @1/1 bar"},
        {"padding comes shortest first",
         Stream().Chord(5).Chord(5).Chord(4).Bar(), {CTimeSig(4, 4)},
         "chord0:1/4 @0/1 chord0:1/4 @1/4 chord0:1/8 @1/2 end0 @5/8 rest0:1/8 rest0:1/4 @3/4 @1/1 bar"},
        {"a bar holding only a clef is not closed",
         Stream().Clef(kClefBass).Bar(), {CTimeSig(3, 4)},
         "clef2,6,0 @0/1 bar"},
        {"a bar end in an empty bar gets a whole-bar rest",
         Stream().Clef(kClefBass).Byte(kStyleNormalByte).Bar(), {CTimeSig(3, 4)},
         "clef2,6,0 @0/1 end0 rest-1:3/4 @3/4 bar"},
        {"a fifth quarter and what follows in the bar are skipped",
         Stream().Chord(5).Chord(5).Chord(5).Chord(5).Chord(5).Rest(5).Bar(), {CTimeSig(4, 4)},
         "chord0:1/4 @0/1 chord0:1/4 @1/4 chord0:1/4 @1/2 chord0:1/4 @3/4 end0 @1/1 bar"},
        {"two voices starting together",
         Stream().Chord(6, 0).Chord(5, 1, 2, true).Chord(5, 1).Chord(6, 0).Chord(5, 1, 2, true).Chord(5, 1).Bar(),
         {CTimeSig(4, 4)},
         "chord0:1/2 @0/1 chord1:1/4 chord1:1/4 @1/4 chord0:1/2 @1/2 chord1:1/4 chord1:1/4 @3/4 end0 @1/1 bar"},
        {"a grace chord takes no time and always fits",
         Stream().Chord(7).Chord(5, 0, 0, false, true).Bar(), {CTimeSig(4, 4)},
         "chord0:1/1 @0/1 chord0:1/4 @1/1 end0 bar"},
        {"a grace chord moves no other voice on: voice 1 goes on under voice 0's half",
         Stream().Chord(6, 0).Chord(4, 1, 2, true).Chord(4, 1, 2, false, true).Chord(4, 1).Chord(5, 1).Bar(),
         {CTimeSig(2, 4)},
         "chord0:1/2 @0/1 chord1:1/8 chord1:1/8 @1/8 chord1:1/8 chord1:1/4 @1/4 end0 @1/2 bar"},
        {"a triplet is scaled and ends with its span",
         Stream().Attribute(kAttributeTuplet, 32, 0, 3, 15).Chord(4).Chord(4).Chord(4).Chord(5).Bar(),
         {CTimeSig(2, 4)},
         "chord0:1/8 @0/1 chord0:1/8 @1/12 chord0:1/8 @1/6 chord0:1/4 @1/4 end0 @1/2 bar"},
        {"a tuplet spanning far past the stream leaves the bar overfull, not corrupt",
         Stream().Attribute(kAttributeTuplet, kMaxAttributeSpan, 0, 3, 15).Chord(4).Chord(4).Bar(),
         {CTimeSig(4, 4)},
         "end0 @0/1 rest-1:1/1 @1/1 bar"},
        {"an unfinished tuplet does not scale the padding",
         Stream().Attribute(kAttributeTuplet, 32, 0, 3, 15).Chord(4).Bar(), {CTimeSig(1, 4)},
         "chord0:1/8 @0/1 end0 @1/12 rest0:1/32 rest0:1/8 @11/96 @23/96 bar"},
        {"a tuplet without span is ignored",
         Stream().Attribute(kAttributeTuplet, 0, 0, 3, 15).Chord(6).Bar(), {CTimeSig(2, 4)},
         "chord0:1/2 @0/1 end0 @1/2 bar"},
        {"start repeat before the first event, then as a bar end",
         Stream().Byte(kStyleStartRepeatByte).Chord(7).Byte(kStyleStartRepeatByte).Chord(7).Bar(),
         {CTimeSig(4, 4)},
         "first2 chord0:1/1 @0/1 end2 @1/1 chord0:1/1 end0 @1/1 bar"},
        {"hidden key and time signatures are not reported",
         Stream().Key(3, true).Time(3, 5, true).Time(3, 5).Rest(7).Bar(), {CTimeSig(3, 4)},
         "time3/4 @0/1 rest0:3/4 end0 @3/4 bar"},
        {"a multi-bar rest lasts a bar and reports its count",
         Stream().MultiBarRest(3).Bar(), {CTimeSig(2, 2)},
         "rest0:1/1 @0/1 label3 end0 @1/1 bar"},
        {"texts, then the page start stops the walk",
         Stream().Text(kTextExpression).Text(2).Text(kTextLyric).Byte(kPageStartByte).Chord(5), {CTimeSig(4, 4)},
         "text21 text1 page"},
        {"the queued signatures change the bar length",
         Stream().Chord(6).Chord(5).Bar(), {CTimeSig(3, 4)},
         "chord0:1/2 @0/1 chord0:1/4 @1/2 end0 @3/4 bar"},
    };
}
// clang-format on

TEST_F(ReaderTest, CallSequences) {
    for (const SequenceCase& c : SequenceCases()) {
        SCOPED_TRACE(c.name);
        RecordingReader fresh;  // an overfull bar stays marked across Begin
        ReadWith(fresh, c.stream.bytes, c.signatures);
        EXPECT_EQ(c.calls, fresh.Joined());
    }
}

TEST_F(ReaderTest, SkippedTokensGetNoCall) {
    // The skip count of 1 covers the text token; otherwise the log would begin with a text entry.
    Read(s.Text().Chord(7).Bar().bytes, {CTimeSig(4, 4)}, 1);
    EXPECT_EQ("chord0:1/1 @0/1 end0 @1/1 bar", reader.Joined());
}

TEST_F(ReaderTest, OverfullBarClearsAtTheNextBar) {
    // Has to be set before reading, or the run would end at the first bar line and the second bar
    // would not be seen.
    reader.wholeStave = true;
    // Two halves fill the bar. The third does not fit, and the quarter rest behind it is dropped
    // too. The second bar's quarter must be read again as usual and padded with three rests.
    Read(s.Chord(6).Chord(6).Chord(6).Rest(5).Bar().Chord(5).Bar().End().bytes);
    EXPECT_EQ(
        "chord0:1/2 @0/1 chord0:1/2 @1/2 end0 @1/1 bar chord0:1/4 end0 @1/4 rest0:1/4 rest0:1/4 @1/2 "
        "rest0:1/4 @3/4 @1/1 bar eos",
        reader.Joined());
    EXPECT_EQ(0, reader.barOverfull);
    EXPECT_EQ(3, reader.clock.barNumber);
    // Two bars of 4/4 have ended, so the next one starts two whole notes into the stave.
    EXPECT_TRUE(reader.clock.barStart.SameValue(CBeatCounter(2, 1)));
}

// The first event of a bar that does not fit must not cost the bars after it.
TEST_F(ReaderTest, BarWithOnlyAnOverfullEventStillEnds) {
    reader.wholeStave = true;
    // A whole note is longer than the 3/4 bar, so it gets no call and the bar is filled by the
    // rest of voice -1. The three quarters after it must all be reported.
    Read(s.Chord(7).Bar().Chord(5).Chord(5).Chord(5).Bar().End().bytes, {CTimeSig(3, 4)});
    EXPECT_EQ("end0 @0/1 rest-1:3/4 @3/4 bar chord0:1/4 chord0:1/4 @1/4 chord0:1/4 @1/2 end0 @3/4 bar eos",
              reader.Joined());
}

TEST_F(ReaderTest, SlurMeasuredAcrossABarLine) {
    // Both switches are needed: one opens a state for the slur token, the other keeps the reader
    // going into the bar where the slur ends.
    reader.wholeStave = reader.openSlurs = true;
    Read(s.Attribute(kAttributeSlur, 128, 0)
             .Chord(5)
             .Chord(5)
             .Chord(5)
             .Chord(5)
             .Bar()
             .Chord(7)
             .Bar()
             .End()
             .bytes);
    EXPECT_EQ(0, reader.openSpanners.Count());
    EXPECT_EQ(1, reader.slurMeasure.recorded);
    EXPECT_EQ(1, reader.slurMeasure.closed);
    // The four quarters of the first bar make the span of 128, a whole note. The whole note in the
    // second bar adds nothing to the measure.
    EXPECT_TRUE(reader.slurMeasure.measured.SameValue(CBeatCounter(1, 1)));
    EXPECT_EQ(1, reader.nextSlurId);
}

TEST_F(ReaderTest, SlurOfAnotherVoiceIgnoresTheseNotes) {
    reader.openSlurs = true;
    Read(s.Attribute(kAttributeSlur, 64, 1).Chord(5).Chord(5).Bar().bytes);
    // The slur belongs to voice 1 and both chords to voice 0, so it is still open when the bar
    // line stops the reader, and no note was counted for it.
    ASSERT_EQ(1, reader.openSpanners.Count());
    EXPECT_EQ(0, reader.openSpanners.At(0)->counted);
}

// A reader that opens a tie at the first chord it reads, as the export's
// look-ahead does, and watches it through a counter.
class TieReader : public RecordingReader {
public:
    // Reached by the tie state through a plain pointer, so it must not be destroyed before that
    // state.
    CNiffNodeCounter counter;
    bool opened = false;
    // The counter is a member of this class and is gone by the time the base destructor clears the
    // list, so the states have to be removed here.
    ~TieReader() override { openSpanners.Clear(); }
    void OnChord(const StaveChord& chord) override {
        // The base handles the chord first; the tie is opened afterwards, from the voice and the
        // first notehead of the same chord.
        RecordingReader::OnChord(chord);
        if (opened) return;
        opened = true;
        auto tie = std::make_unique<CNiffSymbolStateTie>(0, chord.voice, chord.noteheads[0].position);
        // Set before Append, because the move leaves this pointer empty.
        tie->SetHandler(&counter);
        openSpanners.Append(std::move(tie));
    }
};

TEST(ReaderTies, TieEndsOnTheMatchingNoteheadInTheNextBar) {
    struct Case {
        const char* name;
        Stream stream;
        int count;
    } cases[] = {
        {"same position", Stream().Chord(7, 0, 3).Bar().Chord(7, 0,                            3).Bar().End(), 2},
        {"other position",              Stream().Chord(7,                              0,                3).Bar().Chord(7,   0, 4).Bar().Chord(7, 0, 3).Bar().End(), 1},
        {"a rest ends it",              Stream().Chord(7,              0,              3).Bar().Rest(7).Bar().End(),              0                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TieReader r;
        // The matching notehead stands in the next bar, so the reader has to go on past the bar
        // line.
        r.wholeStave = true;
        r.SetStave(c.stream.bytes.data(), int32_t(c.stream.bytes.size()), 0, kStave, kStaveCount);
        r.Begin({CTimeSig(4, 4)});
        r.Run(0);
        // A match counts 2, a chord without the position 1, and a rest 0. In the second case a
        // matching chord follows one bar later; the count of 1 shows that the tie had already
        // ended.
        EXPECT_EQ(c.count, r.counter.count);
        EXPECT_EQ(1, r.counter.closed);
        EXPECT_EQ(0, r.openSpanners.Count());
    }
}

TEST_F(ReaderTest, TupletsScaleOnlyTheirOwnVoice) {
    // Gives the reader a stave and a started clock; the tuplets are then opened by hand, without
    // tokens.
    Read(s.Bar().bytes);
    DecodedTuplet triplet;
    // Ratio and span together give the scale: three eighths in the time of a quarter are 1/4
    // divided by 3/8 = 2/3. For the quintuplet it is 1/4 divided by 5/16 = 4/5.
    triplet.ratio = CTimeSig(3, 8);
    triplet.span = CBeatCounter(1, 4);
    triplet.voice = 0;
    DecodedTuplet quintuplet;
    quintuplet.ratio = CTimeSig(5, 16);
    quintuplet.span = CBeatCounter(1, 4);
    quintuplet.voice = 1;
    reader.NewTuplet(triplet);
    reader.NewTuplet(quintuplet);
    EXPECT_EQ("2/3", Frac(reader.TupletScale(0)));
    EXPECT_EQ("4/5", Frac(reader.TupletScale(1)));
    EXPECT_EQ("1/1", Frac(reader.TupletScale(2)));
    // Voice -1 belongs to neither tuplet and gets the scale of the one opened first.
    EXPECT_EQ("2/3", Frac(reader.TupletScale(-1)));
    // The pending time is the scaled duration, 1/16 * 4/5 = 1/20; for voice 0 below it is 1/8 *
    // 2/3 = 1/12.
    reader.SetVoiceDuration(1, CBeatCounter(1, 16));
    EXPECT_EQ("1/20", Frac(reader.clock.voices[1].pending));
    reader.SetVoiceDuration(0, CBeatCounter(1, 8));
    EXPECT_EQ("1/12", Frac(reader.clock.voices[0].pending));
    EXPECT_EQ(2, reader.nextTupletId);
}

TEST_F(ReaderTest, CopiesCloneTheOpenSpanners) {
    Read(s.Bar().bytes);
    reader.NewSlur({CBeatCounter(1, 2), 0});
    reader.NewSlur({CBeatCounter(1, 4), 1});
    // Starts the count at zero, so that the last check sees just the closings caused by the
    // copies.
    reader.slurMeasure.closed = 0;
    reader.openSpanners.At(0)->SetHandler(&reader.slurMeasure);
    {
        CMRWReader copy(reader);
        ASSERT_EQ(2, copy.openSpanners.Count());
        // The copy must own separate states. Were the pointers the same, a change or deletion in
        // one reader would reach the other.
        EXPECT_NE(reader.openSpanners.At(0), copy.openSpanners.At(0));
        EXPECT_EQ(1, copy.openSpanners.At(1)->GetVoice());
        CMRWReader lookAhead;
        // The second way to copy, into a reader that already exists. It has to bring the open
        // states and the next id along as well.
        lookAhead.CopyStateFrom(reader);
        EXPECT_EQ(2, lookAhead.openSpanners.Count());
        EXPECT_EQ(2, lookAhead.nextSlurId);
    }
    EXPECT_EQ(2, reader.openSpanners.Count());
    EXPECT_EQ(0, reader.slurMeasure.closed);  // deleting the copies closed nothing of ours
}

// ---- Malformed input ----

TEST_F(ReaderTest, SetStaveRefusesABadIndex) {
    Bytes b = s.End().bytes;
    EXPECT_THROW(reader.SetStave(b.data(), 1, 0, kStaveCount, kStaveCount), CNiffWriterError);
    EXPECT_THROW(reader.SetStave(b.data(), 1, 0, -1, kStaveCount), CNiffWriterError);
    // Here the stave index is good but the start offset 2 lies behind the given size of 1.
    EXPECT_THROW(reader.SetStave(b.data(), 1, 2, kStave, kStaveCount), CNiffWriterError);
    // The same call with all values in range, showing that the throws above come from the one bad
    // argument in each.
    EXPECT_NO_THROW(reader.SetStave(b.data(), 1, 0, kStave, kStaveCount));
}

struct BadCase {
    const char* name;
    Bytes bytes;
};

TEST_F(ReaderTest, UndecodableTokensThrow) {
    uint8_t badCode[6] = {kChordToken | 0x08, 0, 0, 0, 0, 0};
    // Written through the field's own setter, so the token keeps its layout and just the duration
    // code is out of range.
    ChordToken::DurationCode::Set(badCode, 9);
    uint8_t badType[6] = {kChordToken | 0x08, 0x14, 0, 0, 3, 0};
    uint8_t badClef[2] = {kClefToken, 0};
    ClefToken::Type::Set(badClef, 11);
    // The bad values come first, then data that ends too early: a text length of 9 with two bytes
    // behind it, or a complete chord with neither a bar line nor an end byte after it. In the last
    // two the length byte itself is too small for that kind of text.
    const BadCase cases[] = {
        {"duration code 9",          Bytes(badCode,                                                 badCode + 6)},
        {"notehead type 3",                          Bytes(badType,                                                                       badType + 6)},
        {"clef type 11",              Bytes(badClef,     badClef + 2)},
        {"chord cut by the end",{kChordToken | 0x18, 0x14, 0, 0, 0, 0}                                            },
        {"text cut by the end",     {kTextToken, 9, 0, 0}                            },
        {"text without its length",      {kTextToken, 9}                                         },
        {"no end byte",  Stream().Chord(5).bytes                                          },
        {"empty stream",              {}                                                  },
        {"stave position too short",             {kTextToken | (kTextStavePosition << 3), 1, 0, 0}                                                          },
        {"hairpin too short", {kTextToken | (kTextCrescendo << 3), 2, 0, 0, 0}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Read(c.bytes), CNiffWriterError);
    }
    // The same treble clef is read without trouble on the five-line stave set by the fixture;
    // TearDown puts the line count back.
    StaveAttributes.lineCount[kStave] = 7;
    EXPECT_THROW(Read(Stream().Clef(kClefTreble).End().bytes), CNiffWriterError);
}

TEST_F(ReaderTest, EveryTruncationIsRefused) {
    // Without reading past bar lines a cut behind the first bar would go unnoticed, because the
    // reader would have stopped before reaching it.
    reader.wholeStave = reader.openSlurs = true;
    // The first bar is exactly full: the triplet takes 3 * 1/12 = 1/4, then come a quarter and a
    // quarter rest, 3/4 in all. So it needs no padding and drops nothing.
    Bytes full = s.Clef(kClefTreble)
                     .Key(1)
                     .Time(3, 5)
                     .Attribute(kAttributeTuplet, 32, 0, 3, 15)
                     .Chord(4, 0, 2)
                     .Chord(4)
                     .Chord(4)
                     .Attribute(kAttributeSlur, 64, 0)
                     .Chord(5)
                     .Text()
                     .Rest(5)
                     .Bar()
                     .MultiBarRest(2)
                     .Bar()
                     .End()
                     .bytes;
    Read(full, {CTimeSig(3, 4)});
    // Shows that the uncut stream is read to its end byte, so the throws below are due to the
    // cuts.
    EXPECT_EQ("eos", reader.log.back());
    // Begins with an empty stream and ends with one that lacks just the last byte. The same reader
    // is started anew each time, after the throw before it.
    for (size_t n = 0; n < full.size(); n++) {
        Bytes cut(full.begin(), full.begin() + n);
        reader.log.clear();
        EXPECT_THROW(Read(cut, {CTimeSig(3, 4)}), CNiffWriterError) << "cut at byte " << n;
    }
}

// ---- The spanner list ----

TEST(SymbolStates, ListDispatchRemovesOnlyTheEndedStates) {
    CMRWReader r;
    DecodedTuplet spent;
    // Three eighths in the time of a quarter; the span is then used up by hand instead of by
    // reading notes.
    spent.ratio = CTimeSig(3, 8);
    spent.span = CBeatCounter(1, 4);
    r.NewTuplet(spent);
    r.NewSlur({CBeatCounter(1, 4), 0});
    r.NewTuplet(spent);
    // The casts rely on the order of opening: tuplets at 0 and 2, the slur between them. Ending
    // the outer two checks that removing an entry neither skips the next nor takes the slur along.
    static_cast<CNiffSymbolStateTuplet*>(r.openSpanners.At(0))->remaining = CBeatCounter();
    static_cast<CNiffSymbolStateTuplet*>(r.openSpanners.At(2))->remaining = CBeatCounter();
    // Ended states leave the list here, before the next token is read, not at the moment their
    // time runs out.
    r.PreReadToken();
    ASSERT_EQ(1, r.openSpanners.Count());
    EXPECT_EQ(kSymbolSlur, r.openSpanners.At(0)->GetKind());
    EXPECT_EQ(r.openSpanners.At(0), FindOpenSymbolState(r.openSpanners, kSymbolSlur, 0));
    EXPECT_EQ(nullptr, FindOpenSymbolState(r.openSpanners, kSymbolSlur, 1));
    r.stopRequested = 1;  // a stopped reader dispatches nothing
    r.openSpanners.At(0)->counted = 1;
    static_cast<CNiffSymbolStateSlur*>(r.openSpanners.At(0))->firstNoteSeen = 1;
    // Puts the slur where its first note has been seen and no span is left, so that a removal
    // would show if the event got through.
    static_cast<CNiffSymbolStateSlur*>(r.openSpanners.At(0))->span = CBeatCounter();
    CNiffEventOnReadStem stem(0);
    stem.duration = CBeatCounter(1, 4);
    r.DispatchEvent(stem);
    EXPECT_EQ(1, r.openSpanners.Count());
}

TEST(SymbolStates, CountingRules) {
    // A beam must expect at least one chord; a count of 0 is refused on construction.
    EXPECT_THROW(CNiffSymbolStateBeam(0, 0, 0), CNiffWriterError);
    // Declared outside the block, because the beam reports to it once more on being destroyed.
    CNiffNodeCounter counter;
    {
        CNiffSymbolStateBeam beam(0, 2, 1);
        beam.SetHandler(&counter);
        // The result tells whether more events are expected: with two chords the first gives true
        // and the second false. A third is an error and throws.
        EXPECT_TRUE(beam.CountEvent());
        EXPECT_FALSE(beam.CountEvent());
        EXPECT_TRUE(beam.IsComplete());
        EXPECT_THROW(beam.CountEvent(), CNiffWriterError);
        // The refused third event must not reach the handler. A complete beam is not closed yet
        // either; that waits for its destructor.
        EXPECT_EQ(2, counter.count);
        EXPECT_EQ(0, counter.closed);
    }
    EXPECT_EQ(1, counter.closed);  // destroying the state closes its handler
    counter.Count();
    EXPECT_EQ(2, counter.count);  // a closed counter counts no more
    CNiffSymbolMeasure measure;
    // A measure takes a failure by closing itself, so a slur that cannot be measured does not end
    // the reading. The plain handler below throws instead.
    EXPECT_NO_THROW(measure.Fail());
    EXPECT_EQ(1, measure.closed);
    CNiffSymbolEventHandler plain;
    EXPECT_THROW(plain.Fail(), CNiffWriterError);
    EXPECT_EQ(0, CNiffSymbolStateHairpin(0).GetVoice());
}

}  // namespace reader_test
