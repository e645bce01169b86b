// Held-out generated bars written into a one-part score's ink store as
// strokes, recognised by the real recogniser through the job's own steps
// (library run, assembly, storing), then converted into the main score: the
// bar's stored notes and the main score's chord and rest tokens must carry
// the written pitches and durations, and a key written in the bar must reach
// the main score. Floors of bars right leave room for
// retraining; the figures printed are the measure (notes right, ms a bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../midi/playertesting.h"
#include "../platform/qhw/inkbars.h"
#include "recognisedbars.h"
#include "app/episodereading.h"
#include "app/generalsettings.h"
#include "app/inkscoring.h"
#include "app/recognitionconnect.h"
#include "apptesting.h"
#include "building/tracks.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/documents/typesetink.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/scoring/barnotes.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/symbols/textwords.h"
#include "handwriting/window/viewpainting.h"
#include "views/panepainting.h"
#include "platform/qhw/qhw.h"
#include "reading/core/noterecords.h"
#include "reading/core/qhwsource.h"
#include "midi/playbackpositions.h"
#include "midi/smfreader.h"
#include "render/engraver.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/interpretation.h"

namespace recognisedbars_test {

using namespace recognisedbars;

class RecognisedBars : public testing::Test {
protected:
    void SetUp() override {
        job_ = GetRecognitionHooks();
        run_ = GetRecognitionRunHooks();
        results_ = GetHandwritingResultHooks();
        steps_ = GetEpisodeReadingSteps();
        score_ = GetInkScoreHooks();
        InstallInkScoringHooks();
        InstallHandwritingRecognitionHooks();
        InstallEpisodeReadingSteps();
        // Only the job's own steps: nothing of the window around it.
        RecognitionHooks job = GetRecognitionHooks();
        job.postFinished = nullptr;
        SetRecognitionHooks(job);
        SetInkScoreHooks({});

        ASSERT_TRUE(StartRecognition(false));
        SetInkStoreHooks({});
        SetTrackBarListRelease(ReleaseInkPartBars);
        ClearQHWCannedResults();
        SetQHWRecogniserForTesting(nullptr);
        SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);
        previous_ = SetMessageBoxHandler(IgnoreBox);
        PenUsed = 1;
    }
    void TearDown() override {
        LeaveEpisodeReadingState();
        EpisodeBar = nullptr;
        BLWClearAllTracks();
        CurrentInkPart = -1;
        PenUsed = 0;
        InkConversionFlag = 0;
        SetMessageBoxHandler(previous_);
        FreeActiveProfile();
        AdaptationCount = 0;
        SetRecognitionHooks(job_);
        SetRecognitionRunHooks(run_);
        SetHandwritingResultHooks(results_);
        SetEpisodeReadingSteps(steps_);
        SetInkScoreHooks(score_);
    }
    // A one-staff part of a header bar and one music bar holding the strokes.
    static InkBar* WriteBar(const inkbars::Bar& w) {
        BLWClearAllTracks();
        EXPECT_EQ(0, BLWAddTrack(0, 1));
        std::wcscpy(NoteTracks[0].name, L"Piano");
        CurrentInkPart = 0;
        InsertBar(nullptr, false, 0, false, false);
        InkBar* bar = InsertBar(nullptr, false, 0, false, false);
        bar->width = 450;
        NoteTracks[0].currentBar = bar;
        PenWidthSetting = uint8_t(w.penWidth);
        for (const inkbars::InkStrokeData& data : w.strokes) {
            std::unique_ptr<inkbars::StoreStroke> made = inkbars::MakeStoreStroke(data, w.penWidth);
            EXPECT_TRUE(AppendStroke(uint32_t(made->points.size()), bar, true));
            InkStroke* s = bar->lastStroke;
            std::memcpy(s->points, made->points.data(), made->points.size() * sizeof(InkPoint));
            s->penWidth = uint8_t(w.penWidth);
            bar->committedStroke = s;
        }
        return bar;
    }

    // The written bar's strokes appended to `bar`, moved `shift` right (and
    // `down` lower); the right edge of their ink.
    static int32_t AppendWrittenStrokes(InkBar* bar, const inkbars::Bar& w, int32_t shift, int32_t down = 0) {
        PenWidthSetting = uint8_t(w.penWidth);
        int32_t right = 0;
        for (const inkbars::InkStrokeData& data : w.strokes) {
            std::unique_ptr<inkbars::StoreStroke> made = inkbars::MakeStoreStroke(data, w.penWidth);
            EXPECT_TRUE(AppendStroke(uint32_t(made->points.size()), bar, true));
            InkStroke* s = bar->lastStroke;
            for (size_t i = 0; i < made->points.size(); i++) {
                s->points[i] = made->points[i];
                if (s->points[i].x == kPenLiftX) continue;
                s->points[i].x += shift;
                s->points[i].y += down;
                right = std::max(right, s->points[i].x);
            }
            s->penWidth = uint8_t(w.penWidth);
            bar->committedStroke = s;
        }
        return right;
    }

    // The right edge of the key signature recognised among the bar's items;
    // -1 without one.
    static int32_t KeySignatureItemRight(const InkBar* bar) {
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
            for (int i = 0; i < s->itemCount; i++)
                if (s->items[i]->type == kKeySignatureItem) return s->items[i]->right;
            if (s == bar->committedStroke) break;
        }
        return -1;
    }

    RecognitionHooks job_;
    RecognitionRunHooks run_;
    HandwritingResultHooks results_;
    EpisodeReadingSteps steps_;
    InkScoreHooks score_;
    MessageBoxHandler previous_ = nullptr;
};

TEST_F(RecognisedBars, WrittenNotesRestsAndKeysEndInTheMainScore) {
    struct Row {
        const char* fixture;
        int storedBars, scoreBars;  // floors of bars with every note right
        int keyBars;                // of bars with a key written, those with it in the main score
    } rows[] = {
        {"quarters.ink",       5, 5, 0},
        {"beamed-eighths.ink", 3, 3, 0},
        {"rests.ink",          5, 5, 0},
        {"dotted-half.ink",    3, 3, 0},
        {"keys.ink",           6, 6, 6},
    };
    int notes = 0, storedRight = 0, scoreRight = 0, bars = 0;
    double milliseconds = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> written = FixtureBars(row.fixture);
        ASSERT_FALSE(written.empty());
        int storedExact = 0, scoreExact = 0, keysRight = 0;
        for (const inkbars::Bar& w : written) {
            InkBar* bar = WriteBar(w);
            const std::vector<Event> want = Written(w);
            // The library run alone, then the assembly and storing timed.
            EpisodeBar = bar;
            ASSERT_TRUE(QHWInteractive_QHW());
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(AssembleEpisodeStreams());
            StoreRecognisedBarNotes();
            LeaveEpisodeReadingState();
            milliseconds +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            EpisodeBar = nullptr;
            EXPECT_EQ(0, RecognitionFlags.libraryOpen.load());
            bars++;

            const std::vector<Event> stored = StoredEvents(bar);
            ConvertHandwritingToScore();
            const std::vector<Event> scored = MainScoreEvents(want.size());
            const std::pair<int, int> key = WrittenKey(w);
            if (key.second > 0 && MainScoreKey() == key) keysRight++;
            if (key.second > 0 && MainScoreKey() != key)
                std::printf("  %s: key %d/%d written, %d/%d in the score\n", row.fixture, key.first,
                            key.second, MainScoreKey().first, MainScoreKey().second);
            notes += int(want.size());
            storedRight += NotesRight(stored, want);
            scoreRight += NotesRight(scored, want);
            storedExact += stored == want ? 1 : 0;
            scoreExact += scored == want ? 1 : 0;
            if (scored != want)
                std::printf("  %s: written%s\n    stored%s\n    score %s\n", row.fixture,
                            Describe(want).c_str(), Describe(stored).c_str(), Describe(scored).c_str());
        }
        EXPECT_GE(storedExact, row.storedBars);
        EXPECT_GE(scoreExact, row.scoreBars);
        EXPECT_GE(keysRight, row.keyBars);
    }
    std::printf("  notes right: %d stored, %d in the main score, of %d over %d bars\n", storedRight,
                scoreRight, notes, bars);
    std::printf("  %.2f ms a bar to assemble and store\n", milliseconds / bars);
}

// The job's own path: run, assemble and store in one, the run ended, the
// reading state given back, and a rerun replacing the notes.
TEST_F(RecognisedBars, TheJobStoresTheBarsNotesAndGivesTheReadingStateBack) {
    const std::vector<inkbars::Bar> written = FixtureBars("quarters.ink");
    ASSERT_FALSE(written.empty());
    InkBar* bar = WriteBar(written[0]);
    const auto staves = ReadingScore.staveCount;
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        EpisodeBar = bar;
        RunRecognitionJob();
        EXPECT_FALSE(InEpisodeReadingState());
        EXPECT_EQ(0, RecognitionFlags.libraryOpen.load());
        EXPECT_EQ(staves, ReadingScore.staveCount);
        EXPECT_EQ(nullptr, PageStaffStreams.block[1]);
        EXPECT_EQ(Written(written[0]).size(), StoredEvents(bar).size());
        bar->flags |= kBarNeedsRecognition;
    }
}

// The bar rest an empty staff is given stands in the middle of its bar (of
// the room after a key the column's other part gives it), also when the
// writing on the other staff begins far into the bar (the recogniser works on
// a raster that starts just left of the writing).
TEST_F(RecognisedBars, AnEmptyStaffsBarRestStandsInTheMiddleOfItsBar) {
    const std::vector<inkbars::Bar> written = FixtureBars("quarters.ink");
    const std::vector<inkbars::Bar> keys = FixtureBars("keys.ink");
    ASSERT_FALSE(written.empty());
    ASSERT_FALSE(keys.empty());
    const struct {
        const char* name;
        int32_t start;     // how far into the bar the writing begins
        bool keyInColumn;  // a key written by hand in another part's bar of the column
    } cases[] = {
        {"writing from the bar's start",                            0,   false},
        {"writing from far into the bar",                           700, false},
        {"writing far into the bar, a key written in another part", 700, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A two-staff part: its header, a first bar and the written bar, whose
        // lower staff is left empty.
        BLWClearAllTracks();
        ASSERT_EQ(0, BLWAddTrack(0, 2));
        std::wcscpy(NoteTracks[0].name, L"Piano");
        CurrentInkPart = 0;
        InkBar* bar = nullptr;
        for (int b = 0; b < 3; b++) {
            bar = InsertBar(nullptr, false, 0, false, false);
            ASSERT_NE(nullptr, bar);
            bar->staffCount = 2;
        }
        NoteTracks[0].currentBar = bar;
        int32_t keyRight = 0;  // where the room for the rest begins
        if (c.keyInColumn) {
            // The other part's key is read into items, no linked symbol: the
            // column's key the bar takes over comes from them.
            ASSERT_EQ(1, BLWAddTrack(1, 1));
            InkBar* other = nullptr;
            for (int b = 0; b < 3; b++) other = InsertBar(nullptr, false, 1, false, false);
            ASSERT_NE(nullptr, other);
            other->width = AppendWrittenStrokes(other, keys[0], 0) + 4 * int32_t(kInkStaffSpace);
            EpisodeBar = other;
            RunRecognitionJob();
            keyRight = KeySignatureItemRight(other);
            ASSERT_GT(keyRight, 0) << "the other part's key is read";
        }
        const int32_t right = AppendWrittenStrokes(bar, written[0], c.start);
        bar->width = right + 4 * int32_t(kInkStaffSpace);
        if (c.keyInColumn) NoteTracks[1].lastBar->width = bar->width;

        EpisodeBar = bar;
        ASSERT_TRUE(QHWInteractive_QHW());
        ASSERT_TRUE(AssembleEpisodeStreams());
        StoreRecognisedBarNotes();
        LeaveEpisodeReadingState();
        EpisodeBar = nullptr;

        ASSERT_FALSE(StoredEvents(bar).empty()) << "the upper staff's notes are read";
        const InkBarNotes& lower = bar->notes[1];
        const TokenBox* rest = nullptr;
        // The rest's own box comes after those of the signatures it carries.
        for (int32_t n = 0; lower.notes && n < lower.count && !rest; n++)
            for (int32_t r = 0; r < lower.notes[n].restCount && !rest; r++) {
                const TrackItem& item = lower.notes[n].restItems[r];
                if (item.barCount > 0 && item.boxCount > 0) rest = &item.boxes[item.boxCount - 1];
            }
        ASSERT_NE(nullptr, rest) << "the empty staff has its bar rest";
        EXPECT_NEAR((keyRight + bar->width) / 2.0, (rest->left + rest->right) / 2.0, kInkStaffSpace)
            << "between " << keyRight << " and the end of a bar " << bar->width << " wide";
    }
}

// A bar typeset is read again from its typeset ink (after any edit in it):
// the reading must give back what the handwriting was read as, the pitch of
// every head and a whole rest written alone on the lower staff of a part's
// first music bar (where an empty staff is given no rest of its own).
TEST_F(RecognisedBars, ATypesetBarReadAgainGivesBackItsNotesAndItsRest) {
    const std::vector<inkbars::Bar> quarters = FixtureBars("quarters.ink");
    const std::vector<inkbars::Bar> rests = FixtureBars("hershey-block-rests.ink");
    ASSERT_FALSE(quarters.empty());
    ASSERT_FALSE(rests.empty());
    ASSERT_EQ(1u, rests[0].truth.size()) << "the fixture's first bar is a whole rest alone";
    // A two-staff part: its header, the first music bar written and a bar after it.
    BLWClearAllTracks();
    ASSERT_EQ(0, BLWAddTrack(0, 2));
    std::wcscpy(NoteTracks[0].name, L"Piano");
    CurrentInkPart = 0;
    InkBar* bars[3] = {};
    for (InkBar*& b : bars) {
        b = InsertBar(nullptr, false, 0, false, false);
        ASSERT_NE(nullptr, b);
        b->staffCount = 2;
    }
    InkBar* bar = bars[1];
    NoteTracks[0].currentBar = bar;
    const int32_t right = AppendWrittenStrokes(bar, quarters[0], 0);
    AppendWrittenStrokes(bar, rests[0], 0, PartStaffTop(1, 0) - PartStaffTop(0, 0));
    bar->width = right + 4 * int32_t(kInkStaffSpace);
    EpisodeBar = bar;
    RunRecognitionJob();
    const std::vector<Event> upper = StoredEvents(bar);
    ASSERT_FALSE(upper.empty()) << "the upper staff's notes are read";
    ASSERT_EQ(1, StoredWholeBarRests(bar, 1)) << "the lower staff's whole rest is read";

    const char* path = MERROWDALE_PREDEFINED_INK;
    ASSERT_TRUE(ReadPredefinedInkFrom(std::wstring(path, path + std::strlen(path)).c_str()));
    const int32_t placement = HandwritingPlacement;
    HandwritingPlacement = kOverlaidTypeset;
    NoteTracks[0].currentBar = bars[2];
    EpisodeBar = nullptr;
    const int32_t typeset = TypesetRecognisedBars(nullptr, 0, 0, false);
    HandwritingPlacement = placement;
    FreePredefinedInk();
    ASSERT_EQ(1, typeset);
    for (const InkStroke* s = bar->firstStroke; s; s = s->next)
        EXPECT_TRUE(s->link || (s->flags & kStrokeTypeset)) << "the handwriting gave way, stroke " << s->id;

    bar->flags |= kBarNeedsRecognition;
    EpisodeBar = bar;
    RunRecognitionJob();
    EXPECT_EQ(Describe(upper), Describe(StoredEvents(bar)));
    EXPECT_EQ(1, StoredWholeBarRests(bar, 1)) << "the rest is read again from the typeset ink";
}

// What the bar's reading hands the assembly, kept by a step around the
// installed one: the page text items and notes, and the first stave.
EpisodeReadingSteps gInstalledSteps;
std::vector<ShortTextItem> gReadTexts;
std::vector<NoteRecord> gReadNotes;
StaveRecord gReadStave{};
void ReadBarKeepingRecords(EpisodeWork& work, bool gapBar) {
    gInstalledSteps.readBar(work, gapBar);
    const PageWorkingSet& r = work.records;
    gReadTexts.assign(r.shortTexts.get(), r.shortTexts.get() + r.shortTextCount);
    gReadNotes.assign(r.notes.get(), r.notes.get() + r.noteCount);
    gReadStave = work.staveCount > 0 ? work.staves[0] : StaveRecord{};
}

// A lyric typed under a written note and a dynamic typed above it reach the
// bar's reading beside that note, in the frame of its staves, also when the
// writing begins far into the bar (the recogniser's raster then starts well
// right of the bar's start and below its top).
TEST_F(RecognisedBars, TypedTextsAreReadBesideTheNoteTheyWereWrittenAt) {
    const std::vector<inkbars::Bar> written = FixtureBars("quarters.ink");
    ASSERT_FALSE(written.empty());
    gInstalledSteps = GetEpisodeReadingSteps();
    EpisodeReadingSteps steps = gInstalledSteps;
    steps.readBar = ReadBarKeepingRecords;
    SetEpisodeReadingSteps(steps);
    const struct {
        const char* name;
        int32_t start;  // how far into the bar the writing begins
    } cases[] = {
        {"writing from the bar's start",  0  },
        {"writing from far into the bar", 700},
    };
    const struct {
        const char* name;
        const wchar_t* text;
        int32_t y;  // -1: a lyric's own place below the staff
        int32_t type;
    } texts[] = {
        {"a lyric below the staff", L"la", -1, kTextLyricSyllable },
        {"a dynamic above it",      L"mf", 0,  kTextItemExpression},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = WriteBar(inkbars::Bar{});
        const int32_t right = AppendWrittenStrokes(bar, written[0], c.start);
        bar->width = right + 4 * int32_t(kInkStaffSpace);
        EpisodeBar = bar;
        RunRecognitionJob();
        ASSERT_GE(gReadNotes.size(), 2u) << "the quarters are read";
        // Typed at the second note, then the bar read again.
        std::sort(gReadNotes.begin(), gReadNotes.end(),
                  [](const NoteRecord& a, const NoteRecord& b) { return a.left < b.left; });
        const int32_t x = gReadNotes[1].left;
        for (const auto& t : texts) ASSERT_GT(AddTextInk(bar, t.text, kPlainTextLink, x, t.y, true), 0);
        bar->flags |= kBarNeedsRecognition;
        EpisodeBar = bar;
        RunRecognitionJob();
        ASSERT_EQ(std::size(texts), gReadTexts.size());
        ASSERT_GE(gReadNotes.size(), 2u);
        int i = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
            if (!s->link || s->link->kind != kPlainTextLink) continue;
            const auto& t = texts[i];
            const ShortTextItem& item = gReadTexts[size_t(i++)];
            SCOPED_TRACE(t.name);
            EXPECT_EQ(t.type, item.requestedType);
            const NoteRecord* nearest = &gReadNotes[0];
            for (const NoteRecord& n : gReadNotes)
                if (std::abs(n.left - item.left) < std::abs(nearest->left - item.left)) nearest = &n;
            EXPECT_NEAR(x, nearest->left, kInkStaffSpace)
                << "the text at " << item.left << " stands by the note at " << nearest->left
                << ", not the one it was typed at";
            const InkBox box = LinkBox(*s->link);
            EXPECT_EQ(box.left, item.left);
            EXPECT_EQ(box.top - kPartStaffTopOffset, item.top - gReadStave.top)
                << "as high over the staff as it was typed";
        }
    }
}

// The key a head sounds on a treble staff without key or accidental: the
// bottom line (biased step 12) is E4.
int TrebleKey(int biasedStep) {
    static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    const int fromC4 = biasedStep - 12 + 2;
    const int octave = fromC4 >= 0 ? fromC4 / 7 : (fromC4 - 6) / 7;
    return 60 + 12 * octave + kMajor[fromC4 - 7 * octave];
}

// Ties and staccato dots the library reads in held-out bars reach the main
// score, also in a session that read no page: a tie as the attribute that
// gives a chord's notes their ties, a staccato as the chord's mark (5), the
// latter only while "Read articulation" is on. Only the bars whose items
// carry them count: the recogniser's misses are its own measure.
TEST_F(RecognisedBars, WrittenTiesAndStaccatosReachTheMainScore) {
    const int kStaccatoMark = 5;
    const int32_t kTie = 1;  // a slur item's kind
    struct Row {
        const char* name;
        const char* fixture;
        int32_t item;           // what the library read: kMarkItem, or kSlurItem of a tie
        bool readArticulation;  // the user's preference
        bool inScore;           // so each bar read with it has it in the main score
    } rows[] = {
        {"staccato",                        "staccato.ink",                   kMarkItem, true,  true },
        {"staccato, articulation not read", "staccato.ink",                   kMarkItem, false, false},
        {"tie",                             "mouse-ties-by-ledger-stems.ink", kSlurItem, true,  true },
        {"tie, articulation not read",      "mouse-ties-by-ledger-stems.ink", kSlurItem, false, true },
    };
    const bool readArticulation = GeneralSettings.readArticulation;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GeneralSettings.readArticulation = row.readArticulation;
        const std::vector<inkbars::Bar> written = FixtureBars(row.fixture);
        int read = 0, scored = 0;
        for (const inkbars::Bar& w : written) {
            InkBar* bar = WriteBar(w);
            EpisodeBar = bar;
            RunRecognitionJob();
            EpisodeBar = nullptr;
            bool carried = false;
            for (const InkStroke* s = bar->firstStroke; s; s = s->next)
                for (int i = 0; i < s->itemCount; i++) {
                    const StrokeItem& item = *s->items[i];
                    carried |=
                        item.type == row.item && (item.type != kSlurItem || PayloadWord(item, 0) == kTie);
                }
            if (!carried) continue;
            read++;
            ConvertHandwritingToScore();
            const uint8_t* stream = ScoreStreams.block[1];
            const int32_t end = stream ? ScoreStreams.used[1] : 0;
            bool found = false;
            for (int32_t p = 0; p < end && TokenFitsBefore(stream, p, end);
                 p = NextTokenOffset(stream, p, end)) {
                const uint8_t* t = stream + p;
                if (row.item == kMarkItem && TokenKindOf(t) == kChordToken)
                    found |= DecodeChordFields(t).articulationCode == kStaccatoMark;
                if (row.item == kSlurItem && TokenKindOf(t) == kAttributeToken)
                    found |= AttributeToken::SubCode::Get(t) == kAttributeNiffFlag;
            }
            scored += found ? 1 : 0;
        }
        EXPECT_GT(read, 0) << "the library reads them in the fixture";
        EXPECT_EQ(row.inScore ? read : 0, scored) << "of " << read << " bars read with them";
    }
    GeneralSettings.readArticulation = readArticulation;
}

// What plays the formatted pages: the converted score's notes, recognised
// from written ink, are the notes of the final score's MIDI file.
TEST_F(RecognisedBars, TheFinalScorePlaysTheConvertedNotes) {
    std::wstring profile;
    ASSERT_TRUE(apptesting::OpenTestProfile(L"finalscore", &profile));
    const std::vector<inkbars::Bar> written = FixtureBars("quarters.ink");
    ASSERT_FALSE(written.empty());
    InkBar* bar = WriteBar(written[0]);
    EpisodeBar = bar;
    RunRecognitionJob();
    ConvertHandwritingToScore();
    std::vector<int> want;
    for (const Event& e : MainScoreEvents(Written(written[0]).size()))
        for (int step : e.steps) want.push_back(TrebleKey(step));
    ASSERT_FALSE(want.empty()) << "the bar's notes reached the main score";

    // The program's lookup of where each played note is drawn; given back at the end.
    const PlaybackObjectPlaceLookup lookup = GetPlaybackObjectPlaceLookup();
    const ScoreFileHooks fileHooks = GetScoreFileHooks();
    ConnectEngraverServices();
    EXPECT_TRUE(PrepareFormattedPlayback());
    EXPECT_FALSE(PlaybackPositions.entries.empty()) << "where the notes are drawn, for the marker";
    EXPECT_EQ(kPlayFinalScore, CurrentPlayRequest.kind);
    EXPECT_EQ(want, apptesting::NoteOnKeys(apptesting::ReadPagesMidiFile(L"FinalScore.mid")));

    // Played on the pages and stopped after 0.6 s, the marker stays where the music stopped.
    {
        static int32_t now = 1000;
        SetHandwritingClock([] { return now; }, [](int32_t ms) { now += ms; });
        player_testing::PlayerUnderTest player;
        player.clock.HoldFrom(300000);
        FormattedScoreDisplay = 1;
        StartHandwritingPlayback();
        EXPECT_TRUE(player.clock.WaitForHold());
        EXPECT_TRUE(IsFinalScorePlaying());
        now += 600;
        StartHandwritingPlayback();  // the display's Play button again: a stop
        EXPECT_FALSE(IsHandwritingPlaying());
        EXPECT_GT(FormattedPlaybackMarker.right, FormattedPlaybackMarker.left)
            << "the marker at the stop time";
        EXPECT_GE(FormattedPlaybackMarkerTime, 500);
        FormattedScoreDisplay = 0;
        FormattedPlaybackMarker = {};
        SetHandwritingClock(nullptr, nullptr);
    }
    CurrentPlayRequest = {};
    SetPlaybackObjectPlaceLookup(lookup);
    SetScoreFileHooks(fileHooks);
    apptesting::CloseTestProfile(profile);
}

}  // namespace recognisedbars_test
