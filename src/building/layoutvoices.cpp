// layoutvoices.cpp: voice cursors, column start, header changes met in the
// tracks and the close of a full system.
#include "building/layoutvoices.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "building/tracktiming.h"
#include "score/clefs.h"
#include "score/tokens.h"

namespace {

// Decides where the next column of a system starts and what is placed before it, working on the
// cursors, times and x values that LayoutState keeps for each staff voice. GatherNextVoices picks
// the voices that start next, ApplyItemAttributes places the clef, key and time changes their
// items carry, and PlaceColumnStart moves the gathered voices to one x. The caller's previousEnd
// table travels beside voiceX and holds where each voice's last object ended. LayoutSnapshot keeps
// a state together with the page-work counts, and CloseLayoutSystem goes back to such a snapshot
// once a system is full.
const double kSmallAccidentalMm = 3.8;  // codes 1 to 4
const double kLargeAccidentalMm = 5.3;  // codes 5 to 7
const int kCloseAccidentalSteps = 5;    // heads nearer than this put their accidentals side by side
const double kClosingBarLineInset = 1.0;
const int kTickTolerance = 3;

double AccidentalWidth(int code) {
    if (code >= 1 && code <= 4) return kSmallAccidentalMm;
    if (code >= 5 && code <= 7) return kLargeAccidentalMm;
    return 0;
}

// Clamped to at least one staff and at most the table size, so the loops below stay inside the
// per-staff tables whatever count the layout holds.
int TrackStaves(int track) { return std::clamp(CurrentLayout.trackStaves[track], 1, kMaxTrackStaves); }
// Voice 0 exists on each staff because of the lower clamp, which is why code further down can read
// index 0 without asking.
int StaffVoices(int track, int staff) {
    return std::clamp<int>(CurrentLayout.voicesPerStaff[track][staff], 1, kMaxTrackVoices);
}

// Visits by track, then staff, then voice. A return inside the visitor skips just that one voice;
// the walk itself can't be stopped early.
template <typename Visit>
void ForEachLayoutVoice(Visit visit) {
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < TrackStaves(t); s++)
            for (int v = 0; v < StaffVoices(t, s); v++) visit(t, s, v);
    }
}

// A staff stands as far right as its farthest voice, so a symbol for the whole staff starts clear
// of all its voices.
double StaffX(const LayoutState& st, int t, int s) {
    double x = 0;
    for (int v = 0; v < StaffVoices(t, s); v++) x = std::max(x, st.voiceX[t][s][v]);
    return x;
}

double StaffPreviousEnd(const VoiceXTable& previousEnd, int t, int s) {
    double x = 0;
    for (int v = 0; v < StaffVoices(t, s); v++) x = std::max(x, previousEnd[t][s][v]);
    return x;
}

// Header symbols belong to the staff, so all its voices move together; a voice left behind would
// start its next note under the symbol.
void SetStaff(LayoutState& st, VoiceXTable& previousEnd, int t, int s, double x, double end) {
    for (int v = 0; v < StaffVoices(t, s); v++) {
        st.voiceX[t][s][v] = x;
        previousEnd[t][s][v] = end;
    }
}

// A token that doesn't fit before length is passed over, so the visitor may read the fields of the
// token it gets.
template <typename Visit>
void ForEachToken(const uint8_t* tokens, int32_t length, Visit visit) {
    for (int32_t at = 0; at < length; at = NextTokenOffset(tokens, at, length))
        if (TokenFitsBefore(tokens, at, length)) visit(tokens + at);
}

// Signed key: three sharps give 3, three flats give -3, and no accidentals give 0 either way.
int KeyOfToken(const uint8_t* tk) {
    int count = KeyToken::Count::Get(tk);
    return KeyToken::Sharps::Get(tk) ? count : -count;
}

// Digits of the absolute value: 12 gives 2, and 0 still gives 1 because the count starts there.
int VoiceDigitCount(int n) {
    int digits = 1;
    for (n = std::abs(n); n >= 10; n /= 10) digits++;
    return digits;
}

}  // namespace

// The negative test comes before the cast to unsigned, where -1 would turn into a huge index. The
// pointer leads into the track's own note list and isn't owned by the caller.
const TrackNote* LayoutVoiceNote(const LayoutState& st, int t, int s, int v) {
    const TrackVoice& list = TrackNoteList(t, s);
    const int32_t cursor = st.noteCursor[t][s][v];
    return cursor >= 0 && uint32_t(cursor) < list.count ? &list.notes[cursor] : nullptr;
}

// A note's rests are used up before its event. A count of -1 switches that part off, and isRest is
// set on each way out, also when null is returned.
const TrackItem* LayoutVoiceItem(const LayoutState& st, int t, int s, int v, bool* isRest) {
    const TrackNote* note = LayoutVoiceNote(st, t, s, v);
    if (isRest) *isRest = false;
    if (!note) return nullptr;
    const int32_t restAt = st.restCursor[t][s][v];
    // The cursor is held against kMaxRestItems as well as restCount, so a larger count can't lead
    // past the restItems array.
    if (note->restCount != -1 && restAt >= 0 && restAt < note->restCount && restAt < kMaxRestItems) {
        if (isRest) *isRest = true;
        return &note->restItems[restAt];
    }
    // All events of a note share the one eventItem; the event cursor just tells whether any are
    // left.
    if (note->eventCount != -1 && st.eventCursor[t][s][v] < note->eventCount) return &note->eventItem;
    return nullptr;
}

// A rest of 4 bars starting in bar 12, with 2 bars consumed, stands in bar 14.
int32_t LayoutItemBar(const LayoutState& st, int t, int s, int v, const TrackItem& item) {
    return item.barCount > 1 ? item.bar + st.barsConsumed[t][s][v] : item.bar;
}

// On false the outputs keep their old values. A multi-bar rest shows its tokens in its first bar
// alone, or a key or time change would be placed again in each bar it covers.
bool CurrentItemTokens(const LayoutState& st, int t, int s, int v, const uint8_t** tokens, int32_t* length) {
    bool isRest = false;
    const TrackItem* item = LayoutVoiceItem(st, t, s, v, &isRest);
    if (!item || !item->tokens || item->tokenLength <= 0) return false;
    if (isRest && item->barCount > 1 && st.barsConsumed[t][s][v] != 0) return false;
    *tokens = item->tokens;
    *length = item->tokenLength;
    return true;
}

// One pass over all voices, starting the list again whenever a better candidate turns up. The list
// needs room for each staff voice laid out, as no limit is checked here.
int GatherNextVoices(const LayoutState& st, GatheredVoice* list, int32_t* bestBar, double* largestX) {
    // Four below zero as unsigned, so that adding the tolerance of 3 gives the largest value
    // instead of wrapping round to a small one.
    uint32_t bestTime = uint32_t(-4);
    bool graceMark = false;
    int count = 0;
    ForEachLayoutVoice([&](int t, int s, int v) {
        const TrackNote* note = LayoutVoiceNote(st, t, s, v);
        const uint32_t time = uint32_t(st.voiceTime[t][s][v]);
        // A voice without notes drops out at time 0, but with time on its clock it still competes,
        // by time alone.
        if (!note && time != 0) return;
        const TrackItem* item = note ? LayoutVoiceItem(st, t, s, v) : nullptr;
        int32_t bar = 0;
        if (item) {
            bar = LayoutItemBar(st, t, s, v, *item);
            // With -1 from the caller the first item found sets the bar. Any other value acts as
            // an upper limit, and voices in later bars are left out.
            if (*bestBar == -1) *bestBar = bar;
            if (bar > *bestBar) return;
        }
        const bool grace = note && (note->noteFlags & kGraceNoteFlag) != 0;
        // Keeps the lower edge from wrapping below zero: a best time of 2 gives 0.
        const uint32_t lo = bestTime > uint32_t(kTickTolerance) ? bestTime - kTickTolerance : 0;
        const uint32_t hi = bestTime + kTickTolerance;
        // With a best time of 480 the window runs from 477 to 483: 476 starts the list anew, 478
        // joins it and 484 is left out. An earlier bar wins whatever its time, and a grace note
        // inside the window pushes out ordinary notes gathered so far.
        const bool restart = (item && bar < *bestBar) || time < lo || (time <= hi && grace && !graceMark);
        if (restart) {
            count = 0;
            list[count++] = {t, uint8_t(s), uint8_t(v)};
            if (item) *bestBar = bar;
            bestTime = time;
            graceMark = grace;
            // Set rather than maximised, so that x values of voices just thrown out no longer
            // count.
            if (largestX) *largestX = st.voiceX[t][s][v];
            return;
        }
        // Joining leaves bestTime as it was, so the window doesn't creep along with each voice
        // that joins.
        if (time > hi || (!grace && graceMark)) return;
        list[count++] = {t, uint8_t(s), uint8_t(v)};
        if (largestX) *largestX = std::max(*largestX, st.voiceX[t][s][v]);
    });
    return count;
}

void PlaceColumnStart(const LayoutPassValues& pv, LayoutState& st, const VoiceXTable& previousEnd, int count,
                      const GatheredVoice* list) {
    double largest = 0;
    for (int i = 0; i < count; i++) {
        const int t = list[i].track, s = list[i].staff, v = list[i].voice;
        if (TrackLeftOut(t) || TrackNoteList(t, s).count == 0) continue;
        const TrackNote* note = LayoutVoiceNote(st, t, s, v);
        // A note with neither rests nor events at time 0 goes through PlaceRest on a copy of the
        // pass values with writing off. This comes before voiceX is read below, so the x it leaves
        // behind is the one that counts.
        if (note && note->eventCount == 0 && note->restCount == 0 && st.voiceTime[t][s][v] == 0) {
            LayoutPassValues room = pv;
            room.write = false;
            PlaceRest(room, st, t, s, v, &note->eventItem, 0, false, 0, nullptr, nullptr);
        }
        // Tablature asks for no room here, yet its voices still move to the common x at the end.
        if (st.tablature[t]) continue;
        double w = 0;
        // Accidentals matter only when the rests before the event are done or there are none; a
        // voice standing at a rest keeps a width of 0.
        const bool atEvent = note && (note->restCount == -1 || st.restCursor[t][s][v] >= note->restCount) &&
                             note->eventCount > 0 && st.eventCursor[t][s][v] < note->eventCount;
        if (atEvent) {
            struct Head {
                int position;
                double width;
            };
            std::vector<Head> heads;
            const ItemChordFields fields = ReadItemChordFields(note->eventItem);
            const int position = fields.headPosition, accidental = fields.headAccidental;
            w = AccidentalWidth(accidental);
            std::set<uint32_t> chord;
            GatherChordNotes(t, s, uint32_t(st.noteCursor[t][s][v]), &chord);
            const TrackVoice& notes = TrackNoteList(t, s);
            for (uint32_t index : chord) {
                // The note at the cursor uses the fields already read from its item. The other
                // chord notes are read from their first token byte, with 0 standing in when they
                // have no tokens.
                if (index == uint32_t(st.noteCursor[t][s][v])) {
                    heads.push_back({position, AccidentalWidth(accidental)});
                } else {
                    const TrackItem& own = notes.notes[index].eventItem;
                    uint8_t head = own.tokens && own.tokenLength > 0 ? own.tokens[0] : 0;
                    heads.push_back({HeadBiasedStep(head), AccidentalWidth(HeadAccidental(head))});
                }
            }
            for (size_t a = 0; a < heads.size(); a++) {
                w = std::max(w, heads[a].width);
                // Heads at positions 10 and 13 with codes 1 and 5 need 3.8 + 5.3 = 9.1, while at
                // 10 and 15 the wider 5.3 is enough. The search stops at the first near head, so
                // at most two widths are added up.
                for (size_t b = a + 1; b < heads.size(); b++)
                    if (std::abs(heads[a].position - heads[b].position) < kCloseAccidentalSteps) {
                        w = std::max(w, heads[a].width + heads[b].width);
                        break;
                    }
            }
        }
        largest = std::max(largest, std::max(previousEnd[t][s][v] + w, st.voiceX[t][s][v]));
    }
    // Nothing asked for room, for instance because all gathered voices are tablature; they keep
    // the x they have.
    if (largest == 0) return;
    for (int i = 0; i < count; i++)
        if (!TrackLeftOut(list[i].track)) st.voiceX[list[i].track][list[i].staff][list[i].voice] = largest;
}

// The maxima need a full pass of their own before anything is written, or voices early in the
// order would get a value that a later voice still raises.
void AlignAllVoices(LayoutState& st, VoiceXTable& previousEnd, double* largestX) {
    double x = 0, end = 0;
    ForEachLayoutVoice([&](int t, int s, int v) {
        x = std::max(x, st.voiceX[t][s][v]);
        end = std::max(end, previousEnd[t][s][v]);
    });
    ForEachLayoutVoice([&](int t, int s, int v) {
        st.voiceX[t][s][v] = x;
        previousEnd[t][s][v] = end;
    });
    if (largestX) *largestX = x;
}

// An entry of P with extent 20 over an entry of Q with extent 15 and a base of 8 gives 27; without
// overlap it gives 12. The result never falls below 0.
int16_t MaxStackedOffset(const ExtentEntry* p, int pCount, const ExtentEntry* q, int qCount, int16_t a,
                         int16_t b) {
    int16_t result = 0;
    for (int i = 0; i < pCount; i++) {
        const ExtentEntry& pe = p[i];
        result = std::max<int16_t>(result, int16_t(pe.extent - a));
        for (int j = 0; j < qCount; j++) {
            const ExtentEntry& qe = q[j];
            // The last of the three tests catches a Q entry lying inside a wider P entry: with P
            // from 0 to 100 and Q from 40 to 60, neither end of P falls within Q.
            const bool overlaps = (pe.left >= qe.left - b && pe.left <= qe.right + b) ||
                                  (pe.right >= qe.left - b && pe.right <= qe.right + b) ||
                                  (qe.left >= pe.left - b && qe.right <= pe.right + b);
            if (overlaps) result = std::max<int16_t>(result, int16_t(qe.extent + pe.extent - a));
        }
    }
    return result;
}

// The state is allocated at the first call and reused afterwards. Without work the counts stay as
// they were.
void LayoutSnapshot::Take(const LayoutState& from, const LayoutPageWork* work) {
    if (!state) state = NewScratchLayoutState();
    if (state) CopyLayoutState(*state, from);
    if (work) {
        // The order has to match the assignments in Restore, which read the counts back by index.
        const int32_t values[7] = {work->symbolCount,     work->noteCount,      work->slurCount,
                                   work->hairpinCount,    work->shortTextCount, work->textCount,
                                   work->guitarFrameCount};
        memcpy(counts, values, sizeof counts);
    }
}

// The snapshot keeps its own copy, so it can be restored more than once. Restoring with work needs
// an earlier Take with work, since counts has no starting value.
void LayoutSnapshot::Restore(LayoutState& to, LayoutPageWork* work) const {
    if (state) CopyLayoutState(to, *state);
    if (work) {
        // Every table goes back with the state: records of a column or bar
        // taken back would otherwise stay behind unlinked and take room.
        work->symbolCount = counts[0];
        work->noteCount = counts[1];
        work->slurCount = counts[2];
        work->hairpinCount = counts[3];
        work->shortTextCount = counts[4];
        work->textCount = counts[5];
        work->guitarFrameCount = counts[6];
    }
}

// Clef and time changes act on the staff of the voice that carries them, while the first key
// change is carried out for all staves at once. c keeps the farthest x reached by key and time
// changes; clefs don't add to it.
void ApplyItemAttributes(const LayoutPassValues& pv, LayoutState& st, VoiceXTable& previousEnd, bool* keyDone,
                         LayoutSnapshot* columnSnapshot, int count, const GatheredVoice* list,
                         double widthLimit) {
    double c = 0;
    for (int i = 0; i < count; i++) {
        const int t = list[i].track, s = list[i].staff, v = list[i].voice;
        if (TrackLeftOut(t)) continue;
        const uint8_t* tokens;
        int32_t length;
        if (!CurrentItemTokens(st, t, s, v, &tokens, &length)) continue;
        // Tells PlaceTimeSignature whether an earlier time token of the same item has already been
        // placed.
        bool placedTime = false;
        const LayoutSymbolTarget target = {pv.work, st, t, s, pv.pass, pv.write};
        ForEachToken(tokens, length, [&](const uint8_t* tk) {
            switch (TokenKindField::Get(tk)) {
            case kClefToken: {
                // A clef met at time 0 is passed over here; those met later in the voice are
                // placed.
                if (st.voiceTime[t][s][v] == 0) break;
                double x = StaffX(st, t, s), end = StaffPreviousEnd(previousEnd, t, s);
                PlaceClef(target, &x, &end, false, ClefCodeOfType(ClefToken::Type::Get(tk)),
                          ClefToken::Octave::Get(tk));
                SetStaff(st, previousEnd, t, s, x, end);
                break;
            }
            case kKeyToken: {
                // The flag belongs to the caller and outlives this call, so further key tokens in
                // other voices don't place the same change twice.
                if (*keyDone) break;
                for (int u = 0; u < TrackCount && u < kMaxTracks; u++) {
                    if (TrackLeftOut(u)) continue;
                    for (int j = 0; j < TrackStaves(u); j++)
                        for (int w = 0; w < StaffVoices(u, j); w++) {
                            const uint8_t* other;
                            int32_t otherLength;
                            // Looks at the current item of each voice, gathered or not, so that
                            // all staves change key in the same column.
                            if (!CurrentItemTokens(st, u, j, w, &other, &otherLength)) continue;
                            ForEachToken(other, otherLength, [&](const uint8_t* k) {
                                if (TokenKindField::Get(k) != kKeyToken) return;
                                if (st.voiceTime[u][j][w] == 0 && st.barsInSystem == 0) return;
                                // Read before the key is overwritten, because PlaceKeySignature
                                // gets both the old and the new one. A hidden change leaves the
                                // key alone, and both are then equal.
                                const int previous = st.key[u][j];
                                const bool hidden = KeyToken::Hidden::Get(k) != 0;
                                if (!hidden) st.key[u][j] = KeyOfToken(k);
                                double x = StaffX(st, u, j), end = StaffPreviousEnd(previousEnd, u, j);
                                PlaceKeySignature({pv.work, st, u, j, pv.pass, pv.write}, &x, &end,
                                                  st.key[u][j], previous, hidden);
                                SetStaff(st, previousEnd, u, j, x, end);
                                c = std::max(c, x);
                            });
                        }
                }
                *keyDone = true;
                break;
            }
            case kTimeToken: {
                if (TimeToken::Hidden::Get(tk)) break;
                st.timeNumerator = TimeToken::Numerator::Get(tk);
                // The code counts down from 7 in powers of two: code 5 gives 1 << 2 = 4 and code 4
                // gives 8.
                st.timeDenominator = 1 << (7 - TimeToken::DenominatorCode::Get(tk));
                const bool symbol = TimeToken::Symbol::Get(tk) != 0;
                const bool cautionary = TimeToken::Marker::Get(tk) != 0;
                const double before = StaffX(st, t, s);
                double x = before, end = StaffPreviousEnd(previousEnd, t, s);
                PlaceTimeSignature(target, &x, &end, st.timeNumerator, st.timeDenominator, symbol, cautionary,
                                   placedTime);
                placedTime = true;
                // A cautionary signature moves the staff's x but keeps the previous end of voice
                // 0.
                SetStaff(st, previousEnd, t, s, x, cautionary ? previousEnd[t][s][0] : end);
                // An estimate for the width test below, not for placing: from x 100, 12/8 reaches
                // 100 + 3 * 2 + 3 = 109, or 107 when cautionary.
                double reach =
                    before +
                    3.0 * std::max(VoiceDigitCount(st.timeNumerator), VoiceDigitCount(st.timeDenominator)) +
                    3.0;
                c = std::max(c, cautionary ? reach - 2.0 : reach);
                break;
            }
            default: break;
            }
        });
    }
    // With c at 0 no key or time change was placed, and past the limit they don't fit. In both
    // cases the older column snapshot stands, and taking the column back also takes back what was
    // placed here.
    if (c > 0 && c <= widthLimit) {
        if (columnSnapshot) columnSnapshot->Take(st, pv.write ? pv.work : nullptr);
        *keyDone = true;
    }
}

// The bar count is tested before any restore, since restoring replaces st. Without a whole bar the
// system goes back to its column and gets no closing bar line.
int CloseLayoutSystem(const LayoutPassValues& pv, LayoutState& st, const LayoutSnapshot& column,
                      const LayoutSnapshot& lastBar, bool noClosingBarLine, VoiceXTable& previousEnd,
                      double rightEnd) {
    LayoutPageWork* work = pv.write ? pv.work : nullptr;
    if (st.barsInSystem == 0) {
        column.Restore(st, work);
        return 0;
    }
    lastBar.Restore(st, work);
    if (noClosingBarLine) return 1;
    if (work) {
        // The bar line written at the end of the restored bar gives way to the
        // closing one at the right end.
        for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
            if (TrackLeftOut(t)) continue;
            // One symbol is dropped for each staff that isn't empty, which relies on those bar
            // lines being the last symbols recorded when the bar's snapshot was taken.
            for (int s = 0; s < TrackStaves(t); s++)
                if (!st.staffEmpty[t][s] && work->symbolCount > 0) work->symbolCount--;
        }
    }
    // The first staff with content gives the end that all tracks start from; if all are empty it
    // stays 0.
    double reference = 0;
    bool found = false;
    for (int t = 0; t < TrackCount && t < kMaxTracks && !found; t++) {
        if (TrackLeftOut(t)) continue;
        for (int s = 0; s < TrackStaves(t) && !found; s++)
            if (!st.staffEmpty[t][s]) {
                reference = st.voiceX[t][s][0];
                found = true;
            }
    }
    // currentBar already points past the restored bar, so the closing line takes the code of the
    // bar before it. The clamp keeps bar 0 inside the table.
    const int previousBar = std::clamp(st.currentBar - 1, 0, kMaxLayoutBars - 1);
    int code = st.barLineCodes[previousBar];
    if (code == 50) code = 48;
    if (code == 52) code = 51;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        if (TrackLeftOut(t)) continue;
        // Both values start afresh for each track and pass by address from staff to staff. What
        // the last staff leaves in end becomes the previous end of all the track's voices.
        double x = rightEnd - kClosingBarLineInset;
        double end = reference;
        for (int s = 0; s < TrackStaves(t); s++)
            PlaceBarLine({pv.work, st, t, s, pv.pass, pv.write}, &x, &end, code);
        for (int s = 0; s < TrackStaves(t); s++)
            for (int v = 0; v < StaffVoices(t, s); v++) previousEnd[t][s][v] = end;
    }
    return 1;
}
