/*
 * Checks that a recognition result survives being written as text and read back, and that damaged
 * texts are refused with a token and leave no result. The first tests work on whole results:
 * BuildRichResult fills one, WriteResultText states it, and ReadResultText takes the text, a cut
 * or altered copy, or a text written by hand. The last test works on single records without the
 * fixture: FieldFiller walks the same field list that writer and reader use, changes one field per
 * round, and ExpectEveryFieldRoundTrips compares the texts before and after.
 */
#include "engine/core/resulttext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/resultread.h"
#include "engine/core/resulttextfields.h"
#include "resultfixture.h"

namespace {

using engine::RecognitionResult;
using resulttest::ResultFixture;

class ResultText : public ResultFixture {
protected:
    // A result holding something of every kind the text states.
    void BuildRichResult() {
        // Several values set here are search strings in the damage table below, such as the
        // fraction 2/3, the right repeat and the clef at 48,40. If one changes, the table has to
        // change with it, or Replace fails to find its text.
        BuildTwoSystemPage();
        engine::AddResultBar(0, 0);
        engine::AppendBarEvent(0, 0, ClefEvent(40));
        engine::AppendBarEvent(0, 0, KeyEvent(-3, 50));
        engine::AppendBarEvent(0, 0, TimeEvent(6, 8, 60));
        engine::ChordRecord c = Chord(16, 100, 104);
        c.noteCount = 2;
        c.notes[1].p = 24;
        c.notes[1].accid = engine::kAccidNaturalFlat;
        c.notes[1].accid_dc = 12;
        c.staccato = 1;
        c.tuplettransform = engine::PackSignedFraction(2, 3);
        c.beam.id = 4;
        engine::AppendChordEvent(engine::LastResultBar(0, 0), c, 0);
        engine::ChordRecord rest = Chord(0, 150, 160, 0);
        rest.notes[0].shape = engine::kShapeQuaverRest;
        engine::AppendChordEvent(engine::LastResultBar(0, 0), rest, 0);
        CloseBar(0, 200, engine::kBarRightRepeat);
        engine::AddResultBar(0, 0);
        engine::AppendChordEvent(engine::LastResultBar(0, 0), Chord(8, 250, 252), 0);
        // This bar has no bar line of its own, so the text must also carry the fact that its line
        // is invented; the round trip test reads it back as not found.
        engine::CloseWithInventedBarline(0, 0);
        engine::ReorderLastBarEvents(0, 0);
        engine::AddResultSlur(0, 30, 60, 100, 62, 250);
        // The stave number here counts through the page, while the reading functions take system
        // and stave: 1 is read back as (0, 1), and 2 below as (1, 0).
        engine::AddResultLyricLine(1, 12 * 1024, 4, 160, 20, 170, 300);
        const int32_t box[4] = {160, 40, 170, 60};
        engine::AddResultLyricElement(1, 0, 40, 60, "la", 1, 50, box);
        engine::AddResultText(2, 20 * 1024, 5, 2, "say \"ah\"", 190, 30, 198, 90);
        engine::AddResultDynamic(2, 9, 40, 245, 60, 255);
        engine::AddResultFlowControl(2, 1, 70, 185, 80, 195);
        engine::AddResultFloatingSymbol(1, 3, 90, 100, 100, 108);
    }
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        // Only the first occurrence is replaced, so a search string that occurs more than once
        // needs enough context to hit the right one. A failed ASSERT leaves this helper but not
        // its caller, which then reads the undamaged text and fails on the missing token.
        size_t at = text.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        text.replace(at, from.size(), to);
    }
};

TEST_F(ResultText, WritingReadingAndWritingAgainGivesTheSameText) {
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    ASSERT_EQ(nullptr, engine::ReadResultText(written));
    EXPECT_EQ(written, engine::WriteResultText());

    // Equal texts alone would not reveal a value that the writer leaves out, or a read that
    // changes nothing, so a value of each sort is also compared with what was built.
    EXPECT_STREQ("dummy title with \"quote\" for test", RecognitionResult.title);
    EXPECT_EQ(2, engine::GetResultSystemCount());
    EXPECT_EQ(2, engine::GetResultBarCount(0, 0));
    int32_t count = 0, found = 0;
    const engine::ChordRecord* chords = engine::GetResultChords(0, 0, 0, &count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(engine::kAccidNaturalFlat, chords[0].notes[1].accid);
    EXPECT_EQ(2, chords[0].noteCount);
    EXPECT_EQ(1, chords[0].staccato);
    EXPECT_EQ(engine::PackSignedFraction(2, 3), chords[0].tuplettransform);
    EXPECT_EQ(engine::kShapeQuaverRest, chords[1].notes[0].shape);
    EXPECT_EQ(engine::kBarRightRepeat, engine::GetResultBarline(0, 0, 0, &found).type);
    engine::GetResultBarline(0, 0, 1, &found);
    EXPECT_EQ(0, found);  // still invented
    EXPECT_EQ(-3, engine::GetResultKeySignatures(0, 0, 0, &count)[0].key);
    // The syllable was added as "la"; by now the hyphen is part of the stored text.
    EXPECT_STREQ("la-", engine::GetResultLyricElement(0, 1, 0, 0).text);
    EXPECT_STREQ("say \"ah\"", engine::GetResultText(1, 0, 0).text);
    EXPECT_EQ(9, engine::GetResultDynamic(1, 0, 0).type);
    EXPECT_EQ(1, engine::GetResultFlowControl(1, 0, 0).type);
    EXPECT_EQ(3, engine::GetResultFloatingSymbol(0, 1, 0).type);
    EXPECT_EQ(1, engine::GetResultSlurCount(0));
}

TEST_F(ResultText, EveryTruncationIsRefusedAndLeavesNoResult) {
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    // Index of the last character that is not blank. The longest cut, n == end, loses just that
    // character; cutting only the blanks after it would leave a complete text, which must not be
    // refused.
    size_t end = written.find_last_not_of(" \n");
    for (size_t n = 0; n <= end; n++) {
        // The view ends at n but the memory behind it goes on with the rest of the text, so a
        // reader that looked past the view's end would find the missing part.
        EXPECT_NE(nullptr, engine::ReadResultText(std::string_view(written.data(), n))) << "cut at " << n;
        // ASSERT stops at the first bad cut, since a result left behind would repeat the failure
        // for the cuts that follow.
        ASSERT_EQ(0, RecognitionResult.pageCount) << "cut at " << n;
        ASSERT_EQ(nullptr, RecognitionResult.pages) << "cut at " << n;
    }
}

struct DamageCase {
    const char* name;
    std::string from, to;
    const char* token;
};

TEST_F(ResultText, DamagedTextsAreRefusedWithTheirToken) {
    const std::string noteIndent(24, ' ');  // the depth of a chord's notes
    // Each nesting level adds two blanks: systems at 6, bars at 14, a note at 24. Systems and bars
    // also say "nof 2", so the next line's indent and name are needed to pick out the notes array.
    const std::string twoNotes = "nof 2\n" + noteIndent + "note",
                      elevenNotes = "nof 11\n" + noteIndent + "note";
    // The 300 letters go in front of the title already there, whose text and closing quote stay,
    // so the string is well formed and only too long.
    const std::string longTitle = "title$ \"" + std::string(300, 't');
    // Each case makes one change and names the token it must give. The fraction case uses 40000
    // because a signed 16-bit number ends at 32767. Points are written row first, so "48,-40" is a
    // column left of the stave's start, whereas "-70," is a negative row on the image.
    const DamageCase kCases[] = {
        {"a newer format",                                  "version 3100",        "version 3101",            "Xmsversion"},
        {"a string without its quote",                      "title$ \"",           "title$ x",                "Xmsnodq"   },
        {"an object without its brace",                     "beam {",              "beam x",                  "Xmssyntax" },
        {"an array that declares no elements",              "nof 2\n",             "nof 0\n",                 "Xmssyntax" },
        {"an array that declares more than the text holds", "nof 2\n",             "nof 2000000000\n",        "Xmssyntax" },
        {"an array without nof",                            "pages {\n    nof",    "pages {\n    nif",        "Xmssyntax" },
        {"a wrong element name",                            "note {",              "nose {",                  "Xmsarrsyn" },
        {"a boolean that is neither",                       "stemup True",         "stemup Yes",              "Xmssyntax" },
        {"an unknown value name",                           "type Rightrepeat",    "type Leftish",            "Xmssyntax" },
        {"a fraction without a denominator",                "tuplettransform 2/3", "tuplettransform 2/",      "Xmssyntax" },
        {"a fraction outside 16 bits",                      "tuplettransform 2/3", "tuplettransform 2/40000", "Xmssyntax" },
        {"a negative image point",                          "origcentre 70,",      "origcentre -70,",         "Xmsimagept"},
        {"a stave point left of the stave",                 "centre 48,40",        "centre 48,-40",           "Xmsstavept"},
        {"a chord of eleven notes",                         twoNotes,              elevenNotes,               "Xmssyntax" },
        {"a title longer than the record",                  "title$ \"",           longTitle,                 "Xmssyntax" },
    };
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    for (const DamageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up.
        std::string damaged = written;
        Replace(damaged, c.from, c.to);
        const char* token = engine::ReadResultText(damaged);
        ASSERT_NE(nullptr, token);
        EXPECT_STREQ(c.token, token);
        EXPECT_EQ(0, RecognitionResult.pageCount);
    }
}

// An array stated twice in one object must not be read over the first, whose
// blocks would then be lost (the fixture counts the heap blocks left behind).
TEST_F(ResultText, AnArrayStatedTwiceIsRefusedAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::string open, close;  // the array's first line and its closing line, with their indents
    };
    // The closing strings start with a line break and hold the exact indent, so the braces of
    // deeper objects, which stand further right, do not match.
    const Case kCases[] = {
        {"a page's systems", "      systems {",      "\n      }\n"        },
        {"a stave's bars",   "              bars {", "\n              }\n"},
    };
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    engine::ReleaseRecognitionResult();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string text = written;
        size_t from = text.find(c.open);
        ASSERT_NE(std::string::npos, from);
        size_t to = text.find(c.close, from);
        ASSERT_NE(std::string::npos, to);
        to += c.close.size();
        // After the step above, `to` lies just past the closing line, so the copy follows the
        // first array directly, inside the same object and with the same key.
        text.insert(to, text.substr(from, to - from));
        EXPECT_STREQ("Xmssyntax", engine::ReadResultText(text));
        EXPECT_EQ(0, RecognitionResult.pageCount);
    }
}

// The format block comes first in a text, before the block that holds the result itself.
const char kFormat[] = "{ version 3100 characterencoding UTF8 }\n";

TEST_F(ResultText, StringsUnknownKeysAndBarsReadAsStated) {
    // The doubled quote in the title stands for one quote. The unknown key holds a nested object
    // and a string containing a brace, which must not be counted as the end of the object being
    // skipped.
    std::string text =
        std::string(kFormat) +
        "{ title$ \"a\"\"b\" future { x { y 1 } z$ \"}\" } miditempo 90\n"
        "  pages { nof 1 page { systems { nof 1 system { staves { nof 1 stave { bars { nof 1 bar {\n"
        "    chords { nof 2 chord { } chord { stemup False } }\n"
        "    clefs { nof 1 clef { shape Bass centre 48,2 } }\n"
        "    barline { type Double origcentre 10,20 }\n"
        "  } } } } } } } }\n"
        "}\n";
    ASSERT_EQ(nullptr, engine::ReadResultText(text));
    EXPECT_STREQ("a\"b", RecognitionResult.title);
    EXPECT_EQ(90, RecognitionResult.miditempo);
    const engine::ResultBar& bar = engine::GetResultBar(0, 0, 0);
    // One clef, two chords and the bar line. The text states the chords before the clef, but in
    // the bar's event list the clef comes first.
    ASSERT_EQ(4, bar.eventCount);
    EXPECT_EQ(engine::kEventClef, bar.events[0].kind);
    EXPECT_EQ(engine::kResultClefBass, bar.events[0].clef.shape);
    EXPECT_EQ(engine::kEventChord, bar.events[1].kind);
    EXPECT_EQ(1, bar.events[1].chord.stemup);  // a chord starts from its defaults
    EXPECT_EQ(1, bar.events[1].chord.noteCount);
    EXPECT_EQ(engine::kShapeSolid, bar.events[1].chord.notes[0].shape);
    EXPECT_EQ(1, bar.events[1].chord.notes[0].normalside);
    EXPECT_EQ(0, bar.events[2].chord.stemup);
    EXPECT_EQ(engine::kEventBarline, bar.events[3].kind);
    EXPECT_EQ(engine::kBarDouble, bar.events[3].barline.type);
}

TEST_F(ResultText, AnUnknownKeyIsSkippedWhateverItsNesting) {
    // Deep enough that a skip calling itself once per level would risk running out of stack.
    const int kDepth = 200000;
    std::string deep, closing;
    for (int i = 0; i < kDepth; i++) deep += "{ k ";
    for (int i = 0; i < kDepth; i++) closing += "} ";
    // Left open on purpose: the first read adds the 200000 closing braces and a known key, which
    // proves that the skip stops at the right brace, while the second read meets the end of the
    // text inside the skipped value.
    const std::string start = std::string(kFormat) + "{ later " + deep + "{ } ";
    ASSERT_EQ(nullptr, engine::ReadResultText(start + closing + "miditempo 77 }"));
    EXPECT_EQ(77, RecognitionResult.miditempo);
    EXPECT_STREQ("Xmstoken", engine::ReadResultText(start));
}

TEST_F(ResultText, LyricHeightsOfOldFormatsReadAsForty) {
    struct Case {
        const char* name;
        int32_t version;
        const char* heightKey;
        int32_t height;
    };
    // Format 2010 gives 40 whatever number is stated, but only if the key is there; without it the
    // record keeps its default of 60. The current format keeps the stated 52.
    const Case kCases[] = {
        {"current format",             3100, "height 52", 52},
        {"old format",                 2010, "height 52", 40},
        {"old format without the key", 2010, "",          60},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string text = "{ version " + std::to_string(c.version) +
                           " }\n{ pages { nof 1 page { systems { nof 1 system { staves { nof 1 stave {"
                           " lyriclines { nof 1 lyricline { " +
                           c.heightKey + " } } } } } } } } }\n";
        ASSERT_EQ(nullptr, engine::ReadResultText(text));
        EXPECT_EQ(c.height, engine::GetResultLyricLine(0, 0, 0).height);
    }
}

// ---- One field list per record ----------------------------------------------

namespace rt = engine::resulttext;

// Visits a record's field list, counting its fields, and gives field number
// `only` a value of its own, never its default (-1 changes none). Records kept
// inside the record (Fixed, Vector, Optional) are given one element so that
// their fields are visited too; engine arrays stay empty (the whole-result
// round trip above covers them).
class FieldFiller {
public:
    // Presents the filler to the field lists as a visitor that takes no values from a text.
    static constexpr bool kReads = false;

    // Fields are numbered from 0 in the order the list visits them, so -1 matches none and the
    // visit only counts them and adds the missing elements.
    explicit FieldFiller(int only) : only_(only) {}
    int Count() const { return count_; }
    const char* Key() const { return key_; }

    void Int(const char* key, int32_t& v) {
        // Mine has already stepped the count, so field 4 gets 1005, a number unlikely to be a
        // default.
        if (Mine(key)) v = 1000 + count_;
    }
    template <class Flag>
    void Bool(const char* key, Flag& v) {
        // Flipping differs from the default whether that is on or off; Flag is a template
        // parameter because flags are not all stored in the same type.
        if (Mine(key)) v = !v;
    }
    void Name(const char* key, const engine::ResultNameTable& table, int32_t& v) {
        // Moves to the next name and wraps at the table's end, so the value stays one that the
        // table can write.
        if (Mine(key)) v = (v + 1) % table.count;
    }
    void Point(const char* key, rt::PointRule, engine::ResultPoint& p) {
        // Both coordinates are above zero, so the rule against negative points is not broken:
        // field 0 gets {1, 2}.
        if (Mine(key)) p = {count_, count_ + 1};
    }
    void Fraction(const char* key, engine::PackedFraction& f) {
        if (Mine(key)) f = engine::PackSignedFraction(count_, count_ + 1);
    }
    void String(const char* key, char* text, int32_t size) {
        // The quotes make each string field pass through the doubling of quotes as well; snprintf
        // cuts the text to the record's size.
        if (Mine(key)) std::snprintf(text, size_t(size), "f%d \"q\"", count_);
    }
    // Neither this nor the version takes a field number: a constant has no variable to change, and
    // an invented version would be judged as a format instead of coming back as a number.
    void Constant(const char*, int32_t) {}
    void Version(const char*, int32_t&) {}
    void LyricHeight(const char* key, int32_t& v) { Int(key, v); }
    // The group has no record of its own: its fields belong to the enclosing record and go on with
    // the same numbering.
    template <class Fields>
    void Object(const char*, Fields fields) {
        fields(*this);
    }
    template <class T, class Fields>
    void Optional(const char*, bool& present, T& record, Fields fields) {
        // Set in the counting visit too, so the optional record's fields have numbers and are
        // already part of the base text.
        present = true;
        fields(*this, record);
    }
    template <class T, class Fields>
    void Records(const char*, const char*, T*&, int32_t&, const T&, Fields) {}
    template <class T, class Fields>
    void Fixed(const char*, const char*, T* array, int32_t& count, int32_t, const T* initial, Fields fields) {
        if (!array) return;
        // An element that is already there is kept, such as the one note of a default chord;
        // otherwise the first slot is filled from the defaults, if the caller gives them.
        if (count < 1) {
            count = 1;
            if (initial) array[0] = *initial;
        }
        fields(*this, array[0]);
    }
    template <class T, class Fields>
    void Vector(const char*, const char*, std::vector<T>& items, const T& initial, Fields fields) {
        // Filled only when empty: copies of the base record already hold the element, and filling
        // it again would undo nothing but must not replace it.
        if (items.empty()) items.assign(1, initial);
        fields(*this, items[0]);
    }
    void Bars(const char*, const char*, engine::ResultStave&) {}

private:
    bool Mine(const char* key) {
        // The count goes up whether or not the field matches, because later fields depend on it
        // for their numbers.
        if (count_++ != only_) return false;
        key_ = key;
        return true;
    }
    int only_;
    int count_ = 0;
    const char* key_ = "";
};

// Each field in turn set to a value of its own: it must show in the text, and
// reading the text into a fresh record must give it back.
template <class T, class Fields>
void ExpectEveryFieldRoundTrips(const T& initial, Fields fields) {
    T base = initial;
    // This visit also puts one element into the empty inner arrays of `base`. The base text is
    // written after it; otherwise the added elements alone would make each text differ, and an
    // unwritten field would go unnoticed.
    FieldFiller structure(-1);
    fields(structure, base);
    // With no fields the loop below would not run and the test would pass without checking
    // anything.
    ASSERT_GT(structure.Count(), 0);
    const std::string baseText = rt::WriteRecordText(base, fields);
    for (int k = 0; k < structure.Count(); k++) {
        T record = base;
        FieldFiller filler(k);
        fields(filler, record);
        SCOPED_TRACE(filler.Key());
        const std::string text = rt::WriteRecordText(record, fields);
        EXPECT_NE(baseText, text) << "not written";
        // Starts from the plain defaults and not from `base`, so the added elements and the
        // changed value can come only from the text.
        T back = initial;
        ASSERT_EQ(nullptr, rt::ReadRecordText(text, back, fields)) << text;
        // Comparing texts needs no equality operator on the records; it is enough because the
        // check above has shown that the changed field appears in the text.
        EXPECT_EQ(text, rt::WriteRecordText(back, fields)) << "not read back";
    }
}

TEST(ResultTextFields, EveryFieldOfEveryRecordIsWrittenAndReadBack) {
    using namespace engine;
    struct RecordCase {
        const char* name;
        // A plain function pointer suffices since the lambdas capture nothing. Their inner lambdas
        // take `auto& io`, so one field list serves the filler, the writer and the reader. A
        // record with a new field list needs a case here to be covered.
        void (*check)();
    };
    const RecordCase kCases[] = {
        {"format",
         [] {
             ExpectEveryFieldRoundTrips(rt::TextFormat{},
                                        [](auto& io, rt::TextFormat& r) { rt::FormatFields(io, r); });
         }},
        {"note",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultNote(),
                                        [](auto& io, ResultNote& r) { rt::NoteFields(io, r); });
         }},
        {"beam",
         [] {
             ExpectEveryFieldRoundTrips(ResultBeam{}, [](auto& io, ResultBeam& r) { rt::BeamFields(io, r); });
         }},
        {"chord",
         [] {
             ExpectEveryFieldRoundTrips(DefaultChordRecord(),
                                        [](auto& io, ChordRecord& r) { rt::ChordFields(io, r); });
         }},
        {"clef",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultClef(),
                                        [](auto& io, ResultClef& r) { rt::ClefFields(io, r); });
         }},
        {"key signature",
         [] {
             ExpectEveryFieldRoundTrips(ResultKeySignature{}, [](auto& io, ResultKeySignature& r) {
                 rt::KeySignatureFields(io, r);
             });
         }},
        {"time signature",
         [] {
             ExpectEveryFieldRoundTrips(ResultTimeSignature{}, [](auto& io, ResultTimeSignature& r) {
                 rt::TimeSignatureFields(io, r);
             });
         }},
        {"bar line",
         [] {
             ExpectEveryFieldRoundTrips(ResultBarline{},
                                        [](auto& io, ResultBarline& r) { rt::BarlineFields(io, r); });
         }},
        {"bar",
         [] {
             // In the text a bar is grouped by kind, so the fields are checked on the text's own
             // bar record and not on the engine's event list.
             ExpectEveryFieldRoundTrips(rt::TextBar{},
                                        [](auto& io, rt::TextBar& r) { rt::BarFields(io, r); });
         }},
        {"lyric element",
         [] {
             ExpectEveryFieldRoundTrips(ResultLyricElement{}, [](auto& io, ResultLyricElement& r) {
                 rt::LyricElementFields(io, r);
             });
         }},
        {"lyric line",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultLyricLine(),
                                        [](auto& io, ResultLyricLine& r) { rt::LyricLineFields(io, r); });
         }},
        {"text",
         [] {
             // Without engine:: the name would mean the fixture class declared above in this
             // namespace.
             ExpectEveryFieldRoundTrips(DefaultResultText(),
                                        [](auto& io, engine::ResultText& r) { rt::TextFields(io, r); });
         }},
        {"dynamic",
         [] {
             // Dynamics and flow controls share one record and one field list; only the table of
             // type names differs, so each table gets its own case.
             ExpectEveryFieldRoundTrips(DefaultResultItem(), [](auto& io, ResultItem& r) {
                 rt::ItemFields(io, kDynamicTypeNames, r);
             });
         }},
        {"flow control",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultItem(), [](auto& io, ResultItem& r) {
                 rt::ItemFields(io, kFlowControlTypeNames, r);
             });
         }},
        {"floating symbol",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultFloatingSymbol(), [](auto& io, ResultFloatingSymbol& r) {
                 rt::FloatingSymbolFields(io, r);
             });
         }},
        {"stave",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultStave(),
                                        [](auto& io, ResultStave& r) { rt::StaveFields(io, r); });
         }},
        {"slur",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultSlur(),
                                        [](auto& io, ResultSlur& r) { rt::SlurFields(io, r); });
         }},
        {"system",
         [] {
             ExpectEveryFieldRoundTrips(ResultSystem{},
                                        [](auto& io, ResultSystem& r) { rt::SystemFields(io, r); });
         }},
        {"page",
         [] {
             ExpectEveryFieldRoundTrips(ResultPage{}, [](auto& io, ResultPage& r) { rt::PageFields(io, r); });
         }},
        {"header",
         [] {
             ExpectEveryFieldRoundTrips(DefaultResultHeader(),
                                        [](auto& io, ResultHeader& r) { rt::HeaderFields(io, r); });
         }},
    };
    for (const RecordCase& c : kCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
