// The slur, tie and hairpin stage on pages LilyPond engraved (tests/fixtures/
// pages, 300 dpi): the staves located as the reading thread does, the drawn
// noteheads of the truth file taken as the notes, no engine result (so no
// engine object stops a trace), and the stage traced over each system. Its
// slurs are compared with the drawn curves of the truth file, its hairpins
// with the ones the LilyPond source writes. Native only (libtiff).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/enginetesting.h"
#include "pageimage.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/slurs.h"
#include "reading/core/slurtrace.h"
#include "reading/pipeline/pagestaves.h"

namespace renderedslurs_test {

// Scores the slur, tie and hairpin stage over whole pages. One reader does the work: it loads the
// bitmap, finds the staves and fills the globals of the reading code, then takes the systems in
// turn. For each it puts the drawn heads into a shared working set as notes, runs the stage and
// adds the slurs and hairpins to the totals. The globals have to be in place before the stage
// runs, and the set is reset between systems once its tallies are taken. The tests print the
// totals and hold them to limits.
const int kDpi = 300;

struct DrawnCurve {
    double left, leftRow, right, rightRow, middleRow;
    // Rows grow downwards, so a curve bulges up when its middle has the smaller row. With ends at
    // rows 200 and 210 and the middle at 190, 190 < 205 gives true; a middle level with the ends
    // counts as down.
    bool Up() const { return middleRow < (leftRow + rightRow) / 2; }
};
struct DrawnHead {
    double left, top, right, bottom;
};

// Rows of other kinds are passed over. A file that does not open leaves both lists empty, which
// the slur test notices by its expected curve count.
void ReadTruth(const std::string& name, std::vector<DrawnCurve>* curves, std::vector<DrawnHead>* heads) {
    std::ifstream in(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        if (kind == "curve") {
            DrawnCurve c{};
            row >> c.left >> c.leftRow >> c.right >> c.rightRow >> c.middleRow;
            curves->push_back(c);
        } else if (kind == "head") {
            DrawnHead h{};
            row >> h.left >> h.top >> h.right >> h.bottom;
            heads->push_back(h);
        }
    }
}

// Answers -1 whatever is asked, so that the trace depends on the bitmap and the drawn heads alone.
int NoEngineObject(const StaveRecord*, int, int, int, int, int, int, int, int) { return -1; }

struct Found {
    int slurs = 0, slursRight = 0, curves = 0;
    int attached = 0, attachedRight = 0;  // slurs that reached a note
    int crescendos = 0, diminuendos = 0;
    std::vector<int> hairpinKinds;  // per system, left to right: 160 or 161
    double ms = 0;
};

// The drawn heads of the system at `group` on their nearest stave, as
// accepted whole notes (no stems).
std::vector<NoteRecord> Heads(const std::vector<DrawnHead>& drawn, const std::vector<StaveRecord>& staves,
                              int count, int group) {
    std::vector<NoteRecord> notes;
    for (const DrawnHead& h : drawn) {
        // The nearest stave is sought over the whole page, by the distance from the head's middle
        // to the stave's centre. Between staves at rows 100-140 and 200-240, a head centred on row
        // 170 is 50 from both centres and stays with the first, because the comparison is strict.
        const double middle = (h.top + h.bottom) / 2;
        int best = -1;
        for (int s = 0; s < count; s++)
            if (best < 0 ||
                std::abs(middle - (staves[size_t(s)].top + staves[size_t(s)].bottom) / 2.0) <
                    std::abs(middle - (staves[size_t(best)].top + staves[size_t(best)].bottom) / 2.0))
                best = s;
        // With no staves best is still -1, and this test has to come before it is used as an
        // index. Heads nearest to another system's stave are left for that system's turn.
        if (best < 0 || staves[size_t(best)].system != staves[size_t(group)].system) continue;
        NoteRecord n;
        // Fields not set below must be zero. The item count above all: AttachedToANote walks that
        // many items of every note.
        std::memset(&n, 0, sizeof n);
        n.left = int16_t(std::lround(h.left));
        n.right = int16_t(std::lround(h.right));
        n.top = int16_t(std::lround(h.top));
        n.bottom = int16_t(std::lround(h.bottom));
        n.duration = kDurationWhole;
        // staffInSystem counts from 1 and the note's staff from 0, so a system's top stave becomes
        // staff 0.
        n.staff = int16_t(staves[size_t(best)].staffInSystem - 1);
        notes.push_back(n);
    }
    return notes;
}

// The system of the stave nearest a drawn curve's ends.
int SystemOf(const DrawnCurve& c, const std::vector<StaveRecord>& staves, int count) {
    // The search starts from stave 0 without a check, so count must be at least 1. ReadPage meets
    // this by calling from inside its loop over the staves.
    double row = (c.leftRow + c.rightRow) / 2;
    int best = 0;
    for (int s = 1; s < count; s++)
        if (std::abs(row - (staves[size_t(s)].top + staves[size_t(s)].bottom) / 2.0) <
            std::abs(row - (staves[size_t(best)].top + staves[size_t(best)].bottom) / 2.0))
            best = s;
    return staves[size_t(best)].system;
}

// A found slur is right when it belongs to the drawn curve's system, both its
// ends lie within two spaces of the curve's ends (each curve counted once)
// and it bulges the same way.
bool MatchCurve(const SlurRecord& s, std::vector<DrawnCurve>& open, double space,
                const std::vector<StaveRecord>& staves, int count, int system) {
    bool up = (s.bulge & kSlurBulgesUp) != 0;
    for (size_t i = 0; i < open.size(); i++) {
        const DrawnCurve& c = open[i];
        if (SystemOf(c, staves, count) != system) continue;
        // Just the columns of the ends are measured; rows count through the system and the bulge.
        // At a space of 20 pixels each end may be 40 columns out. The first open curve that fits
        // is taken, not the closest.
        if (std::abs(s.leftX - c.left) <= 2 * space && std::abs(s.rightX - c.right) <= 2 * space &&
            up == c.Up()) {
            // The caller's list shrinks here, so a second slur on the same curve finds nothing and
            // counts as wrong. The erase also ends the life of the reference c, hence the
            // immediate return.
            open.erase(open.begin() + long(i));
            return true;
        }
    }
    return false;
}

bool AttachedToANote(const PageWorkingSet& set, int slur) {
    for (int i = 0; i < set.noteCount; i++)
        for (int k = 0; k < set.notes[i].itemCount; k++) {
            // The code must be tested along with the value, since the value is an index whose
            // table depends on the code: hairpin items use it for the hairpin table.
            int code = set.notes[i].items[k].code;
            bool slurItem = code == kItemSlurStart || code == kItemSlurEnd || code == kItemSlurOnNote;
            if (slurItem && set.notes[i].items[k].value == slur) return true;
        }
    return false;
}

Found ReadPage(const std::string& name) {
    Found f;
    BitPage image;
    std::string error;
    EXPECT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &image, &error))
        << error;
    std::vector<uint8_t> bytes = image.bytes;
    PageToRead page;
    page.image = BitPlane{bytes.data(), image.width, image.height, BitRowBytes(image.width)};
    std::vector<StaveRecord> staves(kMaxPageStaves);
    std::vector<StaveLineProfile> profiles(kMaxPageStaves);
    StaveSearchPage search;
    search.image = page.image;
    search.resolution = kDpi;
    int count = 0;
    // EXPECT is used because an ASSERT cannot leave a function that returns a value. A failed
    // search therefore carries on with whatever count it set.
    EXPECT_EQ(kStaveSearchFound,
              SearchPageStaves(search, staves.data(), kMaxPageStaves, profiles.data(), &count));
    AssignStaffInstruments(staves.data(), count);
    // The count is cut to the room in the global array before the boxes are filled in.
    StaveBoxCount = std::min(count, kMaxStaveBoxes);
    for (int i = 0; i < StaveBoxCount; i++)
        StaveBoxes[i] = StaveBox{staves[size_t(i)].left, staves[size_t(i)].top, staves[size_t(i)].right,
                                 staves[size_t(i)].bottom};
    std::vector<DrawnCurve> curves;
    std::vector<DrawnHead> heads;
    ReadTruth(name, &curves, &heads);
    // Taken before any matching, as MatchCurve removes entries from curves.
    f.curves = int(curves.size());
    ReadingScore.resolution = kDpi;
    PageReadingSettings = ReadingSettings();
    PageReadingSettings.readSlurs = true;
    SetSlurTraceEngineQuery(NoEngineObject);
    PageWorkingSet set;
    EXPECT_TRUE(set.Allocate());
    ReadingPass pass;
    pass.page = &page;
    pass.staves = staves.data();
    pass.staveCount = count;
    pass.set = &set;
    for (int group = 0; group < count; group++) {
        // group is the index of a system's first stave. With systems 0, 0, 1, 1 the body runs for
        // staves 0 and 2.
        if (group > 0 && staves[size_t(group)].system == staves[size_t(group - 1)].system) continue;
        std::vector<NoteRecord> notes = Heads(heads, staves, count, group);
        std::copy(notes.begin(), notes.end(), set.notes.get());
        set.noteCount = int32_t(notes.size());
        // The clock covers the stage alone, not the loading, stave search or matching.
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(FindSlursTiesHairpins(pass, group));
        f.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        double space = GetStaveLineSpacing(staves.data(), count, group);
        for (int i = 0; i < set.slurCount; i++) {
            f.slurs++;
            bool right = MatchCurve(set.slurs[i], curves, space, staves, count, staves[size_t(group)].system);
            f.slursRight += right;
            if (!AttachedToANote(set, i)) continue;
            f.attached++;
            f.attachedRight += right;
        }
        // Hairpins are reached through the notes' items, so one that was traced but hangs on no
        // note is not counted. Sorting by the left column gives the order the written list uses.
        std::vector<std::pair<int, int>> pins;  // x, item
        for (int i = 0; i < set.noteCount; i++)
            for (int k = 0; k < set.notes[i].itemCount; k++) {
                int code = set.notes[i].items[k].code;
                if (code == kItemCrescendo || code == kItemDiminuendo)
                    pins.push_back({set.hairpins[set.notes[i].items[k].value].x0, code});
            }
        std::sort(pins.begin(), pins.end());
        for (const auto& p : pins) f.hairpinKinds.push_back(p.second);
        // Comes last in the loop: the slurs, hairpins and note items read above belong to this
        // system, and the set is used again for the next.
        set.ResetGroupTables();
    }
    // The query, settings and box count are global and would otherwise carry over into later
    // tests.
    SetSlurTraceEngineQuery(nullptr);
    PageReadingSettings = ReadingSettings();
    StaveBoxCount = 0;
    return f;
}

// Stave location runs the engine's stave search.
class RenderedSlurs : public enginetesting::EngineTest {};

TEST_F(RenderedSlurs, SlursAndTiesAgainstTheDrawnCurves) {
    Found f = ReadPage("slurs-ties");
    std::printf(
        "slurs-ties: %d drawn curves; %d slurs found, %d right, %d wrong; %d attached to a note, %d of them "
        "right; %.1f ms for the page\n",
        f.curves, f.slurs, f.slursRight, f.slurs - f.slursRight, f.attached, f.attachedRight, f.ms);
    EXPECT_EQ(10, f.curves);
    // Five of the ten curves must be matched by attached slurs. This also keeps the next check
    // from passing on nothing, since with no attached slurs it compares 0 with 0.
    EXPECT_GE(f.attachedRight * 2, f.curves);
    EXPECT_GE(f.attachedRight * 10, f.attached * 9) << "what reaches the notes is mostly right";
}

TEST_F(RenderedSlurs, HairpinsAgainstTheSource) {
    Found f = ReadPage("hairpins");
    // hairpins.ly: per system, left to right.
    const std::vector<int> written = {kItemCrescendo,  kItemDiminuendo, kItemCrescendo,
                                      kItemDiminuendo, kItemCrescendo,  kItemDiminuendo};
    int right = 0;
    // Compared place by place, so one missing hairpin shifts all that follow. As the kinds
    // alternate, losing the first would leave five found and none right.
    for (size_t i = 0; i < f.hairpinKinds.size() && i < written.size(); i++)
        right += f.hairpinKinds[i] == written[i];
    std::printf(
        "hairpins: %zu hairpins written; %zu paired, %d in the written order and kind; slurs %d found, %d "
        "right of %d drawn, %d attached (%d right); %.1f ms for the page\n",
        written.size(), f.hairpinKinds.size(), right, f.slurs, f.slursRight, f.curves, f.attached,
        f.attachedRight, f.ms);
    // At least three of the six must be right, and no more than twelve may be found.
    EXPECT_GE(right * 2, int(written.size()));
    EXPECT_LE(f.hairpinKinds.size(), 2 * written.size());
}

}  // namespace renderedslurs_test
