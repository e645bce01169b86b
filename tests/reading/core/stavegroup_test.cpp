// The stave-group pipeline: its own stages on small groups, and what the
// group as a whole hands on.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <vector>

#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"

namespace {

StaveRecord MakeStave(int top, int height, int lines, int kind, int staffInSystem) {
    StaveRecord s{};
    s.left = 100;
    s.right = 1100;
    s.top = int16_t(top);
    s.bottom = int16_t(top + height);
    s.lineCount = int16_t(lines);
    s.kind = int16_t(kind);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = 600;
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

SymbolRecord Rest(int code, int left, int right, int staff = 0) {
    SymbolRecord r;
    std::memset(&r, 0, sizeof r);
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.topRow = 6;
    r.bottomRow = 10;
    r.doubt = -5;
    r.staff = int16_t(staff);
    return r;
}

NoteRecord Note(int left, int top, int duration, int staff) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 12);
    n.top = int16_t(top);
    n.bottom = int16_t(top + 10);
    n.duration = duration;
    n.staff = int16_t(staff);
    n.doubt = -5;
    return n;
}

template <int N>
void SetText(wchar_t (&text)[N], const wchar_t* value) {
    std::wcsncpy(text, value, N - 1);
    text[N - 1] = 0;
}

struct Group {
    // A five-line stave over a six-line tablature stave: one system.
    StaveRecord staves[2] = {MakeStave(200, 40, 5, kStaveNormal, 1),
                             MakeStave(300, 50, 6, kStaveTablature, 2)};
    PageWorkingSet set;
    ReadingPass pass;

    Group() {
        EXPECT_TRUE(set.Allocate());
        pass.staves = staves;
        pass.staveCount = 2;
        pass.set = &set;
        ReadingScore.resolution = 300;
        ReadingBusy = 0;
    }
    ShortTextItem& AddShortText(int left, int top, int right, int bottom, int32_t type, const wchar_t* text) {
        ShortTextItem& t = set.shortTexts[set.shortTextCount++];
        t = ShortTextItem();
        t.left = int16_t(left);
        t.top = int16_t(top);
        t.right = int16_t(right);
        t.bottom = int16_t(bottom);
        t.type = type;
        SetText(t.text, text);
        return t;
    }
    SlurRecord& AddSlur(int leftY, int rightY) {
        SlurRecord& s = set.slurs[set.slurCount++];
        s = SlurRecord{200, int16_t(leftY), 300, int16_t(rightY), 64, 10};
        return s;
    }
};

int gScorePage = 0;

TEST(StaveGroupStages, EdgeCases) {
    struct Row {
        const char* name;
        std::function<void(Group&)> run;
    } rows[] = {
        {"slurs wholly above the music are dropped",
         [](Group& g) {
             g.AddShortText(100, 290, 400, 310, kTextCodeMusicTop, L"Title");
             g.AddSlur(250, 290);
             g.AddSlur(290, 310);
             DropSlursOutsideMusic(g.pass);
             EXPECT_EQ(kSlurDropped, g.set.slurs[0].apexPos);
             EXPECT_EQ(64, g.set.slurs[1].apexPos);
         }},
        {"slurs wholly below the music are dropped",
         [](Group& g) {
             g.AddShortText(100, 890, 400, 910, kTextCodeMusicBottom, L"(c)");
             g.AddSlur(950, 920);
             g.AddSlur(880, 920);
             DropSlursOutsideMusic(g.pass);
             EXPECT_EQ(kSlurDropped, g.set.slurs[0].apexPos);
             EXPECT_EQ(64, g.set.slurs[1].apexPos);
         }},
        {"the first page gets a metronome text over its first stave",
         [](Group& g) {
             gScorePage = 0;
             AddDefaultMetronomeText(g.pass, 0);
             ASSERT_EQ(1, g.set.shortTextCount);
             const ShortTextItem& t = g.set.shortTexts[0];
             EXPECT_EQ(kTextCodeMetronome, t.type);
             EXPECT_EQ(150, t.top);  // 200 - 40 x 5 / 4
             EXPECT_EQ(170, t.bottom);
             EXPECT_EQ(140, t.left);
             EXPECT_EQ(240, t.right);
             EXPECT_EQ(std::wstring(L"~\x08\x04 = 100"), std::wstring(t.text));
         }},
        {"the second page gets none",
         [](Group& g) {
             gScorePage = 1;
             AddDefaultMetronomeText(g.pass, 0);
             EXPECT_EQ(0, g.set.shortTextCount);
         }},
        {"a first page that has a tempo text gets none",
         [](Group& g) {
             gScorePage = 0;
             g.AddShortText(100, 100, 200, 120, kTextCodeMetronome, L"Allegro");
             AddDefaultMetronomeText(g.pass, 0);
             EXPECT_EQ(1, g.set.shortTextCount);
         }},
        {"a multi-bar rest with no number over it has 10 bars",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(10, g.set.symbols[0].value);
         }},
        {"\"1\" over a multi-bar rest is no count",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             g.AddShortText(440, 170, 460, 190, 0, L"1");
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(10, g.set.symbols[0].value);
             EXPECT_EQ(0, g.set.shortTexts[0].type);
         }},
        {"\"12\" over a multi-bar rest counts its bars",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             g.AddShortText(440, 170, 470, 190, 0, L"12");
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(12, g.set.symbols[0].value);
             EXPECT_EQ(kTextCodeBarCount, g.set.shortTexts[0].type);
         }},
        {"look-alike letters over a multi-bar rest read as digits",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             g.AddShortText(440, 170, 470, 190, 0, L"1S.");  // an S for a 5, a stray dot
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(15, g.set.symbols[0].value);
         }},
        {"of two rests at one x the later moves right of the earlier",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412);
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412);
             PairRestSymbolsWithObjects(g.pass, 0);
             EXPECT_EQ(400, g.set.symbols[0].left);
             EXPECT_EQ(0, g.set.symbols[0].altForm);
             EXPECT_EQ(401, g.set.symbols[1].left);
             EXPECT_EQ(413, g.set.symbols[1].right);
             EXPECT_EQ(1, g.set.symbols[1].altForm);
         }},
        {"a tablature number with no note above it becomes an eighth",
         [](Group& g) {
             g.set.notes[g.set.noteCount++] = Note(400, 310, kDurationTabNumber, 1);
             TakeTabRhythmFromStaves(g.pass, 0);
             EXPECT_EQ(4, g.set.notes[0].duration);
             EXPECT_EQ(1, g.set.notes[0].beamsRight);
         }},
        {"a tablature number takes the rhythm of the note above it",
         [](Group& g) {
             g.set.notes[g.set.noteCount++] = Note(400, 310, kDurationTabNumber, 1);
             NoteRecord above = Note(402, 210, kDurationHalf, 0);
             above.dots = 1;
             g.set.notes[g.set.noteCount++] = above;
             TakeTabRhythmFromStaves(g.pass, 0);
             EXPECT_EQ(kDurationHalf, g.set.notes[0].duration);
             EXPECT_EQ(1, g.set.notes[0].dots);
         }},
        {"a rest the tablature stave lacks is mirrored onto it",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412, 0);
             MirrorRhythmOnTabStaves(g.pass, 0);
             ASSERT_EQ(2, g.set.symbolCount);
             EXPECT_EQ(1, g.set.symbols[1].staff);
             EXPECT_EQ(kSymbolQuarterRest, g.set.symbols[1].code);
         }},
        {"a quarter rest under a scanned note is dropped",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412, 0);
             g.set.notes[g.set.noteCount++] = Note(398, 210, 5, 0);
             DropRestsUnderNotes(g.pass, 0);
             EXPECT_EQ(0, g.set.symbolCount);
             EXPECT_EQ(1, g.set.noteCount);
         }},
    };
    StaveGroupStages stages = DefaultStaveGroupStages();
    stages.currentScorePage = [] { return gScorePage; };
    SetStaveGroupStages(stages);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        r.run(g);
    }
    SetStaveGroupStages(DefaultStaveGroupStages());
}

TEST(StaveGroupStages, MeanOfLargestCluster) {
    int values[] = {10, 11, 30, 31};
    EXPECT_EQ(10, MeanOfLargestCluster(values, 4, 1)) << "the first group of two";
    int wider[] = {10, 30, 31, 32};
    EXPECT_EQ(31, MeanOfLargestCluster(wider, 4, 1));
    EXPECT_EQ(0, MeanOfLargestCluster(values, 0, 1));
}

bool gAssembled = false;

TEST(FinishStaveGroup, WritesTheGroupAndEmptiesItsTables) {
    StaveGroupStages stages = DefaultStaveGroupStages();
    stages.currentScorePage = [] { return 1; };
    stages.assembleStaveGroupStreams = [](ReadingPass&, int) {
        gAssembled = true;
        return true;
    };
    SetStaveGroupStages(stages);
    Group g;
    g.set.notes[g.set.noteCount++] = Note(400, 210, 5, 0);
    g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 600, 612, 0);
    g.AddShortText(100, 100, 200, 120, 0, L"Andante");
    StaveGroupWritten = 0;
    gAssembled = false;
    EXPECT_TRUE(FinishStaveGroup(g.pass, 0));
    EXPECT_TRUE(gAssembled);
    EXPECT_EQ(1, StaveGroupWritten.load());
    EXPECT_EQ(0, g.set.noteCount);
    EXPECT_EQ(0, g.set.symbolCount);
    EXPECT_EQ(1, g.set.shortTextCount) << "texts last the whole page";
    SetStaveGroupStages(DefaultStaveGroupStages());
}

TEST(FinishStaveGroup, StopsBeforeAssemblyWhenAStageFails) {
    struct Row {
        const char* name;
        bool cancel;         // the read is to stop
        bool assemblyKnown;  // score building has provided its assembly
    } rows[] = {
        {"cancelled at note values",            true,  true },
        {"no assembly yet: nothing is written", false, false}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StaveGroupStages stages = DefaultStaveGroupStages();
        stages.currentScorePage = [] { return 1; };
        if (r.assemblyKnown)
            stages.assembleStaveGroupStreams = [](ReadingPass&, int) {
                gAssembled = true;
                return true;
            };
        SetStaveGroupStages(stages);
        Group g;
        StaveGroupWritten = 0;
        gAssembled = false;
        ReadingAbortFlag = r.cancel ? 1 : 0;
        EXPECT_FALSE(FinishStaveGroup(g.pass, 0));
        EXPECT_FALSE(gAssembled);
        EXPECT_EQ(0, StaveGroupWritten.load());
        ReadingAbortFlag = 0;
    }
    SetStaveGroupStages(DefaultStaveGroupStages());
}

// The default stages turn a cross-staff placeholder into a rest on its staff
// before the assembly sees the group.
TEST(FinishStaveGroup, DefaultNoteStagesRunInTheGroup) {
    StaveGroupStages stages = DefaultStaveGroupStages();
    stages.currentScorePage = [] { return 1; };
    static std::vector<SymbolRecord> seenSymbols;
    static int seenNotes;
    stages.assembleStaveGroupStreams = [](ReadingPass& pass, int) {
        const PageWorkingSet& set = *pass.set;
        seenSymbols.assign(set.symbols.get(), set.symbols.get() + set.symbolCount);
        seenNotes = set.noteCount;
        gAssembled = true;
        return true;
    };
    SetStaveGroupStages(stages);
    Group g;
    NoteRecord placeholder = Note(300, 215, kDurationQuarter, 0);
    placeholder.headForm = 4;
    placeholder.weight = kWeightRecognised;
    g.set.notes[g.set.noteCount++] = placeholder;
    gAssembled = false;
    EXPECT_TRUE(FinishStaveGroup(g.pass, 0));
    EXPECT_TRUE(gAssembled);
    EXPECT_EQ(0, seenNotes);
    // The stave pass has given the clefless stave its clef too.
    std::vector<SymbolRecord> onStaff;
    bool clef = false;
    for (const SymbolRecord& r : seenSymbols) {
        clef |= r.staff == 0 && r.code == kSymbolClefAgain;
        if (r.staff == 0 && r.code >= kSymbolRest128th && r.code <= kSymbolMultiBarRest) onStaff.push_back(r);
    }
    EXPECT_TRUE(clef);
    ASSERT_EQ(1u, onStaff.size());
    EXPECT_EQ(kSymbolQuarterRest, onStaff[0].code);
    EXPECT_EQ(300, onStaff[0].left);
    EXPECT_EQ(1, onStaff[0].derived);
    SetStaveGroupStages(DefaultStaveGroupStages());
}

}  // namespace
