// qhw-adapt: how much the writer's profile helps. For each writer of an ink
// file, its first bars are read one after another, each read's adapted
// profile handed to the next (as the handwriting mode does), and its other
// bars are read before that with a fresh profile and after it with the
// adapted one: notes and rests right on each side, and ms a bar.
//
//   qhw-adapt PROTOTYPES INK [ADAPTING_BARS]     (default 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "inkbars.h"
#include "platform/qhw/recogniserdata.h"
#include "platform/qhw/writerprofile.h"

namespace {

// What one read of a bar yields: the events to score against the written ones, and the profile to
// hand to the next read. The adapting loop in main uses only the profile, the measuring loop only
// the events.
struct Read {
    std::vector<inkbars::TruthEvent> events;
    WriterProfile adapted;
};

// The prototypes are derived afresh from base on each call, so whatever was learnt earlier reaches
// a read only through profile.
Read ReadBar(const inkbars::Bar& bar, const RecogniserPrototypes& base, const WriterProfile& profile) {
    std::unique_ptr<inkbars::Episode> episode = inkbars::MakeEpisode(bar);
    const RecogniserPrototypes prototypes = AdaptedPrototypes(base, profile);
    std::vector<RecogniserCandidate> candidates;
    RecogniserOutput out;
    Read read;
    // Set before recognition so that a failed read passes the caller's profile on unchanged. Its
    // events stay empty, so none of that bar's rests count as right.
    read.adapted = profile;
    if (!RecogniseCandidates(episode->input, prototypes, candidates, out)) return read;
    // Index 0 takes the first staff's records alone.
    read.events = inkbars::EventsOf(out.chords[0], out.rests[0], out.keys[0], out.clefs[0], out.times[0]);
    read.adapted = AdaptWriterProfile(profile, episode->input, candidates, out, base, prototypes, true);
    return read;
}

// Rests read of each duration, up to as many as were written of it: a bar's
// rests right whatever their order (no notes' onsets to place them by).
int RestsRight(const std::vector<inkbars::TruthEvent>& truth, const std::vector<inkbars::TruthEvent>& read,
               int* written) {
    // Counts the rests still unmatched for each duration. With two rests of duration 4 and one of
    // 8 written, and three of 4 read, two are right and written grows by 3.
    std::map<int, int> want;
    for (const inkbars::TruthEvent& e : truth)
        if (e.rest) want[e.duration]++, ++*written;
    int right = 0;
    // Each match uses up one written rest, so surplus reads of a duration earn nothing.
    for (const inkbars::TruthEvent& e : read)
        if (e.rest && want[e.duration] > 0) want[e.duration]--, right++;
    return right;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qhw-adapt PROTOTYPES INK [ADAPTING_BARS]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    RecogniserPrototypes base;
    if (!LoadRecogniserPrototypes(bytes.data(), bytes.size(), base)) {
        std::fprintf(stderr, "cannot read prototypes %s\n", argv[1]);
        return 1;
    }
    // With 0 the adapting loop does not run, and both reads of a bar start from the same default
    // profile.
    const size_t adapting = argc > 3 ? size_t(std::atoi(argv[3])) : 20;
    std::map<std::string, std::vector<inkbars::Bar>> writers;
    // The map sorts writers by name; this keeps them in the order the ink file first shows them,
    // for the report.
    std::vector<std::string> order;
    for (inkbars::Bar& bar : inkbars::ReadInkFile(argv[2])) {
        if (!writers.count(bar.writer)) order.push_back(bar.writer);
        // The key is looked up before push_back moves the bar, so bar.writer is still intact here.
        writers[bar.writer].push_back(std::move(bar));
    }
    int allNotes = 0, allBefore = 0, allAfter = 0, allRests = 0, allRestsBefore = 0, allRestsAfter = 0;
    double ms = 0;
    int reads = 0;
    for (const std::string& name : order) {
        const std::vector<inkbars::Bar>& bars = writers[name];
        // A writer needs at least one bar beyond the adapting ones: with 20, a writer of 20 bars
        // is left out of the report and the totals, while one of 21 has a single bar measured.
        if (bars.size() <= adapting) continue;
        WriterProfile profile;
        // The order of bars matters here, as each read starts from the profile the previous one
        // returned.
        for (size_t b = 0; b < adapting; b++) profile = ReadBar(bars[b], base, profile).adapted;
        int notes = 0, before = 0, after = 0, rests = 0, restsBefore = 0, restsAfter = 0;
        for (size_t b = adapting; b < bars.size(); b++) {
            int written = 0;
            const Read plain = ReadBar(bars[b], base, WriterProfile{});
            before += inkbars::NotesRight(bars[b].truth, plain.events, &written);
            const auto start = std::chrono::steady_clock::now();
            // The profile this read returns is dropped, so every measured bar of a writer is read
            // with the same profile.
            const Read adapted = ReadBar(bars[b], base, profile);
            after += inkbars::NotesRight(bars[b].truth, adapted.events, &written);
            int restsWritten = 0;
            restsBefore += RestsRight(bars[b].truth, plain.events, &restsWritten);
            // RestsRight adds to its count, so without this reset the bar's written rests would be
            // counted twice.
            restsWritten = 0;
            restsAfter += RestsRight(bars[b].truth, adapted.events, &restsWritten);
            rests += restsWritten;
            if (std::getenv("QHW_ADAPT_DUMP")) {
                const std::string want = inkbars::Describe(bars[b].truth),
                                  was = inkbars::Describe(plain.events),
                                  now = inkbars::Describe(adapted.events);
                // Bars that read the same both ways are left out of the dump.
                if (was != now)
                    std::printf("  written%s\n  before %s\n  after  %s\n", want.c_str(), was.c_str(),
                                now.c_str());
            }
            ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            reads++;
            notes += written;
        }
        // The max with 1 makes a writer without notes or rests print 0 % instead of dividing by
        // zero.
        std::printf(
            "%s\n  notes %d, right before %.1f %%, after %d bars %.1f %% (slant %.1f, size %.2f, pen %.1f)\n"
            "  rests %d, right before %.1f %%, after %.1f %%\n",
            name.c_str(), notes, 100.0 * before / std::max(notes, 1), int(adapting),
            100.0 * after / std::max(notes, 1), profile.slant, profile.size, profile.penWidth, rests,
            100.0 * restsBefore / std::max(rests, 1), 100.0 * restsAfter / std::max(rests, 1));
        // Counts are summed, not percentages, so a writer with more notes weighs more: 90 of 100
        // and 5 of 10 give 95 of 110, 86.4 %.
        allNotes += notes;
        allBefore += before;
        allAfter += after;
        allRests += rests;
        allRestsBefore += restsBefore;
        allRestsAfter += restsAfter;
    }
    // The gain is in percentage points of all written notes: 160 right before and 170 after, of
    // 200, prints +5.0.
    std::printf(
        "all writers: notes %d, right before %.1f %%, after %.1f %%, %+.1f points; %.1f ms a bar adapted\n",
        allNotes, 100.0 * allBefore / std::max(allNotes, 1), 100.0 * allAfter / std::max(allNotes, 1),
        100.0 * (allAfter - allBefore) / std::max(allNotes, 1), reads ? ms / reads : 0.0);
    std::printf("all writers: rests %d, right before %.1f %%, after %.1f %%\n", allRests,
                100.0 * allRestsBefore / std::max(allRests, 1),
                100.0 * allRestsAfter / std::max(allRests, 1));
    return 0;
}
