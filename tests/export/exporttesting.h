// exporttesting.h: helpers of the export tests: temporary files, a disk that
// fills up, and message boxes that never show.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "export/musicxmloutput.h"
#include "filebytes.h"

// A path in the temporary folder, deleted at the end.
class TempExportFile {
public:
    explicit TempExportFile(const wchar_t* name) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + name;
        DeleteFileW(path_.c_str());
    }
    ~TempExportFile() { DeleteFileW(path_.c_str()); }
    const wchar_t* path() const { return path_.c_str(); }
    std::string Text() const {
        std::vector<uint8_t> bytes = ReadBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::wstring path_;
};

// While it lives, the MusicXML output accepts `bytes` more bytes, then every
// write comes back short, as on a full disk.
class FailingDiskAfter {
public:
    explicit FailingDiskAfter(size_t bytes) {
        left_ = bytes;
        MusicXmlOutput::SetWriteRoutineForTesting(Write);
    }
    ~FailingDiskAfter() { MusicXmlOutput::SetWriteRoutineForTesting(nullptr); }

private:
    static size_t Write(FILE* file, const void* bytes, size_t n) {
        if (n > left_) return 0;
        left_ -= n;
        return fwrite(bytes, 1, n, file);
    }
    static inline size_t left_ = 0;
};

// ---- Scores built in the test --------------------------------------------------

#include <cstdlib>
#include <cstring>
#include <vector>

// Not midi/generalmidi.h: its clef names clash with the score tokens' ones.
void SetGeneralMidiTablePathForTesting(const wchar_t* path);
#include "score/score.h"
#include "score/streams.h"
#include "unicode/utils/messages.h"

// The main score's staves for one test: streams, line counts, tablature flags
// and names, all restored at the end. Message boxes are counted, never shown.
class ExportScore {
public:
    ExportScore() {
        savedCount_ = MainScore.staveCount;
        savedSize_ = MainScore.typicalStaveSize;
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = 1;
        MainScore.typicalStaveSize = 80;  // tenths scale 0.5
        previous_ = SetMessageBoxHandler(CountBox);
        boxes = 0;
        SetGeneralMidiTablePathForTesting(L"Z:\\nonexistent\\GeneralMIDI.txt");
    }
    ~ExportScore() {
        FreeScoreStreams(ScoreStreams);
        MainScore.staveCount = savedCount_;
        MainScore.typicalStaveSize = savedSize_;
        for (int s = 0; s < kScoreSlotCount; s++) {
            StaveAttributes.lineCount[s] = 5;
            StaveAttributes.tablature[s] = 0;
            StaveAttributes.name[s][0] = 0;
        }
        SetMessageBoxHandler(previous_);
        SetGeneralMidiTablePathForTesting(nullptr);
    }
    ExportScore(const ExportScore&) = delete;
    ExportScore& operator=(const ExportScore&) = delete;

    void Set(int slot, const std::vector<uint8_t>& bytes, int lines = 5, bool tablature = false,
             const wchar_t* name = L"") {
        free(ScoreStreams.block[slot]);
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + 32));
        if (!bytes.empty()) memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
        StaveAttributes.lineCount[slot] = lines;
        StaveAttributes.tablature[slot] = tablature ? 1 : 0;
        wcsncpy(StaveAttributes.name[slot], name, kStaveNameChars - 1);
        if (MainScore.staveCount < slot + 1) MainScore.staveCount = slot + 1;
    }

    static inline int boxes = 0;
    static inline std::wstring lastBox;

private:
    static int CountBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
        boxes++;
        lastBox = text ? text : L"";
        return IDOK;
    }
    int32_t savedCount_ = 0, savedSize_ = 0;
    MessageBoxHandler previous_ = nullptr;
};

// Tokens of a staff stream (encoding version 3 and later).
struct Tokens {
    std::vector<uint8_t> bytes;

    Tokens& Add(std::initializer_list<uint8_t> t) {
        bytes.insert(bytes.end(), t);
        return *this;
    }
    // Clef type (1 treble, 7 bass ...) and octave code.
    Tokens& Clef(int type, int octave = 0) { return Add({uint8_t(1 | type << 3), uint8_t(octave)}); }
    Tokens& Key(int fifths) {
        int n = fifths < 0 ? -fifths : fifths;
        return Add({uint8_t(2 | (fifths > 0 ? 8 : 0) | n << 4)});
    }
    // Denominator code 5 a quarter, 4 an eighth, 6 a half.
    Tokens& Time(int beats, int code, bool symbol = false) {
        return Add({uint8_t(3 | beats << 3), uint8_t(code | (symbol ? 0x20 : 0))});
    }
    // Duration codes: 4 eighth, 5 quarter, 6 half, 7 whole.
    Tokens& Note(int code, int voice = 0, int step = 4) {
        return Add({uint8_t(4 | 1 << 3), uint8_t(code << 2), 0, 0, uint8_t(voice << 3), uint8_t(step + 12)});
    }
    Tokens& Rest(int code, int voice = 0) { return Add({uint8_t(5 | code << 4), uint8_t(voice << 6)}); }

    // A chord in full. Each head is a staff step (0 the bottom line) and a
    // token accidental (1 natural, 2 sharp, 3 flat ...).
    struct Head {
        int step;
        int accidental = 0;
    };
    struct ChordFields {
        int code = 5;
        int voice = 0;
        std::vector<Head> heads = {{4}};
        int dots = 0;
        bool together = false;  // starts with the previous event
        bool beamed = false, beamStart = false;
        bool grace = false, small = false;
        int noteheadStyle = 0;  // 1 cross
        bool stemDown = false;  // byte 4 bit 5; clear: the stem points up
        int crossStaff = 0;     // byte 2 bits 3-4: 1 drawn on the stave above, 2 below
        int articulationCode = 0, articulationFlags = 0;
    };
    Tokens& Chord(const ChordFields& c) {
        std::vector<uint8_t> t = {
            uint8_t(4 | c.heads.size() << 3),
            uint8_t((c.together ? 1 : 0) | c.code << 2 | c.dots << 6),
            uint8_t(c.crossStaff << 3 | c.articulationCode << 5),
            uint8_t(c.articulationFlags | (c.small ? 0x80 : 0)),
            uint8_t(c.noteheadStyle | (c.grace ? 4 : 0) | c.voice << 3 | (c.beamed ? 0x40 : 0) |
                    (c.stemDown ? 0x20 : 0) | (c.beamStart ? 0x80 : 0)),
        };
        for (const Head& h : c.heads) t.push_back(uint8_t((h.step + 12) | h.accidental << 5));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // Attributes: the next chord's tie, a slur of span/128, a pedal (0 down,
    // 1 up) and an ornament (0 trill ... 4 inverted turn).
    Tokens& Tie() { return Add({uint8_t(6 | 2 << 3), 0, 0, 0, 0}); }
    Tokens& Slur(int span128, int voice = 0) {
        return Add({uint8_t(6 | 1 << 3), uint8_t(span128), uint8_t(span128 >> 8 | voice << 6), 0x40, 0x88});
    }
    Tokens& Pedal(int value) { return Add({uint8_t(6 | 10 << 3), 0, 0, uint8_t(value), 0}); }
    Tokens& Ornament(int value) { return Add({uint8_t(6 | 12 << 3), 0, 0, uint8_t(value), 0}); }
    // A hairpin: sub-code 18 crescendo, 19 diminuendo.
    Tokens& Hairpin(int sub, int startX = 0, int opening = 10) {
        return Add({uint8_t(7 | sub << 3), 7, 0, uint8_t(startX), 0, 0x84, 40, 0, 0x84, uint8_t(opening)});
    }
    // A chord symbol: root and bass 0 to 16 (0 C, 6 E, 15 Bb), suffix 0 to 49.
    Tokens& ChordSymbol(int root, int suffix, int bass = -1) {
        if (bass < 0) bass = root;
        return Add({uint8_t(7 | 14 << 3), 7, 0, 0, 0x14, 0x02, 0, 0, uint8_t(root | (suffix & 7) << 5),
                    uint8_t(suffix >> 3 | bass << 3)});
    }
    // A repeat ending: the stored byte (its bars), then the label.
    Tokens& Ending(int bars, const wchar_t* label) {
        std::vector<uint8_t> t = {uint8_t(7 | 12 << 3), 0, 0, 0, 30, uint8_t(bars)};
        return Characters(t, label);
    }
    // n notes of unit 1/unitDenominator in the time of span/128.
    Tokens& Tuplet(int span128, int n, int unitDenominator, int voice = 0) {
        return Add({6, uint8_t(span128), uint8_t(span128 >> 8 | voice << 6), uint8_t(n),
                    uint8_t(128 / unitDenominator - 1)});
    }
    Tokens& BarEnd(int code = 0) { return Add({uint8_t(code << 3)}); }
    Tokens& SystemEnd() { return Add({0x80}); }
    Tokens& PageStart() { return Add({0x88}); }
    Tokens& End() { return Add({0x90}); }
    // A text placed on the page (title 5, composer 6, lyricist 7, copyright 8).
    Tokens& PageText(int sub, const wchar_t* text, int x = 0, int y = 0) {
        std::vector<uint8_t> t = {uint8_t(7 | sub << 3), 0, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y),
                                  uint8_t(y >> 8)};
        return Characters(t, text);
    }
    // A text placed relative to its note (lyric 1, expression 21 ...): offsets
    // as sign and magnitude bytes.
    Tokens& NoteText(int sub, const wchar_t* text, uint8_t x = 0, uint8_t y = 0) {
        std::vector<uint8_t> t = {uint8_t(7 | sub << 3), 0, 0, x, y};
        return Characters(t, text);
    }

private:
    Tokens& Characters(std::vector<uint8_t>& t, const wchar_t* text) {
        for (const wchar_t* c = text; *c; c++) {
            t.push_back(uint8_t(*c));
            t.push_back(uint8_t(*c >> 8));
        }
        t[1] = uint8_t(t.size() - 3);
        t[2] = uint8_t((t.size() - 3) >> 8);
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
};

// How often `part` occurs in `text`.
inline int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

#ifdef MERROWDALE_MUSICXML_SAMPLES
#include <gtest/gtest.h>

#include "export/musicxmlwriter.h"

// Exports the main score as `name` in the samples folder (where the DTD check
// reads it) and returns the whole document; a failed export fails the test.
inline std::string ExportSampleText(const char* name) {
    std::string folder = MERROWDALE_MUSICXML_SAMPLES;
    std::wstring path(folder.begin(), folder.end());
    CreateDirectoryW(path.c_str(), nullptr);
    std::string file = std::string(name) + ".xml";
    path += L"\\" + std::wstring(file.begin(), file.end());
    DeleteFileW(path.c_str());
    EXPECT_TRUE(WriteMusicXmlFile(path.c_str()))
        << name << " boxes " << ExportScore::boxes << " "
        << std::string(ExportScore::lastBox.begin(), ExportScore::lastBox.end());
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Exports as ExportSampleText does and returns the part of the stave, without
// its CRs.
inline std::string ExportPartText(const char* name, int stave = 1) {
    std::string xml = ExportSampleText(name);
    std::string open = "<part id=\"P" + std::to_string(stave) + "\">";
    size_t start = xml.find(open);
    size_t end = xml.find("</part>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    std::string part;
    for (size_t i = start; i < end + 7; i++)
        if (xml[i] != '\r') part += xml[i];
    return part + "\n";
}

// The text from the n-th (0 first) `from` to the end of the `to` after it.
inline std::string NthBetween(const std::string& text, const std::string& from, const std::string& to,
                              int n) {
    size_t at = 0;
    for (int i = 0; i <= n; i++) {
        at = text.find(from, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return "";
    }
    size_t end = text.find(to, at);
    return end == std::string::npos ? "" : text.substr(at, end + to.size() - at);
}
#endif
