// The library's calls: records where the program and the recogniser expect
// their fields, one run at a time owned by its thread, the calls in their
// order, every input checked, known elements given back as given, the
// profile, and the canned mode other tests use in place of a recogniser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/writerprofile.h"
#include "platform/qhw/recogniser.h"

namespace qhw_test {

// ---- Records ----

TEST(QhwRecords, FieldsLieWhereTheLibraryAndTheProgramMeetThem) {
    // The expected column holds plain numbers, so changing a constant shows up here as a moved
    // field. The rows with an index test the record size as well as the start: head 31's stem side
    // at 14996 moves by 31 bytes if a head record grows by one, where head 0 would not move at
    // all.
    const struct {
        const char* name;
        int offset, expected;
    } fields[] = {
        {"chord: head kind",                 kQHWChordKind,                                                          64   },
        {"chord: mark kind",                 kQHWChordMark,                                                          140  },
        {"chord: first articulation's kind", kQHWChordArticulations,                                                 236  },
        {"chord: head count",                kQHWChordNoteCount,                                                     276  },
        {"chord: head 1's staff position",   kQHWChordHeads + kQHWHeadBytes + kQHWHeadStaffPosition,                 804  },
        {"chord: head 0's accidental kind",  kQHWChordHeads + kQHWHeadAccidental,                                    412  },
        {"chord: head 0's dot 2's box",      kQHWChordHeads + kQHWHeadDots + 2 * kQHWDotBytes + kQHWDotBox,          696  },
        {"chord: head 31's stem side",       kQHWChordHeads + 31 * kQHWHeadBytes + kQHWHeadStemSide,                 14996},
        {"chord: beam count",                kQHWChordBeamCount,                                                     15004},
        {"chord: stem box",                  kQHWChordStemBox,                                                       15512},
        {"rest: dot 1's position",           kQHWRestDotRecords + kQHWDotBytes + kQHWDotPosition,                    228  },
        {"rest: box",                        kQHWRestBox,                                                            436  },
        {"key: accidental 3's box",          kQHWKeyAccidentals + 3 * kQHWKeyAccidentalBytes + kQHWKeyAccidentalBox,
         340                                                                                                              },
        {"key: accidental count",            kQHWKeyCount,                                                           708  },
        {"time: denominator",                kQHWTimeDenominator,                                                    70   },
        {"slur: apex",                       kQHWSlurApex,                                                           80   },
        {"hairpin: second stroke",           kQHWHairpinStrokes + kQHWHairpinStrokeBytes,                            88   },
        {"tuplet: box",                      kQHWTupletBox,                                                          72   },
    };
    for (const auto& f : fields) {
        // Names the row in the failure message, since the comparison below would print only two
        // numbers.
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.expected, f.offset);
    }
}

TEST(QhwRecords, SetupParamsAreTheLibrarysBlock) {
    QHWSetupParams params{};
    params.penWidth = 7;
    params.timeNumerator = 3;
    params.timeDenominator = 8;
    params.keyAccidentals = -2;
    params.headerEnd = 200;
    params.staves[1].clefCode = 9;
    params.staves[1].clefBox[3] = 77;
    params.staves[64].clefBox[3] = 5;
    // The struct is copied to bytes and read back at fixed offsets, so a reordered member, a
    // changed width or new padding fails here even though code using the members would still
    // compile.
    uint8_t bytes[sizeof params];
    std::memcpy(bytes, &params, sizeof params);
    EXPECT_EQ(7, QHWInt32(bytes, 4));
    EXPECT_EQ(3, QHWInt16(bytes, 8));
    EXPECT_EQ(8, QHWInt16(bytes, 10));
    EXPECT_EQ(-2, QHWInt32(bytes, 12));
    EXPECT_EQ(200, QHWInt32(bytes, 16));
    // The staff slots start at byte 20 and are 24 bytes each, so slot 1's clef code is at 44. Its
    // box begins 8 bytes into the slot, which puts the box's fourth number at 28 + 24 + 12 = 64.
    EXPECT_EQ(9, QHWInt32(bytes, 20 + 24));
    EXPECT_EQ(77, QHWInt32(bytes, 28 + 24 + 12));
    // Slot 64 is the 65th: 28 + 64 * 24 + 12 = 1576. Four more bytes make a block of 1580, which
    // is also 20 + 65 * 24.
    EXPECT_EQ(5, QHWInt32(bytes, 1576)) << "the last staff slot ends the block";
}

// ---- Runs ----

// A recogniser that remembers what it was given and answers what it is told.
struct FakeRecogniser {
    // The last input received, kept so a test can look at it once the read has returned.
    RecogniserInput seen;
    int calls = 0;
    // The chord records to answer for staff 0, handed on without any check of their size. That
    // lets a test offer a record that is too short.
    std::vector<std::vector<uint8_t>> chords;
    bool fails = false;
};
FakeRecogniser* gFake = nullptr;

// Reaches the running test's FakeRecogniser through gFake, because the hook takes a plain function
// that has no room for a test object. gFake must therefore be set before a read starts.
bool FakeRecognise(const RecogniserInput& in, RecogniserOutput& out) {
    gFake->calls++;
    gFake->seen = in;
    gFake->seen.strokes.clear();
    for (const RecogniserStroke& s : in.strokes) gFake->seen.strokes.push_back(s);
    // Every pixel starts as 0xFFFF, and only the first stroke's top left pixel is then given label
    // 0. A test can thus tell a labelled pixel from an unlabelled one and check that rows are
    // width pixels apart.
    out.labels.assign(size_t(in.width) * size_t(in.height), 0xFFFF);
    // An episode may reach the recogniser with no strokes, as the cancelling test does, and then
    // there is no first stroke to label.
    if (!in.strokes.empty()) {
        const RecogniserStroke& s = in.strokes[0];
        out.labels[size_t(s.top) * size_t(in.width) + size_t(s.left)] = 0;
    }
    out.chords[0] = gFake->chords;
    // The output is filled in even when the answer is false, so the failing case shows that the
    // library goes by the answer and not by what it finds in the output.
    return !gFake->fails;
}

// Fake time: every sleep moves it on.
std::atomic<int64_t> gNow{0};
int64_t FakeNow() { return gNow; }
// Returns at once after moving the clock, so a wait that runs out costs no real time. The clock is
// atomic because a second thread may be the one sleeping.
void FakeSleep(int32_t ms) { gNow += ms; }

const int32_t kWidth = 400, kHeight = 300;

// A set-up that is accepted as it stands. Tests of bad input change one field of it, and the pen,
// time and clef values are looked for again on the recogniser's side.
QHWSetupParams Params() {
    QHWSetupParams p{};
    p.penWidth = 7;
    p.timeNumerator = 3;
    p.timeDenominator = 4;
    p.staves[0].clefCode = 1;
    return p;
}

// Two 48-byte staff entries as the handwriting side lays them out.
struct StaffTable {
    uint8_t bytes[2 * kQHWStaffEntryBytes] = {};
    StaffTable() {
        // Staff 0 has its lines from y -25 to 125 and staff 1 from 387 to 537, so with an episode
        // 300 high the second staff lies wholly below it. Five lines leave four spaces, which
        // makes staff 0's spacing 150 / 4 = 37.5.
        for (int s = 0; s < 2; s++) {
            uint8_t* e = bytes + kQHWStaffEntryBytes * s;
            PutQHWInt16(e, 0, 50);
            PutQHWInt16(e, 2, int16_t(kWidth - 1));
            PutQHWInt16(e, 4, int16_t(-25 + 412 * s));  // the top line may lie above the episode
            PutQHWInt16(e, 6, int16_t(125 + 412 * s));
            PutQHWInt16(e, 8, 5);
        }
    }
};

// An 8 x 2 raster whose rows hold pixels 0 and 3, and 1.
struct SmallStroke {
    // Rows are 4 bytes apart and the lowest bit is the leftmost pixel: 0x09 is bits 0 and 3, and
    // 0x02 is bit 1.
    uint8_t bits[8] = {0x09, 0, 0, 0, 0x02, 0, 0, 0};
    QHWEpisodeStroke Make(int32_t id, int32_t left = 10, int32_t top = 20) const {
        // The right and bottom edges lie one past the last pixel, so the default box runs from 10
        // to 18 and from 20 to 22. The result points into this object's bits, which must outlive
        // its use.
        return QHWEpisodeStroke{id, -1, kQHWStrokeKindOther, bits, left, top, left + 8, top + 2, 0};
    }
};

std::vector<uint8_t> ChordOn(std::initializer_list<int32_t> strokeIds) {
    std::vector<uint8_t> r(kQHWChordBytes, 0);
    // The id slots are cleared before the given ids go in. The other way round would wipe them,
    // and a zero-filled slot alone would read as stroke id 0.
    ClearQHWStrokeIds(r.data(), 0);
    int i = 0;
    // Ids are packed from the start of the record, 4 bytes each, so the second id lies at byte 4.
    // The number of ids is not checked against the slots there are.
    for (int32_t id : strokeIds) PutQHWInt32(r.data(), 4 * i++, id);
    PutQHWInt32(r.data(), kQHWChordDuration, 5);
    return r;
}

class QhwRun : public ::testing::Test {
protected:
    // Canned results are dropped first so that none left by another test answer in place of the
    // library. The recogniser and clock are replaced before any call is made, and time restarts at
    // 0 so that a test can measure a wait from there.
    void SetUp() override {
        ClearQHWCannedResults();
        gFake = &fake;
        SetQHWRecogniserForTesting(FakeRecognise);
        gNow = 0;
        SetQHWClock(FakeNow, FakeSleep);
    }
    void TearDown() override {
        ClearQHWCannedResults();
        SetQHWRecogniserForTesting(nullptr);
        SetQHWClock(nullptr, nullptr);
        // Cleared after the recogniser hook has been taken out, because FakeRecognise follows this
        // pointer without checking it.
        gFake = nullptr;
    }
    static bool SetUpEpisode() {
        // Both page planes are null, so the run is set up from the episode's size alone. The
        // answer is returned rather than asserted because several tests expect it to be false.
        return QHWSucceeded(QHW_SetupBitmap(nullptr, nullptr, 0, kWidth, kHeight, 300, Params()));
    }
    // Runs the calls in the order the library demands and stops at the first that fails. It does
    // not release the run, whether it succeeds or not: results can be read afterwards, and the
    // caller must end the run.
    bool ReadOneStroke() {
        if (!SetUpEpisode()) return false;
        QHWEpisodeStroke s = stroke.Make(11);
        return QHWSucceeded(QHW_AddEpisode(&s)) && QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 1)) &&
               QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr));
    }
    FakeRecogniser fake;
    StaffTable staves;
    SmallStroke stroke;
    const uint16_t* labels = nullptr;
};

TEST_F(QhwRun, InitialisingIsCounted) {
    EXPECT_EQ(0, QHWStatsProfileVersion());
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    // The second call takes the count to two, so the first deinitialise below must leave the
    // library open.
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    EXPECT_EQ(kQHWStatsProfileVersion, QHWStatsProfileVersion());
    ASSERT_TRUE(SetUpEpisode());
    QHW_Deinitialise();
    EXPECT_EQ(kQHWStatsProfileVersion, QHWStatsProfileVersion()) << "one user still holds it";
    // The open run has to end before the next set-up, since a thread that still holds a run is
    // refused another.
    QHW_ReleaseBitmap();
    EXPECT_TRUE(SetUpEpisode());
    // Brings the count to zero with a run still open. The set-up after the next initialise
    // succeeds only if that run was ended here.
    QHW_Deinitialise();
    EXPECT_EQ(0, QHWStatsProfileVersion());
    // If this took the count below zero, the next initialise would only bring it back to zero and
    // the set-up after it would be refused.
    QHW_Deinitialise();  // one too many: harmless
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    EXPECT_TRUE(SetUpEpisode()) << "the last deinitialise ended the open run";
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

TEST_F(QhwRun, CallsOutOfOrderAnswerFalse) {
    uint8_t record[kQHWChordBytes] = {};
    int32_t counts[kQHWCountSlots];
    uint8_t profile[kQHWStatsProfileBytes];
    QHWEpisodeStroke s = stroke.Make(11);
    // The same call succeeds a few lines down, so what is missing here is the initialise and not
    // anything in the parameters.
    EXPECT_FALSE(SetUpEpisode()) << "before initialising";
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    EXPECT_FALSE(QHWSucceeded(QHW_AddEpisode(&s))) << "no run";
    EXPECT_FALSE(QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 1))) << "no run";
    ASSERT_TRUE(SetUpEpisode());
    EXPECT_FALSE(SetUpEpisode()) << "the run is still open";
    // A refused read must leave the run open and still taking input: the stroke and staves added
    // below belong to this same run.
    EXPECT_FALSE(QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr))) << "staves not set";
    EXPECT_FALSE(QHWSucceeded(QHW_GetCounts(-1, 0, counts))) << "nothing read";
    // With 0 the call asks for the profile adapted from a read, so it needs a result. With 1 it
    // asks for the starting profile, which needs only an initialised library.
    EXPECT_FALSE(QHWSucceeded(QHWGetStatsProfile(profile, 0))) << "no result to adapt from";
    ASSERT_TRUE(QHWSucceeded(QHW_AddEpisode(&s)));
    ASSERT_TRUE(QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 1)));
    // Setting the staves closes the input, so strokes and known elements have to be given before
    // it.
    EXPECT_FALSE(QHWSucceeded(QHW_AddEpisode(&s))) << "after the staves";
    EXPECT_FALSE(QHWSucceeded(QHW_SetChord(0, ChordOn({11}).data()))) << "after the staves";
    ASSERT_TRUE(QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr)));
    EXPECT_FALSE(QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr))) << "read twice";
    EXPECT_TRUE(QHWSucceeded(QHW_GetCounts(-1, 0, counts)));
    // Results are asked for with -1 as the first argument; 0 is refused even while a result is
    // there.
    EXPECT_FALSE(QHWSucceeded(QHW_GetCounts(0, 0, counts))) << "only the current result";
    EXPECT_FALSE(QHWSucceeded(QHW_GetCounts(-1, 1, counts))) << "one staff";
    QHW_ReleaseBitmap();
    EXPECT_FALSE(QHWSucceeded(QHW_GetCounts(-1, 0, counts))) << "released";
    EXPECT_FALSE(QHWSucceeded(QHW_GetChord(-1, 0, 0, record)));
    QHW_Deinitialise();
}

TEST_F(QhwRun, BadInputsAnswerFalse) {
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    struct Case {
        const char* name;
        // Each case is kept as a call to make later, so that it runs inside the loop under its own
        // name and in the state the test has reached by then.
        std::function<int32_t()> call;
    };
    const uint8_t pixels[16] = {};
    // Starts from parameters that are accepted and changes one thing, so a refusal can be put down
    // to that change.
    auto withParams = [](auto change) {
        return [change] {
            QHWSetupParams p = Params();
            change(p);
            return QHW_SetupBitmap(nullptr, nullptr, 0, kWidth, kHeight, 300, p);
        };
    };
    auto badStroke = [this](auto change) {
        return [this, change] {
            // Uses id 40 because 41 is the one really added below. The duplicate case sets the id
            // to 41 itself, and the other cases cannot be refused for a repeated id.
            QHWEpisodeStroke s = this->stroke.Make(40);
            change(s);
            return QHW_AddEpisode(&s);
        };
    };
    auto chord = [](auto change) {
        return [change] {
            std::vector<uint8_t> r = ChordOn({40});
            // The change works on the raw record, so a case can set a single count byte or a whole
            // 32-bit field at its offset.
            change(r.data());
            return QHW_SetChord(0, r.data());
        };
    };
    const Case setups[] = {
        {"a page too wide",
         [&] { return QHW_SetupBitmap(pixels, nullptr, 0, kQHWMaxPageSide + 1, 8, 300, Params()); }          },
        {"a second plane at 72 dpi", [&] { return QHW_SetupBitmap(nullptr, pixels, 0, 8, 8, 72, Params()); } },
        {"too wide",
         [] { return QHW_SetupBitmap(nullptr, nullptr, 0, kQHWMaxEpisodeWidth + 1, 8, 300, Params()); }      },
        {"too tall",
         [] { return QHW_SetupBitmap(nullptr, nullptr, 0, 8, kQHWMaxEpisodeHeight + 1, 300, Params()); }     },
        {"no height",                [] { return QHW_SetupBitmap(nullptr, nullptr, 0, 8, 0, 300, Params()); }},
        {"another resolution",       [] { return QHW_SetupBitmap(nullptr, nullptr, 0, 8, 8, 600, Params()); }},
        {"a zero denominator",       withParams([](QHWSetupParams& p) { p.timeDenominator = 0; })            },
        {"a key of 9 sharps",        withParams([](QHWSetupParams& p) { p.keyAccidentals = 9; })             },
        {"a negative pen",           withParams([](QHWSetupParams& p) { p.penWidth = -1; })                  },
    };
    // These run after initialising but before any run is open, so neither a closed library nor an
    // open run can be the cause of a refusal.
    for (const Case& c : setups) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QHWSucceeded(c.call()));
    }
    // Succeeds only if none of the refused set-ups above left a run open behind it.
    ASSERT_TRUE(SetUpEpisode());
    QHWEpisodeStroke first = this->stroke.Make(41);
    ASSERT_TRUE(QHWSucceeded(QHW_AddEpisode(&first)));
    // These run with the staves not yet set, as the input would otherwise be closed and each
    // stroke or record refused for that alone. For the same reason the refused staff tables must
    // not close it.
    const Case episode[] = {
        {"no stroke",              [] { return QHW_AddEpisode(nullptr); }                                   },
        {"no bits",                badStroke([](QHWEpisodeStroke& s) { s.bits = nullptr; })                 },
        {"an unknown kind",        badStroke([](QHWEpisodeStroke& s) { s.kind = 6; })                       },
        {"left of the episode",    badStroke([](QHWEpisodeStroke& s) { s.left = -1; })                      },
        {"past its right edge",    badStroke([](QHWEpisodeStroke& s) { s.right = kWidth + 1; })             },
        {"below its bottom",       badStroke([](QHWEpisodeStroke& s) { s.bottom = kHeight + 1; })           },
        {"an empty box",           badStroke([](QHWEpisodeStroke& s) { s.right = s.left; })                 },
        {"an id given before",     badStroke([](QHWEpisodeStroke& s) { s.id = 41; })                        },
        {"33 heads",               chord([](uint8_t* r) { r[kQHWChordNoteCount] = 33; })                    },
        {"4 dots",                 chord([](uint8_t* r) { r[kQHWChordDots] = 4; })                          },
        {"a head with 4 dots",     chord([](uint8_t* r) {
             // Head 0 has to be counted as present before its own dot count of 4 can matter.
             r[kQHWChordNoteCount] = 1;
             QHWChordHead(r, 0)[kQHWHeadDotCount] = 4;
         })                                                                   },
        {"6 beams",                chord([](uint8_t* r) { PutQHWInt32(r, kQHWChordBeamCount, 6); })         },
        {"2 articulations",        chord([](uint8_t* r) { r[kQHWChordArticulationCount] = 2; })             },
        {"a rest with 4 dots",
         [] {
             std::vector<uint8_t> r(kQHWRestBytes);
             r[kQHWRestDots] = 4;
             return QHW_SetRest(0, r.data());
         }                                                                                                  },
        {"a key of 9 accidentals",
         [] {
             std::vector<uint8_t> r(kQHWKeySigBytes);
             r[kQHWKeyCount] = 9;
             return QHW_SetKeySig(0, r.data());
         }                                                                                                  },
        {"a third staff",          [] { return QHW_SetClef(2, std::vector<uint8_t>(kQHWClefBytes).data()); }},
        {"no record",              [] { return QHW_SetTuplet(0, nullptr); }                                 },
        {"no staves",              [&] { return QHW_SetupStaves(staves.bytes, nullptr, 0); }                },
        {"three staves",           [&] { return QHW_SetupStaves(staves.bytes, nullptr, 3); }                },
        {"a staff of one line",
         [&] {
             // A fresh table is spoilt instead of the fixture's, which stays valid for the other
             // cases.
             StaffTable t;
             PutQHWInt16(t.bytes, 8, 1);
             return QHW_SetupStaves(t.bytes, nullptr, 1);
         }                                                                                                  },
    };
    for (const Case& c : episode) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QHWSucceeded(c.call()));
    }
    // The chord cases above were aimed at staff 0, so staff 1's list is still empty and takes the
    // full number. The records name no strokes, so the same one can be given again and again.
    for (int i = 0; i < kQHWMaxElements; i++) ASSERT_TRUE(QHWSucceeded(QHW_SetChord(1, ChordOn({}).data())));
    EXPECT_FALSE(QHWSucceeded(QHW_SetChord(1, ChordOn({}).data()))) << "one chord past the list's end";
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

TEST_F(QhwRun, TheRecogniserReadsTheNewStrokesAndKnownElementsComeBackAsGiven) {
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    ASSERT_TRUE(SetUpEpisode());
    // The two strokes share their pixels but not their place or id, so the recogniser's input
    // shows which of them it was given.
    QHWEpisodeStroke newStroke = stroke.Make(11, 30, 40), knownStroke = stroke.Make(12);
    ASSERT_TRUE(QHWSucceeded(QHW_AddEpisode(&newStroke)));
    ASSERT_TRUE(QHWSucceeded(QHW_AddEpisode(&knownStroke)));
    std::vector<uint8_t> known = ChordOn({12});
    // The articulation count stays zero, so these bytes mean nothing to a reader of the record.
    // They come back only if the library keeps the record whole instead of rebuilding it from the
    // fields it knows.
    for (size_t i = 180; i < 260; i++) known[i] = uint8_t(i);  // inside an unused articulation
    ASSERT_TRUE(QHWSucceeded(QHW_SetChord(0, known.data())));
    std::vector<uint8_t> clef(kQHWClefBytes, 0x5A);
    ASSERT_TRUE(QHWSucceeded(QHW_SetClef(1, clef.data())));
    ASSERT_TRUE(QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 2)));
    std::vector<uint8_t> made = ChordOn({11});
    // A duration of 4 where the known chord has 5, besides the different stroke id, keeps the two
    // records apart when they are compared below.
    PutQHWInt32(made.data(), kQHWChordDuration, 4);
    fake.chords = {made};
    ASSERT_TRUE(QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr)));

    ASSERT_EQ(1, fake.calls);
    EXPECT_EQ(kWidth, fake.seen.width);
    EXPECT_EQ(7, fake.seen.penWidth);
    EXPECT_EQ(3, fake.seen.timeNumerator);
    ASSERT_EQ(1u, fake.seen.strokes.size()) << "the known chord's stroke is not read again";
    const RecogniserStroke& s = fake.seen.strokes[0];
    EXPECT_EQ(11, s.id);
    EXPECT_EQ(30, s.left);
    // Top 40 plus two rows gives 42, one past the last row.
    EXPECT_EQ(42, s.bottom);
    EXPECT_EQ(4, s.stride);
    // The bit order is turned round within each byte on the way to the recogniser: 0x09 becomes
    // 0x90 and, in the second row at byte 4, 0x02 becomes 0x40.
    EXPECT_EQ(0x90, s.bits[0]) << "pixels 0 and 3, most significant bit first";
    EXPECT_EQ(0x40, s.bits[4]);
    ASSERT_EQ(2u, fake.seen.staves.size());
    EXPECT_EQ(-25, fake.seen.staves[0].topLineY);
    // From -25 to 125 is 150 over four spaces, 37.5, which rounds up to 38. The staff entry holds
    // no spacing, so the library works it out from the outer lines and the line count.
    EXPECT_EQ(38, fake.seen.staves[0].lineSpacing) << "37.5 rounded";
    EXPECT_EQ(1, fake.seen.staves[0].clefCode);

    ASSERT_NE(nullptr, labels);
    // Row 40 of 400 pixels plus column 30 is index 16030, the new stroke's top left corner and the
    // one pixel the fake labelled.
    EXPECT_EQ(0, labels[40 * kWidth + 30]);
    EXPECT_EQ(0xFFFF, labels[0]);
    int32_t counts[kQHWCountSlots];
    ASSERT_TRUE(QHWSucceeded(QHW_GetCounts(-1, 0, counts)));
    // One known chord and one from the recogniser share staff 0's list. The clef was given on
    // staff 1, so it does not count here.
    EXPECT_EQ(2, counts[kQHWCountChords]);
    EXPECT_EQ(0, counts[kQHWCountClefs]);
    std::vector<uint8_t> record(kQHWChordBytes);
    ASSERT_TRUE(QHWSucceeded(QHW_GetChord(-1, 0, 0, record.data())));
    EXPECT_EQ(known, record) << "known first, byte for byte";
    ASSERT_TRUE(QHWSucceeded(QHW_GetChord(-1, 0, 1, record.data())));
    EXPECT_EQ(made, record);
    ASSERT_TRUE(QHWSucceeded(QHW_GetClef(-1, 1, 0, record.data())));
    // The buffer is still the size of a chord, so only a clef's worth of bytes is compared.
    EXPECT_TRUE(std::equal(clef.begin(), clef.end(), record.begin()));
    EXPECT_FALSE(QHWSucceeded(QHW_GetTimeSig(-1, 0, 0, record.data()))) << "none written";
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

TEST_F(QhwRun, AFailedReadLeavesNoResults) {
    const struct {
        const char* name;
        bool fails;
        std::vector<uint8_t> chord;
    } cases[] = {
        {"the recogniser fails", true,                     {}},
        { "it answers a record cut short",                 false, std::vector<uint8_t>(100, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.fails = c.fails;
        fake.chords.clear();
        // An empty vector in the table means that no chord is offered at all, not a chord of no
        // bytes.
        if (!c.chord.empty()) fake.chords.push_back(c.chord);
        ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
        EXPECT_FALSE(ReadOneStroke());
        // The fixture starts this pointer as null, and a failed read must not set it to a label
        // raster.
        EXPECT_EQ(nullptr, labels);
        int32_t counts[kQHWCountSlots];
        EXPECT_FALSE(QHWSucceeded(QHW_GetCounts(-1, 0, counts)));
        QHW_ReleaseBitmap();
        QHW_Deinitialise();
    }
}

TEST_F(QhwRun, ACancelledReadAnswersFalse) {
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    ASSERT_TRUE(SetUpEpisode());
    ASSERT_TRUE(QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 1)));
    // The third argument is asked whether to go on, and 0 stops the read before the recogniser is
    // called.
    EXPECT_FALSE(QHWSucceeded(QHW_ReadBitmap(
        &labels, nullptr, [](int32_t) { return 0; }, nullptr)));
    EXPECT_EQ(0, fake.calls);
    // Static because a lambda passed as a plain function pointer cannot capture a local. It is set
    // in a statement of its own, since a static's initialiser would run only the first time if the
    // test is repeated in one process.
    static int reported;
    reported = -1;
    // The same run can be read after a cancelled read, unlike after one that succeeded. Progress
    // must end at 100.
    EXPECT_TRUE(QHWSucceeded(QHW_ReadBitmap(
        &labels, [](int32_t p) { reported = p; }, [](int32_t) { return 1; }, nullptr)));
    EXPECT_EQ(100, reported);
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

// ---- Threads ----

// A second thread's set-up, told apart from the first thread's run.
struct SecondThread {
    // Guards the two flags below it; both threads wait on the one condition variable, each for the
    // other's flag.
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false, released = false;
    // Holds -1 until the set-up returns. It is atomic because the first thread looks at it while
    // the second may still be working.
    std::atomic<int32_t> answer{-1};
};
SecondThread* gSecond = nullptr;

// The second thread's sleep: says it waits, then stays until the first
// thread has released its run.
void SleepUntilReleased(int32_t) {
    std::unique_lock<std::mutex> lock(gSecond->m);
    gSecond->waiting = true;
    gSecond->cv.notify_all();
    // Waiting gives up the lock, which lets the first thread see the flag and later set its own.
    // Once released is set, any further sleep returns at once.
    gSecond->cv.wait(lock, [] { return gSecond->released; });
}

TEST_F(QhwRun, AnotherThreadsSetUpWaitsForTheRunToEnd) {
    SecondThread second;
    gSecond = &second;
    // This sleep does not move the fake clock, so the second thread's wait cannot run out however
    // long the test takes.
    SetQHWClock(FakeNow, SleepUntilReleased);
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    ASSERT_TRUE(SetUpEpisode());
    std::thread other([&] {
        second.answer = QHW_SetupBitmap(nullptr, nullptr, 0, kWidth, kHeight, 300, Params());
        // A run belongs to the thread that set it up, so the second thread has to release its own;
        // the first thread could not do it.
        if (QHWSucceeded(second.answer)) QHW_ReleaseBitmap();
    });
    {
        std::unique_lock<std::mutex> lock(second.m);
        // Holds the test until the second thread is really in its sleep. Without this the check
        // below could pass merely because the thread had not started.
        second.cv.wait(lock, [&] { return second.waiting; });
    }
    EXPECT_EQ(-1, second.answer) << "still waiting";
    // The run ends before the sleeper is let go, so it finds the library free when it looks again.
    QHW_ReleaseBitmap();
    {
        std::lock_guard<std::mutex> lock(second.m);
        // Set under the lock so that the sleeper cannot test the flag, miss the change and then
        // sleep through the notification.
        second.released = true;
    }
    second.cv.notify_all();
    // The thread must be finished before gSecond is cleared and second goes out of scope, as its
    // sleep uses both.
    other.join();
    EXPECT_TRUE(QHWSucceeded(second.answer));
    QHW_Deinitialise();
    gSecond = nullptr;
}

TEST_F(QhwRun, AnotherThreadsSetUpGivesUpAfterTenSeconds) {
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    ASSERT_TRUE(SetUpEpisode());
    int32_t answer = -1;
    // The first thread keeps its run open throughout, so this set-up can only time out. The answer
    // is a plain integer because it is read only after the join.
    std::thread other([&] {
        answer = QHW_SetupBitmap(nullptr, nullptr, 0, kWidth, kHeight, 300, Params());
        // Calls into a run that is not this thread's answer false.
        if (!QHWSucceeded(answer)) answer = QHW_SetupStaves(staves.bytes, nullptr, 1);
        QHW_ReleaseBitmap();  // not its run: nothing happens
    });
    other.join();
    EXPECT_FALSE(QHWSucceeded(answer));
    EXPECT_GE(gNow.load(), kQHWRunWaitMilliseconds);
    // Allows less than 100 ms beyond the limit, which keeps the steps of the wait short: one long
    // sleep would overshoot.
    EXPECT_LT(gNow.load(), kQHWRunWaitMilliseconds + 100);
    EXPECT_TRUE(QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 1))) << "the first run is intact";
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

// ---- Profile ----

TEST_F(QhwRun, TheProfileStartsAsOursAndComesBackAsHandedOver) {
    uint8_t profile[kQHWStatsProfileBytes];
    EXPECT_FALSE(QHWSucceeded(QHWGetStatsProfile(profile, 1))) << "not initialised";
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(profile, 1)));
    // A profile opens with four letters and has its version as a 32-bit number at byte 4.
    EXPECT_EQ(0, std::memcmp(profile, "QHWP", 4));
    EXPECT_EQ(kQHWStatsProfileVersion, QHWInt32(profile, 4));

    // A recogniser without prototypes learns nothing: the profile handed over comes back.
    WriterProfile learnt;
    learnt.results = 3;
    learnt.classes[kClassEighthRest].samples = 2;
    learnt.classes[kClassEighthRest].offset[0] = 0.5f;
    // Made with values a starting profile would not be expected to hold, so getting these bytes
    // back shows that the profile handed over was used.
    const std::vector<uint8_t> handed = WriterProfileBytes(learnt);
    ASSERT_TRUE(QHWSucceeded(QHWSetStatsProfile(handed.data())));
    ASSERT_TRUE(ReadOneStroke());
    uint8_t adapted[kQHWStatsProfileBytes];
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(adapted, 0)));
    EXPECT_TRUE(std::equal(handed.begin(), handed.end(), adapted));
    QHW_ReleaseBitmap();

    // A damaged or foreign profile is refused; the one held stays.
    profile[0] = 'X';
    EXPECT_FALSE(QHWSucceeded(QHWSetStatsProfile(profile)));
    // A new read is needed to see which profile the library holds, since the adapted one comes
    // from a result and the last result was released.
    ASSERT_TRUE(ReadOneStroke());
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(adapted, 0)));
    EXPECT_TRUE(std::equal(handed.begin(), handed.end(), adapted));
    EXPECT_FALSE(QHWSucceeded(QHWSetStatsProfile(nullptr)));
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

// ---- Prototypes ----

class QhwPrototypes : public ::testing::Test {
protected:
    // No recogniser is put in place here, unlike in QhwRun, so initialising depends on the
    // prototype file.
    void SetUp() override { ClearQHWCannedResults(); }
    void TearDown() override {
        ClearQHWCannedResults();
        SetQHWPrototypeFile({});
        std::error_code ignored;
        // The error is dropped because some of these tests do not create the file, and its absence
        // is no failure.
        std::filesystem::remove(file, ignored);
    }
    std::filesystem::path file = std::filesystem::temp_directory_path() / "qhw_test_prototypes";
};

TEST_F(QhwPrototypes, AMissingOrEmptyFileLeavesTheLibraryClosed) {
    SetQHWPrototypeFile(file);
    EXPECT_FALSE(QHWSucceeded(QHW_Initialise(nullptr))) << "missing";
    // Opening for output and closing at once leaves a file of no bytes.
    std::ofstream(file, std::ios::binary).close();
    EXPECT_FALSE(QHWSucceeded(QHW_Initialise(nullptr))) << "empty";
    // The refused calls must not have been counted, which is why no deinitialise follows them.
    EXPECT_EQ(0, QHWStatsProfileVersion());
    SetQHWPrototypeFile({});
    EXPECT_FALSE(QHWSucceeded(QHW_Initialise(nullptr))) << "no file named";
}

TEST_F(QhwPrototypes, TheShippedFileLoads) {
    const std::filesystem::path shipped =
        std::filesystem::path(MERROWDALE_SOURCE_DIR) / "resources/QHW/Prototypes";
    // The test is skipped rather than failed where the file is absent, so the rest of the suite
    // can run without it.
    if (!std::filesystem::exists(shipped)) GTEST_SKIP() << "no trained prototypes in this checkout";
    SetQHWPrototypeFile(shipped);
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    EXPECT_EQ(kQHWStatsProfileVersion, QHWStatsProfileVersion());
    QHW_Deinitialise();
}

// ---- Canned mode ----

TEST(QhwCanned, FailsTheStepItIsToldTo) {
    StaffTable staves;
    // 0 means that no step fails; 1 to 4 name the steps in the order of the array below.
    for (int failing = 0; failing <= 4; failing++) {
        SCOPED_TRACE(failing);
        QHWCannedResults canned;
        canned.failingStep = failing;
        SetQHWCannedResults(canned);
        const uint16_t* labels = nullptr;
        // A braced list is evaluated in order, so these are four calls in sequence. All four are
        // made even after one has failed.
        const bool steps[] = {
            QHWSucceeded(QHW_Initialise(nullptr)),
            QHWSucceeded(QHW_SetupBitmap(nullptr, nullptr, 0, kWidth, kHeight, 300, Params())),
            QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 1)),
            QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr)),
        };
        // Callers stop at the first step that fails.
        for (int step = 1; step <= (failing ? failing : 4); step++)
            EXPECT_EQ(step != failing, steps[step - 1]) << "step " << step;
        QHW_ReleaseBitmap();
        QHW_Deinitialise();
        // The count is 1 on every pass, so setting new canned results starts it afresh, and a
        // release is counted even when the set-up before it failed.
        EXPECT_EQ(1, QHWCannedReleaseCount());
    }
    ClearQHWCannedResults();
    EXPECT_FALSE(QHWSucceeded(QHW_Initialise(nullptr)));
}

TEST(QhwCanned, ServesTheRecordsGiven) {
    QHWCannedResults canned;
    canned.staves.resize(2);
    std::vector<uint8_t> clef(kQHWClefBytes);
    // Neighbouring bytes differ (1, 8, 15 and so on), so a record served from the wrong offset
    // would not match.
    for (size_t i = 0; i < clef.size(); i++) clef[i] = uint8_t(i * 7 + 1);
    // The second clef is only two bytes long, to show how a record that is too short is served.
    canned.staves[1].clefs = {
        clef, {9, 8}
    };
    canned.staves[1].chords = {std::vector<uint8_t>(kQHWChordBytes + 40, 0xAB)};
    canned.staves[1].tuplets = {std::vector<uint8_t>(kQHWTupletBytes, 3)};
    SetQHWCannedResults(canned);
    int32_t counts[kQHWCountSlots];
    // Canned results are served without an initialise or a run, so a test of record reading needs
    // no other calls.
    QHW_GetCounts(-1, 1, counts);
    EXPECT_EQ(2, counts[kQHWCountClefs]);
    EXPECT_EQ(1, counts[kQHWCountChords]);
    EXPECT_EQ(1, counts[kQHWCountTuplets]);
    EXPECT_EQ(0, counts[kQHWCountKeys]);

    // The filling of 0xEE marks bytes that no call has written, and the extra 40 bytes leave room
    // to see an overlong chord spill over.
    std::vector<uint8_t> record(kQHWChordBytes + 40, 0xEE);
    ASSERT_TRUE(QHWSucceeded(QHW_GetClef(-1, 1, 0, record.data())));
    EXPECT_TRUE(std::equal(clef.begin(), clef.end(), record.begin()));
    EXPECT_EQ(0xEE, record[kQHWClefBytes]) << "nothing past the record";
    ASSERT_TRUE(QHWSucceeded(QHW_GetClef(-1, 1, 1, record.data())));
    EXPECT_EQ(9, record[0]);
    // The clef read before this one left 15 in this byte, so the zero was written by this call.
    EXPECT_EQ(0, record[2]) << "a short record is padded with zeros";
    ASSERT_TRUE(QHWSucceeded(QHW_GetChord(-1, 1, 0, record.data())));
    // The canned chord holds 0xAB at this position, so 0xEE here means that the copy stopped at
    // the record's size.
    EXPECT_EQ(0xEE, record[kQHWChordBytes]) << "a long record is cut to the record's size";
    // Two clefs make 2 the first index past the end. The next two calls ask for a staff that does
    // not exist and for a rest where none was given.
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 1, 2, record.data())));
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 5, 0, record.data())));
    EXPECT_FALSE(QHWSucceeded(QHW_GetRest(-1, 0, 0, record.data())));
    ClearQHWCannedResults();
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 1, 0, record.data())));
}

// The canned library stands in for the recogniser in the mode's tests: what
// it was handed must come back exactly, including on calls that fail, and
// the query callback is asked from inside the read.
int32_t AnswerByKind(int32_t kind, const uint8_t* record) { return kind * 10 + record[0]; }

TEST(QhwCanned, RecordsWhatItIsHandedByteForByte) {
    QHWCannedResults canned;
    canned.staves.resize(1);
    canned.labels.assign(size_t(kWidth) * size_t(kHeight), 0xFFFF);
    canned.labels[5] = 6;
    // Each query is a kind and a record. AnswerByKind makes 5 * 10 + 3 = 53 of the first; the
    // second record is empty and its first byte must read as 0, which gives 60.
    canned.queries = {
        {5, {3}},
        {6, {} }
    };
    SetQHWCannedResults(canned);
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    QHWSetupParams params = Params();
    // Four different bytes, so a changed byte order or a field cut short would show in the logged
    // block.
    params.flags = 0x12345678;
    params.headerEnd = 200;
    ASSERT_TRUE(QHWSucceeded(QHW_SetupBitmap(nullptr, nullptr, 0, kWidth, kHeight, 300, params)));
    SmallStroke stroke;
    QHWEpisodeStroke s = stroke.Make(11);
    s.flagged = 1;
    ASSERT_TRUE(QHWSucceeded(QHW_AddEpisode(&s)));
    // Refused for the repeated id but still logged, which is why two strokes and two calls are
    // expected below.
    EXPECT_FALSE(QHWSucceeded(QHW_AddEpisode(&s))) << "the same id twice";
    const std::vector<uint8_t> chord = ChordOn({11});
    ASSERT_TRUE(QHWSucceeded(QHW_SetChord(1, chord.data())));
    StaffTable staves;
    ASSERT_TRUE(QHWSucceeded(QHW_SetupStaves(staves.bytes, nullptr, 2)));
    std::vector<uint8_t> profile(kQHWStatsProfileBytes);
    ASSERT_TRUE(QHWSucceeded(QHWGetStatsProfile(profile.data(), 1)));
    // Changes one byte so that the profile set differs from the one just fetched, and the log
    // cannot match by holding the starting profile.
    profile[100] = 0x5A;
    ASSERT_TRUE(QHWSucceeded(QHWSetStatsProfile(profile.data())));
    const uint16_t* labels = nullptr;
    ASSERT_TRUE(QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, AnswerByKind)));
    ASSERT_NE(nullptr, labels);
    EXPECT_EQ(6, labels[5]);
    QHW_ReleaseBitmap();
    QHW_Deinitialise();

    // Taken after the last deinitialise, so the log outlives the run, but before the canned
    // results are cleared, which empties it.
    const QHWCannedLog log = QHWCannedCalls();
    const std::vector<std::string> calls = {"QHW_Initialise",
                                            "QHW_SetupBitmap",
                                            "QHW_AddEpisode",
                                            "QHW_AddEpisode",
                                            "QHW_SetChord",
                                            "QHW_SetupStaves",
                                            "QHWGetStatsProfile initial",
                                            "QHWSetStatsProfile",
                                            "QHW_ReadBitmap",
                                            "QHW_ReleaseBitmap",
                                            "QHW_Deinitialise"};
    EXPECT_EQ(calls, log.calls);
    // The size is checked first and stops the test if it is wrong, because the comparison below
    // reads that many bytes from the log.
    ASSERT_EQ(sizeof(QHWSetupParams), log.setupParams.size());
    EXPECT_EQ(0, std::memcmp(&params, log.setupParams.data(), sizeof params));
    EXPECT_EQ(kWidth, log.width);
    EXPECT_EQ(300, log.resolution);
    ASSERT_EQ(2u, log.strokes.size());
    EXPECT_EQ(11, log.strokes[0].id);
    EXPECT_EQ(1, log.strokes[0].flagged);
    // Two rows of 4 bytes: the log holds the pixels themselves in the order they were handed over,
    // not turned round as the recogniser gets them.
    EXPECT_EQ(std::vector<uint8_t>(stroke.bits, stroke.bits + 8), log.strokes[0].bits);
    ASSERT_EQ(1u, log.given[1].chords.size());
    EXPECT_EQ(chord, log.given[1].chords[0]);
    EXPECT_EQ(std::vector<uint8_t>(staves.bytes, staves.bytes + 2 * kQHWStaffEntryBytes), log.staves);
    EXPECT_EQ(profile, log.profileSet);
    EXPECT_EQ((std::vector<int32_t>{53, 60}), log.queryAnswers);
    ClearQHWCannedResults();
    EXPECT_TRUE(QHWCannedCalls().calls.empty());
}

TEST(QhwCalls, OnlyTheLowByteIsTheAnswer) {
    // 0x100 is not zero as a whole but its low byte is, so it counts as failure. 0x201 has a low
    // byte of 1 and counts as success whatever stands above it.
    EXPECT_FALSE(QHWSucceeded(0x100));
    EXPECT_TRUE(QHWSucceeded(0x201));
}

}  // namespace qhw_test
