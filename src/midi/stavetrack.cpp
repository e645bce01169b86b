// stavetrack.cpp: the note events of a stave track (see stavetrack.h).
#include "midi/stavetrack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "midi/generalmidi.h"
#include "midi/midifile.h"
#include "midi/midiutils.h"
#include "midi/playbackwords.h"
#include "score/chorddecode.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/textconv.h"

// Turns one stave's score tokens into MIDI track events, bar by bar. A playback walk calls the
// visitor, which collects chords and rests that share a moment into a group, together with the
// attributes and texts that follow them. Closing a group gives each voice its times and queues
// starts, releases, texts and program changes with ticks counted from the bar's start. The bar's
// end sorts the queue and writes it with delta times. Ties, slurs, tuplets, dynamics and unwritten
// time pass from bar to bar in the writer's fields, so bars must arrive in playing order.
std::vector<PlaybackBarTimeEntry> PlaybackBarTimes;

namespace {

const int kAllVoices = 15;
// Groups stop being taken 16 events before the hard limit, so that a group begun just under the
// stop mark still has room for its own starts and releases.
const size_t kMaxBarEvents = 4096, kEventsStopAt = 4080;
const size_t kMaxBarChords = 1024, kChordsStopAt = 1020;
const size_t kMaxBarTexts = 1536;
const int kMaxChordNotes = 31;

const int kHairpinStep = 5;
// Velocities at which a hairpin sign stops; a hairpin given as a word runs to 127 or 1 instead.
const int kCrescendoTarget = 96, kDiminuendoTarget = 48;
// Ticks of a quarter and of an eighth, at 1024 to the whole note; swing is judged against these.
const int kGridTicks = 256, kHalfBeatTicks = 128;

// Velocity offsets of the articulation bits, in bit order: accent, marcato,
// tenuto, up-bow, down-bow, harmonic, plus.
const int kArticulationVelocity[7] = {25, 44, 6, 0, 12, -6, 6};
const int kUpBowBit = 3;
const int kStaccato = 5, kStaccatissimo = 6;
const int kMaxLegatoGap = 50;
const int kBarStartAccent = 3;
// The eight offsets add up to zero, so humanising does not shift the average loudness.
const int kHumanise[8] = {-2, -1, -1, 0, 0, 1, 1, 2};
// Indexed by the size of the melodic step in semitones, 0 to 12.
const int kEspressivoSteps[13] = {0, 6, 8, 11, 14, 17, 20, 23, 25, 28, 30, 33, 35};
const int kFirstEspressivoFactor = 115;
const int kMinEspressivoFactor = 91, kMaxEspressivoFactor = 179;

// Bottom-line note of each clef type as a diatonic index (octave x 7 + letter,
// C = 0): French violin G4, treble E4, soprano C4, mezzo-soprano A3, alto F3,
// tenor D3, baritone B2, bass G2.
const int kBottomLineDiatonic[8] = {32, 30, 28, 26, 24, 22, 20, 18};
const int kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
const int kBottomLinePosition = 12;

enum EventKind : int { kRelease = 0, kStart = 1, kRestEvent = 2, kTextEvent = 3, kProgramEvent = 5 };

// Releases first at one moment, so that a repeated note is not cut by its own
// release; program changes before the notes they are meant for.
int KindRank(int kind) {
    switch (kind) {
    case kRelease: return 0;
    case kProgramEvent: return 1;
    case kTextEvent: return 2;
    case kStart: return 3;
    default: return 4;
    }
}

// Events refer to chords and texts by index into the bar's vectors, so they are only good until
// the bar is flushed and those vectors are replaced.
struct BarEvent {
    int kind;
    int value;  // chord record, text index or program
    int32_t tick;
    int voiceMask;
    bool hasPlace;
    PlaybackObjectPlace place;
};

// Level and offset stay apart until the notes are written, because a dynamic word after the chord
// replaces the level while accents and humanising must survive. The start tick is negative for a
// chord tied over from an earlier bar: one begun at 768 of a 1024-tick bar becomes -256.
struct ChordRecord {
    std::vector<uint8_t> pitches;
    std::vector<uint8_t> positions;
    int level = 0;
    int offset = 0;
    int32_t startTick = 0;
    // Set when the start falls at or past the bar's end. The start is then not written, and the
    // release must be left out with it.
    bool cut = false;
};

struct BarText {
    std::wstring text;
    int type;  // 1 marker, 2 lyric
};

struct Tuplet {
    bool active = false;
    // Start is a bar tick, elapsed counts written ticks used so far, and actual and nominal are
    // the sounding and written totals.
    int32_t actual = 0, nominal = 0, start = 0, elapsed = 0;
};

// Position is where the voice's next event starts in the bar. Grace is the time its grace chords
// have used since then, which is taken out of the chord that follows.
struct VoiceState {
    int32_t position = 0;
    int32_t grace = 0;
    Tuplet tuplet;
    int32_t slurRemaining = 0;
    // True until the slur's first chord has passed, since the span runs from that chord's start
    // and its length must not be taken off yet.
    bool slurFirst = false;
    bool tie = false;
    int held = -1;  // chord record of a tied chord still sounding
};

// A release decided when the group ends, once a tie after the chord is known.
struct PendingRelease {
    int chord = -1;
    // Length is the full sounding time and kept is what remains after articulation; the length
    // percentage is worked out from the full length.
    int32_t start = 0, length = 0, kept = 0;
    int voice = 0;
};

// Holds a pointer into the token stream, not a copy, so the token bytes must stay in place until
// the group is closed.
struct GroupItem {
    const uint8_t* token;
    int32_t offset;
};

class StaveTrackWriter : public PlaybackWalkVisitor {
public:
    // The setup and the output are kept by reference and must outlive the writer. The same seed
    // gives the same performance, and a zero seed is taken as 1.
    StaveTrackWriter(const StaveTrackSetup& setup, MidiFileOutput& out)
        : setup_(setup), out_(out), shaper_(setup.espressivo), random_(setup.seed ? setup.seed : 1) {
        level_ = setup.level;
        lengthPercent_ = setup.lengthPercent;
        tempo_ = setup.startTempo;
        swing_ = setup.startSwing;
        if (setup.initialProgram >= 0 && setup.channel != kPercussionChannel)
            QueueProgram(0, setup.initialProgram);
    }

    // Takes over each tempo or swing entry due by the start of this bar, so a change inside a bar
    // waits for the next one: an entry at tick 1500 acts at 2048 with 1024-tick bars. The list
    // must be in tick order, because the index only moves forward.
    void OnBarStart(const PlaybackWalk& walk) override {
        if (!setup_.tempoList) return;
        const std::vector<PlaybackTempoEntry>& list = *setup_.tempoList;
        while (nextTempo_ < list.size() && list[nextTempo_].tick <= walk.BarStartTick()) {
            const PlaybackTempoEntry& e = list[nextTempo_++];
            if (e.swing)
                swing_ = int(e.value);
            else
                tempo_ = e.value;
        }
    }

    // The open group belongs to the bar before the jump, so it is closed first; then the clef and
    // key are taken afresh, as those at the target may differ.
    void OnJump(const PlaybackWalk& walk) override {
        CloseGroup(walk);
        FillKeyAlterations(walk.State());
    }

    void OnToken(const PlaybackWalk& walk, const uint8_t* token, int32_t offset) override {
        if (walk.Borrowed()) return;
        ScoreTokenKind kind = TokenKindOf(token);
        switch (kind) {
        case kChordToken:
        case kRestToken: {
            bool shares = kind == kChordToken ? DecodeChordFields(token).startsWithPrevious != 0
                                              : RestToken::SharesTime::Get(token) != 0;
            // A chord or rest that does not share its time starts a new group. The first one after
            // a close opens a group even if it claims to share.
            if (!shares || !groupOpen_) CloseGroup(walk);
            groupOpen_ = true;
            group_.push_back({token, offset});
            return;
        }
        case kAttributeToken:
            // Within a group an attribute waits its turn, because a tie after a chord must be seen
            // after that chord has been played and not before.
            if (groupOpen_)
                group_.push_back({token, offset});
            else
                ApplyAttribute(token);
            return;
        case kTextToken:
            if (groupOpen_) group_.push_back({token, offset});  // texts before a group do not act
            return;
        default: break;
        }
        // Any other token ends the moment. This must come before the clef or key is renewed, so
        // that the waiting chords are still read with the old one.
        CloseGroup(walk);
        if (kind == kClefToken) FillKeyAlterations(walk.State());
        if (kind == kKeyToken && !KeyToken::Hidden::Get(token)) {
            FillKeyAlterations(walk.State());
            // The key signature event counts sharps as positive and flats as negative, so three
            // flats give -3, stored as 0xFD.
            int sf = walk.State().keySharps ? walk.State().keyCount : -walk.State().keyCount;
            // This event goes straight to the track, ahead of the bar's queued events. Its delta
            // of 0 leaves the carried time alone, so the notes after it keep their times.
            out_.VarLen(0);
            const uint8_t meta[5] = {0xFF, 0x59, 0x02, uint8_t(int8_t(sf)), 0x00};
            out_.Bytes(meta, 5);
        }
    }

    // The last group has no following token to close it, so it must be closed before the flush or
    // its notes would miss the bar.
    void OnBarEnd(const PlaybackWalk& walk, int32_t barTicks, int64_t extension) override {
        CloseGroup(walk);
        FlushBarEvents(walk, barTicks, extension);
    }

    // One tick of delta, then the End of Track event; nothing may be written to the track after
    // it.
    void Finish() { out_.Bytes(std::vector<uint8_t>{0x01, 0xFF, 0x2F, 0x00}); }

private:
    // ---- pitches ----

    void FillKeyAlterations(const PlaybackWalkState& state) {
        clef_ = state.clef;
        octave_ = state.octave;
        keySharps_ = state.keySharps;
        keyCount_ = state.keyCount;
        FillKeySignatureAlterations(keyAlterations_, keySharps_, keyCount_, clef_);
        std::memcpy(barAlterations_, keyAlterations_, sizeof barAlterations_);
    }

    // Reads the notehead and also records its accidental for the rest of the bar, so noteheads
    // must be passed in stream order. With a treble clef, position 13 is F4, 65; a sharp makes it
    // 66, and a transposition of -2 gives 64. Later notes at position 13 stay sharp until the bar
    // ends.
    int PitchOf(const uint8_t* chord, int index) {
        const uint8_t* head = ChordNotehead(chord, index);
        int position = NoteheadByte::BiasedStep::Get(head);
        // Percussion staves map the staff position straight to a drum note; clef, key and
        // accidentals play no part. Position 0 uses the first entry.
        if (setup_.channel == kPercussionChannel) return setup_.percussion[std::max(position, 1) - 1];
        if (setup_.tablature) return TabNoteheadMidiPitch(chord, setup_.stave, index);
        // A chord drawn on a neighbouring stave is read with that stave's clef and octave, but
        // still with this stave's accidentals.
        int clef = clef_, octave = octave_;
        int cross = DecodeChordFields(chord).crossStaff;
        if (cross == kCrossStaffAbove) {
            clef = setup_.clefAbove;
            octave = setup_.octaveAbove;
        } else if (cross == kCrossStaffBelow) {
            clef = setup_.clefBelow;
            octave = setup_.octaveBelow;
        }
        int alteration;
        switch (NoteheadByte::Accidental::Get(head)) {
        case kAccidentalNatural: alteration = 0; break;
        case kAccidentalSharp:
        case kAccidentalNaturalSharp: alteration = 1; break;
        case kAccidentalFlat:
        case kAccidentalNaturalFlat: alteration = -1; break;
        case kAccidentalDoubleSharp: alteration = 2; break;
        case kAccidentalDoubleFlat: alteration = -2; break;
        default: alteration = position >= 1 ? barAlterations_[position - 1] : 0; break;
        }
        if (NoteheadByte::Accidental::Get(head) != kAccidentalNone && position >= 1)
            barAlterations_[position - 1] = int8_t(alteration);
        int pitch = NaturalNoteAt(position, clef, octave) + alteration + setup_.transposition;
        return std::clamp(pitch, 0, 127);
    }

    // ---- events ----

    bool Full() const { return events_.size() >= kEventsStopAt || chords_.size() >= kChordsStopAt; }

    // Drops the event without a sign once the bar holds the maximum.
    void Queue(int kind, int value, int32_t tick, int voiceMask, const PlaybackObjectPlace* place = nullptr) {
        if (events_.size() >= kMaxBarEvents) return;
        BarEvent e{kind, value, tick, voiceMask, place != nullptr, {}};
        if (place) e.place = *place;
        events_.push_back(e);
    }

    // One program change per tick: a later one replaces the earlier. An instrument word on a first
    // chord at tick 0 therefore overrides the initial program queued by the constructor.
    void QueueProgram(int32_t tick, int program) {
        for (BarEvent& e : events_)
            if (e.kind == kProgramEvent && e.tick == tick) {
                e.value = program;
                return;
            }
        Queue(kProgramEvent, program, tick, kAllVoices);
    }

    bool PlaceOf(const PlaybackWalk& walk, int32_t offset, PlaybackObjectPlace* place) {
        return setup_.recordPositions &&
               LookUpPlaybackObjectPlace(walk.StreamStave(), offset, walk.Id().page + 1, place);
    }

    // ---- groups ----

    static int VoiceOfChord(const uint8_t* t) { return DecodeChordFields(t).voice; }
    static int VoiceOfRest(const uint8_t* t) { return RestToken::Voice::Get(t); }

    int32_t RestTicks(const uint8_t* t, int32_t barTicks) const {
        // A multi-bar rest fills whatever length the current bar has, whatever its duration code.
        if (RestToken::MultiBar::Get(t)) return barTicks;
        return NoteCodeTicks(RestToken::DurationCode::Get(t), RestToken::Dots::Get(t));
    }
    static int32_t ChordTicks(const uint8_t* t) {
        const ChordFields c = DecodeChordFields(t);
        return NoteCodeTicks(c.durationCode, c.dots);
    }

    // Scales the running total and not each note, so that rounding errors do not add up. Three
    // eighths in the time of two have nominal 384 and actual 256; the ends fall at 85, 171 and
    // 256, giving 85, 86 and 85 ticks. The voice's position must not yet have been moved on by
    // this length.
    int32_t TupletLength(VoiceState& v, int32_t length) {
        Tuplet& t = v.tuplet;
        if (!t.active || t.nominal <= 0) return length;
        t.elapsed += length;
        // A note that overruns the written total ends the tuplet and keeps its plain length.
        if (t.elapsed > t.nominal) {
            t.active = false;
            return length;
        }
        int64_t scaled = (2 * int64_t(t.elapsed) * t.actual + t.nominal) / (2 * int64_t(t.nominal));
        int32_t end = t.start + int32_t(scaled);
        if (t.elapsed == t.nominal) t.active = false;
        return end - v.position;
    }

    void ApplyAttribute(const uint8_t* t) {
        VoiceState& v = voices_[AttributeToken::Voice::Get(t)];
        switch (AttributeToken::SubCode::Get(t)) {
        case kAttributeTuplet:
            // Grace time already used is made part of the position, so that the tuplet starts
            // after the grace notes.
            v.position += v.grace;
            v.grace = 0;
            v.tuplet.active = true;
            // Spans are in 1/128 of a whole note, ticks in 1/1024.
            v.tuplet.actual = AttributeSpan(t) * 8;
            v.tuplet.nominal =
                AttributeToken::TupletNumber::Get(t) * (AttributeToken::TupletUnit::Get(t) + 1) * 8;
            v.tuplet.start = v.position;
            v.tuplet.elapsed = 0;
            break;
        case kAttributeSlur:
            v.slurRemaining = AttributeSpan(t) * 8;
            v.slurFirst = true;
            break;
        case kAttributeNiffFlag: v.tie = true; break;  // a tie to the voice's next chord
        default: break;
        }
    }

    void CloseGroup(const PlaybackWalk& walk) {
        if (!groupOpen_) return;
        groupOpen_ = false;
        std::vector<GroupItem> items;
        items.swap(group_);
        // A group that comes when the bar is full is dropped whole: nothing is queued and its
        // voices do not move.
        if (Full()) return;
        ProcessGroup(walk, items);
    }

    // Works in passes, because each needs the last one complete: measure every voice, line up the
    // positions, work out the advances and slurs, play the items in stream order, queue the
    // releases, and only then move the voices on.
    void ProcessGroup(const PlaybackWalk& walk, const std::vector<GroupItem>& items) {
        int32_t barTicks = walk.State().BarTicks();
        int32_t chordLen[kStaffVoices] = {}, step[kStaffVoices] = {};
        bool has[kStaffVoices] = {}, graced[kStaffVoices] = {};
        for (const GroupItem& item : items) {
            ScoreTokenKind kind = TokenKindOf(item.token);
            if (kind == kChordToken) {
                int v = VoiceOfChord(item.token);
                has[v] = true;
                if (DecodeChordFields(item.token).grace)
                    graced[v] = true;
                else
                    chordLen[v] = std::max(chordLen[v], ChordTicks(item.token));
            } else if (kind == kRestToken) {
                int v = VoiceOfRest(item.token);
                has[v] = true;
                step[v] = std::max(step[v], RestTicks(item.token, barTicks));
            }
        }
        bool inTuplet = false;
        for (const VoiceState& v : voices_) inTuplet = inTuplet || v.tuplet.active;
        if (!inTuplet) {
            int32_t running[kStaffVoices], notes[kStaffVoices], rests[kStaffVoices];
            for (int v = 0; v < kStaffVoices; v++) {
                running[v] = voices_[v].position;
                // A grace chord lasts nothing but is its voice's event: the
                // voice stays running, and the chord after it is not moved on
                // to the end of a note another voice still holds.
                notes[v] = chordLen[v] > 0 || !graced[v] ? chordLen[v] : 1;
                rests[v] = step[v];
            }
            LongestActiveVoiceLength(running, notes, rests, nullptr);
            for (int v = 0; v < kStaffVoices; v++) voices_[v].position = running[v];
        }
        // Each voice's time in the group, after its tuplet; its slur state.
        int32_t advance[kStaffVoices] = {};
        bool slurred[kStaffVoices] = {};
        for (int v = 0; v < kStaffVoices; v++) {
            if (!has[v]) continue;
            VoiceState& voice = voices_[v];
            int32_t length = std::max(chordLen[v], step[v]);
            // A voice with only grace chords uses up no tuplet or slur time; its grace time waits
            // for the next full chord.
            if (length == 0) continue;
            // Inside a tuplet the grace time moves the position first. The length is measured back
            // from the tuplet's grid, so the chord is shortened and the next still falls on the
            // grid: with 32 ticks of grace, an 85-tick note lasts 53.
            if (voice.tuplet.active && voice.grace > 0) {
                voice.position += voice.grace;
                voice.grace = 0;
            }
            advance[v] = TupletLength(voice, length);
            if (voice.slurFirst) {
                voice.slurFirst = false;
            } else if (voice.slurRemaining > 0) {
                // With a span of 512 and three quarters, 512, 256 and 0 remain as each is reached,
                // so the first two are slurred and the last is not.
                voice.slurRemaining -= length;
            }
            slurred[v] = voice.slurRemaining > 0;
        }
        bool espressivoDone = false;
        bool lengthTextActed = false;
        int32_t lastChordTick = -1;
        pending_.clear();
        for (const GroupItem& item : items) {
            ScoreTokenKind kind = TokenKindOf(item.token);
            if (kind == kChordToken) {
                int v = VoiceOfChord(item.token);
                // If a rest of the same voice is as long or longer, the advance is the rest's, and
                // passing 0 makes PlayChord use the chord's written length.
                lastChordTick =
                    PlayChord(walk, item, v, chordLen[v] > step[v] || step[v] == 0 ? advance[v] : 0,
                              slurred[v], &espressivoDone);
            } else if (kind == kRestToken) {
                int v = VoiceOfRest(item.token);
                PlaybackObjectPlace place;
                bool placed = PlaceOf(walk, item.offset, &place);
                Queue(kRestEvent, 0, voices_[v].position, 1 << v, placed ? &place : nullptr);
                shaper_.Forget();
            } else if (kind == kAttributeToken) {
                ApplyAttribute(item.token);
            } else if (kind == kTextToken && lastChordTick >= 0) {
                lengthTextActed = CollectTextEvent(item.token, lastChordTick) || lengthTextActed;
            }
        }
        // Releases, now that the ties after the chords are known.
        for (const PendingRelease& p : pending_) {
            VoiceState& voice = voices_[p.voice];
            // A tied chord gets no release here. The voice keeps its index, and the next chord of
            // the voice settles when it ends.
            if (voice.tie) {
                voice.held = p.chord;
                voice.tie = false;
                continue;
            }
            int32_t release = p.start + p.kept;
            // The percentage removes part of the full length on top of the articulation: 256 ticks
            // with 231 kept, at 80 percent, lose 52 more and leave 179. Without expressive playing
            // it acts only in the group whose text set it.
            if (setup_.expressive || lengthTextActed) release += p.length * lengthPercent_ / 100 - p.length;
            Queue(kRelease, p.chord, std::max(release, p.start), 1 << p.voice);
        }
        for (int v = 0; v < kStaffVoices; v++) {
            if (!has[v]) continue;
            VoiceState& voice = voices_[v];
            if (step[v] > chordLen[v]) {
                voice.position += advance[v];
                if (setup_.expressive && setup_.espressivo > 0) shaper_.Forget();
            } else if (chordLen[v] > 0) {
                // The chord's advance already includes the time its grace notes took from it, so
                // that time is cleared and not added.
                voice.position += advance[v];
                voice.grace = 0;
            }
        }
        // The level moves once per group, after its chords, so the sign's own chord keeps the old
        // level. A crescendo from 66 reaches 96 after six groups.
        if (hairpinStep_ != 0) {
            level_ += hairpinStep_;
            if ((hairpinStep_ > 0 && level_ >= hairpinTarget_) ||
                (hairpinStep_ < 0 && level_ <= hairpinTarget_)) {
                level_ = hairpinTarget_;
                hairpinStep_ = 0;
            }
        }
        // An accent word read in this group is handed to the next one, and lasts for that group
        // only.
        pendingAccent_ = nextAccent_;
        nextAccent_ = 0;
    }

    // Queues the chord's start and its pending release; the tick of its start.
    int32_t PlayChord(const PlaybackWalk& walk, const GroupItem& item, int v, int32_t length, bool slurred,
                      bool* espressivoDone) {
        const uint8_t* t = item.token;
        VoiceState& voice = voices_[v];
        int count = std::min(DecodeChordFields(t).noteheadCount, kMaxChordNotes);
        ChordRecord record;
        for (int k = 0; k < count; k++) {
            // Done for tied and grace chords too, because PitchOf has to record their accidentals
            // for later notes.
            record.pitches.push_back(uint8_t(PitchOf(t, k)));
            record.positions.push_back(uint8_t(NoteheadByte::BiasedStep::Get(ChordNotehead(t, k))));
        }
        PlaybackObjectPlace place;
        bool placed = PlaceOf(walk, item.offset, &place);
        bool grace = DecodeChordFields(t).grace != 0;
        if (grace) {
            int32_t written = ChordTicks(t);
            // Grace chords start on the beat, one after another, and the main chord gives up their
            // time: a 32-tick grace before a quarter at 0 puts the quarter at 32 for 224 ticks.
            record.startTick = voice.position + voice.grace;
            record.level = level_;
            record.offset = Humanise(record.startTick, t);
            voice.grace += written;
            int index = AddChord(record);
            Queue(kStart, index, record.startTick, 1 << v, placed ? &place : nullptr);
            int32_t kept = ArticulationShortening(t, written, slurred, setup_.expressive);
            pending_.push_back({index, record.startTick, written, kept, v});
            return record.startTick;
        }
        if (length <= 0) length = ChordTicks(t);
        int32_t start = voice.position + voice.grace;
        int32_t sounding = length - voice.grace;
        bool continued = false;
        int index = -1;
        if (voice.held >= 0) {
            ChordRecord& held = chords_[size_t(voice.held)];
            // Compares staff positions and not pitches. A barline clears the accidentals, so a
            // tied F sharp would read as F natural in the new bar; the held record keeps the right
            // pitch.
            if (held.positions == record.positions) {
                continued = true;
                index = voice.held;
            } else {
                // A tie to a chord of other pitches holds the tied chord until
                // one tick before the end of the chord it is tied to.
                Queue(kRelease, voice.held, voice.position + length - voice.grace - 1, 1 << v);
            }
            voice.held = -1;
        }
        if (!continued) {
            int delay = kSwingDelayTicks[std::clamp(swing_, 0, 5)];
            if (delay) {
                bool onBeat = start % kGridTicks == 0, offGrid = start % kHalfBeatTicks != 0;
                // Swing makes the first eighth longer and the second later by the same delay. With
                // a delay of 40, an eighth from 0 to 128 sounds until 168, and the one at 128
                // starts at 168 and lasts 88.
                if ((onBeat || offGrid) && (start + sounding) % kGridTicks == kHalfBeatTicks) {
                    sounding += delay;
                } else if (start % kGridTicks == kHalfBeatTicks) {
                    start += delay;
                    sounding -= delay;
                }
            }
            record.startTick = start;
            record.level = level_;
            record.offset = pendingAccent_;
            for (int bit = 0; bit < 7; bit++)
                if (DecodeChordFields(t).articulationBits & (1 << bit))
                    record.offset += kArticulationVelocity[bit];
            // The shaper remembers the last note it was given, so only one chord in a group may
            // use it. The count test keeps the search for the highest pitch off an empty list.
            if (setup_.expressive && setup_.espressivo >= kPocoEspressivo && !*espressivoDone && count > 0) {
                *espressivoDone = true;
                int highest = *std::max_element(record.pitches.begin(), record.pitches.end());
                // Turns the factor, where 128 is neutral, into an offset: 115 at level 66 gives
                // 59, so -7.
                record.offset += shaper_.EspressivoFactor(highest) * level_ / 128 - level_;
            }
            record.offset += Humanise(start, t);
            index = AddChord(record);
            Queue(kStart, index, start, 1 << v, placed ? &place : nullptr);
        } else {
            ChordRecord& held = chords_[size_t(index)];
            // Measured from the first chord of the tie, whose start may be negative, to the end of
            // this one.
            sounding = voice.position + length - held.startTick;
            start = held.startTick;
        }
        int32_t kept = ArticulationShortening(t, continued ? voice.position + length - start : sounding,
                                              slurred, setup_.expressive);
        // Articulation may not end a tied note before its last chord is reached. A half tied to a
        // staccato quarter is 768 ticks, of which staccato leaves 384; this raises it to 512.
        if (continued) kept = std::max(kept, voice.position - start);
        pending_.push_back({index, start, sounding, kept, v});
        return continued ? voice.position : start;
    }

    // Each call moves the random sequence on, so adding or removing a call changes the offsets of
    // all later notes.
    int Humanise(int32_t start, const uint8_t* chord) {
        if (!setup_.expressive || setup_.espressivo == kMeccanico) return 0;
        random_ = random_ * 1103515245u + 12345u;
        // Takes higher bits, as the low bits of this kind of generator repeat after a few steps.
        int offset = kHumanise[(random_ >> 16) & 7];
        const ChordFields c = DecodeChordFields(chord);
        bool beamStart = c.beamed && c.beamStart;
        if (start == 0 || beamStart) offset += kBarStartAccent;
        return offset;
    }

    int AddChord(const ChordRecord& record) {
        chords_.push_back(record);
        return int(chords_.size() - 1);
    }

    // A text after a chord acts at that chord's start. True when it changed the
    // length percentage.
    bool CollectTextEvent(const uint8_t* token, int32_t tick) {
        int subCode = TextToken::SubCode::Get(token);
        // Hairpin signs only set the step and target and put no text in the track.
        if (subCode == kTextCrescendo || subCode == kTextDiminuendo) {
            bool up = subCode == kTextCrescendo;
            hairpinStep_ = up ? kHairpinStep : -kHairpinStep;
            hairpinTarget_ = up ? kCrescendoTarget : kDiminuendoTarget;
            return false;
        }
        if (subCode != kTextMisc && subCode != kTextRehearsal && subCode != kTextTechnique &&
            subCode != kTextLyric && subCode != kTextExpression)
            return false;
        wchar_t text[kMaxTokenTextChars + 1];
        ReadTextTokenStringExpanded(token, text, kMaxTokenTextChars + 1);
        // A full text list drops the written text only; a playback word in it still acts.
        if (texts_.size() < kMaxBarTexts) {
            texts_.push_back({text, subCode == kTextLyric ? 2 : 1});
            Queue(kTextEvent, int(texts_.size() - 1), tick, kAllVoices);
        }
        if (subCode != kTextExpression) return false;
        int kind = 0, value = 0;
        if (!LookUpPlaybackWord(text, &kind, &value)) return false;
        switch (kind) {
        case kWordDynamicLevel:
        case kWordVolumeChange:
            // Words give percentages of 127: a dynamic of 80 sets 101, while a volume change of 10
            // adds 12 to the present level. The sum may leave the MIDI range; the velocity is
            // limited when the notes are written.
            level_ = kind == kWordDynamicLevel ? value * 127 / 100 : level_ + value * 127 / 100;
            hairpinStep_ = 0;
            // The chord was queued before its dynamic was read, so the level is put right here for
            // chords in every voice that start at that tick.
            for (ChordRecord& c : chords_)
                if (c.startTick == tick) c.level = level_;
            return false;
        case kWordHairpin:
            hairpinStep_ = value * 127 / 100;
            hairpinTarget_ = value > 0 ? 127 : 1;
            return false;
        case kWordAccent: nextAccent_ = value * 127 / 100; return false;
        case kWordArticulation: lengthPercent_ = value; return true;
        case kWordInstrumentChange:
            if (setup_.channel != kPercussionChannel)
                QueueProgram(tick, value < 0 ? setup_.program - 1 : value);
            return false;
        default: return false;
        }
    }

    // ---- the bar's end ----

    void WriteDelta(int32_t tick) {
        out_.VarLen(uint32_t(carry_ + (tick - lastTick_)));
        carry_ = 0;
        lastTick_ = tick;
    }

    void WriteNotes(const ChordRecord& c, int32_t tick, bool on) {
        // Releases are also sent as note-on, with velocity 0, which MIDI reads as note-off. A
        // sounding note is therefore held to at least 1.
        int status = 0x90 | (setup_.channel - 1);
        int velocity = on ? std::clamp(c.level + c.offset, 1, 127) : 0;
        for (uint8_t pitch : c.pitches) {
            WriteDelta(tick);
            const uint8_t bytes[3] = {uint8_t(status), pitch, uint8_t(velocity)};
            out_.Bytes(bytes, 3);
        }
    }

    void WriteText(const BarText& text, int32_t tick) {
        std::string ansi = WideToAnsiTemp(text.text.c_str());
        // Leaves before the delta is written; a delta without its event would break the track.
        if (ansi.empty()) return;
        WriteDelta(tick);
        out_.Byte(0xFF);
        out_.Byte(text.type == 2 ? 0x05 : 0x06);
        out_.VarLen(uint32_t(ansi.size()));
        out_.Bytes(ansi.data(), ansi.size());
    }

    // Writes the queued events in order, then rebases what goes on into the next bar. Releases
    // past the barline are moved to it, so a 512-tick chord at 768 in a 1024-tick bar stops at
    // 1024.
    void FlushBarEvents(const PlaybackWalk& walk, int32_t barTicks, int64_t extension) {
        std::stable_sort(events_.begin(), events_.end(), [](const BarEvent& a, const BarEvent& b) {
            return a.tick != b.tick ? a.tick < b.tick : KindRank(a.kind) < KindRank(b.kind);
        });
        // Marked before the writing pass, so that a release can tell whether its chord was ever
        // started.
        for (const BarEvent& e : events_)
            if (e.kind == kStart && e.tick >= barTicks) chords_[size_t(e.value)].cut = true;
        double tempo = tempo_ > 0 ? tempo_ : 100;
        lastTick_ = 0;
        for (const BarEvent& e : events_) {
            // The queue holds every voice, because positions depend on each other; voices outside
            // the setup's mask are left out only here.
            if (!(e.voiceMask & setup_.voiceMask)) continue;
            bool inside = e.tick < barTicks;
            int32_t tick = inside ? e.tick : barTicks;
            switch (e.kind) {
            case kStart:
                if (!inside) break;
                WriteNotes(chords_[size_t(e.value)], tick, true);
                break;
            case kRelease:
                if (chords_[size_t(e.value)].cut) break;
                WriteNotes(chords_[size_t(e.value)], tick, false);
                break;
            case kTextEvent:
                if (inside) WriteText(texts_[size_t(e.value)], tick);
                break;
            case kProgramEvent:
                WriteDelta(tick);
                out_.Byte(0xC0 | (setup_.channel - 1));
                out_.Byte(e.value & 0x7F);
                break;
            default: break;
            }
            if (inside && e.hasPlace && (e.kind == kStart || e.kind == kRestEvent)) {
                PlaybackPositionEntry entry{e.place.left,
                                            e.place.right,
                                            e.place.top,
                                            e.place.bottom,
                                            e.place.page,
                                            e.place.staffRow,
                                            float(barSeconds_ + TicksToSeconds(e.tick, tempo))};
                AddPlaybackPosition(entry);
            }
        }
        // Time after the bar's last event, with any extension, is kept for the next delta, so
        // empty bars simply add up.
        carry_ += int64_t(barTicks - lastTick_) + extension;
        lastTick_ = 0;
        barSeconds_ += TicksToSeconds(barTicks + extension, tempo);
        // The time stored is that of the bar's end, as the seconds were moved on just above.
        if (setup_.recordBarTimes && PlaybackBarTimes.size() < kMaxPlaybackBarTimes)
            PlaybackBarTimes.push_back({barSeconds_, walk.Id().bar, walk.Id().system, walk.Id().page + 1});
        // Tied chords still sounding go on into the next bar.
        std::vector<ChordRecord> kept;
        for (VoiceState& v : voices_) {
            if (v.held >= 0) {
                // The copy keeps its cut mark, so a chord that was not started gets no release in
                // a later bar either.
                ChordRecord c = chords_[size_t(v.held)];
                c.startTick -= barTicks;
                kept.push_back(c);
                v.held = int(kept.size() - 1);
            }
            v.position = 0;
            v.grace = 0;
            // The tuplet's start goes negative, so that its grid runs on across the barline.
            if (v.tuplet.active) v.tuplet.start -= barTicks;
        }
        chords_.swap(kept);
        // Must go with the chord swap, since the old events point into the old chord list.
        events_.clear();
        texts_.clear();
        std::memcpy(barAlterations_, keyAlterations_, sizeof barAlterations_);
    }

    const StaveTrackSetup& setup_;
    MidiFileOutput& out_;
    EspressivoShaper shaper_;
    uint32_t random_;

    int clef_ = kClefTreble, octave_ = 0;
    bool keySharps_ = true;
    int keyCount_ = 0;
    int8_t keyAlterations_[kKeyPositions] = {};
    int8_t barAlterations_[kKeyPositions] = {};

    int level_ = 66;
    int hairpinStep_ = 0, hairpinTarget_ = 0;
    int pendingAccent_ = 0, nextAccent_ = 0;
    int lengthPercent_ = 100;
    int swing_ = 0;
    float tempo_ = 100;
    size_t nextTempo_ = 0;

    VoiceState voices_[kStaffVoices];
    std::vector<GroupItem> group_;
    bool groupOpen_ = false;
    std::vector<PendingRelease> pending_;

    std::vector<BarEvent> events_;
    std::vector<ChordRecord> chords_;
    std::vector<BarText> texts_;

    int64_t carry_ = 0;
    int32_t lastTick_ = 0;
    double barSeconds_ = 0;

public:
    // Must run before the walk, as the constructor does not load the stave's clef and key.
    void Begin(const PlaybackWalkState& state) { FillKeyAlterations(state); }
};

}  // namespace

// Follows the melody: a rise makes the note louder and a fall softer, with more weight at higher
// levels. The last factor is first drawn back towards 128. At level 1, after 115, the base is 127,
// and a rise of four semitones adds half of 14, giving 134. Each call replaces the remembered
// note, so calls must be in playing order.
int EspressivoShaper::EspressivoFactor(int pitch) {
    int factor;
    // With no earlier note to compare, a phrase starts at a fixed factor a little below neutral.
    if (previous_ < 0) {
        factor = kFirstEspressivoFactor;
    } else {
        int base = 128 + (previousFactor_ - 128) * (level_ + 1) / 16;
        int interval = std::clamp(pitch - previous_, -12, 12);
        int s = kEspressivoSteps[std::abs(interval)] * (interval < 0 ? -1 : 1);
        int raw = level_ <= 1 ? base + s / 2 : level_ == 2 ? base + s : base + 2 * s;
        factor = std::clamp(((raw % 256) + 256) % 256, kMinEspressivoFactor, kMaxEspressivoFactor);
    }
    previous_ = pitch;
    previousFactor_ = factor;
    return factor;
}

// Returns the ticks kept, not those taken away. Of 256 ticks the up-bow bit leaves 208,
// staccatissimo 71 and staccato 128, tested in that order. Otherwise an expressive note leaves a
// small gap: 254 remain under a slur and 231 without.
int32_t ArticulationShortening(const uint8_t* chord, int32_t length, bool slurred, bool expressive) {
    const ChordFields c = DecodeChordFields(chord);
    int type = c.articulationCode;
    if (c.articulationBits & (1 << kUpBowBit)) return int32_t(length / 1.23);
    if (type == kStaccatissimo) return int32_t(length / 3.6);
    if (type == kStaccato) return int32_t(length * 0.5);
    if (!expressive) return length;
    // The cap matters for long notes: a whole note of 1024 would lose 102 ticks but loses 50.
    int32_t gap = std::min(slurred ? length / 128 : length / 10, kMaxLegatoGap);
    return length - gap;
}

// Counts diatonic steps from the clef's bottom line, which is position 12. Treble position 12
// gives index 30, octave 4 and letter E, so 12 x 5 + 4 = 64; octave code 1 lowers that to 52. An
// unknown clef is read as treble, and an unknown octave code shifts nothing.
int NaturalNoteAt(int position, int clefType, int octaveCode) {
    int bottom =
        clefType >= 0 && clefType < 8 ? kBottomLineDiatonic[clefType] : kBottomLineDiatonic[kClefTreble];
    int diatonic = bottom + position - kBottomLinePosition;
    // Rounds down below zero too, so that the letter index stays within 0 to 6.
    int octave = diatonic >= 0 ? diatonic / 7 : (diatonic - 6) / 7;
    int note = 12 * (octave + 1) + kLetterSemitones[diatonic - octave * 7];
    static const int kOctaveShift[5] = {0, -12, 12, -24, 24};
    if (octaveCode >= 0 && octaveCode <= 4) note += kOctaveShift[octaveCode];
    return note;
}

// Writes the events only, from the stave's initial state to End of Track. The order of begin, run
// and finish is fixed: the key must be loaded before the first chord, and the end event must come
// last.
void WriteStaveTrackEvents(PlaybackOrderContext& context, bool followRepeats, const StaveTrackSetup& setup,
                           MidiFileOutput& out) {
    StaveTrackWriter writer(setup, out);
    writer.Begin(context.initial[setup.stave]);
    PlaybackWalk walk(context, setup.stave, followRepeats);
    walk.Run(writer);
    writer.Finish();
}

int StaveInstrument(int stave, int8_t* transposition, uint8_t percussion[31]) {
    return LookUpGeneralMidiInstrument(StaveAttributes.name[stave], transposition, stave, percussion,
                                       nullptr);
}
