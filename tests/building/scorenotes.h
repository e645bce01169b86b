// scorenotes.h: the notes of the main score as the score model's reader sees
// them, staff by staff, for the tests that lay a score out and compare what
// came out with what went in.
#pragma once

#include <map>
#include <ostream>
#include <tuple>
#include <vector>

#include "score/reader.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace building_test {

// One notehead: its voice, its written duration and its staff position.
struct ReadNote {
    int voice, durationCode, dots, position;
    bool operator==(const ReadNote& o) const {
        return std::tie(voice, durationCode, dots, position) ==
               std::tie(o.voice, o.durationCode, o.dots, o.position);
    }
    bool operator<(const ReadNote& o) const {
        return std::tie(voice, durationCode, dots, position) <
               std::tie(o.voice, o.durationCode, o.dots, o.position);
    }
};

inline void PrintTo(const ReadNote& n, std::ostream* os) {
    *os << "{voice " << n.voice << ", code " << n.durationCode << ", dots " << n.dots << ", step "
        << n.position << "}";
}

class NoteListReader : public CMRWReader {
public:
    void OnBarLine() override {}
    void OnControlCode11() override {}
    void OutputNotehead(const StaveChord& chord, int index) override {
        notes.push_back(
            {chord.voice, chord.durationCode, chord.dots, chord.noteheads[size_t(index)].position});
    }
    void AdvanceRest(const RestRecord& rest) override {
        restVoices.push_back(rest.voice);
        CMRWReader::AdvanceRest(rest);
    }
    std::vector<ReadNote> notes;
    std::vector<int> restVoices;
};

// Per voice of a staff slot, its noteheads in stream order (the reader walks
// the whole stream over every page); slot -> voice -> notes.
using ScoreNoteLists = std::map<int, std::map<int, std::vector<ReadNote>>>;

inline ScoreNoteLists ReadScoreNotes() {
    ScoreNoteLists lists;
    for (int slot = 1; slot < MainScore.staveCount && slot < kScoreSlotCount; slot++) {
        if (!ScoreStreams.block[slot] || ScoreStreams.used[slot] <= 0) continue;
        NoteListReader reader;
        reader.SetStave(slot, 0);
        reader.Run(0);
        for (const ReadNote& n : reader.notes) lists[slot][n.voice].push_back(n);
    }
    return lists;
}

// Per staff slot, the voice of each rest in stream order.
inline std::map<int, std::vector<int>> ReadScoreRestVoices() {
    std::map<int, std::vector<int>> voices;
    for (int slot = 1; slot < MainScore.staveCount && slot < kScoreSlotCount; slot++) {
        if (!ScoreStreams.block[slot] || ScoreStreams.used[slot] <= 0) continue;
        NoteListReader reader;
        reader.SetStave(slot, 0);
        reader.Run(0);
        if (!reader.restVoices.empty()) voices[slot] = reader.restVoices;
    }
    return voices;
}

// Calls visit(token) for every chord token of the main score's staff slot, in
// stream order.
template <class Visit>
void ForEachChordToken(int slot, Visit&& visit) {
    for (int32_t at = 0; ScoreStreams.block[slot] && at < ScoreStreams.used[slot];) {
        const uint8_t* token = ScoreStreams.block[slot] + at;
        if (TokenKindOf(token) == kChordToken) visit(token);
        const int32_t length = ScoreTokenLength(token);
        if (length <= 0) break;
        at += length;
    }
}

}  // namespace building_test
