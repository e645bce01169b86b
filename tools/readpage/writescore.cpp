// writescore.cpp: the MusicXML and MIDI files of the main score.
#include "writescore.h"

#include <memory>

#include "export/musicxmlwriter.h"
#include "midi/midiwriter.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Scratch space for decoding one bar. CountFullBars allocates it once on the heap and hands it to
// each CountBar call; nothing reads it between calls.
struct BarGrid {
    StreamEvent events[kEventGridSize];
    uint8_t counts[kEventGridSlots];
};

// Tallies the bar held in stream bytes from start up to, but not including, end. The counters
// nest: full never grows without timed, nor timed without bars.
void CountBar(const uint8_t* stream, int32_t start, int32_t end, int32_t barTicks, BarGrid* grid,
              BarFill* fill) {
    fill->bars++;
    // With no bar length known there is nothing to measure against, so the bar counts in bars
    // alone.
    if (barTicks <= 0) return;
    fill->timed++;
    int slots = 0;
    DecodeStreamEvents(stream, start, end, -1, grid->events, grid->counts, &slots);
    int32_t lengths[kStreamEventVoices] = {}, longest = 0;
    MeasureVoiceLengths(grid->events, grid->counts, slots, lengths, &longest);
    // The match must be exact: a common length of 700 against 768 barTicks leaves full unchanged.
    if (CommonVoiceLength(lengths, barTicks) == barTicks) fill->full++;
}

}  // namespace

bool WriteScoreMusicXml(const std::string& path) { return WriteMusicXmlFile(Wide(path).c_str()); }

bool WriteScoreMidi(const std::string& path) {
    return WriteMidiFile(Wide(path).c_str(), nullptr, nullptr, nullptr, false, nullptr);
}

// Totals are summed over staves, so a bar mark present in three staves adds three to bars. Slot 0
// is not read.
ScoreCounts CountScoreTokens() {
    ScoreCounts counts;
    for (int slot = 1; slot < MainScore.staveCount && slot < kScoreSlotCount; slot++) {
        const uint8_t* s = ScoreStreams.block[slot];
        int32_t used = ScoreStreams.used[slot];
        // A null block or a token that would run past used ends this stave's walk.
        for (int32_t at = 0; s && at < used && TokenFitsBefore(s, at, used);
             at = NextTokenOffset(s, at, used)) {
            ScoreTokenKind kind = TokenKindOf(s + at);
            if (kind == kTimeToken && s[at] == 0x03 && s[at + 1] == 0x80) counts.bars++;
            if (kind == kChordToken) counts.chords++;
            if (kind == kRestToken) counts.rests++;
        }
    }
    return counts;
}

// Splits each stave at its control tokens and passes CountBar only the stretches holding a chord
// or rest, so two control tokens in a row add no bar.
BarFill CountFullBars() {
    BarFill fill;
    auto grid = std::make_unique<BarGrid>();
    for (int slot = 1; slot < MainScore.staveCount && slot < kScoreSlotCount; slot++) {
        const uint8_t* s = ScoreStreams.block[slot];
        int32_t used = ScoreStreams.used[slot];
        // The bar length lasts from bar to bar but starts again at zero on each stave.
        int32_t barTicks = 0, barStart = 0;
        bool events = false;
        for (int32_t at = 0; s && at < used && TokenFitsBefore(s, at, used);
             at = NextTokenOffset(s, at, used)) {
            ScoreTokenKind kind = TokenKindOf(s + at);
            // Hidden time tokens leave the length as it was.
            if (kind == kTimeToken && !TimeToken::Hidden::Get(s + at)) barTicks = TimeBarTicks(s + at);
            if (kind == kChordToken || kind == kRestToken) events = true;
            if (kind != kControlToken) continue;
            if (events) CountBar(s, barStart, at, barTicks, grid.get(), &fill);
            barStart = NextTokenOffset(s, at, used);
            events = false;
        }
        // Notes after the last control token still form a bar, which ends at used.
        if (s && events) CountBar(s, barStart, used, barTicks, grid.get(), &fill);
    }
    return fill;
}
