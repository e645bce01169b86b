// The NIFF export: scores built here are written to a file, which is read back
// as a tree of lists and chunks (sizes checked on the way) and compared chunk
// by chunk with what the format asks for.
#include "export/niffwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/exporttesting.h"
#include "export/niffstaffwriter.h"
#include "platform/niff/niffio.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"

namespace {

// The file as lines: "LIST setp {" and "}" around a list's contents, one line
// per chunk with its fixed fields in hex ("tmsl 0200010004"), one per tag
// ("  +47 0000"). Sizes that do not add up give a line "BAD".
class NiffDump {
public:
    explicit NiffDump(const std::vector<uint8_t>& bytes) : b_(bytes) {
        clt_ = NIFFIOMakeDefaultCLT();
        if (b_.size() < 12 || Id(0) != "RIFX") {
            lines.push_back("BAD");
        } else {
            lines.push_back("RIFX " + Id(8) + " {");
            Contents(12, 8 + Size(4));
            lines.push_back("}");
        }
        NIFFIOCLTDelete(clt_);
    }

    // The lines of the n-th (0 first) list of that type, without its braces.
    std::vector<std::string> List(const std::string& type, int n = 0) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i] != "LIST " + type + " {" || n-- > 0) continue;
            int depth = 0;
            for (size_t j = i + 1; j < lines.size(); j++) {
                if (lines[j] == "}" && depth-- == 0) break;
                if (lines[j].size() > 2 && lines[j].compare(lines[j].size() - 2, 2, " {") == 0) depth++;
                out.push_back(lines[j]);
            }
            break;
        }
        return out;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }
    // The string table's bytes.
    std::string strings;
    std::vector<std::string> lines;

private:
    std::string Id(size_t at) const { return std::string(b_.begin() + long(at), b_.begin() + long(at) + 4); }
    uint32_t Size(size_t at) const {
        return uint32_t(b_[at]) << 24 | uint32_t(b_[at + 1]) << 16 | uint32_t(b_[at + 2]) << 8 | b_[at + 3];
    }
    static std::string Hex(const uint8_t* p, size_t n) {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (size_t i = 0; i < n; i++) s += {digits[p[i] >> 4], digits[p[i] & 15]};
        return s;
    }
    void Contents(size_t at, size_t end) {
        if (end > b_.size()) {
            lines.push_back("BAD");
            return;
        }
        while (at + 8 <= end) {
            std::string id = Id(at);
            size_t size = Size(at + 4);
            size_t data = at + 8;
            if (data + size > end) {
                lines.push_back("BAD");
                return;
            }
            if (id == "LIST") {
                lines.push_back("LIST " + Id(data) + " {");
                Contents(data + 4, data + size);
                lines.push_back("}");
            } else {
                Chunk(id, data, size);
            }
            at = data + size + (size & 1);
        }
        if (at != end) lines.push_back("BAD");
    }
    void Chunk(const std::string& id, size_t data, size_t size) {
        int32_t fixed = -1;
        RIFFIOFOURCC code = RIFFIOFOURCC(uint8_t(id[0])) << 24 | RIFFIOFOURCC(uint8_t(id[1])) << 16 |
                            RIFFIOFOURCC(uint8_t(id[2])) << 8 | RIFFIOFOURCC(uint8_t(id[3]));
        bool known = NIFFIOCLTLookUp(clt_, code, &fixed);
        if (id == "stbl") strings.assign(b_.begin() + long(data), b_.begin() + long(data + size));
        if (!known || fixed < 0 || size_t(fixed) > size) {
            lines.push_back(id);
            return;
        }
        lines.push_back(fixed ? id + " " + Hex(&b_[data], size_t(fixed)) : id);
        for (size_t at = data + size_t(fixed); at < data + size;) {
            if (at + 2 > data + size) {
                lines.push_back("BAD");
                return;
            }
            size_t n = b_[at + 1];
            std::string tag = "  +" + std::to_string(b_[at]);
            lines.push_back(n ? tag + " " + Hex(&b_[at + 2], n) : tag);
            at += 2 + n + (n & 1);
        }
    }

    const std::vector<uint8_t>& b_;
    NIFFIOChunkLengthTable* clt_ = nullptr;
};

NiffDump Export(const wchar_t* name, bool expectWritten = true) {
    TempExportFile file(name);
    EXPECT_EQ(expectWritten, WriteNiffFile(file.path()))
        << "boxes " << ExportScore::boxes << " "
        << std::string(ExportScore::lastBox.begin(), ExportScore::lastBox.end());
    return NiffDump(ReadBytes(file.path()));
}

// The chunks of the staff (n-th "staf" list of the file) after its header.
std::vector<std::string> StaffBody(const NiffDump& dump, int n = 0) {
    std::vector<std::string> staff = dump.List("staf", n);
    size_t at = 0;
    while (at < staff.size() && (staff[at] == "sthd" || staff[at].rfind("  +", 0) == 0)) at++;
    return std::vector<std::string>(staff.begin() + long(at), staff.end());
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace

TEST(NiffFile, OneStaveScoreHasSetupPartsStringsAndOneStaffPerSystem) {
    ExportScore score;
    score.Set(0, Tokens().PageText(5, L"Ode", 100, 40).End().bytes);
    score.Set(1, Tokens().Clef(1).Note(5).Note(5).Note(5).Note(5).BarEnd().SystemEnd().End().bytes, 5, false,
              L"Flute");
    score.Finish(2100, 2970, 100);
    NiffDump dump = Export(L"niff-one-stave.nif");

    EXPECT_EQ(0, dump.Count("BAD")) << Joined(dump.lines);
    std::vector<std::string> setup = dump.List("setp");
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

TEST(NiffFile, StaffChunksFollowTheTokens) {
    struct Case {
        const char* name;
        Tokens tokens;
        std::vector<std::string> expected;  // the staff after its header
    };
    Tokens::ChordFields beamStart, beamMiddle, beamEnd;
    beamStart.code = beamMiddle.code = beamEnd.code = 4;
    beamStart.beamed = beamMiddle.beamed = beamEnd.beamed = true;
    beamStart.beamStart = true;
    Tokens::ChordFields naturalSharp;
    naturalSharp.heads = {
        {4, 6}
    };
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
        score.Set(1, c.tokens.SystemEnd().End().bytes, 5, false, L"Oboe");
        score.Finish();
        NiffDump dump = Export(L"niff-staff.nif");
        EXPECT_EQ(Joined(c.expected), Joined(StaffBody(dump)));
    }
}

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
        NiffDump dump = Export(L"niff-spanners.nif");
        std::vector<std::string> found;
        bool inSpanner = false;
        for (const std::string& line : StaffBody(dump)) {
            bool tag = line.rfind("  +", 0) == 0;
            bool spanner = line.rfind("slur", 0) == 0 || line.rfind("tupl", 0) == 0 ||
                           line.rfind("tie ", 0) == 0 || line.rfind("hrpn", 0) == 0 ||
                           line.rfind("beam", 0) == 0;
            if (!tag) inSpanner = spanner;
            if (inSpanner) found.push_back(line);
        }
        EXPECT_EQ(Joined(c.spannerLines), Joined(found));
        EXPECT_EQ(0, dump.Count("BAD"));
    }
}

TEST(NiffFile, StaveWithoutContentGetsBarsOfRestsAndReducedHeight) {
    ExportScore score;
    score.Set(1, Tokens().Time(2, 5).Note(5).Note(5).BarEnd().Note(6).BarEnd().SystemEnd().End().bytes, 5,
              false, L"Violin");
    score.Set(2, Tokens().SystemEnd().End().bytes, 5, false, L"Viola");
    StaveAttributes.smallStave[2] = true;
    score.Finish(2100, 2970, 100);
    NiffDump dump = Export(L"niff-empty-stave.nif");

    EXPECT_EQ(0, dump.Count("BAD")) << Joined(dump.lines);
    EXPECT_EQ(2, dump.Count("LIST staf {"));
    std::vector<std::string> header = dump.List("staf", 1);
    ASSERT_GE(header.size(), 6u);
    EXPECT_EQ("  +32 0001", header[1]);
    EXPECT_EQ("  +17 0042", header[5]);  // two thirds of 100
    // Two bars of whole-bar rests (of no voice), as many as the first stave's
    // system has.
    const std::vector<std::string> bars = {"tmsl 0200000001", "rest 020000010002", "tmsl 0200010002",
                                           "barl 01010001",   "tmsl 0100010002",   "rest 020000010002",
                                           "tmsl 0200010002", "barl 01010001",     "tmsl 0100010001"};
    EXPECT_EQ(Joined(bars), Joined(StaffBody(dump, 1)));
}

TEST(NiffFile, RefusedScoresShowTheNiffMessageAndWriteNothing) {
    ExportScore score;
    MainScore.staveCount = 0;  // not even the page stream
    TempExportFile file(L"niff-refused.nif");
    EXPECT_FALSE(WriteNiffFile(file.path()));
    EXPECT_EQ(1, ExportScore::boxes);
    EXPECT_NE(std::wstring::npos, ExportScore::lastBox.find(L"creating the NIFF file"));
    EXPECT_TRUE(ReadBytes(file.path()).empty());
}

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
