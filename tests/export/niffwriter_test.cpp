// The NIFF export: scores built here are written to a file and read back by
// our own NIFF reader (niffreader.h), which checks the whole file against the
// format; then the chunks are compared with what the score asks for, in
// golden chunk trees or line by line.
#include "export/niffwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/exporttesting.h"
#include "export/niffreader.h"
#include "export/niffstaffwriter.h"
#include "platform/niff/niffio.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"

namespace niffwriter_test {

using niffread::NiffReading;
using Fields = Tokens::ChordFields;

// Puts a newline after each line, so two lists compare as one multi-line string and a mismatch
// prints as a readable text difference. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Exports the main score; a written file must read back sound.
NiffReading Export(const wchar_t* name, bool expectWritten = true, std::vector<uint8_t>* written = nullptr) {
    TempExportFile file(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function that
    // returns a value. On failure the count and text of the message boxes tell which step refused
    // the score.
    EXPECT_EQ(expectWritten, WriteNiffFile(file.path()))
        << "boxes " << ExportScore::boxes << " "
        << std::string(ExportScore::lastBox.begin(), ExportScore::lastBox.end());
    // The bytes are read and parsed in the refused case as well; the caller then gets the reading
    // without the soundness check below.
    std::vector<uint8_t> bytes = ReadBytes(file.path());
    NiffReading reading = niffread::ReadNiff(bytes.data(), bytes.size());
    if (written) *written = bytes;
    if (expectWritten) {
        // The problems and the whole tree are printed together, since a problem line alone rarely
        // shows where in the file it lies. The reading goes back to the caller even when it is
        // unsound.
        EXPECT_TRUE(reading.Sound()) << Joined(reading.problems) << reading.Tree();
    }
    return reading;
}

// The chunks of the staff (n-th "staf" list of the file) after its header.
std::vector<std::string> StaffBody(const NiffReading& dump, int n = 0) {
    // The reader lists a chunk as one line and its tags as further lines that begin with "  +".
    // Skipping "sthd" and the tag lines that follow it leaves the staff from its first real chunk
    // on, which may be a page text such as the title.
    std::vector<std::string> staff = dump.List("staf", n);
    size_t at = 0;
    while (at < staff.size() && (staff[at] == "sthd" || staff[at].rfind("  +", 0) == 0)) at++;
    return std::vector<std::string>(staff.begin() + long(at), staff.end());
}

// Stream 0 holds the page texts and stream 1 the music. The numbers given to Finish come back in
// the file as page width, page height and staff height, so the hex values below can be traced to
// them.
TEST(NiffFile, OneStaveScoreHasSetupPartsStringsAndOneStaffPerSystem) {
    ExportScore score;
    score.Set(0, Tokens().PageText(5, L"Ode", 100, 40).End().bytes);
    score.Set(1, Tokens().Clef(1).Note(5).Note(5).Note(5).Note(5).BarEnd().SystemEnd().End().bytes, 5, false,
              L"Flute");
    score.Finish(2100, 2970, 100);
    NiffReading dump = Export(L"niff-one-stave.nif");

    std::vector<std::string> setup = dump.List("setp");
    // The size checks are ASSERTs because the lines after them index the list; a short list ends
    // the test instead of reading past its end.
    ASSERT_GE(setup.size(), 3u) << Joined(dump.lines);
    EXPECT_EQ("clt ", setup[0]);
    // Version "6b", program type 2, inches, 100 units, no MIDI clocks.
    EXPECT_EQ(
        "nnfo 36620000000000000201"
        "0064ffff",
        setup[1]);
    // The first instrument part (ID 0): name at 0, abbreviation after "Flute"
    // and its terminator, one stave, no channel or cable, no transposition.
    EXPECT_EQ((std::vector<std::string>{"part 0000"
                                        "00000000"
                                        "00000006"
                                        "01ffff00"}),
              dump.List("prts"));
    // The length 16 has to be given, as a plain literal would stop at its first zero byte. "Flute"
    // and its terminator take 6 bytes, so the abbreviation starts at 6 and the title at 12, the
    // offsets that the part and the text chunk carry.
    EXPECT_EQ(std::string("Flute\0Flute\0Ode\0", 16), dump.strings);

    std::vector<std::string> page = dump.List("page");
    ASSERT_GE(page.size(), 3u);
    EXPECT_EQ("pghd", page[0]);
    EXPECT_EQ("  +48 0834", page[1]);  // 2100
    EXPECT_EQ("  +17 0b9a", page[2]);  // 2970
    EXPECT_EQ(1, dump.Count("LIST syst {"));
    std::vector<std::string> staff = dump.List("staf");
    ASSERT_GE(staff.size(), 8u);
    // Part ID 0, five lines, placement, width and height; then the title, with
    // its string's offset (12) and its page position.
    EXPECT_EQ("sthd", staff[0]);
    EXPECT_EQ("  +32 0000", staff[1]);
    EXPECT_EQ("  +29 05", staff[2]);
    EXPECT_EQ("  +17 0064", staff[5]);
    EXPECT_EQ("text 0000000c", staff[6]);
    EXPECT_EQ("  +3 70676864", staff[7]);  // anchored to "pghd"
}

// Each case gives the tokens of one stave and the chunks expected after the staff header. In a
// "tmsl" line the first byte is a kind and the rest a fraction in hex: 0200030004 is kind 02 at
// 3/4. Kind 02 gives a place within the bar, kind 01 the start of the next bar.
TEST(NiffFile, StaffChunksFollowTheTokens) {
    struct Case {
        const char* name;
        Tokens tokens;
        std::vector<std::string> expected;  // the staff after its header
    };
    // Codes 4, 5 and 6 stand for an eighth, a quarter and a half, both for notes and for the lower
    // number of Time: Time(3, 4) is expected as "time 0308", which is 3/8.
    Tokens::ChordFields beamStart, beamMiddle, beamEnd;
    beamStart.code = beamMiddle.code = beamEnd.code = 4;
    // beamMiddle and beamEnd hold the same fields. The expected "beam 0101" and "beam 0200"
    // therefore have to come from where the chord stands in the beam, not from a mark on the
    // chord.
    beamStart.beamed = beamMiddle.beamed = beamEnd.beamed = true;
    beamStart.beamStart = true;
    Tokens::ChordFields naturalSharp;
    // One head whose second value is 6. The expected output is a single note chunk followed by two
    // "acdl" chunks, 03 and 04, in that order.
    naturalSharp.heads = {
        {4, 6}
    };
    // A grace chord takes no time in the bar: its eighth is written, the next stem follows without
    // a "tmsl" between them, and the bar still ends at 1/4, the length of the quarter alone.
    Tokens::ChordFields grace;
    grace.grace = true;
    grace.code = 4;
    // clang-format off
    std::vector<Case> cases = {
        {"common time written as -1/-1; a second signature in the bar writes no chunk (but times the bar)",
         Tokens().Time(4, 5, true).Time(3, 5).Rest(7), {
             "tmsl 0200000001", "time ffff", "rest 020000030004", "  +47 0000",
             "tmsl 0200030004", "barl 01010001", "tmsl 0100030004"}},
        {"cut time -2/-1, three flats 10",
         Tokens().Time(2, 6, true).Key(-3).Rest(7), {
             "tmsl 0200000001", "time feff", "keys 0a", "rest 020000010001", "  +47 0000",
             "tmsl 0200010001", "barl 01010001", "tmsl 0100010001"}},
        {"3/4 keeps its numbers with the symbol flag",
         Tokens().Time(3, 5, true).Rest(7).BarEnd(), {
             "tmsl 0200000001", "time 0304", "rest 020000030004", "  +47 0000",
             "tmsl 0200030004", "barl 01010001", "tmsl 0100030004"}},
        {"a natural-sharp writes a natural, then a sharp",
         Tokens().Time(1, 5).Chord(naturalSharp).BarEnd(), {
             "tmsl 0200000001", "time 0104", "stem", "  +47 0000", "  +22 000100",
             "note 040400010004", "acdl 03", "acdl 04",
             "tmsl 0200010004", "barl 01010001", "tmsl 0100010004"}},
        {"an end repeat: sign, thin, thick, then the next bar's start",
         Tokens().Time(1, 5).Note(5).BarEnd(3), {
             "tmsl 0200000001", "time 0104", "stem", "  +47 0000", "  +22 000100", "note 040400010004",
             "tmsl 0200010004", "rept 000a00", "barl 01010001", "barl 02010001", "tmsl 0100010004"}},
        {"a start repeat before the first chord opens the bar without ending one",
         Tokens().BarEnd(2).Time(1, 5).Note(5).BarEnd(), {
             "barl 02010001", "barl 01010001", "rept 000a00", "tmsl 0100000001",
             "tmsl 0200000001", "time 0104", "stem", "  +47 0000", "  +22 000100", "note 040400010004",
             "tmsl 0200010004", "barl 01010001", "tmsl 0100010004"}},
        {"three beamed eighths: parts (0,2) with the count, (1,1), (2,0)",
         Tokens().Time(3, 4).Chord(beamStart).Chord(beamMiddle).Chord(beamEnd).BarEnd(), {
             "tmsl 0200000001", "time 0308",
             "stem", "  +47 0000", "  +22 000100", "beam 0002", "  +18 0000", "  +28 0003",
             "note 040400010008",
             "tmsl 0200010008", "stem", "  +47 0000", "  +22 000100", "beam 0101", "  +18 0000",
             "note 040400010008",
             "tmsl 0200010004", "stem", "  +47 0000", "  +22 000100", "beam 0200", "  +18 0000",
             "note 040400010008",
             "tmsl 0200030008", "barl 01010001", "tmsl 0100030008"}},
        {"a grace chord without the small flag has neither grace nor small tag",
         Tokens().Time(1, 5).Chord(grace).Note(5).BarEnd(), {
             "tmsl 0200000001", "time 0104", "stem", "  +47 0000", "  +22 000100", "note 040400010008",
             "stem", "  +47 0000", "  +22 000100", "note 040400010004",
             "tmsl 0200010004", "barl 01010001", "tmsl 0100010004"}},
    };
    // clang-format on
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        // SystemEnd and End are appended to the case's own tokens, which is why the loop takes the
        // cases by non-const reference. The first two cases have no BarEnd, yet expect a bar line
        // and a next bar's start, so the end of the system has to close an open bar.
        score.Set(1, c.tokens.SystemEnd().End().bytes, 5, false, L"Oboe");
        score.Finish();
        NiffReading dump = Export(L"niff-staff.nif");
        // The header is cut off before comparing, so the default sizes that Finish uses here have
        // no effect on the result.
        EXPECT_EQ(Joined(c.expected), Joined(StaffBody(dump)));
    }
}

// The first node of a spanner carries a "+28" tag with the number of nodes, 2 for a slur and 3 for
// the triplet, and later nodes repeat just the "+18" ID. The triplet's "+45" starts with 3/8 and
// then 1/4: three eighths in the time of one quarter.
TEST(NiffFile, SpannersWriteTheirNodesAfterTheirObjects) {
    struct Case {
        const char* name;
        Tokens tokens;
        std::vector<std::string> spannerLines;  // the staff's spanner chunks and their tags, in order
    };
    // clang-format off
    std::vector<Case> cases = {
        {"a slur from one quarter to the next marks both",
         Tokens().Time(2, 5).Slur(32).Note(5).Note(5).BarEnd(),
         {"slur", "  +44 01", "  +18 0000", "  +28 0002", "slur", "  +18 0000"}},
        {"a triplet of eighths: three nodes, the first with its description",
         Tokens().Time(1, 5).Tuplet(32, 3, 8).Note(4).Note(4).Note(4).BarEnd(),
         {"tupl", "  +45 000300080001000401", "  +18 0000", "  +28 0003", "tupl", "  +18 0000", "tupl",
          "  +18 0000"}},
        {"a tie to the same note of the next chord",
         Tokens().Time(2, 5).Tie().Note(5).Note(5).BarEnd(),
         {"tie ", "  +44 02", "  +18 0000", "  +28 0002", "tie ", "  +18 0000"}},
        {"a crescendo over four quarters, a whole note of time",
         Tokens().Time(4, 5).Hairpin(18).Note(5).Note(5).Note(5).Note(5).BarEnd(),
         {"hrpn 02", "  +44 01", "  +18 0000", "  +28 0002", "hrpn 02", "  +18 0000"}},
    };
    // clang-format on
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        score.Set(1, c.tokens.SystemEnd().End().bytes, 5, false, L"Oboe");
        score.Finish();
        NiffReading dump = Export(L"niff-spanners.nif");
        std::vector<std::string> found;
        // Remembers whether the last chunk was a spanner, because a tag line doesn't say which
        // chunk it belongs to.
        bool inSpanner = false;
        for (const std::string& line : StaffBody(dump)) {
            bool tag = line.rfind("  +", 0) == 0;
            // Chunk names have four characters, so "tie " is matched with its trailing space.
            // Beams are collected too, although no case has one, so an unexpected beam chunk would
            // fail the comparison.
            bool spanner = line.rfind("slur", 0) == 0 || line.rfind("tupl", 0) == 0 ||
                           line.rfind("tie ", 0) == 0 || line.rfind("hrpn", 0) == 0 ||
                           line.rfind("beam", 0) == 0;
            // A tag line leaves the state alone and so shares the fate of its chunk. The state has
            // to be set before the line is stored, or the spanner chunk itself would be missed and
            // the chunk after it kept.
            if (!tag) inSpanner = spanner;
            if (inSpanner) found.push_back(line);
        }
        EXPECT_EQ(Joined(c.spannerLines), Joined(found));
    }
}

TEST(NiffFile, StaveWithoutContentGetsBarsOfRestsAndReducedHeight) {
    ExportScore score;
    // Two bars of 2/4: two quarters, then a half note. This stave alone decides how many bars the
    // empty one below gets and how long they are.
    score.Set(1, Tokens().Time(2, 5).Note(5).Note(5).BarEnd().Note(6).BarEnd().SystemEnd().End().bytes, 5,
              false, L"Violin");
    score.Set(2, Tokens().SystemEnd().End().bytes, 5, false, L"Viola");
    // Stave arrays are indexed by stream number, so 2 is the viola, which the file lists as its
    // second staff with part ID 1.
    StaveAttributes.smallStave[2] = true;
    score.Finish(2100, 2970, 100);
    NiffReading dump = Export(L"niff-empty-stave.nif");

    EXPECT_EQ(2, dump.Count("LIST staf {"));
    std::vector<std::string> header = dump.List("staf", 1);
    ASSERT_GE(header.size(), 6u);
    EXPECT_EQ("  +32 0001", header[1]);
    // 0x42 is 66: two thirds of 100 is 66.67, cut down and not rounded up to 67.
    EXPECT_EQ("  +17 0042", header[5]);  // two thirds of 100
    // Two bars of whole-bar rests (of no voice), as many as the first stave's
    // system has.
    const std::vector<std::string> bars = {"tmsl 0200000001", "rest 020000010002", "tmsl 0200010002",
                                           "barl 01010001",   "tmsl 0100010002",   "rest 020000010002",
                                           "tmsl 0200010002", "barl 01010001",     "tmsl 0100010001"};
    // Trace of the kinds of "tmsl": both bars end at kind 02 with 1/2, counted from their own
    // start, while kind 01 gives 1/2 after the first bar and 1/1 after the second, counted on
    // through the staff.
    EXPECT_EQ(Joined(bars), Joined(StaffBody(dump, 1)));
}

TEST(NiffFile, RefusedScoresShowTheNiffMessageAndWriteNothing) {
    ExportScore score;
    // Finish isn't called either. The export has to refuse this before any chunk is written, with
    // one message box and not one for each step that could fail.
    MainScore.staveCount = 0;  // not even the page stream
    TempExportFile file(L"niff-refused.nif");
    EXPECT_FALSE(WriteNiffFile(file.path()));
    EXPECT_EQ(1, ExportScore::boxes);
    EXPECT_NE(std::wstring::npos, ExportScore::lastBox.find(L"creating the NIFF file"));
    EXPECT_TRUE(ReadBytes(file.path()).empty());
}

// The string list has a cursor, and OnText takes the string under it. "Adagio" doesn't match
// "Allegro", so it throws and the cursor stays; the right text is then accepted and moves the
// cursor past the end, where Current gives null. The writer must therefore work on the caller's
// list and not on a copy.
TEST(NiffStaffWriter, TextThatIsNotTheNextListedStringIsRefused) {
    ExportScore score;
    NiffStringList strings;
    strings.Append(L"Allegro");
    NiffLayoutRecord layout;
    CMRWReaderWriter writer(strings, layout);
    ReaderText label;
    label.kind = kReaderTextLabel;
    label.label = L"Adagio";
    EXPECT_THROW(writer.OnText(label), CNiffWriterError);
    label.label = L"Allegro";
    EXPECT_NO_THROW(writer.OnText(label));
    EXPECT_EQ(nullptr, strings.Current());
}

// ---- Golden chunk trees ------------------------------------------------------

// MERROWDALE_UPDATE_GOLDEN=1 rewrites the trees from the output, and the
// files themselves as the NIFF reader's fuzz seeds; read them before keeping
// them.
void ExpectGoldenTree(const std::string& name, const std::string& tree, const std::vector<uint8_t>& file) {
    // The folder comes from a macro set by the build. The case's name is the file's stem, so
    // renaming a case means renaming its golden tree and its seed.
    std::string path = std::string(MERROWDALE_EXPORT_GOLDEN) + "\\niff\\" + name + ".tree";
    const char* update = getenv("MERROWDALE_UPDATE_GOLDEN");
    // Just the first character is looked at, so any value that begins with 1 turns updating on.
    if (update && *update == '1') {
        // Binary mode keeps "\n" from becoming "\r\n" on Windows. The tree is read back in binary
        // below, and the two modes have to agree or the comparison would fail on line ends.
        std::ofstream(path, std::ios::binary) << tree;
        std::ofstream(std::string(MERROWDALE_NIFF_SEEDS) + "\\" + name + ".nif", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        // An updating run compares nothing and so passes whatever the export wrote.
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // The ASSERT leaves just this function, so a missing golden file fails its own case and the
    // caller's loop goes on with the next one.
    ASSERT_TRUE(in.good()) << "no golden file " << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), tree);
}

// A plain function pointer, so the lambdas in the table may not capture anything; the sample names
// are written into their bodies for that reason.
struct GoldenCase {
    const char* name;
    void (*build)(ExportScore& score);
};

// Works on a copy, because SystemEnd and End append to the tokens they are called on. It closes
// the system and the stream itself, so callers pass the bars without either.
void OneStave(ExportScore& score, const Tokens& tokens, const wchar_t* name = L"Oboe") {
    Tokens t = tokens;
    score.Set(1, t.SystemEnd().End().bytes, 5, false, name);
    score.Finish(2100, 2970, 100);
}

// Every bar-line code once, each after a note of its own bar.
void BarlineGroups(ExportScore& score) {
    Tokens t;
    // With a time signature of 1/4 each quarter note fills its bar, so the nine codes from 0 to 8
    // give nine complete bars.
    t.Time(1, 5);
    for (int code = 0; code <= 8; code++) t.Note(5).BarEnd(code);
    OneStave(score, t);
}

// Every clef type with an octave code of its own.
void Clefs(ExportScore& score) {
    Tokens t;
    t.Time(1, 5);
    // The remainder keeps the octave code within 0 to 7: types 1 to 7 use their own number, type 8
    // gives 0, 9 gives 1 and 10 gives 2.
    for (int type = 1; type <= 10; type++) t.Clef(type, type % 8).Note(5).BarEnd();
    OneStave(score, t);
}

void KeysAndTimes(ExportScore& score) {
    Tokens t;
    // Two signatures in one bar: the second one, 3/4, sets the length of the rest though the first
    // is the one written. The bars after it cover cut time and a 3/4 with the symbol flag.
    t.Key(-3).Time(4, 5, true).Time(3, 5).Rest(7).BarEnd();
    t.Time(2, 6, true).Rest(7).BarEnd().Time(3, 5, true).Rest(7).BarEnd();
    OneStave(score, t);
}

// Two-line and one-line percussion staves.
void Percussion(ExportScore& score) {
    // The number after the tokens is the stave's line count, 2 and 1 here instead of the usual 5.
    score.Set(1, Tokens().Time(1, 5).Note(5, 0, 5).BarEnd().SystemEnd().End().bytes, 2, false, L"Snare");
    score.Set(2, Tokens().Time(1, 5).Note(5, 0, 4).BarEnd().SystemEnd().End().bytes, 1, false, L"Triangle");
    score.Finish(2100, 2970, 100);
}

void GraceWithoutSmallSize(ExportScore& score) {
    // Designated initializers must name the fields in the order in which ChordFields declares
    // them, so code comes before grace.
    OneStave(score, Tokens().Time(1, 5).Chord(Fields{.code = 4, .grace = true}).Note(5).BarEnd());
}

void NaturalSharp(ExportScore& score) {
    OneStave(score, Tokens().Time(1, 5).Chord(Fields{.heads = {{4, 6}}}).BarEnd());
}

void BeamOfThree(ExportScore& score) {
    // The same music as the beam case of the line-by-line test. The golden tree adds what that
    // test cuts off: the setup, the page and the staff header.
    Tokens t;
    t.Time(3, 4).Chord(Fields{.code = 4, .beamed = true, .beamStart = true});
    t.Chord(Fields{.code = 4, .beamed = true}).Chord(Fields{.code = 4, .beamed = true}).BarEnd();
    OneStave(score, t);
}

void Slur(ExportScore& score) { OneStave(score, Tokens().Time(2, 5).Slur(32).Note(5).Note(5).BarEnd()); }

void Triplet(ExportScore& score) {
    OneStave(score, Tokens().Time(1, 5).Tuplet(32, 3, 8).Note(4).Note(4).Note(4).BarEnd());
}

void Tie(ExportScore& score) { OneStave(score, Tokens().Time(2, 5).Tie().Note(5).Note(5).BarEnd()); }

// The tie's note is not in the next chord: no tie is written.
void DroppedTie(ExportScore& score) {
    // The tied note stands at 4 and the next chord at 6. The third chord is at 4 again, which
    // shows that the search for the tie's other end must stop at the next chord and not run on to
    // a later match.
    OneStave(score, Tokens().Time(3, 5).Tie().Note(5, 0, 4).Note(5, 0, 6).Note(5, 0, 4).BarEnd());
}

void Crescendo(ExportScore& score) {
    OneStave(score, Tokens().Time(4, 5).Hairpin(18).Note(5).Note(5).Note(5).Note(5).BarEnd());
}

// Two staves over three systems: the first system has content only in the
// lower stave (the title goes there, and the upper one, reduced, is filled
// with rests at the lower one's place), the second none at all (no system
// list), the third both.
void EmptySystemsAndStaves(ExportScore& score) {
    score.Set(0, Tokens().PageText(5, L"Ode", 100, 40).PageText(6, L"Anon", 1800, 40).End().bytes);
    // The two SystemEnds at the start are two systems in which this stave has nothing; its music
    // begins in the third.
    score.Set(1, Tokens().SystemEnd().SystemEnd().Time(2, 5).Note(5).Note(5).BarEnd().SystemEnd().End().bytes,
              5, false, L"Violin");
    // The first system has two bars, a pair of quarters and a half rest, and the third a single
    // half note, as long as the violin's two quarters. The time signature is given just once and
    // has to hold on into the third system.
    score.Set(2,
              Tokens()
                  .Time(2, 5)
                  .Note(5)
                  .Note(5)
                  .BarEnd()
                  .Rest(6)
                  .BarEnd()
                  .SystemEnd()
                  .SystemEnd()
                  .Note(6)
                  .BarEnd()
                  .SystemEnd()
                  .End()
                  .bytes,
              5, false, L"Cello");
    StaveAttributes.smallStave[1] = true;
    score.Finish(2100, 2970, 100);
}

void Sample(ExportScore& score, const char* name) {
    BuildGoldenSample(score, name, true);
    // The name is set after the sample is built, so it is what the export finds. "Piano" is
    // shorter than the limit, and wcsncpy fills the rest with zeros, so the name ends properly.
    wcsncpy(StaveAttributes.name[1], L"Piano", kStaveNameChars - 1);
}

TEST(NiffGolden, SmallScoresWriteTheirChunkTrees) {
    // clang-format off
    const GoldenCase cases[] = {
        {"barline-groups",            BarlineGroups},
        {"clefs",                     Clefs},
        {"keys-and-times",            KeysAndTimes},
        {"percussion",                Percussion},
        {"grace-without-small-size",  GraceWithoutSmallSize},
        {"natural-sharp",             NaturalSharp},
        {"beam-of-three",             BeamOfThree},
        {"slur",                      Slur},
        {"triplet",                   Triplet},
        {"tie",                       Tie},
        {"dropped-tie",               DroppedTie},
        {"crescendo",                 Crescendo},
        {"empty-systems-and-staves",  EmptySystemsAndStaves},
        {"sample-accidentals-and-ties", [](ExportScore& s) { Sample(s, "accidentals-and-ties"); }},
        {"sample-beams",              [](ExportScore& s) { Sample(s, "beams"); }},
        {"sample-triplets",           [](ExportScore& s) { Sample(s, "triplets"); }},
        {"sample-endings-and-repeats", [](ExportScore& s) { Sample(s, "endings-and-repeats"); }},
        {"sample-two-voices",         [](ExportScore& s) { Sample(s, "two-voices"); }},
        {"sample-lyrics",             [](ExportScore& s) { Sample(s, "lyrics"); }},
        {"sample-wedges",             [](ExportScore& s) { Sample(s, "wedges"); }},
        {"sample-chord-symbols",      [](ExportScore& s) { Sample(s, "chord-symbols"); }},
    };
    // clang-format on
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        // The builders have to leave the score finished, as Export writes it straight away.
        c.build(score);
        std::vector<uint8_t> file;
        // The file has to read back as sound before its tree is compared. The bytes are kept
        // because an updating run stores them as a seed for the reader.
        NiffReading reading = Export(L"niff-golden.nif", true, &file);
        ExpectGoldenTree(c.name, reading.Tree(), file);
    }
}

// ---- Strings on a multi-byte code page --------------------------------------

class NiffCodePage {
public:
    // The code page stays set for the life of this object, and the destructor sets it back to 0. A
    // failing ASSERT that leaves the test early therefore can't carry the code page into later
    // tests.
    explicit NiffCodePage(UINT codePage) { SetNiffAnsiCodePageForTesting(codePage); }
    ~NiffCodePage() { SetNiffAnsiCodePageForTesting(0); }
};

std::string Ansi(const std::wstring& text, UINT codePage) {
    char out[256] = {};
    // The length -1 makes the call convert the terminator too, so the buffer can be read as a C
    // string. A text that doesn't fit in 256 bytes makes the call return 0, and the result is
    // empty.
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

// The parts precede the string table, so their offsets are counted before it
// is written: in bytes, which on a double-byte code page are not characters.
TEST(NiffFile, PartNamesOnAMultiByteCodePagePointAtTheirBytes) {
    NiffCodePage japanese(932);
    // The first name is 3 characters but 6 bytes, so whatever follows it lies 3 bytes further on
    // than a count of characters would say. The second name is 7 characters and 12 bytes: five
    // Japanese characters, a space and a digit.
    const std::wstring names[] = {L"\x30D4\x30A2\x30CE", L"\x30D0\x30A4\x30AA\x30EA\x30F3 2"};
    ExportScore score;
    score.Set(0, Tokens().PageText(5, L"\x6625", 100, 40).End().bytes);
    score.Set(1, Tokens().Time(1, 5).Note(5).BarEnd().SystemEnd().End().bytes, 5, false, names[0].c_str());
    score.Set(2, Tokens().Time(1, 5).Note(5).BarEnd().SystemEnd().End().bytes, 5, false, names[1].c_str());
    score.Finish(2100, 2970, 100);
    NiffReading reading = Export(L"niff-932.nif");

    std::vector<std::string> parts = reading.List("prts");
    ASSERT_EQ(2u, parts.size());
    for (size_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        // "part " then the part ID, the name's and the abbreviation's offsets.
        uint32_t offset = uint32_t(std::stoul(parts[p].substr(9, 8), nullptr, 16));
        std::string expected = Ansi(names[p], 932);
        // Also catches a failed conversion: Ansi would give an empty string, and the comparison
        // below could then match an empty entry.
        ASSERT_GT(expected.size(), names[p].size()) << "two bytes a Japanese character";
        // The bound is checked before the pointer is formed. The comparison then reads up to the
        // next zero byte, so an offset into the middle of a name gives a different text.
        ASSERT_LT(offset, reading.strings.size());
        EXPECT_EQ(expected, std::string(reading.strings.c_str() + offset));
    }
    // The title's text chunk points at its string after the parts'.
    EXPECT_NE(std::string::npos, reading.strings.find(Ansi(L"\x6625", 932)));
}

// ---- A failing kit step -----------------------------------------------------

// The kit's file record takes `left` more bytes, then every write comes back
// short, as on a full disk.
struct NiffFullDisk {
    // The hook and the write step are plain function pointers with no room for an object, so their
    // state is static. Two of these objects can't be used at the same time.
    static inline size_t left = 0;
    static inline size_t (*original)(NIFFIOFile*, const void*, size_t) = nullptr;
    static size_t Write(NIFFIOFile* file, const void* bytes, size_t n) {
        // A write that doesn't fit takes nothing and leaves the count as it was. With 10 bytes
        // left, a write of 20 returns 0.
        if (n > left) return 0;
        left -= n;
        return original(file, bytes, n);
    }
    static void Hook(NIFFIOFile* file) {
        // The kit's own write function has to be saved before it is replaced, since Write passes
        // the bytes that still fit on to it.
        original = file->write;
        file->write = Write;
    }
    explicit NiffFullDisk(size_t bytes) {
        left = bytes;
        SetNiffFileHookForTesting(Hook);
    }
    // Without this the hook would stay installed, and later exports would run into the same limit.
    ~NiffFullDisk() { SetNiffFileHookForTesting(nullptr); }
};

TEST(NiffFile, FailedKitStepIsShownOnceAndTheOldFileStays) {
    struct Case {
        const char* name;
        size_t bytes;  // written before the disk is full
        const wchar_t* message;
    };
    // A whole export of the score below is a few hundred bytes.
    const Case cases[] = {
        {"the form itself",  0,   L"NIFFIOStoreFormNiff failed"},
        {"inside the setup", 60,  nullptr                      },
        {"inside the data",  240, nullptr                      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        score.Set(1, Tokens().Time(2, 5).Note(5).Note(5).BarEnd().Note(6).BarEnd().SystemEnd().End().bytes, 5,
                  false, L"Flute");
        score.Finish(2100, 2970, 100);
        TempExportFile file(L"niff-full-disk.nif");
        {
            // The inner block closes the stream, so the old text is on disk and the file is free
            // before the export starts.
            std::ofstream old(std::filesystem::path(file.path()), std::ios::binary);
            old << "the old file";
        }
        NiffFullDisk disk(c.bytes);
        EXPECT_FALSE(WriteNiffFile(file.path()));
        // One box in each case, though an error may pass through several steps on its way out. The
        // count has to start from 0 with each new ExportScore.
        EXPECT_EQ(1, ExportScore::boxes)
            << std::string(ExportScore::lastBox.begin(), ExportScore::lastBox.end());
        // rfind with position 0 tests for a prefix.
        EXPECT_TRUE(ExportScore::lastBox.rfind(L"NIFFIO", 0) == 0 ||
                    ExportScore::lastBox.rfind(L"Couldn't", 0) == 0)
            << "a kit step's text";
        // The text is fixed only for the limit of 0 bytes, where the first store fails. Which step
        // the other limits hit depends on the sizes of the chunks.
        if (c.message) {
            EXPECT_EQ(c.message, ExportScore::lastBox);
        }
        // Even after 240 bytes were accepted the old text is still there, so the export may not
        // touch the target before the whole file is written.
        EXPECT_EQ("the old file", file.Text());
    }
}

}  // namespace niffwriter_test
