// writescore.cpp: the MusicXML and MIDI files of the main score.
#include "writescore.h"

#include "export/musicxmlwriter.h"
#include "midi/midiwriter.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

bool WriteScoreMusicXml(const std::string& path) { return WriteMusicXmlFile(Wide(path).c_str()); }

bool WriteScoreMidi(const std::string& path) {
    return WriteMidiFile(Wide(path).c_str(), nullptr, nullptr, nullptr, false, nullptr);
}

ScoreCounts CountScoreTokens() {
    ScoreCounts counts;
    for (int slot = 1; slot < MainScore.staveCount && slot < kScoreSlotCount; slot++) {
        const uint8_t* s = ScoreStreams.block[slot];
        int32_t used = ScoreStreams.used[slot];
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
