// midiscore.h: hand-built scores for the MIDI writer tests (token builders and
// the main score's stave slots), and a small Standard MIDI File parser that
// turns a written file back into tracks, events and notes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace midi_test {

using Bytes = std::vector<uint8_t>;

// Because the parts are of type Bytes, callers can mix raw braces and built tokens in one list;
// they are joined in the order given.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The low three bits name the kind of token and the clef type starts at bit 3, a layout shared by
// the other builders that shift by three.
inline Bytes Clef(int type, int octave = 0) { return {uint8_t(type << 3 | kClefToken), uint8_t(octave)}; }
// All in one byte: the count in the high four bits, bit 3 for sharps, the token kind below. Two
// sharps give 0x28 plus the kind.
inline Bytes Key(bool sharps, int count) { return {uint8_t(count << 4 | (sharps ? 8 : 0) | kKeyToken)}; }
// denominatorCode: 5 a quarter, 4 an eighth, 6 a half.
inline Bytes Time(int numerator, int denominatorCode, bool marker = false) {
    // The numerator has five bits above the token kind, so it must stay below 32. A marker adds 8
    // to the second byte: code 5 becomes 13.
    return {uint8_t(numerator << 3 | kTimeToken), uint8_t(denominatorCode | (marker ? 8 : 0))};
}
// The low three bits are zero in all of these, and the rest is the code: kEndRepeat, 0x18, is code
// 3.
const uint8_t kBar = 0x00, kSystem = 0x80, kPage = 0x88, kEnd = 0x90;
const uint8_t kStartRepeat = 0x10, kEndRepeat = 0x18, kEndStartRepeat = 0x20;
inline Bytes Control(uint8_t b) { return {b}; }

// The defaults describe a plain undotted chord in voice 0, so a test names only what it changes.
struct ChordOptions {
    int dots = 0;
    int voice = 0;
    bool sharesTime = false;
    bool grace = false;
    int articulation = 0;      // 5 staccato, 6 staccatissimo
    int articulationBits = 0;  // accent, marcato, tenuto, up-bow, down-bow, harmonic, plus
    int cross = 0;             // 1 drawn on the stave above, 2 below
};

// Duration codes: 5 a quarter, 4 an eighth, 6 a half, 7 a whole. Positions: 12
// the bottom line (E4 in a treble clef), 10 middle C in a treble clef.
inline Bytes Chord(int code, std::initializer_list<int> positions, ChordOptions o = {}) {
    // Five fixed bytes come first, then one byte for each head. The head count is taken from the
    // list, so the two cannot disagree.
    Bytes t(5, 0);
    t[0] = kChordToken;
    ChordToken::HeadCount::Set(t.data(), int(positions.size()));
    ChordToken::SharesTime::Set(t.data(), o.sharesTime);
    ChordToken::DurationCode::Set(t.data(), code);
    ChordToken::Dots::Set(t.data(), o.dots);
    ChordToken::CrossStaff::Set(t.data(), o.cross);
    ChordToken::ArticulationCode::Set(t.data(), o.articulation);
    ChordToken::ArticulationBits::Set(t.data(), o.articulationBits);
    ChordToken::Grace::Set(t.data(), o.grace);
    ChordToken::Voice::Set(t.data(), o.voice);
    for (int p : positions) t.push_back(uint8_t(p));
    return t;
}
inline Bytes Note(int code, int position, ChordOptions o = {}) { return Chord(code, {position}, o); }

// Rest duration codes: 0 to 7 as for chords (7 a whole).
inline Bytes Rest(int code, int voice = 0) {
    Bytes t = {kRestToken, 0};
    RestToken::DurationCode::Set(t.data(), code);
    RestToken::Voice::Set(t.data(), voice);
    return t;
}
inline Bytes MultiBarRest(int bars) {
    // Bit 3 of the first byte sets this apart from the ordinary rest built above, and the bar
    // count takes the place of duration and voice.
    Bytes t = {uint8_t(kRestToken | 8), 0};
    SetRestBarCount(t.data(), bars);
    return t;
}

// Tuplet, slur (span in 1/128 of a whole note) and tie attributes.
inline Bytes Attribute(int subCode, int span, int voice, int b3 = 0, int b4 = 0) {
    // Always five bytes long. The last two are stored after the setters have run, so the caller's
    // values stand whatever the setters wrote there.
    Bytes t(5, 0);
    t[0] = uint8_t(subCode << 3 | kAttributeToken);
    SetAttributeSpan(t.data(), span);
    AttributeToken::Voice::Set(t.data(), voice);
    t[3] = uint8_t(b3);
    t[4] = uint8_t(b4);
    return t;
}
// A tie has no span of its own, so only the voice matters here.
inline Bytes Tie(int voice = 0) { return Attribute(kAttributeNiffFlag, 0, voice); }

// A text token of the current encoding (16-bit characters) with its fields.
inline Bytes Text(int subCode, const std::wstring& text, int extra = 0) {
    int fields = TextFieldBytes(subCode);
    // A negative field size marks a text kind without characters. It gets the hairpin payload
    // instead, and the text argument is then ignored.
    if (fields < 0) fields = kHairpinPayloadBytes;
    Bytes t = {uint8_t(subCode << 3 | kTextToken), 0, 0};
    for (int i = 0; i < fields; i++) t.push_back(0);
    // Index 5 is the third payload byte, after the three bytes of the token's head.
    if (subCode == kTextRepeatEnding) t[5] = uint8_t(extra);
    if (TextFieldBytes(subCode) >= 0)
        for (wchar_t c : text) {
            // Characters are stored low byte first and without a terminator: "A" becomes 41 00.
            t.push_back(uint8_t(c));
            t.push_back(uint8_t(c >> 8));
        }
    // Done last, when the size is known; the three head bytes are not part of the payload. A text
    // of two characters counts its field bytes plus four.
    SetTextPayloadLength(t.data(), kCurrentScoreFormatVersion, int(t.size()) - 3);
    return t;
}
inline Bytes Ending(const std::wstring& text, int bars) { return Text(kTextRepeatEnding, text, bars); }

// Puts streams into the main score's slots 1..n (slot 0 empty) and restores
// the score when it goes.
class TestScore {
public:
    // Saves the counts, the format version and the stave attributes before changing them. The
    // streams themselves are not saved: those present are freed, and slot 0 then gets an empty
    // one.
    TestScore() {
        savedCount_ = MainScore.staveCount;
        savedVersion_ = ScoreFormatVersion;
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        for (int s = 0; s < kScoreSlotCount; s++) {
            savedLines_[s] = StaveAttributes.lineCount[s];
            savedTab_[s] = StaveAttributes.tablature[s];
            memcpy(savedNames_[s], StaveAttributes.name[s], sizeof savedNames_[s]);
        }
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = 1;
        Set(0, {});
    }
    // Frees the test's streams and puts the saved values back, leaving no streams behind. Objects
    // that overlap must go in reverse order of creation, or the wrong values are restored.
    ~TestScore() {
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = savedCount_;
        ScoreFormatVersion = savedVersion_;
        for (int s = 0; s < kScoreSlotCount; s++) {
            StaveAttributes.lineCount[s] = savedLines_[s];
            StaveAttributes.tablature[s] = savedTab_[s];
            memcpy(StaveAttributes.name[s], savedNames_[s], sizeof savedNames_[s]);
        }
    }
    // A copy would free the streams and restore the globals a second time, so copying is ruled
    // out.
    TestScore(const TestScore&) = delete;
    TestScore& operator=(const TestScore&) = delete;

    // Can be called again for the same slot, since the old block is freed first. The bytes are
    // copied, so the caller's vector may go at once.
    void Set(int slot, const Bytes& bytes, const wchar_t* name = L"Stave", int lines = 5) {
        free(ScoreStreams.block[slot]);
        // The 32 spare bytes keep the allocation from being empty even for an empty stream; they
        // are not initialised and not counted in used.
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + 32));
        if (!bytes.empty()) memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
        StaveAttributes.lineCount[slot] = lines;
        StaveAttributes.tablature[slot] = 0;
        wcsncpy(StaveAttributes.name[slot], name, kStaveNameChars - 1);
        // wcsncpy adds no terminator when the name fills the space, so the last character is set
        // by hand.
        StaveAttributes.name[slot][kStaveNameChars - 1] = 0;
        // The count includes slot 0, so filling slot 2 makes it 3. It grows but does not shrink.
        if (MainScore.staveCount < slot + 1) MainScore.staveCount = slot + 1;
    }

private:
    int32_t savedCount_;
    uint8_t savedVersion_;
    int32_t savedLines_[kScoreSlotCount];
    uint16_t savedTab_[kScoreSlotCount];
    wchar_t savedNames_[kScoreSlotCount][kStaveNameChars];
};

// ---- reading a written file back ----

struct MidiEvent {
    // Counted from the start of the track, the delta times already added up.
    int64_t tick;
    Bytes bytes;  // status and data, or FF type and data (length left out)
};

struct MidiTrack {
    Bytes raw;  // the chunk's bytes after its length
    std::vector<MidiEvent> events;
};

struct MidiFile {
    // Stays false on every early return of ParseMidi, so a caller checks it before trusting the
    // tracks.
    bool ok = false;
    int format = -1, trackCount = -1, division = -1;
    std::vector<MidiTrack> tracks;
};

// Takes seven bits a byte, highest first, until a byte without bit 7: 83 00 gives 384. It only
// ever clears *ok, so the caller sets it to true beforehand and can test it after several reads.
inline uint32_t ReadVarLen(const Bytes& b, size_t* at, bool* ok) {
    uint32_t value = 0;
    for (int i = 0; i < 5; i++) {
        if (*at >= b.size()) {
            *ok = false;
            return 0;
        }
        uint8_t c = b[(*at)++];
        value = value << 7 | (c & 0x7F);
        if (!(c & 0x80)) return value;
    }
    *ok = false;
    return 0;
}

// Stricter than a player needs to be: the header must be six bytes long, a chunk other than MTrk
// ends the parse, and every event must write out its status, since running status is not followed.
inline MidiFile ParseMidi(const Bytes& b) {
    MidiFile f;
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    };
    auto u16 = [&](size_t at) { return int(b[at] << 8 | b[at + 1]); };
    if (b.size() < 14 || memcmp(b.data(), "MThd", 4) != 0 || u32(4) != 6) return f;
    f.format = u16(8);
    f.trackCount = u16(10);
    f.division = u16(12);
    size_t at = 14;
    bool ok = true;
    // Fewer than eight bytes left cannot hold a chunk's head; the loop then stops short of the end
    // and the last check fails.
    while (at + 8 <= b.size()) {
        if (memcmp(b.data() + at, "MTrk", 4) != 0) return f;
        uint32_t length = u32(at + 4);
        at += 8;
        if (at + length > b.size()) return f;
        MidiTrack track;
        track.raw.assign(b.begin() + long(at), b.begin() + long(at + length));
        size_t p = 0;
        int64_t tick = 0;
        const Bytes& r = track.raw;
        bool ended = false;
        while (p < r.size() && ok) {
            tick += ReadVarLen(r, &p, &ok);
            if (!ok || p >= r.size()) break;
            uint8_t status = r[p];
            MidiEvent e{tick, {}};
            if (status == 0xFF) {
                uint8_t type = r[p + 1];
                p += 2;
                uint32_t n = ReadVarLen(r, &p, &ok);
                e.bytes = {0xFF, type};
                e.bytes.insert(e.bytes.end(), r.begin() + long(p), r.begin() + long(p + n));
                p += n;
                if (type == 0x2F) ended = true;
            } else if (status == 0xF0) {
                p++;
                uint32_t n = ReadVarLen(r, &p, &ok);
                e.bytes = {0xF0};
                e.bytes.insert(e.bytes.end(), r.begin() + long(p), r.begin() + long(p + n));
                p += n;
            } else {
                // Program change and channel pressure have one data byte, the other channel
                // messages two.
                int size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
                e.bytes.assign(r.begin() + long(p), r.begin() + long(p + size));
                p += size_t(size);
            }
            track.events.push_back(e);
        }
        // An end-of-track event must have been met and the last event must end exactly where the
        // chunk does.
        if (!ended || p != r.size()) return f;
        f.tracks.push_back(track);
        at += length;
    }
    // Also refuses bytes left over after the last track and a track count that differs from the
    // header's.
    f.ok = ok && at == b.size() && int(f.tracks.size()) == f.trackCount;
    return f;
}

struct PlayedNote {
    int channel, pitch, velocity;
    int64_t start, end;
    bool operator==(const PlayedNote&) const = default;
};

// Note-ons paired with their note-offs (9n with velocity 0), in order of start.
inline std::vector<PlayedNote> NotesOf(const MidiTrack& track) {
    std::vector<PlayedNote> notes;
    for (const MidiEvent& e : track.events) {
        if ((e.bytes[0] & 0xF0) != 0x90) continue;
        int channel = e.bytes[0] & 0x0F;
        if (e.bytes[2] != 0) {
            notes.push_back({channel, e.bytes[1], e.bytes[2], e.tick, -1});
            continue;
        }
        for (PlayedNote& n : notes)
            if (n.end < 0 && n.pitch == e.bytes[1] && n.channel == channel) {
                n.end = e.tick;
                break;
            }
    }
    return notes;
}

// A file that cannot be opened gives no bytes, which ParseMidi then reports as not ok.
inline Bytes ReadAll(const std::wstring& path) {
    Bytes bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

inline bool Contains(const Bytes& haystack, const Bytes& needle) {
    // One line settles two cases: an empty needle is found in anything, a needle longer than the
    // haystack in nothing.
    if (needle.empty() || haystack.size() < needle.size()) return needle.empty();
    for (size_t i = 0; i + needle.size() <= haystack.size(); i++)
        if (memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

// GetTempPathW returns the folder with its closing backslash, so the name can follow directly.
// Only the path is built; no file is created.
inline std::wstring TempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

}  // namespace midi_test
