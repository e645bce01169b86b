// rhythmpass.cpp: the entry table of the page's systems, the bar-by-bar
// solving of each staff, and the continuation fix-ups.
#include "building/rhythmpass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "building/metresurvey.h"
#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/tokens.h"

// Corrects the rhythms of the page's staff streams in place, bar by bar, and then repairs
// continuation spans and tie links. CorrectStreamRhythms first builds a table of where each system
// of a staff starts in one running entry numbering. SolveStaff then walks a stream, tracking byte
// offset, entry index and metre together, and hands each bar to SolveBar. Solving can change both
// the stream's length and ReadingScore.entryCount, so offsets and table are adjusted before the
// walk goes on. The closing repairs run even when advanced correction is off.
uint8_t PageStreamsFromHandwriting = 0;

namespace {

const int32_t kFirstWorkBytes = 1024;

HandwrittenMetreRoutine gHandwrittenMetre = nullptr;

// A handwritten bar's own time signature replaces the metre in force.
void TakeHandwrittenMetre(int* numerator, int* code) {
    if (!PageStreamsFromHandwriting || !gHandwrittenMetre) return;
    int n = 0, denominator = 0;
    // Numerator and code are replaced together or not at all, so a rejected answer leaves the
    // metre in force untouched.
    if (!gHandwrittenMetre(&n, &denominator) || n <= 0 || DenominatorCode(denominator) < 0) return;
    *numerator = n;
    *code = DenominatorCode(denominator);
}

// Per staff slot and system: the index of the system's first entry, -1 when
// the staff has no such system.
struct EntryTable {
    int32_t first[kScoreSlotCount][kMaxSolvedSystems];
};

// Numbers system by system and, within a system, staff by staff. If staves 1 and 2 have 10 and 8
// entries in the first system, they start at 0 and 10, and staff 1's second system starts at 18.
// Bar lines count as entries, system ends do not.
void FillEntryTable(EntryTable& table, int staffCount) {
    for (auto& row : table.first) std::fill(std::begin(row), std::end(row), -1);
    int32_t running = 0;
    for (int system = 0; system < kMaxSolvedSystems; system++) {
        bool any = false;
        for (int slot = 1; slot < staffCount; slot++) {
            const uint8_t* s = PageStaffStreams.block[slot];
            int32_t used = PageStaffStreams.used[slot];
            if (!s) continue;
            int ends = 0;
            int32_t at = 0;
            while (at < used && ends < system) {
                if (s[at] == kSystemEndByte) ends++;
                at = NextTokenOffset(s, at, used);
            }
            // Nothing follows the last system end, so this staff keeps -1 for the system.
            if (at >= used) continue;
            any = true;
            table.first[slot][system] = running;
            for (; at < used && s[at] != kSystemEndByte; at = NextTokenOffset(s, at, used))
                if ((s[at] & 7) != kControlToken || s[at] < kSystemEndByte) running++;
        }
        if (!any) break;
    }
}

// Solves the bar stream[start, end) of `slot` in the work buffer and puts the
// result back, moving the stream's tail. Returns the change in byte length.
int32_t SolveBar(int slot, int32_t start, int32_t end, int firstEntry, int numerator, int code,
                 std::vector<uint8_t>& work) {
    int32_t length = end - start;
    // Leaves the solver room to lengthen the bar: 100 bytes ask for 712. Bars up to 256 bytes fit
    // the initial 1024.
    size_t needed = size_t(2 * length + 512);
    if (work.size() < needed) work.assign(std::max(needed, work.size()), 0);
    std::memcpy(work.data(), PageStaffStreams.block[slot] + start, size_t(length));
    int32_t solved = CorrectBarRhythmSimple(work.data(), 0, length, firstEntry, numerator, code, 0);
    // The solver worked on a copy, so an unusable result simply leaves the old bar in the stream.
    if (solved <= 0 || size_t(solved) > work.size()) return 0;
    int32_t change = solved - length;
    if (change > 0 && !GrowPageStream(slot, change)) return 0;
    uint8_t* s = PageStaffStreams.block[slot];
    int32_t& used = PageStaffStreams.used[slot];
    // The tail must move before the bar is copied in, or a longer bar would overwrite it. A bar at
    // 40 to 60 solved to 26 bytes moves the tail from 60 to 66.
    std::memmove(s + end + change, s + end, size_t(used - end));
    std::memcpy(s + start, work.data(), size_t(solved));
    used += change;
    return change;
}

// A bar is solved when the walk reaches the bar line or system end that closes it; tokens after
// the last such mark are left as they are.
void SolveStaff(int slot, EntryTable& table, std::vector<uint8_t>& work) {
    int numerator = -1, code = -1;
    int32_t ticks = 0;
    int mainEnds = 0;
    for (int32_t at = 0; at < ScoreStreams.used[slot]; at++)
        if (ScoreStreams.block[slot] && ScoreStreams.block[slot][at] == kSystemEndByte) mainEnds++;
    if (!FindTimeSignatureAtBar(mainEnds, &numerator, &code, &ticks, kScoreSlotCount, false))
        numerator = code = -1;

    int system = 0;
    int32_t entry = table.first[slot][0];
    if (entry < 0) return;
    int32_t barStart = 0, barEntry = entry;
    for (int32_t at = 0; at < PageStaffStreams.used[slot];) {
        // Fetched afresh on each round because SolveBar may have grown the stream and changed its
        // length.
        uint8_t* s = PageStaffStreams.block[slot];
        int32_t used = PageStaffStreams.used[slot];
        if (!TokenFitsBefore(s, at, used)) break;
        uint8_t byte = s[at];
        int kind = byte & 7;
        if (kind == kTimeToken && !(s[at + 1] & 0x80)) {
            numerator = byte >> 3;
            code = s[at + 1] & 7;
        }
        // Must count entries just as FillEntryTable does, or the solver would be given the wrong
        // first entry.
        if (kind != kControlToken) {
            entry++;
            at = NextTokenOffset(s, at, used);
            continue;
        }
        if (byte <= kSystemEndByte) {
            // After a bar line the stretch includes that bar line, so more than one entry means
            // there is something behind it. A shorter stretch ended by a bar line is not solved
            // and stays part of the next one.
            if (entry - barEntry > 1) {
                TakeHandwrittenMetre(&numerator, &code);
                int before = ReadingScore.entryCount;
                // Adding the change keeps `at` on the closing mark, which the code below still has
                // to handle.
                at += SolveBar(slot, barStart, at, barEntry, numerator, code, work);
                int added = ReadingScore.entryCount - before;
                if (added != 0) {
                    // Entries added to this bar push back the system starts that lie after it, in
                    // the other staves too: with two added at entry 30, a start of 40 becomes 42.
                    for (auto& row : table.first)
                        for (int32_t& value : row)
                            if (value >= entry) value += added;
                    entry += added;
                }
                if (byte < kSystemEndByte) {
                    barStart = at;
                    barEntry = entry;
                }
            }
            if (byte < kSystemEndByte) {
                entry++;
            } else {
                system++;
                if (system >= kMaxSolvedSystems) return;
                if (!FindTimeSignatureAtBar(system, &numerator, &code, &ticks, kScoreSlotCount, true))
                    numerator = code = -1;
                barStart = at + 1;
                // Taken from the table, not counted on, since entries of other staves lie between
                // two systems of one staff.
                barEntry = entry = table.first[slot][system];
                if (entry < 0) return;
            }
        }
        at++;
    }
}

}  // namespace

void SetHandwrittenMetreRoutine(HandwrittenMetreRoutine routine) { gHandwrittenMetre = routine; }

bool CorrectStreamRhythms() {
    int staffCount = std::clamp(ReadingScore.staveCount, 0, kScoreSlotCount);
    if (StaveAssemblyAdvancedCorrection()) {
        // Handwritten pages skip the survey; their bars can get a metre from the installed routine
        // instead.
        if (!PageStreamsFromHandwriting) SurveyPageMetres(staffCount);
        EntryTable table;
        FillEntryTable(table, staffCount);
        std::vector<uint8_t> work(kFirstWorkBytes);
        for (int slot = 1; slot < staffCount; slot++)
            if (PageStaffStreams.block[slot]) SolveStaff(slot, table, work);
    }
    for (int slot = 1; slot < staffCount; slot++) {
        uint8_t* s = PageStaffStreams.block[slot];
        if (!s) continue;
        // Takes the length by pointer, so the tie pass after it works with whatever length this
        // leaves.
        FixContinuationSpans(s, 0, &PageStaffStreams.used[slot]);
        NormaliseTieLinks(s, PageStaffStreams.used[slot], slot);
    }
    return true;
}
