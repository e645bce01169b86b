// midiwriter.cpp: the Standard MIDI File writer (see midiwriter.h): initial
// state, tempo list, conductor track and the stave tracks.
#include "midi/midiwriter.h"

#include "foundation/portablewin.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "midi/midifile.h"
#include "midi/midiutils.h"
#include "midi/playbackorder.h"
#include "midi/playbackpositions.h"
#include "midi/playbackwords.h"
#include "midi/stavetrack.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "resources/resourceids.h"

// Writes a score, or the part between two offsets per stave, as a format 1 Standard MIDI File,
// either for saving or for preview. WriteMidiFileFromStreams fills one MidiWriteJob, and every
// later step reads it. The state before the start offsets comes first, then the playback order,
// then the choice of tracks, because the file header needs the track count before any track
// exists. The tempo list is gathered next, since both the conductor track and the stave tracks use
// it. Walkers visit tokens in playback order, so their ticks already include the repeats that are
// followed.
MidiWriterSettings MidiSettings;
std::wstring ScoreMidiFileName;

namespace {

// Each hook may be empty, so callers test it before the call; SetMidiWriterHooks replaces the
// whole set at once.
MidiWriterHooks gHooks;

// The limit includes the conductor track, so a preview plays at most 15 stave tracks.
const int kPreviewTrackLimit = 16;
const int kLastChannel = 16;
const int kDefaultLevel = 66;
const int kPan = 61;
const int kFirstKitNumberOfTable = 1000;  // a kit line of the instrument table

// System exclusive events in file form: after F0 stands the number of bytes that follow, the
// closing F7 included (7E 7F 09 01 F7 makes 5). A change to the data must change that count too.
const uint8_t kSystemOn[] = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t kMasterVolume[] = {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7};
const uint8_t kMasterBalance[] = {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7};

// A coda gap has the system-end bit clear as well but must not advance the bar count, hence the
// second test.
bool IsPlainBarLine(uint8_t b) { return (b & kSystemEndByte) == 0 && ControlCodeOf(b) != kCodeCodaGap; }

std::string AnsiOf(const wchar_t* text) { return WideToAnsiTemp(text); }

// The length is the byte count of the already converted text in MIDI's variable-length form, not
// the number of wide characters, so convert before calling.
std::vector<uint8_t> MetaText(int type, const std::string& text) {
    uint8_t len[5];
    const int n = EncodeMidiVarLen(uint32_t(text.size()), len);
    std::vector<uint8_t> bytes = {0xFF, uint8_t(type)};
    for (int i = 0; i < n; i++) bytes.push_back(len[i]);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Tempo is stored as microseconds per quarter note in three bytes, high byte first: 120 gives
// 500000, or 07 A1 20. The first test keeps a zero or negative tempo out of the division.
std::vector<uint8_t> TempoMeta(float quarterTempo) {
    if (quarterTempo <= 0) quarterTempo = 1;
    uint32_t micro = uint32_t(60000000.0 / double(quarterTempo) + 0.5);
    return {0xFF, 0x51, 0x03, uint8_t(micro >> 16), uint8_t(micro >> 8), uint8_t(micro)};
}

// The file wants the denominator as a power of two, while the score's code runs the other way: a
// quarter is code 5 and gives 2 (2 to the 2nd is 4), an eighth is code 4 and gives 3. The last
// byte says that a quarter note holds eight 32nds.
std::vector<uint8_t> TimeMeta(int numerator, int denominatorCode) {
    return {0xFF,
            0x58,
            0x04,
            uint8_t(numerator),
            uint8_t(7 - (denominatorCode & 7)),
            uint8_t(MidiClocksPerClick(numerator, denominatorCode)),
            0x08};
}

// ---- the initial state ----

struct BarPlace {
    // Minus one stands for no place yet and sorts before the first real place, 0/0.
    int systems = -1, bars = -1;
    // Systems decide first and bars only break a tie, since the bar count restarts in each system:
    // system 1 bar 0 comes after system 0 bar 5.
    bool operator>(const BarPlace& o) const {
        return systems != o.systems ? systems > o.systems : bars > o.bars;
    }
};

// A tempo or swing word met before the start. The value is quarter notes per minute, a percentage
// when relative is set, or the swing setting when swing is set.
struct CollectedMark {
    BarPlace place;
    float value;
    bool relative;
    bool swing;
};

// Reads a stave from its beginning to `end`, and on from there until its first
// chord or rest for what a stave without clef, key or time before its start
// takes from after it.
void ReadStaveStart(const ScoreStreamTable& streams, int stave, int32_t end, InitialPlaybackState* state,
                    BarPlace* timePlace, int* timeNumerator, int* timeCode, bool* timeHold,
                    std::vector<CollectedMark>* marks) {
    const uint8_t* stream = streams.block[stave];
    int32_t used = streams.used[stave];
    if (!stream) return;
    BarPlace place{0, 0};
    // These are set only by tokens before the start, so past it a clef or key counts only if the
    // stave had none earlier; if several follow before the first note, the last one wins.
    bool clefSeen = false, keySeen = false;
    for (int32_t at = 0; at < used; at = NextTokenOffset(stream, at, used)) {
        const uint8_t* t = stream + at;
        bool before = at < end;
        ScoreTokenKind kind = TokenKindOf(t);
        // Chords and rests before the start are stepped over; the first one at or after it ends
        // the search, because a clef, key or time behind it no longer belongs to the start.
        if (!before && (kind == kChordToken || kind == kRestToken || *t == kEndOfStreamByte)) break;
        switch (kind) {
        case kControlToken:
            // Places, pages, dynamics and tempo words count only before the start. Those from the
            // start on are left to the playback walk, which would otherwise apply them twice.
            if (!before) break;
            if (*t == kPageStartByte) state->pagesBefore[stave]++;
            if (*t == kSystemEndByte) {
                place.systems++;
                place.bars = 0;
            } else if (IsPlainBarLine(*t)) {
                place.bars++;
            }
            break;
        case kClefToken:
            if (before || !clefSeen) {
                state->clef[stave] = ClefToken::Type::Get(t);
                state->octave[stave] = ClefToken::Octave::Get(t);
            }
            clefSeen = clefSeen || before;
            break;
        case kKeyToken:
            if (KeyToken::Hidden::Get(t)) break;
            if (before || !keySeen) {
                state->keySharps[stave] = KeyToken::Sharps::Get(t) != 0;
                state->keyCount[stave] = KeyToken::Count::Get(t);
            }
            keySeen = keySeen || before;
            break;
        case kTimeToken:
            if (TimeToken::Hidden::Get(t) || TimeToken::Marker::Get(t)) break;
            // The time signature is shared by all staves, so the place and values carry over from
            // call to call. Before the start the furthest place wins, and at an equal place the
            // one found first stays. One after the start is taken only while nothing at all has
            // been found, and a later stave with one before its start still replaces it.
            if (before ? place > *timePlace || timePlace->systems < 0
                       : timePlace->systems < 0 && *timeNumerator < 0) {
                if (before) *timePlace = place;
                *timeNumerator = TimeToken::Numerator::Get(t);
                *timeCode = TimeToken::DenominatorCode::Get(t);
                *timeHold = false;
            }
            break;
        case kTextToken: {
            if (!before) break;
            int sub = TextToken::SubCode::Get(t);
            if (sub == kTextCrescendo) state->volume[stave] = 96;
            if (sub == kTextDiminuendo) state->volume[stave] = 48;
            if (sub != kTextExpression && sub != kTextTempo) break;
            wchar_t text[kMaxTokenTextChars + 1];
            ReadTextTokenStringExpanded(t, text, kMaxTokenTextChars + 1);
            int wordKind = 0, value = 0;
            // A metronome mark is tried before the word table, so a text that names a number is
            // taken by that number and not by its words.
            if (sub == kTextTempo && ParseMetronomeMark(text, &value)) {
                marks->push_back({place, float(value), false, false});
                break;
            }
            if (!LookUpPlaybackWord(text, &wordKind, &value)) break;
            if (sub == kTextTempo && (wordKind == kWordTempo || wordKind == kWordRelativeTempo))
                marks->push_back({place, float(value), wordKind == kWordRelativeTempo, false});
            // A tempo text is finished here; the words below change a stave's sound only when they
            // stand in an expression text.
            if (sub != kTextExpression) break;
            switch (wordKind) {
            // Levels are percentages scaled to MIDI's 127 with the fraction dropped: 80 gives 101.
            // A volume change adds to the level so far and may leave the range; WriteStaveTracks
            // clamps it when it sets up the track.
            case kWordDynamicLevel: state->volume[stave] = value * 127 / 100; break;
            case kWordVolumeChange: state->volume[stave] += value * 127 / 100; break;
            case kWordHairpin: state->volume[stave] = value > 0 ? 127 : 1; break;
            case kWordArticulation: state->lengthPercent[stave] = value; break;
            case kWordInstrumentChange: state->program[stave] = value; break;
            case kWordSwingStyle: marks->push_back({place, float(value), false, true}); break;
            default: break;
            }
            break;
        }
        default: break;
        }
    }
}

// ---- the tempo list ----

class TempoListCollector : public PlaybackWalkVisitor {
public:
    // The list is held by reference and shared by the collectors of all staves, which is what lets
    // duplicates between staves be found; it must outlive the collector.
    explicit TempoListCollector(std::vector<PlaybackTempoEntry>& list) : list_(list) {}

    void OnToken(const PlaybackWalk& walk, const uint8_t* token, int32_t) override {
        if (walk.Borrowed() || TokenKindOf(token) != kTextToken) return;
        int sub = TextToken::SubCode::Get(token);
        if (sub != kTextTempo && sub != kTextExpression) return;
        wchar_t text[kMaxTokenTextChars + 1];
        ReadTextTokenStringExpanded(token, text, kMaxTokenTextChars + 1);
        PlaybackTempoEntry e;
        // A mark takes effect at the start of its bar, wherever in the bar it stands, so marks of
        // different staves in one bar share a tick.
        e.tick = walk.BarStartTick();
        int kind = 0, value = 0;
        if (sub == kTextTempo && ParseMetronomeMark(text, &value)) {
            e.value = float(value);
        } else if (LookUpPlaybackWord(text, &kind, &value)) {
            if (sub == kTextTempo && kind == kWordTempo) {
                e.value = float(value);
            } else if (sub == kTextTempo && kind == kWordRelativeTempo) {
                e.value = float(value);
                e.relative = true;
            } else if (sub == kTextExpression && kind == kWordSwingStyle) {
                e.value = float(value);
                e.swing = true;
            } else {
                return;
            }
        } else {
            return;
        }
        // The same mark is often printed on several staves. Equal tick, value and kind make it one
        // entry, while a repeated passage has other ticks and keeps an entry for each pass.
        for (const PlaybackTempoEntry& o : list_)
            if (o.tick == e.tick && o.value == e.value && o.relative == e.relative && o.swing == e.swing)
                return;
        // Once the list is full, further marks are dropped and the earlier ones stay. As staves
        // are walked one after another, that favours the lower-numbered staves.
        if (list_.size() < size_t(kMaxPlaybackTempoEntries)) list_.push_back(e);
    }

private:
    std::vector<PlaybackTempoEntry>& list_;
};

// ---- the conductor's walk of stave 1 ----

struct ConductorEvent {
    int64_t tick;
    std::vector<uint8_t> bytes;
};

// Turns time signature changes along a walk into events and notes where holds begin and end. It
// starts from the time already in force, so the first event is a real change and does not repeat
// the one at tick 0.
class ConductorWalker : public PlaybackWalkVisitor {
public:
    ConductorWalker(int numerator, int denominatorCode) : numerator_(numerator), code_(denominatorCode) {}

    void OnToken(const PlaybackWalk& walk, const uint8_t* token, int32_t) override {
        if (TokenKindOf(token) != kTimeToken || TimeToken::Hidden::Get(token)) return;
        // A marker token switches the hold on or off; only its tick is kept, and HoldAt later
        // works out which of the two it did.
        if (TimeToken::Marker::Get(token)) holdToggles.push_back(walk.BarStartTick());
        TimeChanged(walk);
    }
    // A jump can land in a passage with another time signature without passing a token for it, so
    // the state is compared again.
    void OnJump(const PlaybackWalk& walk) override { TimeChanged(walk); }

    std::vector<ConductorEvent> events;
    std::vector<int64_t> holdToggles;

private:
    // Compares the walk's state with the last time written, so a signature that is merely restated
    // gives no event. It relies on the state already including the token just reported.
    void TimeChanged(const PlaybackWalk& walk) {
        const PlaybackWalkState& s = walk.State();
        if (s.numerator == numerator_ && s.denominatorCode == code_) return;
        numerator_ = s.numerator;
        code_ = s.denominatorCode;
        events.push_back({walk.BarStartTick(), TimeMeta(numerator_, code_)});
    }

    int numerator_, code_;
};

// Tells by parity whether a tick lies in a hold, a toggle at the tick itself included. With
// toggles at 1024 and 3072, ticks 1024 to 3071 are held and 3072 is not.
bool HoldAt(const std::vector<int64_t>& toggles, int64_t tick) {
    bool hold = false;
    for (int64_t t : toggles)
        if (t <= tick) hold = !hold;
    return hold;
}

// ---- tracks ----

// The voices (bits 0 to 3) of the chords between the offsets; 0 when none.
int ChordVoices(const ScoreStreamTable& streams, int stave, int32_t start, int32_t end) {
    const uint8_t* stream = streams.block[stave];
    // Both limits apply: the caller's end may lie past the stave's data, or cut it short.
    int32_t used = std::min(streams.used[stave], end);
    int mask = 0;
    if (!stream) return 0;
    for (int32_t at = std::max(start, 0); at < used; at = NextTokenOffset(stream, at, streams.used[stave]))
        if (TokenKindOf(stream + at) == kChordToken) mask |= 1 << DecodeChordFields(stream + at).voice;
    return mask;
}

// Puts the stave's name, controllers, program and key at the very start of its track, each with a
// zero delta. Channel and program count from 1 here and from 0 in the file.
void WriteTrackHeaderEvents(MidiFileOutput& out, int stave, int channel, int program, int keySharps,
                            int keyCount) {
    int n = channel - 1;
    out.VarLen(0);
    out.Bytes(MetaText(0x03, AnsiOf(StaveAttributes.name[stave])));
    if (MidiSettings.reverb) {
        out.VarLen(0);
        out.Bytes(std::vector<uint8_t>{uint8_t(0xB0 | n), 0x5B,
                                       uint8_t(std::clamp(MidiSettings.reverbLevel, 0, 127))});
    }
    out.VarLen(0);
    out.Bytes(std::vector<uint8_t>{uint8_t(0xB0 | n), 0x0A, kPan});
    out.VarLen(0);
    // The bank select pair must come before the program change, since a bank takes effect only
    // with the next program.
    out.Bytes(std::vector<uint8_t>{uint8_t(0xB0 | n), 0x00, 0x00});
    out.VarLen(0);
    out.Bytes(std::vector<uint8_t>{uint8_t(0xB0 | n), 0x20, 0x00});
    out.VarLen(0);
    out.Bytes(std::vector<uint8_t>{uint8_t(0xC0 | n), uint8_t((program - 1) & 0x7F)});
    // The key is a signed count, flats negative: three flats give -3, stored as FD. The mode byte
    // is always written as major.
    int sf = keySharps ? keyCount : -keyCount;
    out.VarLen(0);
    out.Bytes(std::vector<uint8_t>{0xFF, 0x59, 0x02, uint8_t(int8_t(sf)), 0x00});
}

// Starts a track chunk; returns where its length goes.
int64_t BeginTrack(MidiFileOutput& out) {
    out.Bytes("MTrk", 4);
    int64_t at = out.Position();
    // The length is unknown until the events are written; EndTrack fills in this placeholder.
    out.U32BE(0);
    return at;
}

void EndTrack(MidiFileOutput& out, int64_t lengthAt) {
    // Neither the length field nor the chunk name counts: with the field at offset 18 and the end
    // of the track at 122, the length is 100.
    out.PatchU32BE(lengthAt, uint32_t(out.Position() - lengthAt - 4));
}

// ---- the sections of a file ----

// What every section of one file reads: the score's streams, the walk's
// context and the state at the start.
struct MidiWriteJob {
    // Not owned; the playback context keeps the same pointer, so the table must live as long as
    // the job.
    const ScoreStreamTable* streams = nullptr;
    int staveCount = 0;
    bool preview = false;
    bool followRepeats = false;
    bool voiceTracks = false;  // one track a voice instead of one a stave
    bool expressive = false;
    std::unique_ptr<PlaybackOrderContext> context;
    InitialPlaybackState initial;
    // Which staves play, the voices of each, and the tracks in all (the
    // conductor's included).
    uint8_t played[kMidiSlots] = {};
    // Bit v is set when voice v has a chord in the stave's range; filled only for staves that
    // play.
    int voiceMasks[kMidiSlots] = {};
    // Written into the file header, so it must be final before writing begins and must match the
    // tracks that follow.
    int trackCount = 1;
    std::vector<PlaybackTempoEntry> tempoList;
};

// The playback order between the offsets, starting from the state read
// before them.
void PrepareContext(MidiWriteJob& job, const int32_t* startOffsets, const int32_t* endOffsets) {
    const ScoreStreamTable& streams = *job.streams;
    job.context = std::make_unique<PlaybackOrderContext>();
    PlaybackOrderContext& context = *job.context;
    context.streams = &streams;
    context.staveCount = job.staveCount;
    context.followRepeats = job.followRepeats;
    context.multiBarRestsAsOne = job.preview && MidiSettings.playbackIgnoresRepeats;
    for (int s = 0; s < kMidiSlots; s++) {
        context.startOffset[s] = startOffsets ? std::max(startOffsets[s], 0) : 0;
        int32_t used = streams.used[s];
        context.endOffset[s] = endOffsets ? std::min(endOffsets[s], used) : used;
    }

    InitialPlaybackState& initial = job.initial;
    ReadInitialPlaybackState(streams, job.staveCount, context.startOffset, &initial);
    for (int s = 0; s < kMidiSlots; s++) {
        PlaybackWalkState& w = context.initial[s];
        w.clef = initial.clef[s];
        w.octave = initial.octave[s];
        w.keySharps = initial.keySharps[s];
        w.keyCount = initial.keyCount[s];
        // Time, hold, tempo and swing are common to the score, so each slot gets the same ones;
        // clef and key are the stave's own.
        w.numerator = initial.numerator;
        w.denominatorCode = initial.denominatorCode;
        w.hold = initial.hold;
        w.tempo = initial.tempo;
        w.swing = initial.swing;
        context.pagesBefore[s] = initial.pagesBefore[s];
    }
    PreparePlaybackOrder(context);
}

// Which staves play, and with how many tracks. A stave without a chord
// between its offsets loses its play flag.
void ChooseTracks(MidiWriteJob& job, uint8_t* playFlags) {
    for (int s = 1; s < job.staveCount; s++) {
        bool flag = playFlags ? playFlags[s] != 0 : true;
        int voices = ChordVoices(*job.streams, s, job.context->startOffset[s], job.context->endOffset[s]);
        if (!flag || voices == 0 || (job.preview && job.trackCount >= kPreviewTrackLimit)) {
            // Only the lack of chords clears the caller's flag; a stave left out because a preview
            // is full keeps it.
            if (playFlags && voices == 0) playFlags[s] = 0;
            continue;
        }
        job.played[s] = 1;
        job.voiceMasks[s] = voices;
        // With a track for each voice, voices 0 and 2 give mask 5 and so two tracks.
        // WriteStaveTracks must go by the same mask, or the count in the header would be wrong.
        int tracks = job.voiceTracks ? std::popcount(unsigned(voices)) : 1;
        if (job.preview) tracks = std::min(tracks, kPreviewTrackLimit - job.trackCount);
        job.trackCount += tracks;
    }
}

// The tempo list, from every stave in playback order, by tick; relative
// marks become the tempo they give, resolved once against the tempo mark
// before them (the first against the default tempo of the starting time).
void CollectTempoList(MidiWriteJob& job) {
    std::vector<PlaybackTempoEntry>& tempoList = job.tempoList;
    for (int s = 1; s < job.staveCount; s++) {
        TempoListCollector collector(tempoList);
        PlaybackWalk walk(*job.context, s, job.followRepeats);
        walk.Run(collector);
    }
    // The stable sort keeps marks at one tick in stave order, so the result does not vary between
    // runs.
    std::stable_sort(
        tempoList.begin(), tempoList.end(),
        [](const PlaybackTempoEntry& a, const PlaybackTempoEntry& b) { return a.tick < b.tick; });
    float previous =
        DefaultQuarterTempo(MidiSettings.defaultTempo, job.initial.numerator, job.initial.denominatorCode);
    for (PlaybackTempoEntry& e : tempoList) {
        // Swing entries share the list but carry no tempo, so they must not become the base of the
        // next relative mark.
        if (e.swing) continue;
        if (e.relative) {
            // Relative marks build on each other: from 120, a mark of 80 percent gives 96, and 50
            // percent after it gives 48. Clearing the flag turns the entry into a plain tempo, so
            // readers of the list need no base.
            e.value = previous * e.value / 100.0f;
            e.relative = false;
        }
        previous = e.value;
    }
}

// Six bytes of data: format 1 (tracks that sound together), the track count and the ticks in a
// quarter note.
void WriteHeaderChunk(MidiFileOutput& out, int trackCount) {
    out.Bytes("MThd", 4);
    out.U32BE(6);
    out.U16BE(1);
    out.U16BE(trackCount);
    out.U16BE(kMidiTicksPerQuarter);
}

// The title, composer, lyricist, page text, subtitle and copyright texts of
// stave 1 between its offsets, as meta texts at tick 0.
void AddStaveOneTexts(const MidiWriteJob& job, std::vector<ConductorEvent>* conductor) {
    if (job.staveCount <= 1 || !job.streams->block[1]) return;
    const uint8_t* stream = job.streams->block[1];
    int32_t end = job.context->endOffset[1];
    for (int32_t at = job.context->startOffset[1]; at < end; at = NextTokenOffset(stream, at, end)) {
        const uint8_t* t = stream + at;
        if (TokenKindOf(t) != kTextToken) continue;
        int sub = TextToken::SubCode::Get(t);
        int type =
            sub == kTextTitle ? 0x03
            : sub == kTextComposer || sub == kTextLyricist || sub == kTextGeneralPage || sub == kTextSubtitle
                ? 0x01
            : sub == kTextCopyright ? 0x02
                                    : 0;
        // Zero marks the kinds of text that have no meta event and are left out.
        if (!type) continue;
        wchar_t text[kMaxTokenTextChars + 1];
        ReadTextTokenString(t, text);
        std::string ansi = AnsiOf(text);
        if (!ansi.empty()) conductor->push_back({0, MetaText(type, ansi)});
    }
}

// The time signatures and tempi of stave 1's walk, by tick. A tempo change
// inside a hold waits for its end, which then brings the tempo reached
// meanwhile.
std::vector<ConductorEvent> TimedConductorEvents(const MidiWriteJob& job) {
    const InitialPlaybackState& initial = job.initial;
    ConductorWalker walker(initial.numerator, initial.denominatorCode);
    if (job.staveCount > 1) {
        PlaybackWalk walk(*job.context, 1, job.followRepeats);
        walk.Run(walker);
    }
    // Time signatures go in first, so after the stable sort they stand before a tempo at the same
    // tick.
    std::vector<ConductorEvent> timed = walker.events;
    for (const PlaybackTempoEntry& e : job.tempoList) {
        if (e.swing) continue;
        // For example, with a hold from 1024 to 3072, a mark of 90 at tick 2048 writes nothing
        // here; the loop below writes 90 at 3072.
        if (!HoldAt(walker.holdToggles, e.tick)) timed.push_back({e.tick, TempoMeta(e.value)});
    }
    for (int64_t toggle : walker.holdToggles)
        if (!HoldAt(walker.holdToggles, toggle)) {  // the hold has just ended
            float tempo = initial.tempo;
            // The list is in tick order, so the last match is the tempo in force when the hold
            // ends; with no match the starting tempo returns.
            for (const PlaybackTempoEntry& e : job.tempoList)
                if (!e.swing && e.tick <= toggle) tempo = e.value;
            timed.push_back({toggle, TempoMeta(tempo)});
        }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const ConductorEvent& a, const ConductorEvent& b) { return a.tick < b.tick; });
    return timed;
}

void WriteConductorTrack(MidiFileOutput& out, const MidiWriteJob& job) {
    const InitialPlaybackState& initial = job.initial;
    int64_t lengthAt = BeginTrack(out);
    std::vector<ConductorEvent> conductor;
    conductor.push_back({0, std::vector<uint8_t>(std::begin(kSystemOn), std::end(kSystemOn))});
    conductor.push_back({0, std::vector<uint8_t>(std::begin(kMasterVolume), std::end(kMasterVolume))});
    conductor.push_back({0, std::vector<uint8_t>(std::begin(kMasterBalance), std::end(kMasterBalance))});
    conductor.push_back({0, MetaText(0x02, AnsiOf(ResourceString(IDS_MIDI_COPYRIGHT).c_str()))});
    // A MIDI file without a time signature counts as 4/4, so that one (code 5 is the quarter)
    // needs no event.
    if (initial.numerator != 4 || initial.denominatorCode != 5)
        conductor.push_back({0, TimeMeta(initial.numerator, initial.denominatorCode)});
    AddStaveOneTexts(job, &conductor);
    const PlaybackTempoEntry* firstTempo = nullptr;
    for (const PlaybackTempoEntry& e : job.tempoList)
        if (!e.swing) {
            firstTempo = &e;
            break;
        }
    // The starting tempo is needed only if no listed tempo stands at tick 0; swing entries do not
    // count as one.
    if (!firstTempo || firstTempo->tick != 0) conductor.push_back({0, TempoMeta(initial.tempo)});
    std::vector<ConductorEvent> timed = TimedConductorEvents(job);
    conductor.insert(conductor.end(), timed.begin(), timed.end());
    int64_t last = 0;
    for (const ConductorEvent& e : conductor) {
        // Deltas are unsigned, so ticks may not go backwards: the events at tick 0 come first and
        // the timed ones are already sorted.
        out.VarLen(uint32_t(e.tick - last));
        last = e.tick;
        out.Bytes(e.bytes);
    }
    out.Bytes(std::vector<uint8_t>{0x00, 0xFF, 0x2F, 0x00});
    EndTrack(out, lengthAt);
}

// A stave's program and channel. Staves of fewer than four lines and kits of
// the instrument table play on the percussion channel, except tablature,
// which plays as bass or guitar; channel 0 stands for the next free melodic
// channel.
void ChooseStaveSound(int stave, int* program, int* channel) {
    *channel = 0;
    // The program is both input and output. A one-line stave gets program 1 on the percussion
    // channel, and a four-line tablature stave set to a kit gets 33 on a melodic channel. A
    // five-line stave with an ordinary program skips this and keeps it.
    if (StaveAttributes.lineCount[stave] < 4 || *program >= kFirstKitNumberOfTable) {
        if (StaveAttributes.tablature[stave] != 0) {
            *program = StaveAttributes.lineCount[stave] == kTabBassLines ? 33 : 26;
        } else {
            *program = 1;
            *channel = kPercussionChannel;
        }
    }
    if (*program >= kFirstKitNumberOfTable) *program = 1;
}

// Writes the tracks counted by ChooseTracks, in stave order and within a stave in voice order. The
// tempo list must be complete, as each track's setup points into the job.
void WriteStaveTracks(MidiFileOutput& out, const MidiWriteJob& job) {
    const MidiWriterSettings& settings = MidiSettings;
    const InitialPlaybackState& initial = job.initial;
    int melodic = 0;
    int written = 1;
    bool firstTrack = true;
    for (int s = 1; s < job.staveCount && out.Ok(); s++) {
        if (!job.played[s]) continue;
        int8_t transposition = 0;
        uint8_t percussion[31];
        int program = StaveInstrument(s, &transposition, percussion);
        int channel;
        ChooseStaveSound(s, &program, &channel);
        for (int v = 0, k = 0; v < kStaffVoices && out.Ok(); v++) {
            if (job.voiceTracks && !(job.voiceMasks[s] & (1 << v))) continue;
            if (!job.voiceTracks && v > 0) break;
            // Keeps the number of tracks from exceeding the one already in the header.
            if (written >= job.trackCount) break;
            int trackChannel = channel;
            if (trackChannel == 0) {
                melodic++;
                // Melodic tracks number upwards and step over the percussion channel: with that at
                // 10, the ninth gets 9, the tenth 11 and the fifteenth 16. All later ones share
                // 16. Voices of one stave in separate tracks each take a channel of their own.
                trackChannel = melodic < kPercussionChannel ? melodic : std::min(melodic + 1, kLastChannel);
            }
            StaveTrackSetup setup;
            setup.stave = s;
            setup.channel = trackChannel;
            setup.program = program;
            setup.transposition = transposition;
            std::memcpy(setup.percussion, percussion, sizeof setup.percussion);
            setup.tablature = StaveAttributes.tablature[s] != 0;
            // Fifteen sets all four voice bits, for a track that carries the whole stave.
            setup.voiceMask = job.voiceTracks ? 1 << v : 15;
            // Volume words read before the start can push the level below 1 or above 127.
            setup.level = std::clamp(initial.volume[s], 1, 127);
            setup.lengthPercent = initial.lengthPercent[s];
            setup.initialProgram = initial.program[s] < 0 ? -1 : initial.program[s];
            setup.expressive = job.expressive;
            setup.espressivo = settings.espressivo;
            // Each track gets a seed of its own, yet the same settings give the same seeds: k
            // stays below 4, so the factor 131 keeps staves apart.
            setup.seed = settings.humaniseSeed + uint32_t(s * 131 + k);
            // The outermost staves have no neighbour on one side; a treble clef above and a bass
            // clef below, without octave shift, stand in for it.
            setup.clefAbove = s > 1 ? initial.clef[s - 1] : kClefTreble;
            setup.octaveAbove = s > 1 ? initial.octave[s - 1] : 0;
            setup.clefBelow = s + 1 < job.staveCount ? initial.clef[s + 1] : kClefBass;
            setup.octaveBelow = s + 1 < job.staveCount ? initial.octave[s + 1] : 0;
            setup.tempoList = &job.tempoList;
            setup.startTempo = initial.tempo;
            setup.startSwing = initial.swing;
            // Bar times are recorded from the first track written only, so that they do not appear
            // once for each stave.
            setup.recordBarTimes = job.preview && firstTrack;
            firstTrack = false;
            int64_t at = BeginTrack(out);
            WriteTrackHeaderEvents(out, s, trackChannel, program, initial.keySharps[s], initial.keyCount[s]);
            WriteStaveTrackEvents(*job.context, job.followRepeats, setup, out);
            EndTrack(out, at);
            written++;
            k++;
        }
    }
}

}  // namespace

void SetMidiWriterHooks(const MidiWriterHooks& hooks) { gHooks = hooks; }
const MidiWriterHooks& GetMidiWriterHooks() { return gHooks; }

// The state of a stave on which nothing is found: treble clef, no accidentals, the default level
// and full note length. Program -1 means that no instrument word was met.
InitialPlaybackState::InitialPlaybackState() {
    for (int s = 0; s < kMidiSlots; s++) {
        clef[s] = kClefTreble;
        octave[s] = 0;
        keySharps[s] = true;
        keyCount[s] = 0;
        volume[s] = kDefaultLevel;
        lengthPercent[s] = 100;
        program[s] = -1;
        pagesBefore[s] = 0;
    }
}

// Reads all staves up to their start offsets and settles on one time signature, tempo and swing
// for the score. The previous contents of the state are discarded. Returns the number of pages
// begun on stave 1 before the start.
int ReadInitialPlaybackState(const ScoreStreamTable& streams, int staveCount, const int32_t* startOffsets,
                             InitialPlaybackState* state) {
    *state = InitialPlaybackState();
    BarPlace timePlace;
    int numerator = -1, code = 5;
    bool hold = false;
    std::vector<CollectedMark> marks;
    for (int s = 1; s < staveCount && s < kMidiSlots; s++)
        ReadStaveStart(streams, s, startOffsets ? startOffsets[s] : 0, state, &timePlace, &numerator, &code,
                       &hold, &marks);
    // Still negative when no stave shows a time signature; the state's own defaults then stay.
    if (numerator > 0) {
        state->numerator = numerator;
        state->denominatorCode = code;
        state->hold = hold;
    }
    // The last tempo mark and swing word before the start, by their bar.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const CollectedMark& a, const CollectedMark& b) { return b.place > a.place; });
    // Taken only after the time signature is settled, because the default tempo depends on it.
    float defaultTempo =
        DefaultQuarterTempo(MidiSettings.defaultTempo, state->numerator, state->denominatorCode);
    state->tempo = defaultTempo;
    state->swing = MidiSettings.swing;
    // The marks are in ascending order, so the last one overwrites the others, and at an equal
    // place the higher stave wins. Relative marks are measured against the default tempo here: 80
    // percent of 120 gives 96, whatever mark came before.
    for (const CollectedMark& m : marks) {
        if (m.swing)
            state->swing = int(m.value);
        else
            state->tempo = m.relative ? defaultTempo * m.value / 100.0f : m.value;
    }
    return state->pagesBefore[1];
}

bool WriteMidiFile(const wchar_t* path, const int32_t* startOffsets, const int32_t* endOffsets,
                   uint8_t* playFlags, bool preview, const ScoreRecord* score) {
    return WriteMidiFileFromStreams(path, startOffsets, endOffsets, playFlags, preview, score, nullptr);
}

// Returns false when the user declines or the file cannot be written. The play flags may change
// even so, since the tracks are chosen before the file is opened.
bool WriteMidiFileFromStreams(const wchar_t* path, const int32_t* startOffsets, const int32_t* endOffsets,
                              uint8_t* playFlags, bool preview, const ScoreRecord* score,
                              const ScoreStreamTable* streams) {
    if (!score) score = &MainScore;
    // Asked before anything is reset, so a refusal leaves the playback positions and the file as
    // they were.
    if (!preview && gHooks.confirmBarTiming && !gHooks.confirmBarTiming()) return false;

    const MidiWriterSettings& settings = MidiSettings;
    MidiWriteJob job;
    // A table passed by the caller comes first; otherwise the score decides which of the two
    // global tables is read.
    job.streams = streams ? streams : score == &ReadingScore ? &PageStaffStreams : &ScoreStreams;
    // The job's arrays have kMidiSlots entries, so a larger stave count must not get through.
    job.staveCount = std::clamp(int(score->staveCount), 0, kMidiSlots);
    job.preview = preview;
    // Repeats are written out unless the settings ignore them, but a saved file optimised for
    // playback follows them in any case; a preview goes by the ignore setting alone.
    job.followRepeats = (!preview && settings.optimiseForPlayback) || !settings.playbackIgnoresRepeats;
    job.voiceTracks = !preview && settings.oneVoicePerTrack;
    job.expressive = settings.optimiseForPlayback || preview;

    // Old positions must go before the tracks are written; the page count is at least 1 even for a
    // score without pages.
    ResetPlaybackPositions(std::max(int(ScorePages.pageCount), 1));
    if (preview) PlaybackBarTimes.clear();
    PrepareContext(job, startOffsets, endOffsets);
    ChooseTracks(job, playFlags);

    // The order inside is fixed: the header takes the final track count, and the tempo list must
    // exist before the conductor and stave tracks that read it. The result tells the caller
    // whether all output succeeded.
    FileErrorRecord* failed = ReplaceFileWithWriter(path, [&](FILE* file) {
        MidiFileOutput out(file);
        WriteHeaderChunk(out, job.trackCount);
        CollectTempoList(job);
        WriteConductorTrack(out, job);
        WriteStaveTracks(out, job);
        return out.Ok();
    });
    if (failed) {
        ShowWriteFailure(path);
        // Positions gathered for a file that was not completed must not be used for playback.
        PlaybackPositions.entries.clear();
        return false;
    }
    SortAndMergePlaybackPositions();
    // A preview leaves the remembered file name alone and does not run the after-save hook.
    if (!preview) {
        ScoreMidiFileName = path;
        if (gHooks.afterSave) gHooks.afterSave(path);
        MarkScorePagesUsed();
    }
    return true;
}
