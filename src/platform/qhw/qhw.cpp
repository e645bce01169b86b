// qhw.cpp: the library's calls over the recogniser: the run and its owner,
// the checks of every input, the elements given back as given, the profile,
// and the canned mode tests use instead of the recogniser.
#include "platform/qhw/qhw.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/qhw/pagemode.h"
#include "platform/qhw/plausibility.h"
#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniser.h"
#include "platform/qhw/recogniserdata.h"
#include "platform/qhw/writerprofile.h"

namespace {

// The element kinds a run holds per staff, with their record sizes.
enum ElementKind {
    // The order is shared: kElementBytes, kSetCallNames and StaffElements::lists are all indexed
    // by these values, so a new kind needs its place in each, and in GivenList. kElementKinds
    // stays last because it is the count.
    kChords,
    kRests,
    kClefs,
    kKeys,
    kTimes,
    kBarlines,
    kSlurs,
    kHairpins,
    kTuplets,
    kElementKinds
};
// These sizes are the lengths copied from and to the program's buffers, which arrive without a
// length of their own.
const int kElementBytes[kElementKinds] = {kQHWChordBytes,   kQHWRestBytes,    kQHWClefBytes,
                                          kQHWKeySigBytes,  kQHWTimeBytes,    kQHWBarlineBytes,
                                          kQHWSlurTieBytes, kQHWHairpinBytes, kQHWTupletBytes};
using Records = std::vector<std::vector<uint8_t>>;
// Serves three times over: for elements given to a run, for its results and for the canned staves,
// so that ResultList can answer from either source.
struct StaffElements {
    Records lists[kElementKinds];
};

// How long a waiting set-up sleeps between looks at the run.
const int32_t kRunPollMilliseconds = 5;
// What a percussion staff never holds.
const unsigned kAccidentalClasses =
    1u << kClassNatural | 1u << kClassSharp | 1u << kClassFlat | 1u << kClassDoubleSharp;

// A steady clock, so that setting the system's time neither shortens nor stretches the wait in
// QHW_SetupBitmap.
int64_t RealNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
void RealSleep(int32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A run moves one way through these: strokes and elements are taken while kOpen, QHW_SetupStaves
// ends that, and a successful read ends kStavesSet. OwnRun asks for the exact stage, so a call out
// of order returns 0. A failed read leaves the stage as it was.
enum class Stage { kOpen, kStavesSet, kRead };

// Everything between QHW_SetupBitmap and QHW_ReleaseBitmap. It belongs to the thread that opened
// it; calls from other threads do not find it.
struct Run {
    std::thread::id owner;
    Stage stage = Stage::kOpen;
    int32_t width = 0, height = 0;
    QHWSetupParams params{};
    // Each stroke's `bits` points into the matching entry of strokeBits. Growing the outer vector
    // moves the inner ones without moving their buffers, so the pointers hold, but in a copied Run
    // they would still point into the first one.
    std::vector<RecogniserStroke> strokes;
    std::vector<std::vector<uint8_t>> strokeBits;  // the copies the strokes point into
    std::vector<RecogniserStaff> staves;
    // A fixed array, as elements arrive before the number of staves is known. `results` is sized
    // at the read.
    StaffElements given[kQHWMaxEpisodeStaves];
    std::vector<StaffElements> results;  // one per staff once read
    // A page run reads a scanned page (its pixels copied here) in place of strokes.
    bool page = false;
    std::vector<uint8_t> pagePixels;
    // One value a pixel. QHW_ReadBitmap hands out a pointer into this, so it must not be resized
    // between the read and the release.
    std::vector<uint16_t> labels;
    WriterProfile adapted;  // the profile as this run's result taught it
};

struct Library {
    std::mutex lock;
    // A count, not a flag: initialise calls nest, and the last matching deinitialise frees things.
    int initialised = 0;
    std::unique_ptr<RecogniserPrototypes> prototypes;
    std::filesystem::path prototypeFile;
    // One run at a time for the whole process; a second thread waits in QHW_SetupBitmap until this
    // is empty.
    std::optional<Run> run;
    std::vector<uint16_t> spareLabels;   // the last run's label image, its memory used again by the next
    WriterProfile profile;               // as last handed over
    std::vector<uint8_t> cannedProfile;  // the canned library's: as handed over, empty for the default
    bool (*testRecogniser)(const RecogniserInput&, RecogniserOutput&) = nullptr;
    int64_t (*now)() = RealNow;
    void (*sleep)(int32_t) = RealSleep;
    bool canned = false;
    QHWCannedResults cannedResults;
    std::vector<StaffElements> cannedStaves;
    QHWCannedLog log;
    int releases = 0;
};
// The state behind all the calls. The public functions take `lock`, while helpers such as OwnRun,
// LogCall, CannedFails, ResultList and ReadPageRun expect it to be held. The mutex is not
// recursive, so code that holds it must not call a function that locks.
Library gLibrary;

using Guard = std::unique_lock<std::mutex>;

// False outside canned mode, so the ordinary paths can ask it without a test of their own.
bool CannedFails(int step) { return gLibrary.canned && gLibrary.cannedResults.failingStep == step; }

// The canned library's record of a call (the caller holds the lock).
void LogCall(const char* name) {
    if (gLibrary.canned) gLibrary.log.calls.push_back(name);
}

std::vector<std::vector<uint8_t>>& GivenList(QHWCannedStave& staff, int kind);

// The run of the calling thread at `stage`, or null.
Run* OwnRun(Stage stage) {
    // The pointer goes into gLibrary.run and holds only while the lock does. After unlocking, even
    // briefly, call this again: the run may have been released or replaced.
    Run* run = gLibrary.run ? &*gLibrary.run : nullptr;
    if (!run || run->owner != std::this_thread::get_id() || run->stage != stage) return nullptr;
    return run;
}

bool ReadFileBytes(const std::filesystem::path& file, std::vector<uint8_t>& bytes) {
    // With no file set the load fails, and QHW_Initialise with it.
    if (file.empty()) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is not an error here; bad() reports a failed read. An empty
    // file counts as read and is left for the loader to judge.
    return !in.bad();
}

void PutProfile(uint8_t* buffer, const WriterProfile& profile) {
    // Writes the whole serialised profile; the caller's buffer must have room for it, as no length
    // is passed.
    const std::vector<uint8_t> bytes = WriterProfileBytes(profile);
    std::memcpy(buffer, bytes.data(), bytes.size());
}

// ---- Checks of the records handed in ----

bool CountsFit(ElementKind kind, const uint8_t* r) {
    // ForEachStrokeIdList computes offsets from these counts, so a record has to pass here before
    // it is walked. SetElement sees to that for whatever gets into Run::given.
    switch (kind) {
    case kChords: {
        if (r[kQHWChordNoteCount] > kQHWMaxChordHeads || r[kQHWChordDots] > kQHWMaxDots ||
            r[kQHWChordArticulationCount] > kQHWMaxChordArticulations)
            return false;
        // A 32-bit signed field, unlike the byte counts above, so it is tested for negative values
        // as well.
        const int32_t beams = QHWInt32(r, kQHWChordBeamCount);
        if (beams < 0 || beams > kQHWMaxChordBeams) return false;
        // Comes after the note count's own check, which keeps QHWChordHead within the record.
        for (int k = 0; k < r[kQHWChordNoteCount]; k++)
            if (QHWChordHead(r, k)[kQHWHeadDotCount] > kQHWMaxDots) return false;
        return true;
    }
    case kRests: return r[kQHWRestDots] <= kQHWMaxDots;
    case kKeys: return r[kQHWKeyCount] <= kQHWMaxKeyAccidentals;
    default: return true;
    }
}

// Every stroke-id list of a record whose counts fit.
template <class F>
void ForEachStrokeIdList(ElementKind kind, const uint8_t* r, F f) {
    // Each kind begins with the element's own stroke ids. `f` receives byte offsets from the start
    // of the record, not pointers. A chord with two heads of one dot each, no articulations and
    // one beam makes nine calls: its own list, the marks, three for each head and the beam.
    f(0);
    switch (kind) {
    case kChords:
        f(kQHWChordMarkIds);
        for (int i = 0; i < r[kQHWChordArticulationCount]; i++)
            f(kQHWChordArticulationRecords + kQHWArticulationBytes * i);
        for (int k = 0; k < r[kQHWChordNoteCount]; k++) {
            const int head = kQHWChordHeads + kQHWHeadBytes * k;
            // A head has a list for itself, one for its accidental and one for each dot.
            f(head);
            f(head + kQHWHeadAccidentalIds);
            for (int d = 0; d < QHWChordHead(r, k)[kQHWHeadDotCount]; d++)
                f(head + kQHWHeadDots + kQHWDotBytes * d);
        }
        for (int b = 0; b < QHWInt32(r, kQHWChordBeamCount); b++) f(kQHWChordBeams + kQHWBeamBytes * b);
        break;
    case kRests:
        for (int d = 0; d < r[kQHWRestDots]; d++) f(kQHWRestDotRecords + kQHWDotBytes * d);
        f(kQHWRestMarkIds);
        break;
    case kKeys:
        for (int k = 0; k < r[kQHWKeyCount]; k++) f(kQHWKeyAccidentals + kQHWKeyAccidentalBytes * k);
        break;
    default: break;
    }
}

// In the order of ElementKind. The two empty names are times and barlines, which have no set call.
const char* const kSetCallNames[kElementKinds] = {
    "QHW_SetChord",   "QHW_SetRest",    "QHW_SetClef",  "QHW_SetKeySig", "", "",
    "QHW_SetSlurTie", "QHW_SetHairpin", "QHW_SetTuplet"};

// The canned log is written before the run is looked at, so tests also see calls that are then
// refused. A refused record returns 0 and leaves the run unchanged.
int32_t SetElement(ElementKind kind, int32_t staff, const uint8_t* record) {
    Guard guard(gLibrary.lock);
    LogCall(kSetCallNames[kind]);
    if (gLibrary.canned && record && staff >= 0 && staff < kQHWMaxEpisodeStaves)
        GivenList(gLibrary.log.given[size_t(staff)], kind).emplace_back(record, record + kElementBytes[kind]);
    Run* run = OwnRun(Stage::kOpen);
    // The staff is held to the most an episode can have, because the real count comes later, in
    // QHW_SetupStaves.
    if (!run || !record || staff < 0 || staff >= kQHWMaxEpisodeStaves) return 0;
    Records& list = run->given[staff].lists[kind];
    // The limit is for each kind on each staff. The counts are checked here once, and the walk in
    // StrokesToRead relies on it.
    if (int(list.size()) >= kQHWMaxElements || !CountsFit(kind, record)) return 0;
    list.emplace_back(record, record + kElementBytes[kind]);
    return 1;
}

// ---- Strokes ----

bool BoxInside(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height) {
    // Right and bottom are exclusive: in a width of 10 a box may run from 0 to 10 but not to 11.
    // Empty and inverted boxes are refused, so widths taken after this check are positive.
    return left >= 0 && top >= 0 && left < right && top < bottom && right <= width && bottom <= height;
}

// One bit a pixel, with rows padded to whole 32-bit words: a width of 32 takes 4 bytes, 33 takes
// 8.
int32_t RowBytes(int32_t width) { return (width + 31) / 32 * 4; }

// ---- Results ----

void ClearRecords(std::vector<StaffElements>& staves) { staves.clear(); }

// The canned library answers without looking at the run, its stage or `which`. Otherwise the
// calling thread must own a run that has been read, and `which` must be -1. The checks do not
// depend on `kind`, which QHW_GetCounts makes use of.
const Records* ResultList(ElementKind kind, int32_t which, int32_t staff) {
    if (gLibrary.canned) {
        if (staff < 0 || staff >= int32_t(gLibrary.cannedStaves.size())) return nullptr;
        return &gLibrary.cannedStaves[size_t(staff)].lists[kind];
    }
    Run* run = OwnRun(Stage::kRead);
    if (!run || which != -1 || staff < 0 || staff >= int32_t(run->results.size())) return nullptr;
    return &run->results[staff].lists[kind];
}

// Record `index` of one list into `record`, zero-padded or cut to the record's size.
int32_t GetElement(ElementKind kind, int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    Guard guard(gLibrary.lock);
    const Records* list = ResultList(kind, which, staff);
    if (!list || !record || index < 0 || index >= int32_t(list->size())) return 0;
    const std::vector<uint8_t>& bytes = (*list)[size_t(index)];
    const size_t size = size_t(kElementBytes[kind]);
    // Canned records may have any length. Clearing first means that a short one does not leave old
    // bytes of the caller's buffer behind it.
    std::memset(record, 0, size);
    std::memcpy(record, bytes.data(), std::min(bytes.size(), size));
    return 1;
}

// Checks everything before it moves anything, so output that is refused leaves the run's given
// elements in place.
bool TakeOutput(Run& run, RecogniserOutput& out) {
    // The program gets the labels as a bare pointer, so their number has to match the bitmap it
    // set up.
    if (out.labels.size() != size_t(run.width) * size_t(run.height)) return false;
    for (size_t s = 0; s < run.staves.size(); s++) {
        const std::pair<ElementKind, Records*> made[] = {
            {kChords,   &out.chords[s]  },
            {kRests,    &out.rests[s]   },
            {kKeys,     &out.keys[s]    },
            {kClefs,    &out.clefs[s]   },
            {kTimes,    &out.times[s]   },
            {kSlurs,    &out.slurs[s]   },
            {kHairpins, &out.hairpins[s]},
            {kTuplets,  &out.tuplets[s] }
        };
        for (const auto& [kind, records] : made) {
            if (records->size() > size_t(kQHWMaxElements)) return false;
            for (const std::vector<uint8_t>& r : *records)
                if (r.size() != size_t(kElementBytes[kind])) return false;
        }
    }
    run.results.assign(run.staves.size(), StaffElements{});
    for (size_t s = 0; s < run.staves.size(); s++) {
        // The known elements are no longer needed as such: they move over.
        StaffElements& result = run.results[s];
        // Given elements come first in each list and the ones just read follow, which is the order
        // the QHW_Get calls index. The move empties run.given, so StrokesToRead has to have run
        // before this.
        result = std::move(run.given[s]);
        auto append = [](Records& to, Records& from) {
            for (std::vector<uint8_t>& r : from) to.push_back(std::move(r));
        };
        append(result.lists[kChords], out.chords[s]);
        append(result.lists[kRests], out.rests[s]);
        append(result.lists[kKeys], out.keys[s]);
        append(result.lists[kSlurs], out.slurs[s]);
        append(result.lists[kHairpins], out.hairpins[s]);
        append(result.lists[kTuplets], out.tuplets[s]);
        append(result.lists[kClefs], out.clefs[s]);
        append(result.lists[kTimes], out.times[s]);
    }
    run.labels = std::move(out.labels);
    return true;
}

// The strokes that carry no element given to the run: the known elements are
// returned as given, so their strokes are not read again.
std::vector<RecogniserStroke> StrokesToRead(const Run& run) {
    // Collects the ids from every list of the given records, not just the element's own. If a
    // given chord names strokes 12 and 13 and the run holds 12, 13 and 14, only 14 is read.
    std::set<int32_t> known;
    for (const StaffElements& staff : run.given)
        for (int kind = 0; kind < kElementKinds; kind++)
            for (const std::vector<uint8_t>& r : staff.lists[kind])
                ForEachStrokeIdList(ElementKind(kind), r.data(), [&](int at) {
                    for (int i = 0; i < kQHWStrokeIdSlots; i++) {
                        const int32_t id = QHWInt32(r.data(), at + 4 * i);
                        if (id != kQHWNoStroke) known.insert(id);
                    }
                });
    std::vector<RecogniserStroke> strokes;
    // The copies still point at the bits in run.strokeBits, so the result must not outlive the
    // run.
    for (const RecogniserStroke& s : run.strokes)
        if (!known.count(s.id)) strokes.push_back(s);
    return strokes;
}

// Maps a kind to the canned staff's named list, with tuplets as the default; a kind added to
// ElementKind needs a case here.
std::vector<std::vector<uint8_t>>& GivenList(QHWCannedStave& staff, int kind) {
    switch (kind) {
    case kChords: return staff.chords;
    case kRests: return staff.rests;
    case kClefs: return staff.clefs;
    case kKeys: return staff.keys;
    case kTimes: return staff.times;
    case kBarlines: return staff.barlines;
    case kSlurs: return staff.slurs;
    case kHairpins: return staff.hairpins;
    default: return staff.tuplets;
    }
}

// A page run's read: the page mode over the recogniser, the profile as handed
// over (a page teaches it nothing). The caller holds the lock.
bool ReadPageRun(Run& run, QHWProgressFn progress, QHWCancelFn cancel) {
    // The lock stays held throughout, the progress and cancel callbacks included, so those
    // callbacks must not call back into the library.
    PageModeInput in;
    // Points at the run's own copy, whose rows have the stride that QHW_SetupBitmap used to size
    // it.
    in.bits = run.pagePixels.data();
    in.width = run.width;
    in.height = run.height;
    in.rowBytes = RowBytes(run.width);
    in.timeNumerator = run.params.timeNumerator;
    in.timeDenominator = run.params.timeDenominator;
    in.staves = run.staves;
    RecogniserPrototypes prototypes;
    if (gLibrary.prototypes) prototypes = AdaptedPrototypes(*gLibrary.prototypes, gLibrary.profile, 0);
    // Called by the page mode for each episode it wants read. The candidates are dropped after
    // each one, so on a page the program is not asked about readings.
    auto read = [&](const RecogniserInput& episode, RecogniserOutput& out) {
        if (gLibrary.testRecogniser) return gLibrary.testRecogniser(episode, out);
        std::vector<RecogniserCandidate> candidates;
        return gLibrary.prototypes && RecogniseCandidates(episode, prototypes, candidates, out);
    };
    auto goOn = [&](int done, int count) {
        // Stops at 99 because QHW_ReadBitmap reports 100 once the results are in place: 1 of 4
        // gives 24.
        if (progress) progress(int32_t(99 * done / count));
        // A zero from the cancel callback means stop; without a callback the read goes on.
        return !cancel || cancel(0) != 0;
    };
    std::vector<PageModeStaff> staves;
    if (!ReadPageMode(in, read, goOn, staves)) return false;
    // Sized by the staves the page mode returned. Until this point a failure has changed nothing
    // in the run.
    run.results.assign(staves.size(), StaffElements{});
    for (size_t s = 0; s < staves.size(); s++) {
        Records* lists = run.results[s].lists;
        lists[kChords] = std::move(staves[s].chords);
        lists[kRests] = std::move(staves[s].rests);
        lists[kKeys] = std::move(staves[s].keys);
        lists[kClefs] = std::move(staves[s].clefs);
        lists[kTimes] = std::move(staves[s].times);
        lists[kSlurs] = std::move(staves[s].slurs);
        lists[kHairpins] = std::move(staves[s].hairpins);
        lists[kTuplets] = std::move(staves[s].tuplets);
        lists[kBarlines] = std::move(staves[s].barlines);
    }
    // With this, QHWGetStatsProfile has a profile to return after a page too: the one in use,
    // unchanged.
    run.adapted = gLibrary.profile;
    // Takes over the last run's memory and overwrites all of it, so a page's labels are 0xFFFF
    // throughout.
    run.labels = std::move(gLibrary.spareLabels);
    run.labels.assign(size_t(run.width) * size_t(run.height), 0xFFFF);
    return true;
}

}  // namespace

// ---- Set-up of the library ----

void SetQHWPrototypeFile(const std::filesystem::path& file) {
    // Only stores the path. The file is read by the first QHW_Initialise, so a change made while
    // the library is initialised waits until the count has gone back to zero.
    Guard guard(gLibrary.lock);
    gLibrary.prototypeFile = file;
}

void SetQHWClock(int64_t (*now)(), void (*sleep)(int32_t)) {
    Guard guard(gLibrary.lock);
    // A null argument brings back the real function, each of the two separately.
    gLibrary.now = now ? now : RealNow;
    gLibrary.sleep = sleep ? sleep : RealSleep;
}

void SetQHWRecogniserForTesting(bool (*recognise)(const RecogniserInput&, RecogniserOutput&)) {
    Guard guard(gLibrary.lock);
    // Set this before QHW_Initialise, which then needs no prototype file. Null returns to the real
    // recogniser.
    gLibrary.testRecogniser = recognise;
}

void SetQHWCannedResults(const QHWCannedResults& results) {
    Guard guard(gLibrary.lock);
    // Starts over: the count goes to zero and an open run is dropped, so tests must call
    // QHW_Initialise again after this.
    gLibrary.initialised = 0;
    gLibrary.run.reset();
    gLibrary.canned = true;
    gLibrary.cannedResults = results;
    gLibrary.releases = 0;
    gLibrary.cannedProfile.clear();
    gLibrary.log = QHWCannedLog{};
    // SetElement indexes this by staff without a check of its size, so the fresh log must have all
    // its entries.
    gLibrary.log.given.resize(kQHWMaxEpisodeStaves);
    // The named lists are copied into the form indexed by kind, so that the get calls need no
    // canned variant beyond ResultList.
    gLibrary.cannedStaves.assign(results.staves.size(), StaffElements{});
    for (size_t s = 0; s < results.staves.size(); s++) {
        const QHWCannedStave& in = results.staves[s];
        Records* lists = gLibrary.cannedStaves[s].lists;
        lists[kChords] = in.chords;
        lists[kRests] = in.rests;
        lists[kClefs] = in.clefs;
        lists[kKeys] = in.keys;
        lists[kTimes] = in.times;
        lists[kBarlines] = in.barlines;
        lists[kSlurs] = in.slurs;
        lists[kHairpins] = in.hairpins;
        lists[kTuplets] = in.tuplets;
    }
}

void ClearQHWCannedResults() {
    Guard guard(gLibrary.lock);
    // Leaves the library uninitialised and without prototypes. The clock, the test recogniser and
    // the prototype file's path are kept.
    gLibrary.initialised = 0;
    gLibrary.prototypes.reset();
    gLibrary.run.reset();
    gLibrary.canned = false;
    gLibrary.cannedResults = QHWCannedResults{};
    gLibrary.cannedStaves.clear();
    gLibrary.profile = WriterProfile{};
    gLibrary.cannedProfile.clear();
    gLibrary.log = QHWCannedLog{};
    gLibrary.releases = 0;
}

QHWCannedLog QHWCannedCalls() {
    Guard guard(gLibrary.lock);
    // A copy made under the lock, so a test can look at it while other threads go on calling.
    return gLibrary.log;
}

int QHWCannedReleaseCount() {
    Guard guard(gLibrary.lock);
    return gLibrary.releases;
}

// ---- The calls ----

int32_t QHW_Initialise(void*) {
    Guard guard(gLibrary.lock);
    LogCall("QHW_Initialise");
    // Further calls just count and succeed, even if the prototype path has changed since.
    if (gLibrary.initialised > 0) {
        gLibrary.initialised++;
        return 1;
    }
    if (gLibrary.canned) {
        if (CannedFails(kQHWFailInitialise)) return 0;
        gLibrary.initialised = 1;
        return 1;
    }
    if (gLibrary.testRecogniser) {
        gLibrary.initialised = 1;
        return 1;
    }
    // Loaded into locals and handed over at the end: a missing or refused file leaves the count at
    // zero, and the call can simply be made again.
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(gLibrary.prototypeFile, bytes)) return 0;
    auto prototypes = std::make_unique<RecogniserPrototypes>();
    if (!LoadRecogniserPrototypes(bytes.data(), bytes.size(), *prototypes)) return 0;
    gLibrary.prototypes = std::move(prototypes);
    gLibrary.initialised = 1;
    return 1;
}

void QHW_Deinitialise() {
    Guard guard(gLibrary.lock);
    LogCall("QHW_Deinitialise");
    // A call too many is ignored, so the count cannot go below zero.
    if (gLibrary.initialised == 0) return;
    if (--gLibrary.initialised > 0) return;
    // Drops a run whichever thread owns it, and the label pointer it gave out goes with it. The
    // profile last handed over is kept for the next initialise.
    gLibrary.run.reset();
    gLibrary.spareLabels = {};
    gLibrary.prototypes.reset();
}

int32_t QHW_SetupBitmap(const uint8_t* pixels, const uint8_t* secondPixels, int32_t, int32_t width,
                        int32_t height, int32_t resolution, QHWSetupParams params) {
    Guard guard(gLibrary.lock);
    if (gLibrary.canned) {
        // Logged before the checks, so tests see refused set-ups as well. The parameters are kept
        // as raw bytes, just as they were passed.
        LogCall("QHW_SetupBitmap");
        const auto* block = reinterpret_cast<const uint8_t*>(&params);
        gLibrary.log.setupParams.assign(block, block + sizeof params);
        gLibrary.log.width = width;
        gLibrary.log.height = height;
        gLibrary.log.resolution = resolution;
    }
    if (gLibrary.initialised == 0) return 0;
    // The second bitmap wins when both are given. With neither, this is an episode run, whose
    // strokes come through QHW_AddEpisode.
    const uint8_t* page = secondPixels ? secondPixels : pixels;
    if (page) {
        // Pages and episodes have their own limits: a page may have any resolution in a range, an
        // episode exactly one.
        if (width < 1 || width > kQHWMaxPageSide || height < 1 || height > kQHWMaxPageSide ||
            resolution < kQHWMinPageResolution || resolution > kQHWMaxPageResolution)
            return 0;
    } else if (width < 1 || width > kQHWMaxEpisodeWidth || height < 1 || height > kQHWMaxEpisodeHeight ||
               resolution != kQHWEpisodeResolution) {
        return 0;
    }
    // The lower bound of 1 keeps zero out of both parts of the time signature. Key accidentals run
    // from -7 to 7.
    if (params.penWidth < 0 || params.penWidth > 255 || params.timeNumerator < 1 ||
        params.timeNumerator > 99 || params.timeDenominator < 1 || params.timeDenominator > 64 ||
        params.keyAccidentals < -7 || params.keyAccidentals > 7 || params.headerEnd < 0)
        return 0;
    if (CannedFails(kQHWFailSetupBitmap)) return 0;
    const std::thread::id me = std::this_thread::get_id();
    // Refused at once: the thread that would have to end this run is the one that would be waiting
    // for it.
    if (gLibrary.run && gLibrary.run->owner == me) return 0;  // this thread's run is still open
    // Another thread's run: wait for its end, at most 10 s.
    const int64_t deadline = gLibrary.now() + kQHWRunWaitMilliseconds;
    while (gLibrary.run) {
        if (gLibrary.now() >= deadline) return 0;
        // Fetched while the lock is held, because SetQHWClock may change it once the lock is
        // released.
        void (*sleep)(int32_t) = gLibrary.sleep;
        // The owner needs the lock to release its run, so it must be free during the sleep.
        guard.unlock();
        sleep(kRunPollMilliseconds);
        guard.lock();
        // The library may have been shut down meanwhile; a run must not be opened on it then.
        if (gLibrary.initialised == 0) return 0;
    }
    // A fresh Run starts at Stage::kOpen with nothing left over from the last one. The lock has
    // been held since the loop found the place empty, so no other thread can have taken it.
    Run& run = gLibrary.run.emplace();
    run.owner = me;
    run.width = width;
    run.height = height;
    run.params = params;
    if (page) {
        run.page = true;
        // Copied, so the caller's bitmap need not outlive this call. It must hold RowBytes(width)
        // * height bytes: 100 by 50 pixels are 16 * 50 = 800.
        run.pagePixels.assign(page, page + size_t(RowBytes(width)) * size_t(height));
    }
    return 1;
}

int32_t QHW_AddEpisode(const QHWEpisodeStroke* stroke) {
    Guard guard(gLibrary.lock);
    LogCall("QHW_AddEpisode");
    if (gLibrary.canned && stroke) {
        QHWCannedStroke logged{stroke->id,     stroke->reserved, stroke->kind,
                               stroke->left,   stroke->top,      stroke->right,
                               stroke->bottom, stroke->flagged,  {}};
        // In 64 bits, because the box has not been checked yet and a 32-bit difference could
        // overflow. The bits are logged only if the size fits an episode.
        const int64_t width = int64_t(stroke->right) - stroke->left,
                      height = int64_t(stroke->bottom) - stroke->top;
        if (stroke->bits && width > 0 && height > 0 && width <= kQHWMaxEpisodeWidth &&
            height <= kQHWMaxEpisodeHeight)
            logged.bits.assign(stroke->bits,
                               stroke->bits + size_t(RowBytes(int32_t(width))) * size_t(height));
        gLibrary.log.strokes.push_back(std::move(logged));
    }
    Run* run = OwnRun(Stage::kOpen);
    // A page run takes no strokes; its ink is already in the page.
    if (!run || run->page || !stroke || !stroke->bits || int(run->strokes.size()) >= kQHWMaxEpisodeStrokes)
        return 0;
    if (stroke->kind != kQHWStrokeKindVertical && stroke->kind != kQHWStrokeKindHorizontal &&
        stroke->kind != kQHWStrokeKindOther)
        return 0;
    if (!BoxInside(stroke->left, stroke->top, stroke->right, stroke->bottom, run->width, run->height))
        return 0;
    // Ids must be unique in a run: records name strokes by them, and StrokesToRead leaves strokes
    // out by them.
    for (const RecogniserStroke& s : run->strokes)
        if (s.id == stroke->id) return 0;
    // BoxInside has passed, so both are positive and no larger than the bitmap.
    const int32_t width = stroke->right - stroke->left, height = stroke->bottom - stroke->top;
    // Stored before s.bits is set, so that the stroke points at the run's copy and the caller's
    // bits are not needed afterwards.
    run->strokeBits.push_back(RecogniserRows(stroke->bits, width, height));
    RecogniserStroke s{};
    s.id = stroke->id;
    s.kind = stroke->kind;
    s.bits = run->strokeBits.back().data();
    s.left = stroke->left;
    s.top = stroke->top;
    s.right = stroke->right;
    s.bottom = stroke->bottom;
    s.stride = RowBytes(width);
    s.flagged = stroke->flagged != 0;
    run->strokes.push_back(s);
    return 1;
}

// These calls work between QHW_SetupBitmap and QHW_SetupStaves, on the thread that opened the run.
// They return 1 when the record was copied. Strokes named by these records are kept from the
// recogniser.
int32_t QHW_SetChord(int32_t staff, const uint8_t* record) { return SetElement(kChords, staff, record); }
int32_t QHW_SetRest(int32_t staff, const uint8_t* record) { return SetElement(kRests, staff, record); }
int32_t QHW_SetClef(int32_t staff, const uint8_t* record) { return SetElement(kClefs, staff, record); }
int32_t QHW_SetKeySig(int32_t staff, const uint8_t* record) { return SetElement(kKeys, staff, record); }
int32_t QHW_SetSlurTie(int32_t staff, const uint8_t* record) { return SetElement(kSlurs, staff, record); }
int32_t QHW_SetHairpin(int32_t staff, const uint8_t* record) { return SetElement(kHairpins, staff, record); }
int32_t QHW_SetTuplet(int32_t staff, const uint8_t* record) { return SetElement(kTuplets, staff, record); }

int32_t QHW_SetupStaves(const void* staves, const int16_t*, int32_t count) {
    Guard guard(gLibrary.lock);
    LogCall("QHW_SetupStaves");
    Run* run = OwnRun(Stage::kOpen);
    // A page may carry more staves than an episode. Without a run of this thread the smaller limit
    // applies, which then matters only to the canned log.
    const int32_t most = run && run->page ? kQHWSetupStaffSlots : kQHWMaxEpisodeStaves;
    if (gLibrary.canned && staves && count >= 1 && count <= most) {
        const auto* bytes = static_cast<const uint8_t*>(staves);
        gLibrary.log.staves.assign(bytes, bytes + size_t(kQHWStaffEntryBytes) * size_t(count));
    }
    if (!run || !staves || count < 1 || count > most) return 0;
    if (CannedFails(kQHWFailSetupStaves)) return 0;
    // Gathered apart from the run, so one bad entry leaves the run open and without staves, and
    // the call can be made again.
    std::vector<RecogniserStaff> read;
    for (int32_t s = 0; s < count; s++) {
        const uint8_t* entry = static_cast<const uint8_t*>(staves) + kQHWStaffEntryBytes * s;
        // An entry starts with five 16-bit values: left, right, top, bottom and the number of
        // lines.
        const int32_t left = QHWInt16(entry, 0), right = QHWInt16(entry, 2);
        const int32_t top = QHWInt16(entry, 4), bottom = QHWInt16(entry, 6), lines = QHWInt16(entry, 8);
        // A staff may reach beyond the episode (writing only below its top
        // line), but it must be a staff.
        if (left >= right || top >= bottom || lines < 2 || lines > 6) return 0;
        RecogniserStaff staff{};
        staff.topLineY = top;
        // The height over the gaps between lines, to the nearest whole pixel: five lines from 100
        // to 143 give (86 + 4) / 8 = 11. The check for at least two lines keeps the divisor from
        // being zero.
        staff.lineSpacing = (2 * (bottom - top) + lines - 1) / (2 * (lines - 1));  // rounded
        staff.left = left;
        staff.right = right;
        // The clef comes from the parameters given to QHW_SetupBitmap, matched by position, so
        // both must list the staves in the same order.
        staff.clefCode = run->params.staves[s].clefCode;
        staff.clefValue = run->params.staves[s].clefValue;
        read.push_back(staff);
    }
    run->staves = std::move(read);
    // From here on the run takes no more strokes or elements.
    run->stage = Stage::kStavesSet;
    return 1;
}

int32_t QHWGetStatsProfile(uint8_t* buffer, int32_t initial) {
    Guard guard(gLibrary.lock);
    LogCall(initial ? "QHWGetStatsProfile initial" : "QHWGetStatsProfile");
    if (!buffer || gLibrary.initialised == 0) return 0;
    // The default profile needs an initialised library but no run.
    if (initial) {
        if (CannedFails(kQHWFailDefaultProfile)) return 0;
        PutProfile(buffer, WriterProfile{});
        return 1;
    }
    // The adapted profile belongs to the run, so fetch it after the read and before
    // QHW_ReleaseBitmap, on the same thread.
    const Run* run = OwnRun(Stage::kRead);
    if (!run || CannedFails(kQHWFailGetProfile)) return 0;
    if (gLibrary.canned) {
        // The canned library learns nothing: the profile it was handed.
        if (gLibrary.cannedProfile.empty())
            PutProfile(buffer, WriterProfile{});
        else
            std::memcpy(buffer, gLibrary.cannedProfile.data(), kQHWStatsProfileBytes);
        return 1;
    }
    PutProfile(buffer, run->adapted);
    return 1;
}

// What a read has taught is not taken up by the library itself: the program fetches it with
// QHWGetStatsProfile and hands it back here before a later read. The buffer must hold
// kQHWStatsProfileBytes.
int32_t QHWSetStatsProfile(const uint8_t* buffer) {
    Guard guard(gLibrary.lock);
    LogCall("QHWSetStatsProfile");
    if (gLibrary.canned && buffer) gLibrary.log.profileSet.assign(buffer, buffer + kQHWStatsProfileBytes);
    if (!buffer || gLibrary.initialised == 0 || CannedFails(kQHWFailSetProfile)) return 0;
    WriterProfile read;
    const WriterProfileRead how = ReadWriterProfile(buffer, size_t(kQHWStatsProfileBytes), &read);
    if (gLibrary.canned) {
        // A stand-in for the library in the program's tests: it takes any
        // block and hands it back unchanged.
        gLibrary.cannedProfile.assign(buffer, buffer + kQHWStatsProfileBytes);
        return 1;
    }
    // A block that is not ours (another library's, or damaged) is refused:
    // the program then starts again from the default profile.
    if (how == WriterProfileRead::kForeign) return 0;
    // Reached for each outcome but kForeign. After a refusal the profile set before stays in use.
    gLibrary.profile = read;
    return 1;
}

int32_t QHWStatsProfileVersion() {
    Guard guard(gLibrary.lock);
    LogCall("QHWStatsProfileVersion");
    return gLibrary.initialised > 0 ? kQHWStatsProfileVersion : 0;
}

int32_t QHW_ReadBitmap(const uint16_t** labels, QHWProgressFn progress, QHWCancelFn cancel,
                       QHWQueryFn query) {
    // Set before anything can fail, so the caller never keeps a stale pointer after a 0.
    if (labels) *labels = nullptr;
    Guard guard(gLibrary.lock);
    LogCall("QHW_ReadBitmap");
    Run* run = OwnRun(Stage::kStavesSet);
    if (!run) return 0;
    // A chance to stop before any work; zero means stop. The run stays as it is and can still be
    // read or released.
    if (cancel && cancel(0) == 0) return 0;
    if (gLibrary.canned) {
        if (CannedFails(kQHWFailReadBitmap)) return 0;
        const size_t pixels = size_t(run->width) * size_t(run->height);
        // Canned labels are used if they fit the bitmap; otherwise the whole image is filled, so
        // the pointer handed out always covers every pixel.
        if (gLibrary.cannedResults.labels.size() == pixels)
            run->labels = gLibrary.cannedResults.labels;
        else
            run->labels.assign(pixels, 0xFFFF);
        // The program's callback takes its own locks: it is asked without ours.
        const std::vector<QHWCannedQuery> queries = gLibrary.cannedResults.queries;
        // The answers are gathered locally and logged after locking again, because the log must
        // not be touched without the lock.
        std::vector<int32_t> answers;
        guard.unlock();
        for (const QHWCannedQuery& q : queries) {
            // Padded to the largest record, so the callback never reads past it.
            std::vector<uint8_t> record = q.record;
            record.resize(std::max(record.size(), size_t(kQHWChordBytes)));
            // Without a callback each query is logged as -1.
            answers.push_back(query ? query(q.kind, record.data()) : -1);
        }
        guard.lock();
        gLibrary.log.queryAnswers.insert(gLibrary.log.queryAnswers.end(), answers.begin(), answers.end());
        // `run` may be dangling after the unlocked stretch, so it is looked up again.
        run = OwnRun(Stage::kStavesSet);
        if (!run) return 0;
    } else if (run->page) {
        if (!ReadPageRun(*run, progress, cancel)) return 0;
    } else {
        const int32_t flags = run->params.flags;
        RecogniserInput in;
        in.width = run->width;
        in.height = run->height;
        in.penWidth = run->params.penWidth;
        in.timeNumerator = run->params.timeNumerator;
        in.timeDenominator = run->params.timeDenominator;
        in.keyAccidentals = run->params.keyAccidentals;
        in.headerEnd = run->params.headerEnd;
        // Must come before TakeOutput, which empties the given elements this looks at.
        in.strokes = StrokesToRead(*run);
        in.staves = run->staves;
        RecogniserOutput out;
        out.labels = std::move(gLibrary.spareLabels);
        // Empties the image but keeps its memory, which is why it was taken from the last run.
        out.labels.clear();
        std::vector<RecogniserCandidate> candidates;
        // The prototypes as this writer's elements compare with them.
        RecogniserPrototypes prototypes;
        // A copy adapted to the writer, held in a local: the weighing below runs without the lock,
        // when another thread could free the library's own prototypes.
        if (gLibrary.prototypes)
            prototypes = AdaptedPrototypes(*gLibrary.prototypes, gLibrary.profile,
                                           (flags & kQHWFlagPercussion) ? kAccidentalClasses : 0);
        // The test recogniser takes precedence and fills no candidates, so the weighing below is
        // skipped for it. With neither recogniser nor prototypes the read fails.
        const bool read = gLibrary.testRecogniser ? gLibrary.testRecogniser(in, out)
                          : gLibrary.prototypes   ? RecogniseCandidates(in, prototypes, candidates, out)
                                                  : false;
        if (!read) return 0;
        if (query && !candidates.empty()) {
            // The program's callback takes its own locks: it is asked without ours.
            guard.unlock();
            // Works on locals. Of the strokes it uses just the ids, not the bits, which belong to
            // the run.
            WeighReadingsWithProgram(in, prototypes, candidates, out, query);
            guard.lock();
            // The run found earlier may have gone while the lock was free; without one the results
            // have nowhere to go.
            run = OwnRun(Stage::kStavesSet);
            if (!run) return 0;
        }
        // The starting point, and the final value when there are no prototypes or the program
        // asked for no adaptation.
        run->adapted = gLibrary.profile;
        // After the weighing, so the profile learns from the classes finally chosen, and before
        // TakeOutput, which moves the records out of `out`.
        if (gLibrary.prototypes && !(flags & kQHWFlagNoAdaptation))
            run->adapted = AdaptWriterProfile(gLibrary.profile, in, candidates, out, *gLibrary.prototypes,
                                              prototypes, !(flags & kQHWFlagNoPen));
        ClearRecords(run->results);
        if (!TakeOutput(*run, out)) {
            ClearRecords(run->results);
            return 0;
        }
    }
    // Opens the get calls and the adapted profile, and bars a second read of the same run.
    run->stage = Stage::kRead;
    // The image stays the library's. The pointer holds until the run is released or the library
    // shut down.
    if (labels) *labels = run->labels.data();
    // Called with the lock held, so the callback must not call back into the library.
    if (progress) progress(100);
    return 1;
}

void QHW_ReleaseBitmap() {
    Guard guard(gLibrary.lock);
    LogCall("QHW_ReleaseBitmap");
    if (gLibrary.canned) gLibrary.releases++;
    // Another thread's run is left alone. Releasing with no run open does nothing, apart from the
    // canned count above.
    if (gLibrary.run && gLibrary.run->owner == std::this_thread::get_id()) {
        // Keeps the image's memory for the next run, which will overwrite it, so the pointer from
        // QHW_ReadBitmap must not be used after this.
        gLibrary.spareLabels = std::move(gLibrary.run->labels);
        gLibrary.run.reset();
    }
}

int32_t QHW_GetCounts(int32_t which, int32_t staff, int32_t counts[kQHWCountSlots]) {
    if (!counts) return 0;
    // Cleared first, so a call that fails leaves zeros and not old counts.
    std::memset(counts, 0, sizeof(int32_t) * kQHWCountSlots);
    Guard guard(gLibrary.lock);
    // The slots have an order of their own, different from ElementKind, hence the pairs.
    const std::pair<QHWCountSlot, ElementKind> slots[] = {
        {kQHWCountKeys,     kKeys    },
        {kQHWCountTimes,    kTimes   },
        {kQHWCountClefs,    kClefs   },
        {kQHWCountBarlines, kBarlines},
        {kQHWCountRests,    kRests   },
        {kQHWCountChords,   kChords  },
        {kQHWCountSlurs,    kSlurs   },
        {kQHWCountTuplets,  kTuplets },
        {kQHWCountHairpins, kHairpins},
    };
    // One test is enough for all kinds, since ResultList refuses by run, `which` and staff alone;
    // the loop can then use its results without a null check.
    if (!ResultList(kChords, which, staff)) return 0;
    for (const auto& [slot, kind] : slots) counts[slot] = int32_t(ResultList(kind, which, staff)->size());
    return 1;
}

// The get calls differ only in the kind. `index` runs from 0 to one less than the count from
// QHW_GetCounts, and `record` must have room for that kind's full size in kElementBytes.
int32_t QHW_GetChord(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kChords, which, staff, index, record);
}
int32_t QHW_GetRest(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kRests, which, staff, index, record);
}
int32_t QHW_GetClef(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kClefs, which, staff, index, record);
}
int32_t QHW_GetKeySig(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kKeys, which, staff, index, record);
}
int32_t QHW_GetTimeSig(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kTimes, which, staff, index, record);
}
// Only a page run or the canned library has any: no call gives barlines to a run, and TakeOutput
// does not collect them.
int32_t QHW_GetBarline(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kBarlines, which, staff, index, record);
}
int32_t QHW_GetSlurTie(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kSlurs, which, staff, index, record);
}
int32_t QHW_GetHairpin(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kHairpins, which, staff, index, record);
}
int32_t QHW_GetTuplet(int32_t which, int32_t staff, int32_t index, uint8_t* record) {
    return GetElement(kTuplets, which, staff, index, record);
}
