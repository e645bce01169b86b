// recognisedbars.h: held-out bars' truth against what recognition stored in
// a bar and what conversion put in the main score, as chord and rest events.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../platform/qhw/inkbars.h"
#include "building/tracks.h"
#include "handwriting/scoring/barnotes.h"
#include "reading/core/qhwsource.h"
#include "handwriting/ink/inkstore.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace recognisedbars {

// The bars of a generated ink file among the handwriting fixtures.
inline std::vector<inkbars::Bar> FixtureBars(const std::string& name) {
    return inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + name);
}

inline int IgnoreBox(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

// A written head's position counts one per line or space with the middle line
// at 32; a notehead byte counts steps from the bottom line, biased by 12.
const int kPositionOfBiasedStepZero = 32 - 4 - kNoteheadStepBias;

const int kWholeBarRestCode = 7;

struct Event {
    bool rest = false;
    int duration = 0, dots = 0;
    std::vector<int> steps;  // biased, low to high
    bool operator==(const Event&) const = default;
};

inline std::string Describe(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events) {
        s += e.rest ? " r" : " c";
        s += std::to_string(e.duration);
        if (e.dots) s += "." + std::to_string(e.dots);
        for (int step : e.steps) s += " " + std::to_string(step);
        s += ";";
    }
    return s;
}

inline std::vector<Event> Written(const inkbars::Bar& bar) {
    std::vector<Event> events;
    for (const inkbars::TruthEvent& t : bar.truth) {
        if (t.key) continue;
        Event e;
        e.rest = t.rest;
        e.duration = t.duration;
        e.dots = t.dots;
        for (int p : t.positions) e.steps.push_back(p - kPositionOfBiasedStepZero);
        std::sort(e.steps.begin(), e.steps.end());
        events.push_back(e);
    }
    return events;
}

// The chords and rests of a token run, in order.
inline void AppendEvents(const uint8_t* tokens, int32_t length, std::vector<Event>& events) {
    for (int32_t p = 0; tokens && p < length && TokenFitsBefore(tokens, p, length);
         p = NextTokenOffset(tokens, p, length)) {
        const uint8_t* t = tokens + p;
        Event e;
        if (TokenKindOf(t) == kChordToken) {
            const ChordFields c = DecodeChordFields(t);
            if (c.grace) continue;
            e.duration = c.durationCode;
            e.dots = c.dots;
            for (int h = 0; h < c.noteheadCount; h++) e.steps.push_back(HeadBiasedStep(*ChordNotehead(t, h)));
            std::sort(e.steps.begin(), e.steps.end());
        } else if (TokenKindOf(t) == kRestToken && RestToken::MultiBar::Get(t)) {
            // A bar rest written alone is the score's measure rest of one bar.
            const int count = RestToken::BarCountLow::Get(t) | RestToken::BarCountHigh::Get(t) << 4;
            e.rest = true;
            e.duration = count == 1 ? kWholeBarRestCode : kWholeBarRestCode + count;
        } else if (TokenKindOf(t) == kRestToken) {
            e.rest = true;
            e.duration = RestToken::DurationCode::Get(t);
            e.dots = RestToken::Dots::Get(t);
        } else {
            continue;
        }
        events.push_back(e);
    }
}

// A chord of several heads is stored as notes: the first holds the chord's
// header and first head byte after whatever came before it, each further
// head's note its own head byte.
inline void AppendFirstHeadOfChord(const TrackItem& item, std::vector<Event>& events) {
    const uint8_t* tokens = item.tokens;
    const int32_t length = item.tokenLength;
    int32_t p = 0;
    while (tokens && p < length && TokenFitsBefore(tokens, p, length)) p = NextTokenOffset(tokens, p, length);
    AppendEvents(tokens, p, events);
    if (!tokens || p >= length || TokenKindOf(tokens + p) != kChordToken ||
        length - p < ChordToken::kHeaderBytes + 1)
        return;
    const ChordFields c = DecodeChordFields(tokens + p);
    if (c.grace) return;
    Event e;
    e.duration = c.durationCode;
    e.dots = c.dots;
    e.steps.push_back(HeadBiasedStep(*ChordNotehead(tokens + p, 0)));
    events.push_back(e);
}

inline std::vector<Event> StoredEvents(const InkBar* bar) {
    std::vector<Event> events;
    const InkBarNotes& list = bar->notes[0];
    for (int32_t i = 0; i < list.count; i++) {
        const TrackNote& note = list.notes[i];
        if (note.restCount == -1) {
            if (!events.empty() && !events.back().rest && note.eventItem.tokens &&
                note.eventItem.tokenLength > 0) {
                events.back().steps.push_back(HeadBiasedStep(note.eventItem.tokens[0]));
                std::sort(events.back().steps.begin(), events.back().steps.end());
            }
            continue;
        }
        for (int r = 0; r < note.restCount; r++)
            AppendEvents(note.restItems[r].tokens, note.restItems[r].tokenLength, events);
        if (note.eventCount == 1) AppendFirstHeadOfChord(note.eventItem, events);
    }
    return events;
}

// The first key the main score's first staff shows: 1 sharps or 2 flats and
// the count; {0, 0} for none.
inline std::pair<int, int> MainScoreKey() {
    const uint8_t* stream = ScoreStreams.block[1];
    const int32_t end = stream ? ScoreStreams.used[1] : 0;
    for (int32_t p = 0; p < end && TokenFitsBefore(stream, p, end); p = NextTokenOffset(stream, p, end)) {
        const uint8_t* t = stream + p;
        if (TokenKindOf(t) != kKeyToken || KeyToken::Hidden::Get(t) || KeyToken::Count::Get(t) == 0) continue;
        return {KeyToken::Sharps::Get(t) ? 1 : 2, KeyToken::Count::Get(t)};
    }
    return {0, 0};
}

inline std::pair<int, int> WrittenKey(const inkbars::Bar& bar) {
    for (const inkbars::TruthEvent& t : bar.truth)
        if (t.key) return {t.duration, t.dots};
    return {0, 0};
}

// The main score's first staff, its filler rests (after the written music,
// completing the bar) left off.
inline std::vector<Event> MainScoreEvents(size_t written) {
    std::vector<Event> events;
    AppendEvents(ScoreStreams.block[1], ScoreStreams.used[1], events);
    if (events.size() > written) events.resize(written);
    return events;
}

inline int NotesRight(const std::vector<Event>& got, const std::vector<Event>& want) {
    int right = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); i++) right += got[i] == want[i] ? 1 : 0;
    return right;
}

// The rests among a staff's stored notes that fill its bar: a one-bar rest
// or a whole rest.
inline int StoredWholeBarRests(const InkBar* bar, int staff) {
    int rests = 0;
    const InkBarNotes& list = bar->notes[staff];
    for (int32_t n = 0; list.notes && n < list.count; n++)
        for (int32_t r = 0; r < std::min(list.notes[n].restCount, kMaxRestItems); r++) {
            const TrackItem& item = list.notes[n].restItems[r];
            for (int32_t p = 0;
                 item.tokens && p < item.tokenLength && TokenFitsBefore(item.tokens, p, item.tokenLength);
                 p = NextTokenOffset(item.tokens, p, item.tokenLength)) {
                const uint8_t* t = item.tokens + p;
                if (TokenKindOf(t) != kRestToken) continue;
                rests += RestToken::MultiBar::Get(t) ? RestBarCount(t) == 1
                                                     : RestToken::DurationCode::Get(t) == kWholeBarRestCode;
            }
        }
    return rests;
}

}  // namespace recognisedbars
