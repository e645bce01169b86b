// stemscores.cpp: the stem, beam and note-value figures of an engraved page
// (see stemscores.h).
#include "stemscores.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pageimage.h"
#include "reading/core/beamtracing.h"
#include "reading/core/notevalues.h"
#include "reading/core/pagereading.h"
#include "reading/core/stemtracing.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pagestaves.h"

namespace stemscores {

// Scores two reading stages against the drawing an engraved page was made from. Prepare loads the
// image, finds the staves, makes a second copy without stave lines and reads the drawn stems,
// beams and heads. HeadsOfSystem then turns the drawn heads into note records, so that errors in
// finding noteheads can't blur the result. TracePage runs stem and beam tracing on them, ValuePage
// runs the note-value stage, and both go system by system and compare with the drawing. Notes and
// drawn heads are paired by index, and the pairs point into the prepared page, which must outlive
// them.
const int kDpi = 300;

// Pixels with rows growing downwards, so top is the smaller number whichever way the stem points
// from its head.
struct DrawnStem {
    double column, top, bottom;
};
// The two ends of a beam, which may slope; BeamsAt works out the row in between.
struct DrawnBeam {
    double left, leftRow, right, rightRow;
};
struct DrawnHead {
    double left, top, right, bottom;
};
// StemOf and HeadsOfSystem hand out pointers into these vectors, so they must not grow or move
// once scoring has begun.
struct Truth {
    std::vector<DrawnStem> stems;
    std::vector<DrawnBeam> beams;
    std::vector<DrawnHead> heads;  // normal size only
};

// The first word of a row chooses its kind, and the numbers follow in a fixed order. Rows of other
// kinds are passed over. A file that doesn't open gives an empty Truth.
Truth ReadTruth(const std::string& folder, const std::string& name) {
    Truth t;
    std::ifstream in(folder + "/" + name + ".truth");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind, size;
        row >> kind;
        if (kind == "stem") {
            DrawnStem s{};
            row >> s.column >> s.top >> s.bottom;
            t.stems.push_back(s);
        } else if (kind == "beam") {
            DrawnBeam b{};
            row >> b.left >> b.leftRow >> b.right >> b.rightRow;
            t.beams.push_back(b);
        } else if (kind == "head") {
            DrawnHead h{};
            row >> h.left >> h.top >> h.right >> h.bottom >> size;
            // Heads of another size are dropped, as are rows without a size, so they are neither
            // traced nor counted.
            if (size == "normal") t.heads.push_back(h);
        }
    }
    return t;
}

// Owns its bits. A BitPlane from Plane() only points into them and is good for as long as bytes is
// neither resized nor destroyed.
struct Page {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    BitPlane Plane() { return {bytes.data(), width, height, BitRowBytes(width)}; }
};

// The drawn head's stem: the drawn stem standing at one of its edges and
// reaching into it. Null when it has none.
const DrawnStem* StemOf(const Truth& t, const DrawnHead& h) {
    // The first match in the file's order wins. For a head from column 100 to 126, a stem at 124.5
    // belongs to its right edge, while one at 113 is too far from both edges.
    for (const DrawnStem& s : t.stems)
        if ((std::abs(s.column - h.left) < 3 || std::abs(s.column - h.right) < 3) && s.top < h.bottom &&
            s.bottom > h.top)
            return &s;
    return nullptr;
}

// Counts the beams that meet the stem, with 3 pixels of slack at the beam's ends and at the
// stem's. A beam from column 100, row 50 to column 200, row 70 passes column 150 at row 60, so it
// counts if the stem starts above row 63 and ends below row 57.
int BeamsAt(const Truth& t, const DrawnStem& s) {
    int n = 0;
    for (const DrawnBeam& b : t.beams) {
        if (s.column < b.left - 3 || s.column > b.right + 3) continue;
        const double row = b.leftRow + (b.rightRow - b.leftRow) * (s.column - b.left) / (b.right - b.left);
        n += row > s.top - 3 && row < s.bottom + 3;
    }
    return n;
}

// A page with its staves located and its lines removed, and its truth.
struct PreparedPage {
    Page page, removed;
    // Prepare lets the stave search write up to kMaxPageStaves records here, so this size has to
    // keep pace with that constant.
    std::vector<StaveRecord> staves = std::vector<StaveRecord>(65);
    int count = 0;
    Truth truth;
};

// Returns false with the reason in *error if the image can't be read or no staves are found; the
// truth is then not loaded and the caller must not score the page.
bool Prepare(const std::string& folder, const std::string& name, PreparedPage* p, std::string* error) {
    BitPage image;
    if (!ReadPageImage(folder + "/" + name + ".tif", &image, error)) return false;
    p->page = Page{image.width, image.height, image.bytes};
    std::vector<StaveLineProfile> profiles(kMaxPageStaves);
    StaveSearchPage search;
    search.image = p->page.Plane();
    search.resolution = kDpi;
    if (SearchPageStaves(search, p->staves.data(), kMaxPageStaves, profiles.data(), &p->count) !=
        kStaveSearchFound) {
        *error = name + ": no staves found";
        return false;
    }
    // The copy must be made before the loop: lines are cleared stave by stave in removed, while
    // page keeps them for ValuePage's stem measurement.
    p->removed = p->page;
    for (int s = 0; s < p->count; s++) {
        LineRemovalStave stave;
        stave.stave = &p->staves[size_t(s)];
        stave.profile = &profiles[size_t(s)];
        stave.spacing = StaveSpacingOf(p->staves.data(), p->count, s, kDpi, 0);
        // At least 1, in whole numbers: a stave 100 high gives 400 / 50 = 8, then 9 / 2 = 4.
        stave.lineUnit = std::max(1, ((4 * (stave.stave->bottom - stave.stave->top) / 50) + 1) / 2);
        RemovePrintedStaveLines(p->page.Plane(), p->removed.Plane(), nullptr, stave);
    }
    AssignStaffInstruments(p->staves.data(), p->count);
    p->truth = ReadTruth(folder, name);
    return true;
}

// The drawn heads of the system that starts at stave `group`, on their
// nearest stave, as quarter notes; drawn[i] is note i's head.
std::vector<NoteRecord> HeadsOfSystem(const PreparedPage& p, int group,
                                      std::vector<const DrawnHead*>* drawn) {
    std::vector<NoteRecord> notes;
    for (const DrawnHead& h : p.truth.heads) {
        const double middle = (h.top + h.bottom) / 2;
        int best = -1;
        double distance = 1e9;
        for (int s = 0; s < p.count; s++) {
            const StaveRecord& st = p.staves[size_t(s)];
            double d = std::abs(middle - (st.top + st.bottom) / 2.0);
            // On a tie the stave with the lower index keeps the head.
            if (d < distance) distance = d, best = s;
        }
        // The nearest stave is sought over the whole page and only then checked for its system, so
        // a head between two systems goes to one of them and is never scored twice.
        if (best < 0 || p.staves[size_t(best)].system != p.staves[size_t(group)].system) continue;
        const StaveRecord& st = p.staves[size_t(best)];
        // Half a line spacing: the five lines enclose four spaces, which are eight halves.
        const double half = double(st.bottom - st.top) / 8;
        NoteRecord n;
        // Clears the fields not set below, so that no stray value reaches the stages.
        std::memset(&n, 0, sizeof n);
        n.left = int16_t(std::lround(h.left));
        n.right = int16_t(std::lround(h.right));
        n.top = int16_t(std::lround(h.top));
        n.bottom = int16_t(std::lround(h.bottom));
        // The top line is step 20, and each half space downwards takes one off. On a stave from
        // row 100 to 180 half is 10, so a head centred on row 140 gets 16 and one on row 90, above
        // the stave, gets 21.
        n.step = int16_t(20 - std::lround((middle - st.top) / half));
        n.duration = kDurationQuarter;
        n.staff = int16_t(st.staffInSystem - 1);
        n.space = int16_t(std::lround(2 * half));
        notes.push_back(n);
        drawn->push_back(&h);
    }
    return notes;
}

// Relies on the staves of a system being adjacent. Index 0 is tested first, so the stave before it
// is never looked up.
bool FirstOfSystem(const PreparedPage& p, int group) {
    return group == 0 || p.staves[size_t(group)].system != p.staves[size_t(group - 1)].system;
}

// If the page can't be prepared, the score comes back with its error set and all counts at zero. A
// system that fails later only leaves a message, and its heads are still scored.
Score TracePage(const std::string& folder, const std::string& name) {
    Score score;
    PreparedPage p;
    if (!Prepare(folder, name, &p, &score.error)) return score;
    // One array for each of a note's four stem slots; arrays[slot][i] belongs to note i. They are
    // reused from system to system.
    auto records = std::make_unique<std::unique_ptr<StemTraceRecord[]>[]>(4);
    StemTraceRecord* arrays[4];
    for (int s = 0; s < 4; s++) {
        records[s] = std::make_unique<StemTraceRecord[]>(kStemTraceRecords);
        arrays[s] = records[s].get();
    }
    auto scratch = std::make_unique<BeamTraceScratch>();
    // The clock runs until the last system is done, so the time includes the comparison with the
    // drawing.
    auto started = std::chrono::steady_clock::now();
    for (int group = 0; group < p.count; group++) {
        if (!FirstOfSystem(p, group)) continue;
        std::vector<const DrawnHead*> drawn;
        std::vector<NoteRecord> notes = HeadsOfSystem(p, group, &drawn);
        const int32_t noteCount = int32_t(notes.size());
        if (noteCount == 0) continue;
        const float half = float(GetStaveLineSpacing(p.staves.data(), p.count, group) / 2);
        // The order matters: the tracing starts from the candidates measured here, and the beams
        // are confirmed on the records that the tracing fills.
        MeasureStemCandidates(p.removed.Plane(), notes.data(), noteCount, group, p.staves.data(), p.count, 0,
                              half);
        // The call stands before the test for an earlier error, so it runs for each system. The
        // other way round, one failure would stop the tracing of the systems after it.
        if (!TraceNoteStemEnds(p.removed.Plane(), p.staves.data(), p.count, group, notes.data(), noteCount,
                               arrays, scratch.get()) &&
            score.error.empty())
            score.error = name + ": stem ends not traced in group " + std::to_string(group);
        ConfirmBeamElements(p.staves.data(), p.count, group, notes.data(), noteCount, arrays);

        for (int i = 0; i < noteCount; i++) {
            score.heads++;
            const DrawnStem* stem = StemOf(p.truth, *drawn[size_t(i)]);
            if (!stem) continue;
            score.withStem++;
            // The slot the note-value stage would choose first: most support.
            const NoteRecord& n = notes[size_t(i)];
            int slot = -1;
            // Slots without a length are left out. Equal support keeps the lower slot, and -1
            // remains when no candidate was found.
            for (int s = 0; s < 4; s++)
                if (n.stemLength[s] > 0 && (slot < 0 || StemSupport(n, s) > StemSupport(n, slot))) slot = s;
            if (slot < 0) continue;
            // The drawn stem points up if it rises more than one space above the head. With space
            // 20, head top 100 and stem top 30, it does, as 30 < 80, and its length is 70 / 20 =
            // 3.5 spaces.
            const bool up = stem->top < n.top - n.space;
            const double length = up ? (n.top - stem->top) / n.space : (stem->bottom - n.bottom) / n.space;
            // A wrong direction ends the scoring of this head, so the length and beam figures
            // cover only heads whose direction was right.
            if (SlotIsUp(slot) != up) continue;
            score.direction++;
            score.length += std::abs(n.stemLength[slot] - length) <= 1;
            const int beams = BeamsAt(p.truth, *stem);
            // Stems drawn without beams stay out of the beam figure.
            if (beams == 0) continue;
            score.beamEnds++;
            const StemTraceRecord& r = arrays[slot][i];
            score.beamsRight += std::max(r.halves[0].count, r.halves[1].count) == beams;
        }
    }
    score.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return score;
}

// The note-value stage on the drawn heads as the notehead reading gives
// them: filled heads as scanned quarters, open heads with a drawn stem as
// scanned halves, the others as the engine's whole notes; their stems
// measured on the page with its lines, the stage run on the copy without
// them; each head's value after the stage against the drawn stem and beams.
// LilyPond's filled heads are narrower than its open ones: 1.30 spaces
// against 1.38 (half) and 1.96 (whole).
bool FilledHead(const DrawnHead& h, double space) { return h.right - h.left < 1.34 * space; }

// Each head carries its index through the stage in its tag, and the surviving notes are looked up
// by it afterwards.
Values ValuePage(const std::string& folder, const std::string& name) {
    Values v;
    PreparedPage p;
    if (!Prepare(folder, name, &p, &v.error)) return v;
    std::vector<NoteRecord> table(kNoteTableRoom);
    std::vector<SymbolRecord> symbols(kSymbolTableRoom);
    for (int group = 0; group < p.count; group++) {
        if (!FirstOfSystem(p, group)) continue;
        std::vector<const DrawnHead*> drawn;
        std::vector<NoteRecord> heads = HeadsOfSystem(p, group, &drawn);
        std::vector<int> expected;
        // 1 for a stem drawn upwards, 0 for downwards, -1 for a head without a stem.
        std::vector<int> up;
        for (size_t i = 0; i < heads.size(); i++) {
            NoteRecord& n = heads[i];
            const DrawnStem* stem = StemOf(p.truth, *drawn[i]);
            // The limit lies midway between the two widths: at a spacing of 20 it is 26.8, so a
            // head 26 wide is filled and one 27.6 wide is open.
            const bool filled = FilledHead(*drawn[i], GetStaveLineSpacing(p.staves.data(), p.count, group));
            // The scan finds filled and half-note heads; whole notes come
            // from the engine only.
            n.duration = !stem ? kDurationWhole : filled ? kDurationQuarter : kDurationHalf;
            n.doubt = 2;
            n.confidence = 97;
            n.weight = int16_t(stem ? 6 : 100);
            n.tag = uint32_t(i);
            // Duration codes fall by one with each beam, so a filled head whose stem meets two
            // beams is expected at kDurationQuarter - 2.
            expected.push_back(!stem    ? kDurationWhole
                               : filled ? kDurationQuarter - BeamsAt(p.truth, *stem)
                                        : kDurationHalf);
            // A chord's stem runs past its inner heads: the longer end counts.
            up.push_back(stem ? n.top - stem->top > stem->bottom - n.bottom : -1);
        }
        int32_t count = int32_t(heads.size()), symbolCount = 0;
        if (count == 0) continue;
        // Each system is written from the start of the table again. Entries from count onwards may
        // be left from an earlier system and must not be read.
        std::copy(heads.begin(), heads.end(), table.begin());
        const float half = float(GetStaveLineSpacing(p.staves.data(), p.count, group) / 2);
        auto started = std::chrono::steady_clock::now();
        MeasureStemCandidates(p.page.Plane(), table.data(), count, group, p.staves.data(), p.count, 0, half);
        if (!FindNoteValues(p.removed.Plane(), p.staves.data(), p.count, group, table.data(), &count,
                            symbols.data(), &symbolCount, false) &&
            v.error.empty())
            v.error = name + ": note values failed in group " + std::to_string(group);
        // Adds up the two stage calls alone; preparing the heads and checking the results are not
        // timed.
        v.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        for (size_t i = 0; i < heads.size(); i++) {
            v.heads++;
            for (int k = 0; k < count; k++) {
                const NoteRecord& n = table[size_t(k)];
                // The stage may move, drop or doubt notes, so a head is sought by tag and not by
                // position. One with no accepted note counts in heads but not in kept.
                if (n.tag != i || n.doubt > kDoubtAccepted) continue;
                v.kept++;
                v.right += n.duration == expected[i];
                // Direction is judged only where a stem is drawn and the value read is one that
                // has a stem.
                if (up[i] >= 0 && n.duration <= kDurationHalf) {
                    v.stemmed++;
                    v.directionRight += n.stemDown == !up[i];
                }
                // Stops at the first accepted note, so a head with two such notes isn't counted
                // twice.
                break;
            }
        }
    }
    return v;
}

// Leaves out s.error, which the caller has to report itself. Text beyond the buffer is cut off,
// not overrun.
std::string DescribeScore(const std::string& name, const Score& s) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: %d heads, %d with a drawn stem; direction %d, length within a space %d; "
                  "beams counted right at %d of %d stem ends; tracing %.1f ms",
                  name.c_str(), s.heads, s.withStem, s.direction, s.length, s.beamsRight, s.beamEnds, s.ms);
    return text;
}

// The value figure is to be read against all heads or those kept, the direction figure against
// v.stemmed only.
std::string DescribeValues(const std::string& name, const Values& v) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: %d heads, %d kept as notes, %d valued as drawn; stem direction right at %d of %d; "
                  "%.1f ms",
                  name.c_str(), v.heads, v.kept, v.right, v.directionRight, v.stemmed, v.ms);
    return text;
}

}  // namespace stemscores
