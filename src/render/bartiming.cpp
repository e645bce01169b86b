// bartiming.cpp: the bar timing check (see bartiming.h). Each staff is walked
// token by token: chords and rests gather into time slices, tuplets scale the
// time of their notes, and every bar line compares the four voices with the
// bar length of the time signature in force.
#include "render/bartiming.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "midi/midiutils.h"
#include "reading/pipeline/rhythmcorrection.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "score/streamevents.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "resources/resourceids.h"

// MarkBar compares this staff and offset with each bar it marks and passes the match on, so that
// one bar is drawn as selected.
SelectedBadBarRecord SelectedBadBar;

namespace {

const int kTimingVoices = 4;
const int32_t kNearlyEqualTicks = 8;  // a voice this close to the bar is right
// Wider than the plain tolerance because each tuplet note is rounded to a whole tick: three notes
// of 128 squeezed from 384 into 256 ticks come out as 85 each, 255 in all.
const int32_t kTupletNearlyEqualTicks = 16;
const int32_t kUnboundedVoice = 0x40000;  // lengths from here on count as the bar
const int kShownWarningPages = 6;
// Row-start x: page units to score units.
const double kRowStartUnitFactor = 2;
const uint8_t kRowStartTextByte = 0x87;

// Hooks left null have a meaning of their own: a null setting counts as switched on, and a null
// askToContinue as consent.
BarTimingHooks gHooks;

bool SettingOn(bool (*setting)()) { return !setting || setting(); }

// The code is a power of two, so numerator 4 with code 5 gives 4 * 32 * 8 = 1024 ticks, the walk's
// starting value. A numerator below 1 has no bar length and gives -1.
int32_t BarTicksOf(int numerator, int denominatorCode) {
    return numerator < 1 ? -1 : numerator * (1 << denominatorCode) * 8;
}

// All three are in ticks: nominal is the written length of the whole group, real the time it takes
// up, and consumed the written time read so far. The run ends once consumed reaches nominal.
struct TupletRun {
    bool running = false;
    int32_t real = 0, nominal = 0, consumed = 0;
};

}  // namespace

// Collects the visible time signatures of each staff, keyed by the number of row ends before them.
// That number only grows along a stream, so each list is in row order, as the binary search in At
// requires.
RowTimeSignatures::RowTimeSignatures(int slotCount, int lastPage) {
    slotCount = std::min(slotCount, kScoreSlotCount);
    // The scan can stop where the page after lastPage starts, but only if that page exists and its
    // start is in the table. In the other cases the whole stream is read.
    const bool limited = lastPage >= 1 && lastPage < ScorePages.pageCount && lastPage < kMaxScorePages;
    for (int slot = 1; slot < slotCount; slot++) {
        const uint8_t* s = ScoreStreams.block[slot];
        int32_t used = ScoreStreams.used[slot];
        if (limited) used = std::clamp(ScorePages.pageStarts[lastPage + 1][slot], int32_t(0), used);
        if (!s || used <= 0) continue;
        int rows = 0;
        for (int32_t at = 0; at < used && TokenFitsBefore(s, at, used); at = NextTokenOffset(s, at, used)) {
            const uint8_t* t = s + at;
            if (t[0] == kEndOfStreamByte) break;
            if (t[0] == kSystemEndByte) rows++;
            if (TokenKindOf(t) == kTimeToken && !TimeToken::Hidden::Get(t))
                changes_[slot].push_back(
                    {rows, TimeToken::Numerator::Get(t), TimeToken::DenominatorCode::Get(t)});
        }
    }
}

// Gives the latest change in a row before `rows` on any staff. With rows 3 it sees rows 0 to 2; a
// change inside row 3 itself is left for the walk to meet as a token.
bool RowTimeSignatures::At(int rows, int* numerator, int* denominatorCode) const {
    const Change* best = nullptr;
    for (const std::vector<Change>& slot : changes_) {
        // Finds the first change at or after the asked row; the entry before it is this staff's
        // candidate, and a staff without one is passed over.
        auto after =
            std::partition_point(slot.begin(), slot.end(), [rows](const Change& c) { return c.row < rows; });
        if (after == slot.begin()) continue;
        const Change& last = *(after - 1);
        // The change in the later row wins, and between staves that change in the same row the
        // higher slot wins.
        if (!best || last.row >= best->row) best = &last;
    }
    if (!best) return false;
    *numerator = best->numerator;
    *denominatorCode = best->code;
    return true;
}

namespace {

// What one check of the score gathers and where it goes.
struct TimingJob {
    bool drawMarks = false;
    // markPage stays -1 unless marks are wanted for the current page, and as no page has that
    // number, Marking then holds for none.
    int firstPage = 1, lastPage = 1, markPage = -1;
    int staveCount = 0;
    // The result pointers from here to records may each be null, and a null one is simply not
    // filled in.
    int* badBarCount = nullptr;
    int* recordCount = nullptr;
    int* checkedBarCount = nullptr;
    bool* timeSignatureSeen = nullptr;
    BadTimingRecord* records = nullptr;
    // The distinct pages with a wrong bar, in the order the staves met them, so not sorted. The
    // list is filled only when no marks are drawn.
    std::vector<int32_t> pages;
    // Ends the walk of the current staff and keeps the remaining staves from starting.
    bool stop = false;
    RowTimeSignatures* rowTimes = nullptr;
};

int PageCount() { return std::max(1, int(ScorePages.pageCount)); }

// Page 1 starts at 0. A page beyond the score or the table starts at the end of the stream, which
// makes it empty, and stored starts are clamped so that an offset can't leave the stream.
int32_t PageStartOffset(int page, int staff, int32_t used) {
    if (page <= 1) return 0;
    if (page > ScorePages.pageCount || page > kMaxScorePages) return used;
    return std::clamp(ScorePages.pageStarts[page][staff], int32_t(0), used);
}

// A linear search through the hit boxes of the current render; -1 means that the token has none,
// and callers must then leave out what depends on its position.
int FindBoxOf(int staff, int32_t offset) {
    for (int i = 0; i < HitBoxCount(); i++)
        if (ObjectHitBoxes[i].staff == staff && ObjectHitBoxes[i].offset == offset) return i;
    return -1;
}

// One staff's walk over its range.
class StaffTimingWalk {
public:
    StaffTimingWalk(TimingJob& job, int staff) : job_(job), staff_(staff) {
        stream_ = ScoreStreams.block[staff];
        used_ = stream_ ? ScoreStreams.used[staff] : 0;
    }

    // Walks the staff from the first page of the job to the end of its last. A walk that starts
    // mid-stream has not read the earlier tokens, so it first counts the rows before it and looks
    // up the time in force there.
    void Run() {
        if (!stream_ || used_ <= 0) return;
        int32_t from = PageStartOffset(job_.firstPage, staff_, used_);
        int32_t to = job_.lastPage >= PageCount() ? used_ : PageStartOffset(job_.lastPage + 1, staff_, used_);
        page_ = job_.firstPage;
        rowsPassed_ = from > 0 ? CountRowEnds(from) : 0;
        if (from > 0) TakeTimeAtRow(rowsPassed_);
        int32_t at = from;
        while (at < to && !job_.stop && TokenFitsBefore(stream_, at, to)) {
            FollowPage(at);
            at = Step(at, to);
        }
    }

private:
    int CountRowEnds(int32_t before) const {
        int rows = 0;
        for (int32_t at = 0; at < before && TokenFitsBefore(stream_, at, before);
             at = NextTokenOffset(stream_, at, before))
            if (stream_[at] == kSystemEndByte) rows++;
        return rows;
    }

    void TakeTimeAtRow(int rows) {
        int n = numerator_, c = code_;
        int32_t ticks = barTicks_;
        // Once a row has ended the prepared table answers, so that the streams need not be
        // searched again at every row end. If nothing is found, the time already in force stays.
        bool found = rows > 0 ? job_.rowTimes->At(rows, &n, &c)
                              : FindTimeSignatureAtBar(rows, &n, &c, &ticks, job_.staveCount, false);
        if (!found) return;
        SetTime(n, c);
    }

    // Sets signature and bar length together so that they can't disagree. It also reports a
    // signature as seen when the time was carried over from an earlier row or another staff.
    void SetTime(int numerator, int code) {
        numerator_ = numerator;
        code_ = code;
        barTicks_ = BarTicksOf(numerator, code);
        if (job_.timeSignatureSeen) *job_.timeSignatureSeen = true;
    }

    // The time in force from the first other staff with content in the row
    // that holds `at` (before: the rows before it).
    void TakeTimeFromOtherStaves(int32_t at, bool before) {
        int n = -1, c = -1;  // left so when that row shows no time signature
        bool common = false;
        if (TimeSignatureFromOtherStaves(ScoreStreams, job_.staveCount, staff_, at, before, &n, &c, &common) >
                0 &&
            n >= 0)
            SetTime(n, c);
    }

    void FollowPage(int32_t at) {
        pageChanged_ = false;
        // Loops because several pages can start at the same offset of this staff. A page that
        // starts at the stream's end holds nothing of it and is not entered, so page_ stays on the
        // last page with content.
        while (page_ < PageCount() && at >= PageStartOffset(page_ + 1, staff_, used_) &&
               PageStartOffset(page_ + 1, staff_, used_) < used_) {
            page_++;
            pageChanged_ = true;
            // Unlike pageChanged_, which lasts for one token, this stays set until the next
            // control byte has been handled.
            pageStartSeen_ = true;
            barOnPage_ = 0;
        }
    }

    bool Marking() const { return job_.drawMarks && page_ == job_.markPage; }

    int32_t Step(int32_t at, int32_t to) {
        const uint8_t* t = stream_ + at;
        switch (TokenKindOf(t)) {
        // The handlers for control bytes and slices return their own offset because they may take
        // in more than one token; the other kinds fall through to a single step.
        case kControlToken: return EndOfBar(at, to);
        case kTimeToken:
            if (!TimeToken::Hidden::Get(t))
                SetTime(TimeToken::Numerator::Get(t), TimeToken::DenominatorCode::Get(t));
            break;
        case kChordToken:
        case kRestToken: return ReadSlice(at, to);
        case kAttributeToken:
            if (AttributeToken::SubCode::Get(t) == kAttributeTuplet) StartTuplet(t);
            break;
        case kTextToken: ReadRowStart(t); break;
        default: break;
        }
        return NextTokenOffset(stream_, at, to);
    }

    void ReadRowStart(const uint8_t* t) {
        // The position takes four payload bytes, so a shorter token is left alone and the previous
        // row start stays in force.
        if (t[0] != kRowStartTextByte || ScoreTokenLength(t) < TextHeaderBytes(ScoreFormatVersion) + 4)
            return;
        const uint8_t* p = TextPayload(t, ScoreFormatVersion);
        // Two 16-bit values, low byte first: bytes 0x2C 0x01 give 300.
        int px = p[0] | p[1] << 8, py = p[2] | p[3] << 8;
        const double s2 = kRowStartUnitFactor * ScoreWindowMetrics.scoreUnitScale;
        rowX_ = int(px * s2);
        rowTop_ = int(py * s2);
        // The row's first bar has no bar line on its left, so its marks start at the row's left
        // edge.
        markStartX_ = rowX_;
        int box = FindBoxOf(staff_, int32_t(t - stream_));
        // Without a hit box the row is unknown, and -1 keeps DrawUncheckedBarEnd from drawing with
        // the previous row's extents.
        row_ = box >= 0 ? ObjectHitBoxes[box].row : -1;
    }

    // Replaces a run of the same voice that is still going. tupletSeen_ outlasts the run up to the
    // end of the bar, since the wider tolerance applies to the whole bar.
    void StartTuplet(const uint8_t* t) {
        int v = AttributeToken::Voice::Get(t);
        tupletSeen_[v] = 1;
        TupletRun& r = tuplet_[v];
        r.running = true;
        r.real = AttributeSpan(t) * 8;
        r.nominal = (AttributeToken::TupletNumber::Get(t)) * (AttributeToken::TupletUnit::Get(t) + 1) * 8;
        r.consumed = 0;
    }

    // Attributes and texts between two chords don't end a slice. A multi-bar rest starts its own
    // slice, and any kind not named here, such as a bar line or time signature, closes the current
    // one.
    static bool ContinuesSlice(const uint8_t* t) {
        switch (TokenKindOf(t)) {
        case kRestToken: return !RestToken::MultiBar::Get(t) && RestToken::SharesTime::Get(t);
        case kChordToken: return DecodeChordFields(t).startsWithPrevious;
        case kAttributeToken:
        case kTextToken: return true;
        default: return false;
        }
    }

    // Chords and rests that sound together, with the attributes and texts
    // between them; returns where the walk goes on.
    int32_t ReadSlice(int32_t at, int32_t to) {
        int32_t chord[kTimingVoices] = {}, rest[kTimingVoices] = {};
        bool graced[kTimingVoices] = {};
        bool graceOnly = true;
        // Set for grace chords too, so a bar that holds nothing else still counts as having
        // content, though its voices stay at zero.
        barHasContent_ = true;
        for (bool first = true; at < to && TokenFitsBefore(stream_, at, to); first = false) {
            const uint8_t* t = stream_ + at;
            if (!first && !ContinuesSlice(t)) break;
            ScoreTokenKind kind = TokenKindOf(t);
            if (kind == kChordToken) {
                const ChordFields c = DecodeChordFields(t);
                if (!c.grace) {
                    chord[c.voice] += NoteCodeTicks(c.durationCode, c.dots);
                    graceOnly = false;
                } else {
                    graced[c.voice] = true;
                }
            } else if (kind == kRestToken) {
                int v = RestToken::Voice::Get(t);
                // A multi-bar rest adds one full bar at the time in force, kept apart from the
                // slice so that tuplets and the alignment of voices don't touch it.
                if (RestToken::MultiBar::Get(t))
                    multiBar_[v] += barTicks_;
                else
                    rest[v] += NoteCodeTicks(RestToken::DurationCode::Get(t), RestToken::Dots::Get(t));
                graceOnly = false;
            } else if (kind == kAttributeToken && AttributeToken::SubCode::Get(t) == kAttributeTuplet) {
                int v = AttributeToken::Voice::Get(t);
                // This voice already has time in the slice, and starting the tuplet now would
                // scale those notes as part of it. The break leaves `at` on the tuplet token, so
                // Step handles it next.
                if (chord[v] || rest[v]) break;  // the next group's tuplet: the walk starts it
                StartTuplet(t);
            } else if (kind == kTextToken) {
                ReadRowStart(t);
            }
            at = NextTokenOffset(stream_, at, to);
        }
        // A slice of grace chords alone takes no time and leaves the voices and tuplet runs as
        // they are.
        if (!graceOnly) FinishSlice(chord, rest, graced);
        return at;
    }

    // Scales the slice by the running tuplets, lines up the voices and then adds the slice to
    // them. The scaling must come first, because the voices are kept in real time.
    void FinishSlice(int32_t* chord, int32_t* rest, const bool* graced) {
        for (int v = 0; v < kTimingVoices; v++) {
            TupletRun& r = tuplet_[v];
            int32_t time = std::max(chord[v], rest[v]);
            if (!r.running || time <= 0) continue;
            // Progress is counted in written time, before scaling, because nominal is written time
            // as well.
            r.consumed += time;
            if (r.consumed <= r.nominal && r.nominal > 0) {
                // Rounds time * real / nominal to the nearest tick: with real 256, nominal 384 and
                // time 128, (65536 + 384) / 768 gives 85. The 64-bit product can't overflow. A
                // note that runs past nominal keeps its written length.
                int32_t scaled = int32_t((2 * int64_t(r.real) * time + r.nominal) / (2 * int64_t(r.nominal)));
                if (chord[v]) chord[v] = scaled;
                if (rest[v]) rest[v] = scaled;
            }
            if (r.consumed >= r.nominal) r.running = false;
        }
        // A grace chord lasts nothing but is its voice's event: the voice
        // stays running, and its next chord is not moved on to the end of a
        // note another voice still holds.
        int32_t notes[kTimingVoices];
        for (int v = 0; v < kTimingVoices; v++) notes[v] = chord[v] > 0 || !graced[v] ? chord[v] : 1;
        LongestActiveVoiceLength(voice_, notes, rest, nullptr);
        // Adds the chord lengths and not `notes`, so the 1 that stands for a grace chord never
        // lengthens the bar.
        for (int v = 0; v < kTimingVoices; v++) voice_[v] += std::max(chord[v], rest[v]);
    }

    // Leaves tuplet_ alone, so a tuplet that is still running goes on across the bar line.
    void ClearVoices() {
        std::fill(std::begin(voice_), std::end(voice_), 0);
        std::fill(std::begin(multiBar_), std::end(multiBar_), 0);
        std::fill(std::begin(tupletSeen_), std::end(tupletSeen_), 0);
    }

    bool IsRowOrPageEnd(int32_t at) const {
        return at < used_ && (stream_[at] == kSystemEndByte || stream_[at] == kPageStartByte);
    }

    // A control byte at `at`: the end of a bar, of a row, of a page or of the stream.
    int32_t EndOfBar(int32_t at, int32_t to) {
        uint8_t b = stream_[at];
        if (b == kEndOfStreamByte) {
            ClearVoices();
            return at + 1;
        }
        const bool barLine = !(b & 0x80);
        if (barLine) lastBarLine_ = at;
        const int32_t p = lastBarLine_;
        int32_t reached = at;
        if (barLine && at + 1 < to && IsRowOrPageEnd(at + 1)) reached = at + 1;
        const uint8_t end = stream_[reached];
        const bool rowEnd = end == kSystemEndByte;
        const bool pageStart = end == kPageStartByte || pageChanged_;
        // The kind sits above the low three bits, so byte 0x48 gives 9; other control bytes get
        // -1. A bar closed by kind 9 is not compared, but its voices are still cleared.
        const int style = barLine ? b >> 3 : -1;
        const bool content = barHasContent_;

        bool check = barLine && p != lastHandled_ && content && !skipBar_;
        bool passOver = (style == 2 && !content && previousRowEnd_) ||
                        (rowEnd && !content && !pageStartSeen_) || style == 9;
        skipBar_ = false;
        // A bar line that is the page's first token, or that a page start byte directly follows,
        // is not compared.
        if (pageStart) {
            TakeTimeFromOtherStaves(reached, false);
            check = false;
        }
        // An empty row shows itself by a second row end straight after this one, or with one page
        // start byte between them.
        if (rowEnd && reached + 1 < used_) {
            int32_t next = reached + 1;
            bool emptyFollows =
                stream_[next] == kSystemEndByte ||
                (stream_[next] == kPageStartByte && next + 1 < used_ && stream_[next + 1] == kSystemEndByte);
            if (emptyFollows) {
                TakeTimeFromOtherStaves(next, true);
                skipBar_ = true;
            }
        }
        if (check && !passOver) CheckBar(p);
        // Music is pending here and no bar line closed it, as when a row ends in mid-bar. This
        // must run before barHasContent_ is cleared below.
        if (Marking() && content && (!barLine || p == lastHandled_)) DrawUncheckedBarEnd();
        if (barLine) {
            // Lengths of a bar that ends at a bar line never carry into the next;
            // a bar broken by a row end without one goes on in the next row.
            ClearVoices();
            lastHandled_ = p;
            barOnPage_++;
        }
        if (barLine || rowEnd) barHasContent_ = false;
        if (rowEnd) {
            // Must be raised before the lookup, so that a change on any staff in the row just
            // ended applies from the next row on. A signature found here replaces the one taken
            // from the other staves above.
            rowsPassed_++;
            TakeTimeAtRow(rowsPassed_);
        }
        previousRowEnd_ = rowEnd;
        pageStartSeen_ = false;
        // Steps over the row end or page start that was handled together with the bar line, so it
        // is not handled twice.
        return reached + 1;
    }

    // Judges one finished bar. Exact lengths pass at once, and only the rest go through the
    // tolerance rules of VoiceMakesBarWrong. On the marked page right bars get their marks too.
    void CheckBar(int32_t p) {
        if (job_.checkedBarCount) ++*job_.checkedBarCount;
        FindVoiceOverrunningBar(0, barTicks_, voice_);
        // Added after the call above, which therefore sees only the lengths gathered from the
        // slices.
        for (int v = 0; v < kTimingVoices; v++) voice_[v] += multiBar_[v];
        const int32_t L = barTicks_;
        auto zeroOrBar = [L](int32_t x) { return x == 0 || x == L; };
        // Voice 0 or voice 1 must fill the bar exactly, and every other voice must be either empty
        // or full.
        bool right = ((voice_[0] == L && zeroOrBar(voice_[1])) || (voice_[0] == 0 && voice_[1] == L)) &&
                     zeroOrBar(voice_[2]) && zeroOrBar(voice_[3]);
        bool wrong = false;
        // One wrong voice is enough. Empty voices are held against the bar only when the caller
        // asks for a record count.
        for (int v = 0; v < kTimingVoices && !right && !wrong; v++)
            wrong = VoiceMakesBarWrong(v, voice_, L, tupletSeen_, job_.recordCount != nullptr);
        if (Marking()) MarkBar(p);
        if (wrong) CountWrongBar(p);
    }

    void CountWrongBar(int32_t p) {
        if (job_.badBarCount) ++*job_.badBarCount;
        if (!job_.drawMarks) {
            if (std::find(job_.pages.begin(), job_.pages.end(), page_) == job_.pages.end())
                job_.pages.push_back(page_);
            // Enough pages for the warning: the whole check ends here, so the counts then cover
            // only the bars reached so far.
            if (int(job_.pages.size()) >= kMaxBadTimingPages) job_.stop = true;
        }
        if (!job_.recordCount) return;
        // The bar number counts from 0 on the page, since barOnPage_ goes up only after the check.
        // Records past the limit are counted but not stored, so readers must cap the count.
        if (job_.records && *job_.recordCount < kMaxBadTimingRecords)
            job_.records[*job_.recordCount] = {page_, barOnPage_, staff_, p};
        ++*job_.recordCount;
    }

    void MarkBar(int32_t p) {
        int box = FindBoxOf(staff_, p);
        // Returning here leaves markStartX_ where it was, so the next bar's marks start from the
        // older position.
        if (box < 0 || ObjectHitBoxes[box].row < 0) return;
        const ObjectHitBox& h = ObjectHitBoxes[box];
        bool selected = SelectedBadBar.staff == staff_ && SelectedBadBar.offset == p;
        DrawTimingMarks(voice_, numerator_, code_, h.x1 - 1, -h.y0, tupletSeen_,
                        StaveAttributes.smallStave[staff_], markStartX_, h.y1 - h.y0, selected);
        markStartX_ = h.x0 + 2;
    }

    // A bar with music that ends without being checked: two red dotted
    // upright lines at the row's right end.
    void DrawUncheckedBarEnd() const {
        if (row_ < 0 || row_ >= std::min(int(StaffRowExtents.count), kMaxStaffRows)) return;
        const bool small = StaveAttributes.smallStave[staff_];
        const double reach = small ? 9 : 14, space = small ? 4 : 6;
        const int lines = std::clamp(int(StaveAttributes.lineCount[staff_]), 1, 6);
        const double x = StaffRowExtents.rows[row_].right;
        // The lines stand out beyond the staff at both ends: five lines at normal size give 4 * 6
        // + 2 * 14 = 52, on a small staff 4 * 4 + 2 * 9 = 34.
        const double top = rowTop_ - reach, height = (lines - 1) * space + 2 * reach;
        const double z = DrawingZoom();
        // Dividing by the zoom keeps the pen width and the gap between the two lines about one
        // pixel at every zoom.
        double pen = 1 / z;
        EnsureMinimumPixelSize(&pen);
        CurrentDrawColour = RGB(255, 0, 64);
        for (double dx : {-1 / z, 0.0}) {
            MoveToScorePoint(x + dx, -top);
            DottedLineByScoreOffset(0, -height, pen);
        }
    }

    TimingJob& job_;
    const int staff_;
    const uint8_t* stream_ = nullptr;
    int32_t used_ = 0;
    // Until a signature is found the walk assumes 4/4: code 5 stands for 32, and 4 * 32 * 8 gives
    // the 1024 ticks below.
    int numerator_ = 4, code_ = 5;
    int32_t barTicks_ = 1024;
    int32_t voice_[kTimingVoices] = {}, multiBar_[kTimingVoices] = {};
    uint8_t tupletSeen_[kTimingVoices] = {};
    TupletRun tuplet_[kTimingVoices];
    bool barHasContent_ = false, pageStartSeen_ = false, pageChanged_ = false, previousRowEnd_ = false;
    bool skipBar_ = false;
    // Stream offsets; -1 means that no bar line has been met or handled yet.
    int32_t lastBarLine_ = -1, lastHandled_ = -1;
    int page_ = 1, barOnPage_ = 0;
    int rowsPassed_ = 0;
    int rowX_ = 0, rowTop_ = 0, row_ = -1;
    double markStartX_ = 0;
};

// The walk goes staff by staff, so records arrive grouped by staff; this puts them in reading
// order, with the staves of one bar next to each other.
void SortRecords(BadTimingRecord* records, int count) {
    std::stable_sort(records, records + count, [](const BadTimingRecord& a, const BadTimingRecord& b) {
        if (a.page != b.page) return a.page < b.page;
        if (a.bar != b.bar) return a.bar < b.bar;
        return a.staff < b.staff;
    });
}

}  // namespace

void SetBarTimingHooks(const BarTimingHooks& hooks) { gHooks = hooks; }
const BarTimingHooks& GetBarTimingHooks() { return gHooks; }

// Tells whether voice v alone makes the bar wrong. In a bar of 1024, a voice 2 of 512 passes while
// voice 0 is full, but one of 1152 is wrong whatever the others hold.
bool VoiceMakesBarWrong(int v, const int32_t* lengths, int32_t barTicks, const uint8_t* tupletSeen,
                        bool countEmpty) {
    auto clamp = [barTicks](int32_t x) { return x >= kUnboundedVoice ? barTicks : x; };
    const int32_t L = clamp(lengths[v]), D = barTicks - L;
    const int32_t T = tupletSeen[v] ? kTupletNearlyEqualTicks : kNearlyEqualTicks;
    if (std::abs(D) < T) return false;
    // A voice other than the first may be empty, or nearly so.
    if (v != 0 && std::abs(L) < T) return false;
    // A voice that is too short is excused when voice 0 fills the bar, and by the next line when
    // voice 1 does. D > 0 keeps voices that are too long from being excused.
    if (v != 0 && D > 0 && std::abs(barTicks - clamp(lengths[0])) < T) return false;
    if (v != 1 && D > 0 && std::abs(barTicks - clamp(lengths[1])) < T) return false;
    // In practice only voice 0 gets here empty. A bar of grace chords alone is therefore wrong
    // when countEmpty is set and passes otherwise.
    return L != 0 || countEmpty;
}

// Takes the list by value because it sorts it. Eight pages give the six lowest numbers, separated,
// followed by the text for further pages.
std::wstring RhythmWarningPageText(std::vector<int32_t> pages) {
    std::sort(pages.begin(), pages.end());
    std::wstring text;
    for (size_t i = 0; i < pages.size() && i < size_t(kShownWarningPages); i++) {
        if (i > 0) text += ResourceString(IDS_PAGE_LIST_SEPARATOR);
        text += std::to_wstring(pages[i]);
    }
    if (pages.size() > size_t(kShownWarningPages)) text += ResourceString(IDS_AND_MORE_PAGES);
    return text;
}

// Serves three uses: drawing marks around the current page, filling counts and records, and asking
// the user about wrong bars. The result is false only when the user was asked and declined.
bool CheckBarTimings(bool drawMarks, int* badBarCount, int* recordCount, bool* timeSignatureSeen, int page,
                     BadTimingRecord* records, const ScoreRecord* score, int* checkedBarCount) {
    // The counts are reset before the settings are looked at, so a check that is switched off
    // still leaves zeros and not old values.
    if (badBarCount) *badBarCount = 0;
    if (recordCount) *recordCount = 0;
    if (checkedBarCount) *checkedBarCount = 0;
    if (timeSignatureSeen) *timeSignatureSeen = false;
    // Marks depend on their own setting. Other checks run if the warning is on or the caller wants
    // records, even with the warning switched off.
    if (drawMarks ? !SettingOn(gHooks.showBadTiming) : !(SettingOn(gHooks.showWarningDialog) || records))
        return true;
    if (!score) score = &MainScore;

    TimingJob job;
    job.drawMarks = drawMarks;
    job.staveCount = std::clamp(int(score->staveCount), 0, kScoreSlotCount);
    job.badBarCount = badBarCount;
    job.recordCount = recordCount;
    job.checkedBarCount = checkedBarCount;
    job.timeSignatureSeen = timeSignatureSeen;
    job.records = records;
    const int current = std::clamp(int(ScorePages.currentPage), 1, PageCount());
    if (page >= 1) {
        job.firstPage = job.lastPage = std::min(page, PageCount());
    } else if (drawMarks) {
        // Starts one page early, so that the voices, tuplets and time running into the current
        // page are known when its marks are drawn. The page before is walked without marks.
        job.firstPage = std::max(1, current - 1);
        job.lastPage = job.markPage = current;
    } else {
        job.firstPage = 1;
        job.lastPage = PageCount();
    }
    // Built after lastPage is settled, since that limits its scan, and shared by all staves. The
    // job only points to it, so it must live until the last walk ends.
    RowTimeSignatures rowTimes(job.staveCount, job.lastPage);
    job.rowTimes = &rowTimes;
    const bool waitCursor = !drawMarks && !records;
    if (waitCursor) SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Slots are counted from 1, so a stave count of 3 walks slots 1 and 2.
    for (int s = 1; s < job.staveCount && !job.stop; s++) {
        StaffTimingWalk walk(job, s);
        walk.Run();
    }
    if (waitCursor) SetCursor(LoadCursor(nullptr, IDC_ARROW));

    if (drawMarks) return true;
    if (recordCount) {
        // recordCount may exceed what was stored, so the sort is capped at the array's limit.
        if (records) SortRecords(records, std::min(*recordCount, kMaxBadTimingRecords));
        return true;
    }
    // Only a caller that wants neither marks nor a record count gets as far as the question, and
    // with no wrong page it isn't asked.
    if (job.pages.empty()) return true;
    std::wstring text = RhythmWarningPageText(job.pages);
    return !gHooks.askToContinue || gHooks.askToContinue(text.c_str());
}
