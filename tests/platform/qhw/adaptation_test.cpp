// The writer's profile and the program's part in a read: the profile block
// read field by field (written back the same, a first version's block taken
// as a fresh profile, anything else refused), the rests a bar's time teaches,
// a strongly slanted writer read better once adapted, the flag word's bits,
// and the query callback's answers weighed against the classifier's while
// known elements stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inkbars.h"
#include "libraryrun.h"
#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniser.h"
#include "platform/qhw/writerprofile.h"

namespace adaptation_test {

using libraryrun::ReadThroughLibrary;
using libraryrun::RunOptions;

std::vector<inkbars::Bar> Fixture(const char* name) {
    return inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + name);
}

// ---- The block ----

WriterProfile Learnt() {
    WriterProfile p;
    p.results = 12;
    p.slant = 9.5f;
    p.size = 1.1f;
    p.penWidth = 4;
    p.slantSamples = 30;
    p.sizeSamples = 60;
    p.penSamples = 30;
    p.classes[kClassQuarterRest].samples = 7;
    p.classes[kClassQuarterRest].offset[2] = -0.25f;
    p.classes[kClassBlockRest].samples = kWriterProfileMaxSamples;
    p.classes[kClassBlockRest].offset[14] = 4.0f;
    return p;
}

void PutCrc(std::vector<uint8_t>& block) {
    PutQHWInt32(block.data(), kQHWStatsProfileBytes - 4,
                int32_t(RecogniserCrc32(block.data(), size_t(kQHWStatsProfileBytes) - 4)));
}

TEST(WriterProfileBlock, ReadsBackWhatWasWrittenFieldByField) {
    const std::vector<uint8_t> bytes = WriterProfileBytes(Learnt());
    ASSERT_EQ(bytes.size(), size_t(kQHWStatsProfileBytes));
    EXPECT_EQ(0, std::memcmp(bytes.data(), "QHWP", 4));
    EXPECT_EQ(kWriterProfileVersion, QHWInt32(bytes.data(), 4));
    EXPECT_EQ(12, QHWInt32(bytes.data(), 8)) << "the results taken in";
    WriterProfile read;
    ASSERT_EQ(WriterProfileRead::kRead, ReadWriterProfile(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read.results, 12);
    EXPECT_EQ(read.slant, 9.5f);
    EXPECT_EQ(read.classes[kClassQuarterRest].samples, 7u);
    EXPECT_EQ(read.classes[kClassQuarterRest].offset[2], -0.25f);
    EXPECT_EQ(read.classes[kClassBlockRest].offset[14], 4.0f);
    EXPECT_EQ(WriterProfileBytes(read), bytes);
}

TEST(WriterProfileBlock, AFirstVersionBlockIsAFreshProfileAndAnythingElseIsRefused) {
    // What the first library handed out as its default.
    std::vector<uint8_t> first(size_t(kQHWStatsProfileBytes), 0);
    std::memcpy(first.data(), "QHWP", 4);
    PutQHWInt32(first.data(), 4, 1);
    PutQHWInt32(first.data(), 8, kQHWStatsProfileBytes);
    WriterProfile read = Learnt();
    ASSERT_EQ(WriterProfileRead::kMigrated, ReadWriterProfile(first.data(), first.size(), &read));
    EXPECT_EQ(WriterProfileBytes(read), WriterProfileBytes(WriterProfile{}));

    const std::vector<uint8_t> good = WriterProfileBytes(Learnt());
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool crcMadeRight;
    };
    auto changed = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    auto changedFloat = [&](size_t at, float f) {
        uint8_t raw[4];
        std::memcpy(raw, &f, 4);
        return changed(good, at, {raw[0], raw[1], raw[2], raw[3]});
    };
    const size_t quarterOffsets = 40 + 68 * kClassQuarterRest + 4;
    std::vector<Case> cases;
    cases.push_back({"another mark", changed(good, 0, {'X'}), false});
    cases.push_back({"a later version", changed(good, 4, {3}), true});
    cases.push_back({"one byte changed behind its checksum", changed(good, 200, {0x55}), false});
    cases.push_back({"another class count", changed(good, 12, {25}), true});
    cases.push_back({"an offset not a number", changedFloat(quarterOffsets, NAN), true});
    cases.push_back({"an offset beyond reason", changedFloat(quarterOffsets, 4.5f), true});
    cases.push_back({"a slant beyond reason", changedFloat(16, 90.0f), true});
    cases.push_back({"too many samples", changed(good, 40 + 68 * 3, {0xFF, 0xFF}), true});
    cases.push_back({"bytes after the classes", changed(good, 3000, {1}), true});
    cases.push_back({"a first version's block not empty", changed(first, 100, {42}), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = c.block;
        if (c.crcMadeRight) PutCrc(block);
        WriterProfile untouched = Learnt();
        EXPECT_EQ(WriterProfileRead::kForeign, ReadWriterProfile(block.data(), block.size(), &untouched));
        EXPECT_EQ(WriterProfileBytes(untouched), good) << "nothing taken of a refused block";
    }
    EXPECT_EQ(WriterProfileRead::kForeign, ReadWriterProfile(good.data(), good.size() - 1, &read));
}

// A block kept before the 16th, 32nd and 64th rests, accents, common time or
// cross heads were read holds the classes before theirs: it reads, the later ones fresh;
// those beyond its count must be empty, as any block's bytes after its
// classes.
TEST(WriterProfileBlock, ABlockOfTheClassesBeforeLaterOnesReadsWithThemFresh) {
    for (const int classes :
         {int(kClassSixteenthRest), int(kClassAccent), int(kClassCommonTime), int(kClassCrossHead)}) {
        SCOPED_TRACE(classes);
        std::vector<uint8_t> kept = WriterProfileBytes(Learnt());
        kept[12] = uint8_t(classes);
        PutCrc(kept);
        WriterProfile read;
        ASSERT_EQ(WriterProfileRead::kRead, ReadWriterProfile(kept.data(), kept.size(), &read));
        EXPECT_EQ(WriterProfileBytes(read), WriterProfileBytes(Learnt()));

        WriterProfile later = Learnt();
        later.classes[size_t(classes)].samples = 3;
        std::vector<uint8_t> beyond = WriterProfileBytes(later);
        beyond[12] = uint8_t(classes);
        PutCrc(beyond);
        EXPECT_EQ(WriterProfileRead::kForeign, ReadWriterProfile(beyond.data(), beyond.size(), &read));
    }
}

// ---- What a bar's time teaches ----

// Pieces handed out as nothing (read as flags meeting no stem) in a bar with
// no notes, each measured exactly as one trained prototype of `like`, its
// rows counting `rowFlags` flags: they are the writer's rests where they make
// up the bar's time, of the class their rows count where they count two
// flags or more (the prototypes of those rests count flags poorly).
TEST(WriterProfileTeaching, PiecesMakingUpTheTimeAreTheRestsTheirRowsCount) {
    std::ifstream file(MERROWDALE_QHW_PROTOTYPES, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    RecogniserPrototypes base;
    ASSERT_TRUE(LoadRecogniserPrototypes(bytes.data(), bytes.size(), base));
    struct Case {
        const char* name;
        int like, rowFlags, numerator, denominator, pieces;
        int taught;  // the class taught one sample a piece, -1 none
    };
    // clang-format off
    const Case cases[] = {
        {"quarter rests filling 2/4",                 kClassQuarterRest,      0, 2, 4,  2, kClassQuarterRest     },
        {"16th rests filling 1/4",                    kClassSixteenthRest,    2, 1, 4,  4, kClassSixteenthRest   },
        {"32nd rests filling 1/8",                    kClassThirtySecondRest, 3, 1, 8,  4, kClassThirtySecondRest},
        {"64th rests filling 1/16, measured as 16ths", kClassSixteenthRest,   4, 1, 16, 4, kClassSixtyFourthRest },
        {"16th rests short of 1/4",                   kClassSixteenthRest,    2, 1, 4,  3, -1                    },
        {"rows of two flags are no quarter rest",     kClassQuarterRest,      2, 1, 4,  1, -1                    },
    };
    // clang-format on
    const int32_t space = 20, top = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecogniserInput in;
        in.width = 1000;
        in.height = 300;
        in.timeNumerator = c.numerator;
        in.timeDenominator = c.denominator;
        in.staves.push_back(RecogniserStaff{top, space, 0, in.width, 1, 0});
        const auto proto = std::find_if(base.prototypes.begin(), base.prototypes.end(),
                                        [&](const RecogniserPrototype& p) { return p.cls == c.like; });
        ASSERT_NE(proto, base.prototypes.end());
        std::vector<RecogniserCandidate> pieces(size_t(c.pieces));
        for (size_t i = 0; i < pieces.size(); i++) {
            RecogniserCandidate& piece = pieces[i];
            piece.left = int32_t(100 + 80 * i);
            piece.right = piece.left + space;
            piece.top = top + space;
            piece.bottom = top + 3 * space;
            piece.space = space;
            piece.usable = true;
            piece.cls = kClassFlag;
            piece.restFlags = c.rowFlags;
            piece.features = proto->features;
        }
        RecogniserOutput out;
        out.labels.assign(size_t(in.width) * size_t(in.height), 0xFFFF);
        const WriterProfile taught = AdaptWriterProfile(WriterProfile{}, in, pieces, out, base, base, false);
        for (int cls = 0; cls < kRecogniserClasses; cls++)
            EXPECT_EQ(taught.classes[size_t(cls)].samples, cls == c.taught ? uint32_t(c.pieces) : 0u)
                << RecogniserClassName(cls);
    }
}

// ---- Through the library ----

class LibraryReads : public ::testing::Test {
protected:
    void SetUp() override {
        ClearQHWCannedResults();
        SetQHWRecogniserForTesting(nullptr);
        SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);
        ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    }
    void TearDown() override {
        QHW_Deinitialise();
        ClearQHWCannedResults();
    }
};

TEST_F(LibraryReads, TheProfileIsOursAFirstVersionsIsTakenAndAForeignOneRefused) {
    EXPECT_EQ(2, QHWStatsProfileVersion());
    std::vector<uint8_t> fresh(kQHWStatsProfileBytes);
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(fresh.data(), 1)));
    EXPECT_EQ(fresh, WriterProfileBytes(WriterProfile{}));

    const inkbars::Bar bar = Fixture("slanted-writer.ink").at(0);
    std::vector<uint8_t> first(size_t(kQHWStatsProfileBytes), 0);
    std::memcpy(first.data(), "QHWP", 4);
    PutQHWInt32(first.data(), 4, 1);
    PutQHWInt32(first.data(), 8, kQHWStatsProfileBytes);
    std::vector<uint8_t> profile = first;
    ASSERT_TRUE(ReadThroughLibrary(bar, RunOptions(0, &profile)).ok);
    WriterProfile adapted;
    ASSERT_EQ(WriterProfileRead::kRead, ReadWriterProfile(profile.data(), profile.size(), &adapted))
        << "handed back in this version";

    // A foreign block: refused, and the profile the library holds stays.
    std::vector<uint8_t> foreign = WriterProfileBytes(Learnt());
    foreign[0] = 'X';
    ASSERT_TRUE(QHWSucceeded(QHWSetStatsProfile(WriterProfileBytes(Learnt()).data())));
    EXPECT_FALSE(QHWSucceeded(QHWSetStatsProfile(foreign.data())));
    EXPECT_FALSE(QHWSucceeded(QHWSetStatsProfile(nullptr)));
    // Told not to adapt, a read hands back the profile as it holds it.
    std::vector<uint8_t> held;
    held.swap(profile);
    profile.clear();
    ASSERT_TRUE(ReadThroughLibrary(bar, RunOptions(kQHWFlagNoAdaptation, &profile)).ok);
    EXPECT_EQ(profile, WriterProfileBytes(Learnt()));
}

// A writer slanting every symbol 28 degrees, beyond anything trained: its
// rests lean into flags and clefs. Read with a fresh profile, then adapted
// bar by bar on 20 other bars of the same writer (each read's profile handed
// to the next, as the handwriting mode does), its last bars read better.
TEST_F(LibraryReads, AStronglySlantedWriterReadsBetterAfterTwentyAdaptedBars) {
    const std::vector<inkbars::Bar> bars = Fixture("slanted-writer.ink");
    ASSERT_EQ(bars.size(), 30u);
    auto notesRight = [&](const std::vector<uint8_t>& profile, int* written) {
        int right = 0;
        *written = 0;
        for (size_t b = 20; b < bars.size(); b++) {
            std::vector<uint8_t> copy = profile;
            int notes = 0;
            right += inkbars::NotesRight(bars[b].truth,
                                         ReadThroughLibrary(bars[b], RunOptions(0, &copy)).events, &notes);
            *written += notes;
        }
        return right;
    };
    std::vector<uint8_t> profile(kQHWStatsProfileBytes);
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(profile.data(), 1)));
    int written = 0;
    const int before = notesRight(profile, &written);
    EXPECT_LE(before * 100, written * 40) << "the slant costs notes before adapting";
    for (size_t b = 0; b < 20; b++) ASSERT_TRUE(ReadThroughLibrary(bars[b], RunOptions(0, &profile)).ok);
    WriterProfile learnt;
    ASSERT_EQ(WriterProfileRead::kRead, ReadWriterProfile(profile.data(), profile.size(), &learnt));
    EXPECT_GT(learnt.classes[kClassQuarterRest].samples + learnt.classes[kClassEighthRest].samples, 0u);
    const int after = notesRight(profile, &written);
    std::printf("  slanted writer: %d of %d notes right before adapting, %d after\n", before, written, after);
    EXPECT_GE(after, before + 4);

    // Told the result may not adapt it, the same bars leave it as it was.
    std::vector<uint8_t> still(kQHWStatsProfileBytes);
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(still.data(), 1)));
    const std::vector<uint8_t> fresh = still;
    for (size_t b = 0; b < 20; b++)
        ASSERT_TRUE(ReadThroughLibrary(bars[b], RunOptions(kQHWFlagNoAdaptation, &still)).ok);
    EXPECT_EQ(still, fresh);
}

// A bar being written is short of its time too: the stem of its next note,
// written before the head, teaches no rest.
TEST_F(LibraryReads, AStemWaitingForItsHeadTeachesNoRest) {
    inkbars::Bar bar = Fixture("quarters.ink").at(0);
    // The last note's head (its outline and filling) not yet written.
    int heads = 0;
    for (size_t k = bar.strokes.size(); k-- > 0 && heads < 2;)
        if (bar.strokes[k].truth == "filled" || bar.strokes[k].truth == "filled-fill") {
            bar.strokes.erase(bar.strokes.begin() + std::ptrdiff_t(k));
            heads++;
        }
    ASSERT_EQ(heads, 2);
    std::vector<uint8_t> profile(kQHWStatsProfileBytes);
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(profile.data(), 1)));
    const libraryrun::LibraryRead read = ReadThroughLibrary(bar, RunOptions(0, &profile));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(inkbars::Describe(read.events), " chord 5 38 chord 5 41 chord 5 35")
        << "three notes, the stem alone";
    WriterProfile learnt;
    ASSERT_EQ(WriterProfileRead::kRead, ReadWriterProfile(profile.data(), profile.size(), &learnt));
    for (int cls : {kClassQuarterRest, kClassEighthRest, kClassBlockRest})
        EXPECT_EQ(learnt.classes[size_t(cls)].samples, 0u) << RecogniserClassName(cls);
}

// On a percussion staff nothing is an accidental and no key is read.
TEST_F(LibraryReads, APercussionStaffReadsNoAccidentalsOrKeys) {
    int accidentals = 0, keys = 0, percussionAccidentals = 0, percussionKeys = 0;
    for (const char* fixture : {"accidentals.ink", "keys.ink"})
        for (const inkbars::Bar& bar : Fixture(fixture)) {
            for (const bool percussion : {false, true}) {
                const libraryrun::LibraryRead read =
                    ReadThroughLibrary(bar, RunOptions(percussion ? kQHWFlagPercussion : 0));
                ASSERT_TRUE(read.ok);
                for (const inkbars::TruthEvent& e : read.events) {
                    (percussion ? percussionKeys : keys) += e.key ? 1 : 0;
                    for (int a : e.accidentals)
                        (percussion ? percussionAccidentals : accidentals) += a ? 1 : 0;
                }
            }
        }
    EXPECT_GT(accidentals, 10);
    EXPECT_GT(keys, 4);
    EXPECT_EQ(percussionAccidentals, 0);
    EXPECT_EQ(percussionKeys, 0);
}

// ---- The program's answers ----

// The callback's answer for what it is asked: records of kinds 5, 6 and 10.
int32_t gWantRest = 0;        // the rest duration the program holds, 0 none
int32_t gWantChordKind = -1;  // the head kind it holds, -1 none
int32_t gWantAccidental = 0;  // the accidental kind it holds, 0 none
std::vector<int32_t> gKinds;  // the kinds asked
int32_t Answer(int32_t kind, const uint8_t* record) {
    gKinds.push_back(kind);
    if (kind == 5) return gWantRest == 0 || QHWInt32(record, kQHWRestDuration) == gWantRest ? 100 : 0;
    if (kind == 6) return gWantChordKind < 0 || QHWInt32(record, kQHWChordKind) == gWantChordKind ? 100 : 0;
    if (kind == 10) {
        EXPECT_NE(kQHWNoStroke, QHWInt32(record, 0)) << "an accidental is asked about with its strokes";
        return gWantAccidental == 0 || QHWInt32(record, kQHWKeyAccidentalKind) == gWantAccidental ? 100 : 0;
    }
    return 100;
}

TEST_F(LibraryReads, TheProgramsAnswersChooseAmongTheClassifiersReadingsAndKnownElementsStay) {
    // A quarter rest's bar and a quarter note's, read as written first.
    const std::vector<inkbars::Bar> rests = Fixture("rests.ink");
    const std::vector<inkbars::Bar> quarters = Fixture("quarters.ink");
    struct Case {
        const char* what;
        const inkbars::Bar* bar;
        int32_t wantRest, wantChordKind;
        std::string expected;  // the first event read, as inkbars::Describe writes it
    } cases[] = {
        {"no opinion: as the classifier read it", &quarters[0], 0, -1, ""        },
        {"the program holds hollow heads",        &quarters[0], 0, 1,  " chord 6"},
        {"the program holds eighth rests",        &rests[0],    4, -1, " rest 4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gWantRest = 0;
        gWantChordKind = -1;
        const std::string plain = inkbars::Describe(ReadThroughLibrary(*c.bar).events);
        gWantRest = c.wantRest;
        gWantChordKind = c.wantChordKind;
        gKinds.clear();
        const std::string asked =
            inkbars::Describe(ReadThroughLibrary(*c.bar, RunOptions(0, nullptr, Answer)).events);
        EXPECT_FALSE(gKinds.empty());
        for (int32_t kind : gKinds) EXPECT_TRUE(kind == 5 || kind == 6);
        if (c.expected.empty())
            EXPECT_EQ(asked, plain);
        else
            EXPECT_EQ(asked.substr(0, c.expected.size()), c.expected) << "read as " << plain;
    }

    // A rest known beforehand comes back as given, and the program is not
    // asked about it: its strokes are not read again.
    const inkbars::Bar& bar = rests[0];
    gWantRest = 4;
    gWantChordKind = -1;
    const libraryrun::LibraryRead first = ReadThroughLibrary(bar);
    ASSERT_FALSE(first.rests.empty());
    std::vector<uint8_t> known = first.rests[0];
    PutQHWInt32(known.data(), kQHWRestDuration, 6);  // what the program holds for it
    gKinds.clear();
    const libraryrun::LibraryRead again = ReadThroughLibrary(bar, RunOptions(0, nullptr, Answer, {known}));
    ASSERT_FALSE(again.rests.empty());
    EXPECT_EQ(again.rests[0], known);
    EXPECT_EQ(again.rests.size(), first.rests.size()) << "its strokes read no second rest";
    gWantRest = 0;
}

// The accidentals of the notes, in reading order (0 none).
std::vector<int> NoteAccidentals(const std::vector<inkbars::TruthEvent>& events) {
    std::vector<int> found;
    for (const inkbars::TruthEvent& e : events)
        if (!e.rest && !e.key && !e.clef && !e.time)
            for (size_t k = 0; k < e.positions.size(); k++)
                found.push_back(k < e.accidentals.size() ? e.accidentals[k] : 0);
    return found;
}

TEST_F(LibraryReads, TheProgramsAnswersChooseTheKindOfANotesAccidental) {
    // Bars of naturals, sharps and flats before their notes: where the
    // program holds a stroke group for one kind of accidental (a symbol given
    // by hand, or read so before), each accidental is read as that kind; with
    // no opinion, as the classifier read it. Nothing else moves.
    std::vector<inkbars::Bar> bars = Fixture("accidentals.ink");
    ASSERT_GE(bars.size(), 6u);
    bars.resize(6);
    std::vector<std::vector<int>> plain;
    int read = 0;
    for (const inkbars::Bar& bar : bars) {
        gWantAccidental = 0;
        plain.push_back(NoteAccidentals(ReadThroughLibrary(bar).events));
        for (int a : plain.back()) read += a != 0 ? 1 : 0;
    }
    ASSERT_GT(read, 3) << "the bars' accidentals are read";
    struct Case {
        int32_t held;  // the kind the program holds, 0 none
        bool taken;    // whether every accidental read is read as that kind
    } cases[] = {
        {0, false},
        {1, true },
        {3, true },
 // Only a sharp's four strokes make a sharp: no other group can be one.
        {2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("the program holds accidentals of kind " + std::to_string(c.held));
        int changed = 0;
        for (size_t b = 0; b < bars.size(); b++) {
            gWantRest = 0;
            gWantChordKind = -1;
            gWantAccidental = c.held;
            gKinds.clear();
            const std::vector<int> asked =
                NoteAccidentals(ReadThroughLibrary(bars[b], RunOptions(0, nullptr, Answer)).events);
            ASSERT_EQ(asked.size(), plain[b].size()) << "bar " << b << ": the same notes";
            for (size_t n = 0; n < asked.size(); n++) {
                const bool takes = c.taken && plain[b][n] != 0 && plain[b][n] != 5;
                EXPECT_EQ(asked[n], takes ? c.held : plain[b][n]) << "bar " << b << " note " << n;
                changed += asked[n] != plain[b][n] ? 1 : 0;
            }
            if (std::any_of(plain[b].begin(), plain[b].end(), [](int a) { return a >= 1 && a <= 4; })) {
                EXPECT_NE(std::find(gKinds.begin(), gKinds.end(), 10), gKinds.end()) << "bar " << b;
            }
        }
        if (c.taken) {
            EXPECT_GT(changed, 0) << "some accidental was read as another kind first";
        }
    }
    gWantAccidental = 0;
}

}  // namespace adaptation_test
