// The handwriting recogniser on held-out generated bars (writers whose
// settings lie outside the training range, both stroke sources), its label
// image and records, its input checks, and the prototype file reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "inkbars.h"
#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniserdata.h"

namespace recogniser_test {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

const RecogniserPrototypes& Shipped() {
    static RecogniserPrototypes prototypes;
    static bool loaded = [] {
        std::vector<uint8_t> bytes = ReadBytes(MERROWDALE_QHW_PROTOTYPES);
        return LoadRecogniserPrototypes(bytes.data(), bytes.size(), prototypes);
    }();
    EXPECT_TRUE(loaded);
    return prototypes;
}

std::vector<inkbars::Bar> Fixture(const char* name) {
    return inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + name);
}

// A recognised bar as truth events: chords and rests along the staff.
std::vector<inkbars::TruthEvent> Events(const RecogniserOutput& out) {
    return inkbars::EventsOf(out.chords[0], out.rests[0]);
}

using inkbars::Describe;

struct Recognised {
    std::unique_ptr<inkbars::Episode> episode;
    RecogniserOutput out;
    std::vector<RecogniserCandidate> candidates;  // with their final classes
};

Recognised Recognise(const inkbars::Bar& bar) {
    Recognised r{inkbars::MakeEpisode(bar), {}, {}};
    EXPECT_TRUE(RecogniseCandidates(r.episode->input, Shipped(), r.candidates, r.out));
    return r;
}

// The class the bar's stroke `index` (in writing order) ended in: its active
// candidate's, -1 where none holds it.
int ClassOfStroke(const Recognised& r, const inkbars::Bar& bar, size_t index) {
    const int stroke = int(bar.strokes.size() - 1 - index);  // the input holds the newest first
    for (const RecogniserCandidate& c : r.candidates)
        for (const CandidatePart& part : c.parts)
            if (c.active && part.stroke == stroke) return c.cls;
    return -1;
}

// How many of a record's stroke slots name a stroke.
int StrokesOf(const uint8_t* record) {
    int strokes = 0;
    for (int i = 0; i < kQHWStrokeIdSlots; i++) strokes += QHWInt32(record, 4 * i) != kQHWNoStroke ? 1 : 0;
    return strokes;
}

// How many bars read exactly as written, as `events` describes what the
// recogniser gave back; the others are printed.
template <typename Events>
int ExactBars(const char* fixture, const std::vector<inkbars::Bar>& bars, const std::vector<Recognised>& read,
              Events events) {
    int exact = 0;
    for (size_t b = 0; b < bars.size(); b++) {
        const std::string got = Describe(events(read[b].out));
        const std::string want = Describe(bars[b].truth);
        if (got == want)
            exact++;
        else
            std::printf("  %s: read%s\n  written%s\n", fixture, got.c_str(), want.c_str());
    }
    return exact;
}

// Bars of one kind from writers the recogniser never saw: how many must come
// out exactly as written (notes, positions, durations, dots, rests in order),
// written with a pen and as the mouse commits them (each piece of a stroke a
// stroke of its own: a head's filling line by line, a block rest's lines).
TEST(Recogniser, ReadsHeldOutBars) {
    struct Row {
        const char* fixture;
        int exactBars, exactMouseBars;
    } rows[] = {
        {"quarters.ink",               6, 6}, // quarters at staff positions 20 to 44, ledger lines included
        {"dotted-half.ink",            4, 4}, // a dotted half note and a quarter
        {"rests.ink",                  6, 6}, // quarter, eighth, half and whole rests
        {"hershey-rests.ink",          8, 9}, // rests lifted between their pieces: one stroke each with the mouse
        {"16th-rests.ink",             4, 4}, // 16th rests: two flags, their count read from their rows
        {"32nd-rests.ink",             2, 2}, // 32nd rests, three flags, and 16ths
        {"64th-rests.ink",             2, 2}, // 64th rests, four flags, with 32nds and 16ths
        {"crowded-flags-rests.ink",    1, 2}, // a heavy pen leaning right: flags a few rows apart
        {"hook-tip-flags-rests.ink",   2, 2}, // a hook's tip standing out from the stem is no flag
        {"close-heavy-rests.ink",      2, 2}, // a hand leaning back: the stem's foot leans right below the flags
        {"finely-cut-64ths-rests.ink", 2, 2}, // thin-pen 64th rests the mouse cuts into more than 16 pieces
        {"lifted-blob-rests.ink",      2, 2}, // the first blob lifted from the stem: with the mouse, apart
        {"thin-pen-cut-rests.ink",     2, 2}, // a thin pen's rests the mouse cuts into slivers, read together
        {"lifted-eighths.ink",         3, 5}, // heavy-pen eighth rests: blob and stem apart with the mouse
        {"four-like-eighths.ink",      2, 2}, // eighth rests whose stem, the mouse's piece, reads as a 4
        {"solid-block-rests.ink",      4,
         3                                 }, // half and whole rests first read as heads with no stem, then as beams
        {"beamed-eighths.ink",         3, 3}, // two groups of four a bar
        {"thin-beamed-eighths.ink",    3, 3}, // each beam a thin line from stem to stem
        {"thin-beamed-sixteenths.ink", 4, 4}, // two such levels: the lines meeting at a stem are one level
        {"thin-beam-hooks.ink",        3, 3}, // a dotted eighth and a sixteenth: its second level a hook
        {"joined-halves.ink",          6, 6}, // half notes in one stroke with their stems, pen 1 and 5
        {"mouse-cut-hollow-heads.ink", 8, 8}, // thin-pen outlines the mouse cuts into open arcs
        {"wholes.ink",                 8, 8}, // ledger lines through and beside them stay ledger lines
        {"stacked-heads.ink",          8, 8}, // a stem-down chord's stacked heads, their stem on their left
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::vector<inkbars::Bar> bars = Fixture(row.fixture);
        ASSERT_FALSE(bars.empty());
        int exact = 0, exactMouse = 0;
        for (const inkbars::Bar& written : bars)
            for (const bool asMouse : {false, true}) {
                const inkbars::Bar bar = asMouse ? inkbars::AsMouseWritten(written) : written;
                Recognised r = Recognise(bar);
                std::string got = Describe(Events(r.out)), want = Describe(bar.truth);
                if (got == want)
                    (asMouse ? exactMouse : exact)++;
                else
                    std::printf("  %s%s: read%s\n  written%s\n", row.fixture, asMouse ? " (mouse)" : "",
                                got.c_str(), want.c_str());
            }
        EXPECT_GE(exact, row.exactBars);
        EXPECT_GE(exactMouse, row.exactMouseBars);
    }
}

// A half or whole rest written just past the far end of a stem whose head is
// already at its other end (here a half rest right before a note whose stem
// goes down from its head) stays a rest: no chord has heads at both ends of its
// stem. Mixed bars by a thin-pen writer, with a pen and as the mouse commits them.
TEST(Recogniser, BlockRestsBesideAStemsFarEndStayRests) {
    const std::vector<inkbars::Bar> bars = Fixture("rest-by-stem-end.ink");
    ASSERT_FALSE(bars.empty());
    auto blockRests = [](const std::vector<inkbars::TruthEvent>& events) {
        std::string s;
        for (const inkbars::TruthEvent& e : events)
            if (e.rest && !e.key && !e.clef && !e.time && (e.duration == 6 || e.duration == 7))
                s += " " + std::to_string(e.duration);
        return s;
    };
    int written = 0;
    for (size_t b = 0; b < bars.size(); b++)
        for (const bool asMouse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "bar " << b << (asMouse ? " (mouse)" : ""));
            const inkbars::Bar bar = asMouse ? inkbars::AsMouseWritten(bars[b]) : bars[b];
            const Recognised r = Recognise(bar);
            const std::string want = blockRests(bar.truth);
            written += want.empty() ? 0 : 1;
            EXPECT_EQ(blockRests(Events(r.out)), want);
        }
    EXPECT_GE(written, 4);
}

// Rests of two flags or more are no accidentals, however close together they
// stand before any note: a small hand's heavy-pen rests stand as close as a
// key signature's flats, and as the mouse commits them their blobs read
// nearly as a flat's bowl. Counted per piece the mouse committed.
TEST(Recogniser, RestsOfFlagsStandingCloseReadAsNoKeysFlats) {
    struct Row {
        const char* fixture;
        bool asMouse;
        int atMost;  // rest pieces ending in an accidental
    } rows[] = {
        {"close-heavy-rests.ink", false, 0 },
        {"close-heavy-rests.ink", true,  20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fixture << (row.asMouse ? " (mouse)" : ""));
        int pieces = 0, accidentals = 0;
        for (const inkbars::Bar& written : Fixture(row.fixture)) {
            const inkbars::Bar bar = row.asMouse ? inkbars::AsMouseWritten(written) : written;
            const Recognised r = Recognise(bar);
            for (size_t k = 0; k < bar.strokes.size(); k++) {
                const std::string& t = bar.strokes[k].truth;
                if (t != "16th-rest" && t != "32nd-rest" && t != "64th-rest") continue;
                const int cls = ClassOfStroke(r, bar, k);
                pieces++;
                accidentals += cls == kClassNatural || cls == kClassSharp || cls == kClassFlat ? 1 : 0;
            }
        }
        EXPECT_GE(pieces, 30);
        EXPECT_LE(accidentals, row.atMost);
    }
}

// Block rests as the mouse commits them, each line and short side a stroke
// of its own: a slanted hand's side, written before the lines, leans out
// past them, and once taken in it must not keep the next line out. Every
// piece belongs to the rest read at its place; a side read apart is a stem.
TEST(Recogniser, MouseWrittenBlockRestsTakeInAllTheirPieces) {
    const std::vector<inkbars::Bar> bars = Fixture("hershey-block-rests.ink");
    ASSERT_FALSE(bars.empty());
    int pieces = 0, taken = 0, rests = 0;
    for (const inkbars::Bar& written : bars) {
        const inkbars::Bar bar = inkbars::AsMouseWritten(written);
        const Recognised r = Recognise(bar);
        std::vector<int32_t> ids;
        for (const std::vector<uint8_t>& rest : r.out.rests[0]) {
            const int32_t code = QHWInt32(rest.data(), kQHWRestDuration);
            if (code != 6 && code != 7) continue;
            rests++;
            for (int i = 0; i < kQHWStrokeIdSlots; i++)
                ids.push_back(QHWInt32(rest.data(), kQHWRestStrokeIds + 4 * i));
        }
        for (const inkbars::InkStrokeData& s : bar.strokes) {
            if (s.truth != "half-rest" && s.truth != "whole-rest") continue;
            pieces++;
            taken += std::find(ids.begin(), ids.end(), s.id) != ids.end() ? 1 : 0;
        }
    }
    EXPECT_EQ(rests, 8);
    EXPECT_EQ(taken, pieces);
}

// Hershey's eighth rests as the mouse commits them: the blob in pieces, one
// lifted bit of it written among the others and sticking out past them. Every
// piece belongs to the eighth rest read at its place; the bit read alone is a
// dot, which dots the rest before it.
TEST(Recogniser, MouseWrittenEighthRestsTakeInTheBitsWrittenAmongTheirPieces) {
    const std::vector<inkbars::Bar> bars = Fixture("lifted-blob-eighths.ink");
    ASSERT_EQ(bars.size(), size_t(4));
    int exact = 0, pieces = 0, taken = 0;
    for (const inkbars::Bar& written : bars) {
        const inkbars::Bar bar = inkbars::AsMouseWritten(written);
        const Recognised r = Recognise(bar);
        exact += Describe(Events(r.out)) == Describe(bar.truth) ? 1 : 0;
        std::vector<int32_t> ids;
        for (const std::vector<uint8_t>& rest : r.out.rests[0])
            if (QHWInt32(rest.data(), kQHWRestDuration) == 4)
                for (int i = 0; i < kQHWStrokeIdSlots; i++)
                    ids.push_back(QHWInt32(rest.data(), kQHWRestStrokeIds + 4 * i));
        for (const inkbars::InkStrokeData& s : bar.strokes) {
            if (s.truth != "eighth-rest") continue;
            pieces++;
            taken += std::find(ids.begin(), ids.end(), s.id) != ids.end() ? 1 : 0;
        }
    }
    EXPECT_EQ(exact, 4);
    EXPECT_GT(pieces, 8);
    EXPECT_EQ(taken, pieces);
}

// Filled heads by a thin-pen writer who draws the outline, then the stem,
// then the filling, as the mouse commits them: each line of the filling a
// stroke of its own, written after the stem. Every piece of outline and
// filling belongs to its head, the bar reads as written, and a ledger line
// written right after the filling's last line stays a ledger line.
TEST(Recogniser, MouseWrittenFillingsAfterTheStemJoinTheirHeads) {
    const struct Row {
        const char* fixture;
        int bars;
    } rows[] = {
        {"split-fillings.ink",         4},
        {"hershey-split-fillings.ink", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> bars = Fixture(row.fixture);
        ASSERT_EQ(bars.size(), size_t(row.bars));
        int exact = 0, pieces = 0, inHeads = 0, ledgers = 0, ledgersInHeads = 0;
        for (const inkbars::Bar& written : bars) {
            const inkbars::Bar bar = inkbars::AsMouseWritten(written);
            const Recognised r = Recognise(bar);
            exact += Describe(Events(r.out)) == Describe(bar.truth) ? 1 : 0;
            std::vector<int32_t> headIds;
            for (const std::vector<uint8_t>& chord : r.out.chords[0])
                for (int k = 0; k < chord[kQHWChordNoteCount]; k++)
                    for (int i = 0; i < kQHWStrokeIdSlots; i++)
                        headIds.push_back(QHWInt32(QHWChordHead(chord.data(), k), 4 * i));
            for (const inkbars::InkStrokeData& s : bar.strokes) {
                const bool inHead = std::find(headIds.begin(), headIds.end(), s.id) != headIds.end();
                if (s.truth == "filled" || s.truth == "filled-fill") {
                    pieces++;
                    inHeads += inHead ? 1 : 0;
                } else if (s.truth == "ledger") {
                    ledgers++;
                    ledgersInHeads += inHead ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(exact, row.bars);
        EXPECT_GT(pieces, 4 * row.bars);
        EXPECT_EQ(inHeads, pieces);
        EXPECT_GT(ledgers, 0);
        EXPECT_EQ(ledgersInHeads, 0);
    }
}

// Accidentals before held-out writers' notes and key signatures at the bar's
// start, per class: how many of those written come back as written. A head's
// accidental must be its kind on its head; a key signature its kind, count and
// staff positions from left to right, with none of its accidentals given to
// the first note. No head may gain an accidental nobody wrote.
TEST(Recogniser, ReadsAccidentalsAndKeySignaturesPerClass) {
    // Where a treble key's accidentals stand, in writing order.
    const int kSharpPositions[] = {36, 33, 37, 34, 31, 35, 32},
              kFlatPositions[] = {32, 35, 31, 34, 30, 33, 29};
    struct Row {
        const char* name;
        const char* fixture;
        bool key;
        int kind;  // a head's accidental (1 natural, 2 sharp, 3 flat, 4 double sharp, 5 double flat), or a
                   // key's (1 sharps, 2 flats)
        int written, atLeast;
    } rows[] = {
        {"natural",       "accidentals.ink", false, 1, 11, 11},
        {"sharp",         "accidentals.ink", false, 2, 2,  2 },
        {"flat",          "accidentals.ink", false, 3, 4,  4 },
        {"double sharp",  "accidentals.ink", false, 4, 7,  7 }, // a cross of two strokes
        {"double flat",   "accidentals.ink", false, 5, 5,  5 }, // two flats side by side
        {"key of sharps", "keys.ink",        true,  1, 4,  4 },
        {"key of flats",  "keys.ink",        true,  2, 4,  3 }, // one flat of a heavy pen's key reads as a rest
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int written = 0, right = 0, unwritten = 0;
        for (const inkbars::Bar& bar : Fixture(row.fixture)) {
            Recognised r = Recognise(bar);
            std::vector<inkbars::TruthEvent> read = inkbars::EventsOf(r.out.chords[0], r.out.rests[0]);
            std::vector<inkbars::TruthEvent> truth;
            const inkbars::TruthEvent* key = nullptr;
            for (const inkbars::TruthEvent& e : bar.truth)
                if (e.key)
                    key = &e;
                else
                    truth.push_back(e);
            const bool aligned = read.size() == truth.size();
            for (size_t i = 0; i < truth.size(); i++)
                for (size_t k = 0; k < truth[i].positions.size(); k++) {
                    const int want = truth[i].accidentals[k];
                    const bool found = aligned && read[i].positions.size() == truth[i].positions.size() &&
                                       read[i].positions[k] == truth[i].positions[k];
                    const int got = found ? read[i].accidentals[k] : -1;
                    if (!row.key && want == row.kind) {
                        written++;
                        right += got == want ? 1 : 0;
                    }
                    unwritten += want == 0 && got > 0 ? 1 : 0;
                }
            if (!row.key || !key || key->duration != row.kind) continue;
            written++;
            const std::vector<std::vector<uint8_t>>& keys = r.out.keys[0];
            if (keys.size() != 1) continue;
            const uint8_t* rec = keys[0].data();
            bool same = QHWInt32(rec, kQHWKeyKind) == row.kind && rec[kQHWKeyCount] == key->dots;
            for (int k = 0; same && k < key->dots; k++) {
                const uint8_t* accidental = QHWKeyAccidental(rec, k);
                const int position = row.kind == 1 ? kSharpPositions[k] : kFlatPositions[k];
                same = accidental[kQHWKeyAccidentalStaffPosition] == position &&
                       accidental[kQHWKeyAccidentalKind] == (row.kind == 1 ? 2 : 3) &&
                       QHWInt32(accidental, 0) != kQHWNoStroke &&
                       (k == 0 || QHWInt32(accidental, kQHWKeyAccidentalBox) >
                                      QHWInt32(QHWKeyAccidental(rec, k - 1), kQHWKeyAccidentalBox));
            }
            right += same ? 1 : 0;
        }
        EXPECT_EQ(written, row.written);
        EXPECT_GE(right, row.atLeast) << right << " of " << written << " read as written";
        EXPECT_EQ(unwritten, 0);
    }
}

// An accidental just left of the bar's first note at the note's own line or
// space is the note's, unless it stands where the clef's key signature
// begins and the note stands clear of it. Held-out key bars, their strokes
// moved: the first sharp (or flat) down or up to another line or space, the
// first note's strokes to a pitch and place, a treble clef put before them.
TEST(Recogniser, TellsTheFirstNotesAccidentalFromAKey) {
    const double kHalfSpace = 18.75;  // ink units
    struct Row {
        const char* name;
        int bar;           // in keys.ink: one sharp or one flat, then notes
        int accidentalTo;  // the accidental's new position (0: where written)
        int noteTo;        // the first note's new position
        double noteDx;     // the first note moved right by this, in ink units
        bool clef;         // a treble clef written first
        int noteAccidental, keyCount;
    } rows[] = {
        {"sharp a space before a C",      2, 33, 33, 0,   false, 2, 0},
        {"key of F sharp, then an F",     2, 0,  36, 0,   false, 0, 1},
        {"key of F sharp, then a C",      2, 0,  33, 0,   false, 0, 1},
        {"sharp a space before a D",      2, 34, 34, 0,   false, 2, 0},
        {"flat close before a B, clef",   0, 0,  32, -22, true,  3, 0},
        {"key of B flat, clef, then a B", 0, 0,  32, 0,   true,  0, 1},
    };
    const std::vector<inkbars::Bar> keys = Fixture("keys.ink");
    const std::vector<inkbars::Bar> clefs = Fixture("clefs.ink");
    ASSERT_GT(keys.size(), 2u);
    ASSERT_GT(clefs.size(), 11u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        inkbars::Bar bar = keys[size_t(row.bar)];
        auto move = [](inkbars::InkStrokeData& s, double dx, double dy) {
            for (inkbars::Point& p : s.points) p = {p.x + dx, p.y + dy, p.lift};
        };
        // The strokes before the first note are the key's one accidental.
        size_t first = 0;
        while (first < bar.strokes.size() && bar.strokes[first].truth != "filled+stem") first++;
        ASSERT_LT(first, bar.strokes.size());
        const int written = bar.truth[0].duration == 1 ? 36 : 32;
        const int noteFrom = bar.truth[1].positions[0];
        for (size_t k = 0; k < first; k++)
            if (row.accidentalTo) move(bar.strokes[k], 0, (written - row.accidentalTo) * kHalfSpace);
        move(bar.strokes[first], row.noteDx, (noteFrom - row.noteTo) * kHalfSpace);
        if (row.clef) {
            for (inkbars::InkStrokeData& s : bar.strokes) move(s, 110, 0);
            inkbars::InkStrokeData clef = clefs[11].strokes[0];  // a treble clef, the same pen
            ASSERT_EQ(clef.truth, "treble-clef");
            clef.id = 1000;
            bar.strokes.insert(bar.strokes.begin(), clef);
        }
        Recognised r = Recognise(bar);
        const std::vector<inkbars::TruthEvent> read = Events(r.out);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0].positions, std::vector<int>{row.noteTo}) << Describe(read);
        EXPECT_EQ(read[0].accidentals, std::vector<int>{row.noteAccidental}) << Describe(read);
        ASSERT_EQ(r.out.keys[0].size(), row.keyCount ? 1u : 0u);
        if (row.keyCount) {
            EXPECT_EQ(r.out.keys[0][0][kQHWKeyCount], row.keyCount);
        }
    }
}

// Ties, slurs and hairpins by held-out writers, per kind: each is one record
// of its kind holding all its strokes, and the notes under them read as
// written (a curve touching a head must not join it, nor a hairpin's line
// split like a stem).
TEST(Recogniser, ReadsTiesSlursAndHairpinsWithTheirStrokes) {
    struct Row {
        const char* name;
        const char* truth;  // the strokes' truth in the fixture
        bool hairpin;
        int kind;     // a slur record's (0 slur, 1 tie) or a hairpin's (0 crescendo, 1 diminuendo)
        int strokes;  // how many the fixture holds
    } rows[] = {
        {"tie between notes of one pitch", "tie",        false, 1, 3},
        {"slur over three notes",          "slur",       false, 0, 2},
        {"crescendo",                      "crescendo",  true,  0, 4}, // two lines each
        {"diminuendo",                     "diminuendo", true,  1, 2},
    };
    const std::vector<inkbars::Bar> bars = Fixture("phrase-marks.ink");
    std::vector<Recognised> read;
    for (const inkbars::Bar& bar : bars) read.push_back(Recognise(bar));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int written = 0, right = 0;
        for (size_t b = 0; b < bars.size(); b++) {
            const RecogniserOutput& out = read[b].out;
            const std::vector<std::vector<uint8_t>>& records = row.hairpin ? out.hairpins[0] : out.slurs[0];
            for (const inkbars::InkStrokeData& s : bars[b].strokes) {
                if (s.truth != row.truth) continue;
                written++;
                for (const std::vector<uint8_t>& r : records) {
                    const uint8_t* rec = r.data();
                    bool holds = false;
                    for (int k = 0; k < kQHWStrokeIdSlots; k++) holds = holds || QHWInt32(rec, 4 * k) == s.id;
                    if (!holds) continue;
                    const int kind = QHWInt32(rec, row.hairpin ? kQHWHairpinKind : kQHWSlurKind);
                    // A tie's or slur's ends lie left and right of its apex; a hairpin holds its two lines.
                    const bool shaped = row.hairpin
                                            ? StrokesOf(rec) == 2
                                            : QHWInt32(rec, kQHWSlurLeft) < QHWInt32(rec, kQHWSlurApex) &&
                                                  QHWInt32(rec, kQHWSlurApex) < QHWInt32(rec, kQHWSlurRight);
                    right += kind == row.kind && shaped ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(written, row.strokes);
        EXPECT_EQ(right, row.strokes);
    }
    EXPECT_EQ(ExactBars("phrase-marks.ink", bars, read, Events), int(bars.size()));
}

// A tuplet's 3 written over the beam of a group of three eighths (under it
// where the stems point down), by held-out writers, with a pen and as the
// mouse commits it: a tuplet record holding each of its strokes, the number
// 3 and a box; the notes under it read as written (the digit is no flag,
// rest or time signature's digit of theirs).
TEST(Recogniser, ReadsTupletNumbersOverBeamedGroups) {
    const std::vector<inkbars::Bar> bars = Fixture("tuplets.ink");
    int written = 0, right = 0, exact = 0, stray = 0;
    for (const inkbars::Bar& pen : bars)
        for (const bool asMouse : {false, true}) {
            const inkbars::Bar bar = asMouse ? inkbars::AsMouseWritten(pen) : pen;
            const Recognised r = Recognise(bar);
            int digits = 0;
            for (const inkbars::InkStrokeData& s : bar.strokes) {
                if (s.truth != "tuplet-3") continue;
                written++;
                for (const std::vector<uint8_t>& rec : r.out.tuplets[0]) {
                    bool holds = false;
                    for (int k = 0; k < kQHWStrokeIdSlots; k++)
                        holds = holds || QHWInt32(rec.data(), 4 * k) == s.id;
                    const bool boxed =
                        QHWInt32(rec.data(), kQHWTupletBox) < QHWInt32(rec.data(), kQHWTupletBox + 8);
                    right += holds && boxed && rec[kQHWTupletNumber] == 3 ? 1 : 0;
                }
                digits++;
            }
            stray += std::max(0, int(r.out.tuplets[0].size()) - digits);
            const std::string got = Describe(Events(r.out)), want = Describe(bar.truth);
            if (got == want)
                exact++;
            else
                std::printf("  tuplets.ink%s: read%s\n  written%s\n", asMouse ? " (mouse)" : "", got.c_str(),
                            want.c_str());
        }
    EXPECT_GE(written, 8);
    EXPECT_EQ(right, written);
    EXPECT_EQ(stray, 0);
    EXPECT_GE(exact, int(2 * bars.size()) - 1);
}

// Cross heads (percussion) by held-out writers, two diagonals each, on
// quarters, eighths and beamed pairs, written with a pen and as the mouse
// commits them: each comes back as a head of a chord of the cross kind
// holding both its strokes (a small hand's cross reads nearer as a double
// sharp, but stands where a head goes), and the bars read as written.
TEST(Recogniser, ReadsCrossHeadsAsTheirChordsHeads) {
    struct Row {
        const char* name;
        bool mouse;
        int written, right, exactBars;
    } rows[] = {
        {"with a pen",              false, 73, 73, 12},
        {"as the mouse commits it", true,  73, 73, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<inkbars::Bar> bars = Fixture("cross-heads.ink");
        ASSERT_FALSE(bars.empty());
        std::vector<Recognised> read;
        int written = 0, right = 0;
        for (inkbars::Bar& bar : bars) {
            if (row.mouse) bar = inkbars::AsMouseWritten(bar);
            read.push_back(Recognise(bar));
            for (size_t k = 0; k + 1 < bar.strokes.size(); k++) {
                if (bar.strokes[k].truth != "cross" || bar.strokes[k + 1].truth != "cross") continue;
                written++;
                bool held = false;
                for (const std::vector<uint8_t>& r : read.back().out.chords[0]) {
                    if (QHWInt32(r.data(), kQHWChordKind) != kQHWHeadKindCross) continue;
                    for (int h = 0; h < r[kQHWChordNoteCount]; h++) {
                        std::set<int32_t> ids;
                        for (int slot = 0; slot < kQHWStrokeIdSlots; slot++)
                            ids.insert(QHWInt32(QHWChordHead(r.data(), h), 4 * slot));
                        held = held || (ids.count(bar.strokes[k].id) && ids.count(bar.strokes[k + 1].id));
                    }
                }
                right += held ? 1 : 0;
                k++;
            }
        }
        EXPECT_EQ(written, row.written);
        EXPECT_GE(right, row.right);
        EXPECT_GE(ExactBars("cross-heads.ink", bars, read, Events), row.exactBars);
    }
}

// Small (grace and cue) heads by held-out writers among normal ones, on
// quarters, eighths, halves and beamed pairs, written with a pen and as the
// mouse commits them: each comes back as a head of a chord of the small kind
// of its fill (16 filled, 17 hollow: a heavy pen's small hollow head keeps
// only a little hole), and no normal head is read small.
TEST(Recogniser, ReadsSmallHeadsAsTheirChordsHeads) {
    struct Row {
        const char* name;
        bool mouse, hollow;
        int written, right;
    } rows[] = {
        {"filled, with a pen",              false, false, 20, 19},
        {"filled, as the mouse commits it", true,  false, 20, 20},
        {"hollow, with a pen",              false, true,  4,  4 },
        {"hollow, as the mouse commits it", true,  true,  4,  4 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<inkbars::Bar> bars = Fixture("small-heads.ink");
        ASSERT_FALSE(bars.empty());
        const std::string fill = row.hollow ? "hollow" : "filled";
        std::set<std::pair<size_t, int32_t>> written, right;  // (bar, written stroke)
        int normalHeads = 0, normalReadSmall = 0;
        for (size_t b = 0; b < bars.size(); b++) {
            inkbars::Bar bar = row.mouse ? inkbars::AsMouseWritten(bars[b]) : bars[b];
            const Recognised read = Recognise(bar);
            std::map<int32_t, int32_t> kindOf;  // stroke id: the kind of the chord whose head holds it
            for (const std::vector<uint8_t>& r : read.out.chords[0])
                for (int h = 0; h < r[kQHWChordNoteCount]; h++)
                    for (int slot = 0; slot < kQHWStrokeIdSlots; slot++)
                        kindOf[QHWInt32(QHWChordHead(r.data(), h), 4 * slot)] =
                            QHWInt32(r.data(), kQHWChordKind);
            for (const inkbars::InkStrokeData& s : bar.strokes) {
                const auto kind = kindOf.find(s.id);
                const bool readSmall = kind != kindOf.end() && (kind->second == kQHWHeadKindSmall ||
                                                                kind->second == kQHWHeadKindSmallHollow);
                if (s.truth == "filled" || s.truth == "hollow" || s.truth == "filled+stem" ||
                    s.truth == "hollow+stem") {
                    normalHeads++;
                    normalReadSmall += readSmall ? 1 : 0;
                }
                if (s.truth != "small-" + fill && s.truth != "small-" + fill + "+stem") continue;
                const int32_t stroke = s.from ? s.from : s.id;
                written.insert({b, stroke});
                if (kind != kindOf.end() &&
                    kind->second == (row.hollow ? kQHWHeadKindSmallHollow : kQHWHeadKindSmall))
                    right.insert({b, stroke});
            }
        }
        EXPECT_EQ(int(written.size()), row.written);
        EXPECT_GE(int(right.size()), row.right);
        EXPECT_GE(normalHeads, 40);
        EXPECT_EQ(normalReadSmall, 0);
    }
}

// Staccato dots and accents by held-out writers, over or under their heads
// away from the stems, written with a pen and as the mouse commits them: each
// comes back in its chord's record (a staccato as its mark, an accent as its
// articulation) holding its stroke, and no chord carries one not written; a
// staccato is never a duration dot (the bars read exactly as written); a
// dotted note's duration dot, right of its head, is never a staccato. Each
// stroke of the mark ends in the mark's class: an accent the mouse cut at its
// point reads as one accent, not as two flags meeting no stem.
TEST(Recogniser, ReadsStaccatoDotsAndAccentsAsTheirChordsMarks) {
    struct Row {
        const char* fixture;
        bool mouse;
        const char* truth;  // the strokes' truth in the fixture
        int ids, kind;      // the chord record's offsets of the mark's stroke ids and kind
        int32_t want;       // the kind
        int written, right, exactBars;
        int cls, inClass;  // the mark's class; how many of its strokes end in it
    } rows[] = {
  // clang-format off
        {"staccato.ink",    false, "staccato", kQHWChordMarkIds,          kQHWChordMark,          kQHWMarkStaccato,      14, 14, 6, kClassDot,    14},
        {"staccato.ink",    true,  "staccato", kQHWChordMarkIds,          kQHWChordMark,          kQHWMarkStaccato,      14, 14, 6, kClassDot,    14},
        {"dotted-half.ink", false, "staccato", kQHWChordMarkIds,          kQHWChordMark,          kQHWMarkStaccato,      0,  0,  4, kClassDot,    0},
        {"accents.ink",     false, "accent",   kQHWChordArticulationIds,  kQHWChordArticulations, kQHWArticulationAccent, 15, 15, 6, kClassAccent, 15},
        {"accents.ink",     true,  "accent",   kQHWChordArticulationIds,  kQHWChordArticulations, kQHWArticulationAccent, 30, 30, 6, kClassAccent, 30}, // both arms, cut at the point
  // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " " + row.truth + (row.mouse ? " (mouse)" : ""));
        std::vector<inkbars::Bar> bars = Fixture(row.fixture);
        std::vector<Recognised> read;
        int written = 0, right = 0, marks = 0, inClass = 0;
        for (inkbars::Bar& bar : bars) {
            if (row.mouse) bar = inkbars::AsMouseWritten(bar);
            read.push_back(Recognise(bar));
            for (const std::vector<uint8_t>& r : read.back().out.chords[0])
                marks += QHWInt32(r.data(), row.kind) != 0 ? 1 : 0;
            for (size_t k = 0; k < bar.strokes.size(); k++) {
                const inkbars::InkStrokeData& s = bar.strokes[k];
                if (s.truth != row.truth) continue;
                written++;
                inClass += ClassOfStroke(read.back(), bar, k) == row.cls ? 1 : 0;
                for (const std::vector<uint8_t>& r : read.back().out.chords[0]) {
                    bool holds = false;
                    for (int k = 0; k < kQHWStrokeIdSlots; k++)
                        holds = holds || QHWInt32(r.data(), row.ids + 4 * k) == s.id;
                    right += holds && QHWInt32(r.data(), row.kind) == row.want ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(written, row.written);
        EXPECT_GE(right, row.right);
        EXPECT_LE(marks, right);
        EXPECT_GE(inClass, row.inClass);
        EXPECT_GE(ExactBars(row.fixture, bars, read, Events), row.exactBars);
    }
}

// Ties and slurs that read as something else, per writer: every stroke of
// theirs (each piece the mouse cut) comes back in a record of their kind. A
// column cuts a steep slur's ink along a run far longer than the pen is wide;
// a slur joining notes far apart in pitch may bow little; a heavy pen's steep
// stretch wavers back over its columns, and cut there by the mouse its
// steep piece ends at its top or bottom row; a slur bowing
// down from a note high above the staff reads alone as an F clef's curve
// with no dots beside it; a thin pen's long flat tail, cut off by the mouse,
// reads as a hairpin's line; a short tie between notes close together hooks
// at its ends; a slanted stem and the ledger line at its end, written one
// after the other, read together as a curve, and the stem's head is lost.
TEST(Recogniser, ReadsTiesAndSlursThatLookLikeSomethingElse) {
    struct Row {
        const char* name;
        const char* fixture;
        bool mouse;
        const char* truth;  // the strokes' truth in the fixture
        int kind;           // their records' (0 slur, 1 tie)
        int strokes;        // how many the reading gets
    } rows[] = {
  // clang-format off
        {"slur falling steeply from above the staff to below it", "steep-slur.ink",                 false, "slur", 0, 5},
        {"slur running nearly straight and steeply",              "straight-steep-slur.ink",        false, "slur", 0, 1},
        {"slur wavering where it runs steeply",                   "wavering-steep-slur.ink",        false, "slur", 0, 1},
        {"slur cut where it runs steeply",                        "mouse-steep-slur.ink",           true,  "slur", 0, 3},
        {"slur read alone as an F clef's curve",                  "clef-like-slur.ink",             false, "slur", 0, 4},
        {"slur's flat tail cut off as a line",                    "mouse-flat-tail-slur.ink",       true,  "slur", 0, 4},
        {"tie hooked at its ends",                                "hooked-ties.ink",                false, "tie",  1, 1},
        {"ties by slanted stems with ledger lines",               "mouse-ties-by-ledger-stems.ink", true,  "tie",  1, 4},
  // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int written = 0, right = 0;
        for (inkbars::Bar bar : Fixture(row.fixture)) {
            if (row.mouse) bar = inkbars::AsMouseWritten(bar);
            const Recognised read = Recognise(bar);
            for (const inkbars::InkStrokeData& s : bar.strokes) {
                if (s.truth != row.truth) continue;
                written++;
                for (const std::vector<uint8_t>& r : read.out.slurs[0]) {
                    bool holds = false;
                    for (int k = 0; k < kQHWStrokeIdSlots; k++)
                        holds = holds || QHWInt32(r.data(), 4 * k) == s.id;
                    right += holds && QHWInt32(r.data(), kQHWSlurKind) == row.kind ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(written, row.strokes);
        EXPECT_EQ(right, written);
    }
}

// Slurs the mouse committed cut into pieces: each comes back as one slur
// holding all its pieces, and the notes under it read as written.
TEST(Recogniser, MouseCutSlursReadWholeWithAllTheirPieces) {
    std::vector<inkbars::Bar> bars = Fixture("mouse-cut-slurs.ink");
    int slurs = 0;
    for (const inkbars::Bar& bar : bars)
        for (const inkbars::InkStrokeData& s : bar.strokes) slurs += s.truth == "slur" ? 1 : 0;
    ASSERT_EQ(slurs, 3);
    int pieces = 0, records = 0, held = 0;
    std::vector<Recognised> read;
    for (inkbars::Bar& bar : bars) {
        bar = inkbars::AsMouseWritten(bar);
        read.push_back(Recognise(bar));
        for (const std::vector<uint8_t>& r : read.back().out.slurs[0]) {
            records++;
            EXPECT_EQ(QHWInt32(r.data(), kQHWSlurKind), 0);
        }
        for (const inkbars::InkStrokeData& s : bar.strokes) {
            if (s.truth != "slur") continue;
            pieces++;
            for (const std::vector<uint8_t>& r : read.back().out.slurs[0])
                for (int k = 0; k < kQHWStrokeIdSlots; k++) held += QHWInt32(r.data(), 4 * k) == s.id ? 1 : 0;
        }
    }
    EXPECT_GT(pieces, slurs);  // the fixture's point: the mouse cut some
    EXPECT_EQ(records, slurs);
    EXPECT_EQ(held, pieces);
    EXPECT_EQ(ExactBars("mouse-cut-slurs.ink", bars, read, Events), int(bars.size()));
}

// Clefs at the bar's start and between notes, per type: how many of those
// written come back, in their order along the staff, as their type and with
// every stroke they were written with (a G clef one, an F clef its curve and
// two dots, a C clef its upright and bumps); no clef is read where none is
// written, and a bar whose clefs are right reads its notes as written too
// (a clef's dots and upright are no dots or stems of notes). Written with the
// mouse, each clef arrives cut at its corners, one stroke a piece: its pieces
// must still come back as one clef of its type.
TEST(Recogniser, ReadsClefsPerTypeWithAllTheirStrokes) {
    struct Row {
        const char* name;
        int type, strokes;
        int written, atLeast, atLeastMouse;
    } rows[] = {
        {"treble", 1, 1, 4, 4, 3},
        {"bass",   7, 3, 9, 9, 8},
        {"alto",   4, 2, 4, 4, 4},
        {"tenor",  5, 2, 4, 4, 3},
    };
    std::vector<inkbars::Bar> bars = Fixture("clefs.ink");
    ASSERT_FALSE(bars.empty());
    std::vector<Recognised> read, readMouse;
    for (const inkbars::Bar& bar : bars) {
        read.push_back(Recognise(bar));
        readMouse.push_back(Recognise(inkbars::AsMouseWritten(bar)));
    }
    // The clefs read, along the staff.
    auto clefsOf = [](const Recognised& r) {
        std::vector<std::vector<uint8_t>> got = r.out.clefs[0];
        std::stable_sort(got.begin(), got.end(), [](const auto& x, const auto& y) {
            return QHWInt32(x.data(), kQHWClefBox) < QHWInt32(y.data(), kQHWClefBox);
        });
        return got;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int written = 0, right = 0, rightMouse = 0;
        for (size_t b = 0; b < bars.size(); b++) {
            std::vector<int> clefs;
            for (const inkbars::TruthEvent& e : bars[b].truth)
                if (e.clef) clefs.push_back(e.duration);
            const std::vector<std::vector<uint8_t>> got = clefsOf(read[b]), gotMouse = clefsOf(readMouse[b]);
            for (size_t k = 0; k < clefs.size(); k++) {
                if (clefs[k] != row.type) continue;
                written++;
                if (k < gotMouse.size() && gotMouse.size() == clefs.size() &&
                    QHWInt32(gotMouse[k].data(), kQHWClefType) == row.type)
                    rightMouse++;
                if (k >= got.size() || QHWInt32(got[k].data(), kQHWClefType) != row.type) continue;
                right += StrokesOf(got[k].data()) == row.strokes ? 1 : 0;
            }
        }
        EXPECT_EQ(written, row.written);
        EXPECT_GE(right, row.atLeast) << right << " of " << written << " read as written";
        EXPECT_GE(rightMouse, row.atLeastMouse) << rightMouse << " of " << written << " read with the mouse";
    }
    for (size_t b = 0; b < bars.size(); b++) {
        int clefs = 0;
        for (const inkbars::TruthEvent& e : bars[b].truth) clefs += e.clef ? 1 : 0;
        EXPECT_EQ(read[b].out.clefs[0].size(), size_t(clefs)) << "bar " << b;
    }
    EXPECT_GE(ExactBars("clefs.ink", bars, read,
                        [](const RecogniserOutput& out) {
                            return inkbars::EventsOf(out.chords[0], out.rests[0], {}, out.clefs[0]);
                        }),
              14);
}

// A G clef written in one stroke by a heavy pen, a hollow head written right
// after it touching it: the two read together lie as far from the learnt G
// clefs as a mouse's G clef in three pieces may, but two pieces are no such
// clef, so the clef keeps to its one stroke and every note keeps its head
// (its place on the staff read as written).
TEST(Recogniser, AHeadTouchingAGClefStaysItsNote) {
    const std::vector<inkbars::Bar> bars = Fixture("head-touching-g-clef.ink");
    ASSERT_FALSE(bars.empty());
    // A bar's clef types and chords' staff positions, in order along the staff.
    auto placed = [](const std::vector<inkbars::TruthEvent>& events) {
        std::vector<std::vector<int>> out;
        for (const inkbars::TruthEvent& e : events)
            if (e.clef)
                out.push_back({-e.duration});
            else if (!e.rest && !e.key && !e.time)
                out.push_back(e.positions);
        return out;
    };
    int gClefs = 0;
    for (size_t b = 0; b < bars.size(); b++) {
        SCOPED_TRACE("bar " + std::to_string(b));
        const Recognised r = Recognise(bars[b]);
        for (const std::vector<uint8_t>& c : r.out.clefs[0]) {
            if (QHWInt32(c.data(), kQHWClefType) != 1) continue;
            gClefs++;
            EXPECT_EQ(StrokesOf(c.data()), 1);
        }
        EXPECT_EQ(placed(inkbars::EventsOf(r.out.chords[0], r.out.rests[0], {}, r.out.clefs[0])),
                  placed(bars[b].truth));
    }
    EXPECT_EQ(gClefs, 4);
}

// Clefs written by hands unlike any learnt, as the mouse commits them: a G
// clef in five to ten pieces, each alone a poor flag or rest, and C clefs
// whose bumps together lie further from the learnt ones than a piece lies
// from a flag, or read a little nearer as a quarter rest, their upright's end
// hooked like a flag, or by a heavy pen far from any learnt; Hershey's G
// clefs whose pieces together read a little nearer as C clef bumps with no
// upright beside them; an F clef's curve in two pieces, together further from
// the learnt clefs than one piece is from a block rest, its two dots beside
// it; C clef bumps in two pieces that together read nearer as a 3, of no
// digit's size; a G clef whose curl, cut off, reads a little nearer as a block
// rest than the whole reads as a G clef; Hershey's G clefs with a piece
// reading well as a flag that hangs from no stem, smaller ones between notes
// by a small hand (their curl cut off reads as an 8), ones a little
// further from the learnt clefs, a piece reading as a C clef too small to be
// one, and a heavy pen's whose flag-like piece touches its own spine; an F
// clef's curve whose lower end, cut off, reads well as a flag that hangs from
// no stem; Hershey's smaller F clef between notes, its curve in one piece
// reading as a head, its two dots beside it. Each type counts where the
// bar's clefs all read in order.
TEST(Recogniser, MouseWrittenClefsOfAnUnlearntHandReadWhole) {
    struct Row {
        const char* fixture;
        const char* name;
        int type, written, atLeast;
    } rows[] = {
        {"mouse-clefs.ink",               "treble", 1, 6, 6},
        {"mouse-clefs.ink",               "bass",   7, 8, 8},
        {"mouse-clefs.ink",               "alto",   4, 6, 6},
        {"mouse-clefs.ink",               "tenor",  5, 6, 6},
        {"mouse-hershey-clefs.ink",       "treble", 1, 6, 6},
        {"mouse-hershey-clefs.ink",       "bass",   7, 8, 8},
        {"mouse-hershey-clefs.ink",       "alto",   4, 8, 8},
        {"mouse-hershey-clefs.ink",       "tenor",  5, 5, 5},
        {"mouse-far-c-clefs.ink",         "alto",   4, 1, 1},
        {"mouse-far-c-clefs.ink",         "tenor",  5, 2, 2},
        {"mouse-cut-bass-clefs.ink",      "bass",   7, 4, 4},
        {"mouse-three-like-c-clefs.ink",  "alto",   4, 2, 2},
        {"mouse-three-like-c-clefs.ink",  "tenor",  5, 2, 2},
        {"mouse-round-curl-clefs.ink",    "treble", 1, 1, 1},
        {"mouse-flag-stroke-clefs.ink",   "treble", 1, 1, 1},
        {"mouse-small-changed-clefs.ink", "treble", 1, 2, 2},
        {"mouse-far-g-clefs.ink",         "treble", 1, 4, 4},
        {"mouse-flag-end-bass-clefs.ink", "bass",   7, 2, 2},
        {"mouse-spine-flag-clefs.ink",    "treble", 1, 2, 2},
        {"mouse-small-bass-clefs.ink",    "bass",   7, 2, 2},
    };
    // Per fixture, each bar's clef types as written and as read, along the staff.
    struct Read {
        std::vector<std::vector<int>> written, got;
    };
    std::map<std::string, Read> reads;
    for (const Row& row : rows) {
        if (reads.count(row.fixture)) continue;
        const std::vector<inkbars::Bar> bars = Fixture(row.fixture);
        ASSERT_FALSE(bars.empty()) << row.fixture;
        Read& r = reads[row.fixture];
        for (const inkbars::Bar& bar : bars) {
            r.written.emplace_back();
            for (const inkbars::TruthEvent& e : bar.truth)
                if (e.clef) r.written.back().push_back(e.duration);
            const Recognised read = Recognise(inkbars::AsMouseWritten(bar));
            std::vector<std::vector<uint8_t>> clefs = read.out.clefs[0];
            std::stable_sort(clefs.begin(), clefs.end(), [](const auto& x, const auto& y) {
                return QHWInt32(x.data(), kQHWClefBox) < QHWInt32(y.data(), kQHWClefBox);
            });
            r.got.emplace_back();
            for (const std::vector<uint8_t>& c : clefs)
                r.got.back().push_back(QHWInt32(c.data(), kQHWClefType));
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " " + row.name);
        const Read& r = reads[row.fixture];
        int count = 0, right = 0;
        for (size_t b = 0; b < r.written.size(); b++)
            for (size_t k = 0; k < r.written[b].size(); k++) {
                if (r.written[b][k] != row.type) continue;
                count++;
                right += r.got[b].size() == r.written[b].size() && r.got[b][k] == row.type ? 1 : 0;
            }
        EXPECT_EQ(count, row.written);
        EXPECT_GE(right, row.atLeast) << right << " of " << count << " read with the mouse";
    }
}

// G and C clefs the mouse commits in pieces, each piece a stroke, read as one
// clef holding every piece, none left over as a rest, flag, stem or digit of
// its own. G clefs: a piece the grouping passed by (the piece after it, drawn
// inside the one before it, was grouped with that one), and a smaller clef
// between notes, one of its pieces reading as a digit where no time signature
// could stand; clefs cut into three pieces or more, close to a learnt one,
// each piece reading poorly though a little better than a clef's pieces
// further off must (a heavy pen of our templates, and of Hershey's). C
// clefs: a smaller tenor clef between notes whose bumps read together as a 3
// with no number under them; a heavy pen leaning left, a piece of the bumps
// reading well as a flag that hangs from no stem; the upright cut in two at a
// bend, beside bumps in one piece or in two; bumps in two beside an upright
// whose end the mouse left hooked like a flag; small bumps in two reading
// together a little nearer as a quarter rest; bumps in one piece reading
// nearest as a 3 where no time signature could stand, and a little nearer as
// a rest, beside a hooked upright or one cut in two; bumps written right
// after their upright, touching it, a leaning hand's upright and upper bump
// reading together as an F clef's curve; an upright cut in two whose lower
// piece the mouse left hooked, split at its straight run; a heavy pen's bumps
// cut at their middle corner, the upper reading well as an F clef's curve
// with no dots beside it; bumps cut at their middle whose lower piece reads
// as a 3 (our templates, a heavy pen) or a 7 (Hershey's) under an upper piece
// reading as a digit: no note value, so no time signature; a heavy pen's
// upright leaning as far as a writer may, wider than a thin pen's, cut in
// two; a hooked upright about as tall as bumps reading a little nearer as a
// quarter rest.
TEST(Recogniser, MouseWrittenClefsHoldEveryPiece) {
    const struct {
        const char* fixture;
        bool cClefs;  // else G clefs
        int written, wholeAtLeast;
    } rows[] = {
        {"mouse-split-clefs.ink",                      false, 1,  1 },
        {"mouse-hershey-split-clefs.ink",              false, 1,  1 },
        {"mouse-changed-clefs.ink",                    false, 5,  5 },
        {"mouse-cut-close-g-clefs.ink",                false, 2,  2 },
        {"mouse-hershey-cut-close-g-clefs.ink",        false, 1,  1 },
        {"mouse-small-c-clefs.ink",                    true,  1,  1 },
        {"mouse-leaning-c-clefs.ink",                  true,  1,  1 },
        {"mouse-cut-upright-c-clefs.ink",              true,  10, 10},
        {"mouse-hershey-cut-upright-c-clefs.ink",      true,  10, 10},
        {"mouse-hooked-upright-c-clefs.ink",           true,  12, 12},
        {"mouse-rest-like-c-clefs.ink",                true,  5,  5 },
        {"mouse-whole-bumps-c-clefs.ink",              true,  1,  1 },
        {"mouse-whole-bumps-hooked-c-clefs.ink",       true,  1,  1 },
        {"mouse-whole-bumps-cut-c-clefs.ink",          true,  2,  2 },
        {"mouse-upright-first-c-clefs.ink",            true,  2,  2 },
        {"mouse-hooked-cut-upright-c-clefs.ink",       true,  9,  9 },
        {"mouse-heavy-bumps-c-clefs.ink",              true,  5,  5 },
        {"mouse-three-under-c-clefs.ink",              true,  6,  6 },
        {"mouse-hershey-seven-under-c-clefs.ink",      true,  5,  5 },
        {"mouse-heavy-leaning-upright-c-clefs.ink",    true,  2,  2 },
        {"mouse-hooked-upright-rest-like-c-clefs.ink", true,  10, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> bars = Fixture(row.fixture);
        ASSERT_FALSE(bars.empty());
        int written = 0, whole = 0;
        for (const inkbars::Bar& pen : bars) {
            const inkbars::Bar bar = inkbars::AsMouseWritten(pen);
            // Each clef's pieces: the strokes of one run in writing order (a
            // C clef's upright, then its bumps).
            std::vector<std::vector<int32_t>> clefs;
            bool inClef = false;
            for (const inkbars::InkStrokeData& s : bar.strokes) {
                const bool piece =
                    row.cClefs ? s.truth == "c-clef-bar" || s.truth == "c-clef" : s.truth == "treble-clef";
                if (piece && !inClef) clefs.emplace_back();
                if (piece) clefs.back().push_back(s.id);
                inClef = piece;
            }
            const Recognised r = Recognise(bar);
            std::vector<std::vector<int32_t>> read;
            std::vector<std::vector<uint8_t>> records = r.out.clefs[0];
            std::stable_sort(records.begin(), records.end(), [](const auto& x, const auto& y) {
                return QHWInt32(x.data(), kQHWClefBox) < QHWInt32(y.data(), kQHWClefBox);
            });
            for (const std::vector<uint8_t>& c : records) {
                const int32_t type = QHWInt32(c.data(), kQHWClefType);
                if (row.cClefs ? type < 2 || type > 5 : type != 1) continue;
                read.emplace_back();
                for (int i = 0; i < kQHWStrokeIdSlots; i++)
                    if (QHWInt32(c.data(), 4 * i) != kQHWNoStroke)
                        read.back().push_back(QHWInt32(c.data(), 4 * i));
                std::sort(read.back().begin(), read.back().end());
            }
            for (size_t k = 0; k < clefs.size(); k++) {
                written++;
                std::sort(clefs[k].begin(), clefs[k].end());
                whole += k < read.size() && read.size() == clefs.size() && read[k] == clefs[k] ? 1 : 0;
            }
        }
        EXPECT_EQ(written, row.written);
        EXPECT_GE(whole, row.wholeAtLeast) << whole << " of " << written << " read whole";
    }
}

// Time signatures after the bar's clef and key, digits stacked on the staff
// or common time's C, with cut time's bar through it: how many of those
// written come back with their kind, numerator and denominator, carrying
// every stroke, their box ending before the first note (its right edge is
// where the bar's header ends); none is read where none is written (a key's
// flats side by side may read as 4s), and a bar whose time signature is
// right reads its notes as written too.
TEST(Recogniser, ReadsTimeSignaturesWithAllTheirStrokes) {
    enum Written { kOneDigit, kTwoDigits, kCommon, kCut };
    struct Row {
        const char* name;
        const char* fixture;
        Written counts;  // the time signatures the row counts
        bool mouse;
        int written, atLeast, exactBars;  // exact bars: counted once a fixture and hand, on its first row
    } rows[] = {
  // clang-format off
        {"one digit over one",            "times.ink",           kOneDigit,  false, 13, 13, 14},
        {"two digits over one",           "times.ink",           kTwoDigits, false, 1,  1,  -1},
        // Slanted further than any hand learnt from, one with a heavy pen: its
        // 5 reads as a 3 and its 9 as an 8 unless the slant is taken out.
        {"slanted past the learnt hands", "slanted-times.ink",   kOneDigit,  false, 14, 14, 16},
        // A heavy pen's 9 fills out until it reads as an 8 in every zone; it
        // closes one hole, not two.
        {"a heavy pen's nine",            "heavy-pen-times.ink", kOneDigit,  false, 9,  9,  16},
        // A thin pen's numbers written touching, a 2 over a 4 or an 8, read
        // close to a G clef together, and the 1 of a 12 is then left over no
        // digit; another 1 of a 12, its flag long, reads nearer as a 7.
        {"numbers written touching",      "touching-times.ink",  kOneDigit,  false, 15, 15, 20},
        {"twelve over eight, touching",   "touching-times.ink",  kTwoDigits, false, 2,  2,  -1},
        // Thin-pen 7s leaning as far as the hand does read as nearly a 1 as a 7,
        // and the 1 of a 12, its flag long, far nearer as a 7: their widths tell.
        {"sevens leaning with the hand",  "leaning-sevens.ink",  kOneDigit,  false, 6,  6,  7 },
        {"a 1 with a long flag",          "long-flag-ones.ink",  kTwoDigits, false, 1,  1,  6 },
        // A heavy pen's cut time, its bar split where its straight run ends,
        // and small hands' bars lying nearly all inside their C; as the mouse
        // commits them, a heavy pen's C arrives in pieces.
        {"common time",                   "common-times.ink",    kCommon,    false, 6,  6,  15},
        {"cut time",                      "common-times.ink",    kCut,       false, 7,  7,  -1},
        {"common time, mouse",            "common-times.ink",    kCommon,    true,  6,  6,  15},
        {"cut time, mouse",               "common-times.ink",    kCut,       true,  7,  7,  -1},
  // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<inkbars::Bar> bars = Fixture(row.fixture);
        ASSERT_FALSE(bars.empty());
        std::vector<Recognised> read;
        for (inkbars::Bar& bar : bars) {
            if (row.mouse) bar = inkbars::AsMouseWritten(bar);
            read.push_back(Recognise(bar));
        }
        int written = 0, right = 0;
        for (size_t b = 0; b < bars.size(); b++) {
            const inkbars::TruthEvent* time = nullptr;
            for (const inkbars::TruthEvent& e : bars[b].truth)
                if (e.time) time = &e;
            // The kind written, and the strokes it is written in.
            int32_t kind = 0;
            std::set<int32_t> strokes;
            for (const inkbars::InkStrokeData& s : bars[b].strokes) {
                if (s.truth == "common-time") kind = 1;
                if (s.truth == "cut-time") kind = 2;
                if (s.truth.rfind("digit-", 0) == 0 || s.truth.find("-time") != std::string::npos)
                    strokes.insert(s.id);
            }
            const Written counts = kind == 1                      ? kCommon
                                   : kind == 2                    ? kCut
                                   : time && time->duration >= 10 ? kTwoDigits
                                                                  : kOneDigit;
            if (!time || counts != row.counts) continue;
            written++;
            const RecogniserOutput& out = read[b].out;
            if (out.times[0].size() != 1) continue;
            const uint8_t* rec = out.times[0][0].data();
            std::set<int32_t> held;
            for (int k = 0; k < kQHWStrokeIdSlots; k++)
                if (QHWInt32(rec, 4 * k) != kQHWNoStroke) held.insert(QHWInt32(rec, 4 * k));
            int32_t firstNote = INT32_MAX;
            for (const std::vector<uint8_t>& chord : out.chords[0])
                firstNote = std::min(firstNote, QHWInt32(chord.data() + kQHWChordNotes, kQHWNoteHeadBox));
            right += QHWInt16(rec, kQHWTimeNumerator) == time->duration &&
                             QHWInt16(rec, kQHWTimeDenominator) == time->dots &&
                             QHWInt32(rec, kQHWTimeKind) == kind && held == strokes &&
                             QHWInt32(rec, kQHWTimeBox + 8) <= firstNote
                         ? 1
                         : 0;
        }
        EXPECT_EQ(written, row.written);
        EXPECT_GE(right, row.atLeast) << right << " of " << written << " read as written";
        if (row.exactBars < 0) continue;
        for (size_t b = 0; b < bars.size(); b++) {
            int times = 0;
            for (const inkbars::TruthEvent& e : bars[b].truth) times += e.time ? 1 : 0;
            EXPECT_EQ(read[b].out.times[0].size(), size_t(times)) << "bar " << b;
        }
        EXPECT_GE(ExactBars(row.fixture, bars, read,
                            [](const RecogniserOutput& out) {
                                return inkbars::EventsOf(out.chords[0], out.rests[0], out.keys[0],
                                                         out.clefs[0], out.times[0]);
                            }),
                  row.exactBars);
    }
}

TEST(Recogniser, QuartersCoverEveryPositionFromTwentyToFortyFour) {
    std::vector<bool> seen(64, false);
    for (const inkbars::Bar& bar : Fixture("quarters.ink"))
        for (const inkbars::TruthEvent& e : bar.truth)
            for (int p : e.positions) seen[size_t(p)] = true;
    int covered = 0;
    for (int p = 20; p <= 44; p++) covered += seen[size_t(p)] ? 1 : 0;
    // The fixture holds the extremes the reading above must get right.
    EXPECT_TRUE(seen[20] || seen[21]);
    EXPECT_TRUE(seen[44] || seen[43]);
    EXPECT_GE(covered, 12);
}

// Beamed eighths: code 4, beamed, the beam going on to the next chord except
// at the group's last, and their stems found.
TEST(Recogniser, BeamedEighthsAreBeamedGroupsOfCodeFour) {
    for (const inkbars::Bar& bar : Fixture("beamed-eighths.ink")) {
        SCOPED_TRACE(bar.writer);
        Recognised r = Recognise(bar);
        const auto& chords = r.out.chords[0];
        ASSERT_EQ(chords.size(), 8u);
        for (size_t i = 0; i < chords.size(); i++) {
            SCOPED_TRACE(i);
            const uint8_t* c = chords[i].data();
            EXPECT_EQ(QHWInt32(c, kQHWChordDuration), 4);
            EXPECT_EQ(QHWInt32(c, kQHWChordBeamed), 1);
            EXPECT_EQ(QHWInt32(c, kQHWChordBeamSide), i % 4 == 3 ? 2 : kQHWBeamLeavesGroup);
            EXPECT_EQ(QHWInt32(c, kQHWChordBeamCount), 1);
            EXPECT_NE(QHWInt32(c, kQHWChordStemIds), -1);
        }
    }
}

// Every element's pixels hold its label, on the strokes its record names;
// background holds 0xFFFF.
TEST(Recogniser, LabelsLieOnTheStrokesOfTheirElements) {
    std::vector<inkbars::Bar> bars = Fixture("dotted-half.ink");
    ASSERT_FALSE(bars.empty());
    Recognised r = Recognise(bars[0]);
    const RecogniserInput& in = r.episode->input;
    ASSERT_EQ(r.out.labels.size(), size_t(in.width) * size_t(in.height));
    auto strokeAt = [&](int32_t x, int32_t y, int32_t id) {
        for (const RecogniserStroke& s : in.strokes) {
            if ((id >= 0 && s.id != id) || x < s.left || x >= s.right || y < s.top || y >= s.bottom) continue;
            int32_t dx = x - s.left;
            if (s.bits[size_t(y - s.top) * size_t(s.stride) + size_t(dx >> 3)] & (0x80 >> (dx & 7)))
                return true;
        }
        return false;
    };
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++) {
            uint16_t label = r.out.labels[size_t(y) * size_t(in.width) + size_t(x)];
            if (label != 0xFFFF) {
                ASSERT_EQ(label % 2, 0);
                ASSERT_TRUE(strokeAt(x, y, -1)) << x << "," << y;
            }
        }
    // Each element: its position is a label found on the stroke its ids name first.
    struct Element {
        int32_t position, firstId;
    };
    std::vector<Element> elements;
    for (const std::vector<uint8_t>& c : r.out.chords[0]) {
        elements.push_back({QHWInt32(c.data(), kQHWChordStemPosition), QHWInt32(c.data(), kQHWChordStemIds)});
        const uint8_t* note = c.data() + kQHWChordNotes;
        elements.push_back({QHWInt32(note, kQHWNotePositionLabel), QHWInt32(note, kQHWNoteStrokeIds)});
        for (int d = 0; d < note[kQHWNoteDotCount]; d++) {
            const uint8_t* dot = note + kQHWNoteDots + kQHWDotBytes * d;
            elements.push_back({QHWInt32(dot, kQHWDotPosition), QHWInt32(dot, 0)});
        }
    }
    ASSERT_GE(elements.size(), 5u);  // two stems, two heads, a dot
    for (const Element& e : elements) {
        SCOPED_TRACE(e.position);
        ASSERT_GE(e.position, 0);
        int pixels = 0, onStroke = 0;
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                if (r.out.labels[size_t(y) * size_t(in.width) + size_t(x)] == e.position) {
                    pixels++;
                    onStroke += strokeAt(x, y, e.firstId) ? 1 : 0;
                }
        EXPECT_GT(pixels, 0);
        EXPECT_EQ(onStroke, pixels);
    }
}

// Two notes without stems (whole notes): each its own chord of code 7.
TEST(Recogniser, HeadsWithoutStemsAreWholeNotes) {
    inkbars::Bar bar;
    bar.penWidth = 3;
    for (int k = 0; k < 2; k++) {
        inkbars::InkStrokeData s;
        s.id = k + 1;
        s.truth = "hollow";
        double cx = 100 + 150 * k, cy = bar.staffTop + 2 * bar.space;
        for (int i = 0; i <= 24; i++) {
            double a = 6.283185307179586 * i / 24;
            s.points.push_back({std::round(cx + 26 * std::cos(a)), std::round(cy + 15 * std::sin(a)), false});
        }
        bar.strokes.push_back(s);
    }
    Recognised r = Recognise(bar);
    ASSERT_EQ(r.out.chords[0].size(), 2u);
    for (const std::vector<uint8_t>& c : r.out.chords[0]) {
        EXPECT_EQ(QHWInt32(c.data(), kQHWChordDuration), 7);
        EXPECT_EQ(QHWInt32(c.data(), kQHWChordStemUp), 7);
        EXPECT_EQ(c[kQHWChordNotes + kQHWNotePosition], 32);
    }
}

// A note written with the mouse in one stroke, its head a loop and then a
// stem up from the head's right side, at the window's zooms (a staff space of
// 7 to 24 window pixels, the points on whole pixels as the window gives
// them): a loop gone round several times, over itself or spiralling in, is a
// filled head and the note a quarter; a loop gone round once is a half. The
// default pen and a thin one.
TEST(Recogniser, AMouseWrittenLoopAndStemReadsByHowTheLoopFillsTheHead) {
    enum Loop { kOnce, kOverItself, kSpiral };
    const struct {
        const char* name;
        Loop loop;
        int duration;
    } loops[] = {
        {"once",        kOnce,       6},
        {"three turns", kOverItself, 5},
        {"spiral",      kSpiral,     5},
    };
    const double kPiTimes2 = 6.283185307179586;
    for (const auto& row : loops)
        for (const double windowSpace : {7.0, 12.0, 18.0, 24.0})
            for (const int pen : {3, int(kDefaultPenWidth)}) {
                // At the smallest zoom the default pen's ring round a single
                // loop all but closes (a loop 7 by 5 window pixels): read as
                // filled, so it is left out here.
                if (row.loop == kOnce && windowSpace < 12 && pen == int(kDefaultPenWidth)) continue;
                SCOPED_TRACE(std::string(row.name) + ", space " + std::to_string(int(windowSpace)) +
                             " px, pen " + std::to_string(pen));
                inkbars::Bar written;
                written.penWidth = pen;
                const double scale = windowSpace / written.space;  // window pixels per ink unit
                // The head in the space below the middle line, then the stem.
                const double x = 150 * scale, mid = (written.staffTop + 2.5 * written.space) * scale;
                const double r = windowSpace / 2;
                std::vector<std::pair<double, double>> window;
                const int turns = row.loop == kOnce ? 1 : 3;
                for (int i = 0; i <= 16 * turns; i++) {
                    const double a = kPiTimes2 * i / 16;
                    // Each turn a little off the one before, as a hand goes round;
                    // the spiral closes in on the middle.
                    const double k = row.loop == kSpiral ? 1 - 0.75 * i / (16.0 * turns) : 1 - 0.2 * (i / 16);
                    window.push_back(
                        {x + k * r * std::cos(a) + (i / 16) * 0.5, mid + 0.7 * k * r * std::sin(a)});
                }
                for (int k = 1; k <= 7; k++) window.push_back({x + r, mid - k * windowSpace / 2});
                inkbars::InkStrokeData stroke;
                stroke.id = 1;
                stroke.truth = row.loop == kOnce ? "hollow+stem" : "filled+stem";
                for (const auto& [wx, wy] : window)
                    stroke.points.push_back(
                        {std::round(std::round(wx) / scale), std::round(std::round(wy) / scale), false});
                written.strokes.push_back(stroke);
                inkbars::TruthEvent note;
                note.duration = row.duration;
                note.positions = {31};
                note.accidentals = {0};
                written.truth = {note};
                const inkbars::Bar bar = inkbars::AsMouseWritten(written);
                Recognised r2 = Recognise(bar);
                EXPECT_EQ(Describe(Events(r2.out)), Describe(written.truth));
            }
}

// Shapes of one-pixel lines in a 20 by 20 box for the hole feature.
bool SquareOutline(int32_t x, int32_t y) { return x == 0 || y == 0 || x == 19 || y == 19; }
bool WallAtColumn7(int32_t x, int32_t y) { return SquareOutline(x, y) || x == 7; }
bool WallFromTheTop(int32_t x, int32_t y) { return SquareOutline(x, y) || (x == 10 && y < 10); }
bool WallFromTheBottom(int32_t x, int32_t y) { return SquareOutline(x, y) || (x == 10 && y >= 10); }
bool OpenAtTheTop(int32_t x, int32_t y) { return SquareOutline(x, y) && !(y == 0 && x >= 8 && x <= 10); }

// The hole feature: the largest background region the ink encloses, after
// small gaps are closed (the ink grows a pixel each way at a space of 10, two
// at 25), over the box. The regions meet along rows in every order: split by
// a wall, a wall hanging from the top (two runs of a row joining below) or
// standing on the bottom (one region parting round it), and an outline left
// open.
TEST(Recogniser, TheHoleFeatureIsTheLargestEnclosedRegion) {
    const int kHoleFeature = 15;
    const int32_t kSide = 20;
    struct Row {
        const char* name;
        bool (*ink)(int32_t x, int32_t y);
        double space;
        int enclosed;  // pixels of the largest enclosed region once the ink has grown
    } rows[] = {
        {"square outline",           SquareOutline,     10, 16 * 16     }, // the inside 18 by 18 shrinks
        {"square outline, space 25", SquareOutline,     25, 14 * 14     },
        {"wall at column 7",         WallAtColumn7,     10, 9 * 16      }, // insides 6 and 11 wide: the larger
        {"wall from the top",        WallFromTheTop,    10, 16 * 16 - 27}, // the wall 3 wide over 9 rows
        {"wall from the bottom",     WallFromTheBottom, 10, 16 * 16 - 27},
        {"outline open at the top",  OpenAtTheTop,      10, 0           }, // a gap of 3 narrows to 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t stride = 4;
        std::vector<uint8_t> bits(size_t(stride) * size_t(kSide), 0);
        for (int32_t y = 0; y < kSide; y++)
            for (int32_t x = 0; x < kSide; x++)
                if (row.ink(x, y)) bits[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        RecogniserInput in;
        in.width = in.height = 100;
        in.staves.push_back({30, 10, 0, 99, 1, 0});
        in.strokes.push_back({1, 8, bits.data(), 40, 30, 40 + kSide, 30 + kSide, stride, false});
        RecogniserCandidate c;
        c.parts = {
            {0, 30, 30 + kSide}
        };
        c.left = 40;
        c.top = 30;
        c.right = 40 + kSide;
        c.bottom = 30 + kSide;
        c.space = row.space;
        MeasureRecogniserCandidate(in, c);
        ASSERT_TRUE(c.usable);
        EXPECT_FLOAT_EQ(c.features[kHoleFeature], float(row.enclosed) / float(kSide * kSide));
    }
}

// The library reads bar after bar into one output, its label image's memory
// kept: every read gives what a fresh output gives, a smaller episode after a
// larger one keeps nothing of it, and a refused read leaves no labels.
TEST(Recogniser, OneOutputReadBarAfterBarGivesWhatFreshOnesGive) {
    std::vector<inkbars::Bar> bars = Fixture("clefs.ink");
    const std::vector<inkbars::Bar> quarters = Fixture("quarters.ink");
    bars.insert(bars.end(), quarters.begin(), quarters.end());
    ASSERT_GE(bars.size(), 4u);
    // The widest first, so the next reads land in a larger buffer.
    std::stable_sort(bars.begin(), bars.end(), [](const inkbars::Bar& a, const inkbars::Bar& b) {
        return inkbars::FrameOf(a).width > inkbars::FrameOf(b).width;
    });
    ASSERT_GT(inkbars::FrameOf(bars.front()).width, inkbars::FrameOf(bars.back()).width);
    RecogniserOutput reused;
    for (const inkbars::Bar& bar : bars) {
        Recognised fresh = Recognise(bar);
        ASSERT_TRUE(RecogniseEpisode(fresh.episode->input, Shipped(), reused));
        EXPECT_EQ(reused.labels, fresh.out.labels);
        for (int s = 0; s < 2; s++) {
            EXPECT_EQ(reused.chords[s], fresh.out.chords[s]);
            EXPECT_EQ(reused.rests[s], fresh.out.rests[s]);
            EXPECT_EQ(reused.keys[s], fresh.out.keys[s]);
            EXPECT_EQ(reused.clefs[s], fresh.out.clefs[s]);
            EXPECT_EQ(reused.times[s], fresh.out.times[s]);
        }
    }
    RecogniserInput refused;
    EXPECT_FALSE(RecogniseEpisode(refused, Shipped(), reused));
    EXPECT_TRUE(reused.labels.empty());
    EXPECT_TRUE(reused.chords[0].empty());
}

TEST(Recogniser, InconsistentInputIsRefused) {
    static uint8_t bits[4 * 10] = {0xFF};
    auto good = [] {
        RecogniserInput in;
        in.width = 100;
        in.height = 100;
        in.staves.push_back({20, 10, 0, 99, 1, 0});
        in.strokes.push_back({1, 8, bits, 10, 10, 20, 20, 4, false});
        return in;
    };
    struct Row {
        const char* name;
        void (*spoil)(RecogniserInput&);
    } rows[] = {
        {"no width",        [](RecogniserInput& in) { in.width = 0; }                            },
        {"huge episode",    [](RecogniserInput& in) { in.width = in.height = 30000; }            },
        {"no staff",        [](RecogniserInput& in) { in.staves.clear(); }                       },
        {"three staves",    [](RecogniserInput& in) { in.staves.resize(3, in.staves[0]); }       },
        {"no line spacing", [](RecogniserInput& in) { in.staves[0].lineSpacing = 0; }            },
        {"box outside",     [](RecogniserInput& in) { in.strokes[0].right = 101; }               },
        {"negative box",    [](RecogniserInput& in) { in.strokes[0].left = -1; }                 },
        {"empty box",       [](RecogniserInput& in) { in.strokes[0].bottom = in.strokes[0].top; }},
        {"stride short",    [](RecogniserInput& in) { in.strokes[0].stride = 1; }                },
        {"stride unpadded", [](RecogniserInput& in) { in.strokes[0].stride = 6; }                },
        {"no bits",         [](RecogniserInput& in) { in.strokes[0].bits = nullptr; }            },
    };
    RecogniserOutput out;
    RecogniserInput ok = good();
    EXPECT_TRUE(RecogniseEpisode(ok, Shipped(), out));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecogniserInput in = good();
        row.spoil(in);
        EXPECT_FALSE(RecogniseEpisode(in, Shipped(), out));
        EXPECT_TRUE(out.labels.empty());
    }
}

// A file with its checksum made right again after a change.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
    uint32_t crc = RecogniserCrc32(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; i++) bytes[bytes.size() - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    return bytes;
}

TEST(RecogniserPrototypes, ShippedFileLoadsAndWritesBackTheSame) {
    std::vector<uint8_t> bytes = ReadBytes(MERROWDALE_QHW_PROTOTYPES);
    RecogniserPrototypes p;
    ASSERT_TRUE(LoadRecogniserPrototypes(bytes.data(), bytes.size(), p));
    EXPECT_EQ(WriteRecogniserPrototypes(p), bytes);
}

TEST(RecogniserPrototypes, ShortOrDamagedFilesAreRefusedAndNothingKept) {
    std::vector<uint8_t> good = ReadBytes(MERROWDALE_QHW_PROTOTYPES);
    ASSERT_GT(good.size(), 100u);
    const size_t record = 1 + 4 * kRecogniserFeatures;
    const size_t first = kPrototypeFileHeaderBytes + 4 * kRecogniserFeatures;
    struct Row {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Row> rows;
    for (size_t n :
         {size_t(0), size_t(3), size_t(11), first, good.size() / 2, good.size() - 4, good.size() - 1})
        rows.push_back({"cut to " + std::to_string(n),
                        std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n))});
    auto changed = [&](const std::string& name, size_t at, uint8_t value, bool reseal) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        rows.push_back({name, reseal ? Resealed(b) : b});
    };
    changed("a byte flipped", first + 5, uint8_t(good[first + 5] ^ 0x10), false);
    changed("another name", 0, 'X', true);
    changed("version 2", 4, 2, true);
    changed("other feature count", 6, uint8_t(kRecogniserFeatures - 1), true);
    changed("a class fewer (a file from before the last class)", 8, uint8_t(kRecogniserClasses - 1), true);
    changed("class out of range", first, kRecogniserClasses, true);
    changed("a weight not a number", kPrototypeFileHeaderBytes + 3, 0xFF, true);  // 0xFF in the top byte: NaN
    changed("a feature not a number", first + 4, 0xFF, true);
    {
        std::vector<uint8_t> b = good;
        b.insert(b.end() - 4, uint8_t(0));
        rows.push_back({"a byte too many", Resealed(b)});
    }
    {
        // Every prototype of the last class left out: the class could never be answered.
        std::vector<uint8_t> b(good.begin(), good.begin() + std::ptrdiff_t(first));
        uint16_t kept = 0;
        for (size_t at = first; at + record <= good.size() - 4; at += record)
            if (good[at] != kRecogniserClasses - 1) {
                b.insert(b.end(), good.begin() + std::ptrdiff_t(at),
                         good.begin() + std::ptrdiff_t(at + record));
                kept++;
            }
        b[10] = uint8_t(kept);
        b[11] = uint8_t(kept >> 8);
        b.insert(b.end(), 4, 0);
        rows.push_back({"a class without prototypes", Resealed(b)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecogniserPrototypes p;
        p.prototypes.push_back({0, {}});  // what was there before stays
        EXPECT_FALSE(LoadRecogniserPrototypes(row.bytes.data(), row.bytes.size(), p));
        EXPECT_EQ(p.prototypes.size(), 1u);
    }
    RecogniserPrototypes p;
    EXPECT_FALSE(LoadRecogniserPrototypes(nullptr, 100, p));
}

}  // namespace recogniser_test
