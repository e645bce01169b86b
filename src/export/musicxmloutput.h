// musicxmloutput.h: everything the MusicXML writer puts into its file goes
// through one MusicXmlOutput: indented tags, attribute tags, text and number
// elements, the escaping of texts, and optional sections that are written only
// once something goes into them. The record also carries the per-part state
// that the attribute, note, notation and bar writers keep between tokens.
//
// The file is ASCII with CR LF line ends and one blank of indentation per
// level: every text that comes from the score is escaped, one character
// reference per Unicode character.
//
// Every write is checked. After the first failed write nothing more is
// written, Failed() answers true, and Close() reports the failure, so a file
// cut short by a full disk is never taken for a finished export.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "export/descriptions.h"
#include "score/beatcounter.h"

class MusicXmlOutput;

// An element that is opened only when something is written into it, with its
// unopened parents first (so <notations><ornaments> appear together or not at
// all).
class CXMLOptionalSection {
public:
    explicit CXMLOptionalSection(const char* sectionName) : name(sectionName) {}
    virtual ~CXMLOptionalSection() = default;
    // Opens the parents that are not open, outermost first, then this one.
    virtual void Open(MusicXmlOutput& out);
    // Closes it when open.
    virtual void Close(MusicXmlOutput& out);

    const char* name;
    uint8_t open = 0;
    CXMLOptionalSection* parent = nullptr;
};

// The clef of one stave of a part, as written and as used for note reading.
struct MusicXmlClef {
    const char* sign = "G";
    int line = 2;          // 0: none written
    int octaveChange = 0;  // -2 .. 2
    uint8_t taken = 0;     // a clef token was read for the stave
    uint8_t pending = 0;
    uint8_t forced = 1;
};

// Every line of the written file ends so.
inline constexpr char kLineEnd[] = "\r\n";

const int kMaxStavesInPart = 64;

// Octaves 0 to 9 are the ones a <pitch> can name.
const int kMusicXmlOctaves = 10;

struct MusicXmlPitchState {
    int alter = 0;
    uint8_t tieCarry = 0;       // a tie from this pitch goes over the next bar line
    uint8_t resetAfterTie = 0;  // back to the key once the carried tie ends
};

const int kMusicXmlVoices = 4;
const int kMusicXmlTieSlots = 32;  // notehead position + 12, or the string
// MusicXML numbers overlapping slurs 1 to 6; a seventh open slur is dropped.
const int kMusicXmlSlurSlots = 6;

struct MusicXmlSlurSlot {
    uint8_t state = 0;  // 0 free, 1 waiting for its first note, 2 open
    int remaining = 0;  // ticks up to its last note
    int voice = 0;
};

struct MusicXmlTupletState {
    uint8_t startPending = 0;  // read, waiting for the voice's next note
    uint8_t active = 0;
    int remaining = 0;  // nominal ticks still to come
    int notesLeft = 0;
    int actual = 0, unit = 0;  // n notes of 1/unit ...
    CBeatCounter span;         // ... in the time of span
};

// What the note and notation writers carry from token to token within a part.
struct MusicXmlNoteState {
    uint8_t openTies[kMusicXmlVoices][kMusicXmlTieSlots] = {};
    uint8_t tieMarker = 0;
    int beamLevels[kMusicXmlVoices] = {};  // of the voice's last chord, while its beam goes on
    int pendingOrnament = 0;               // 1 mordent, 2 inverted mordent, 5 turn, 6 inverted turn, 7 trill
    int pendingPedal = 0;                  // 1 start, 2 stop
    int pendingSegnoCoda = 0;              // 1 segno, 2 coda
    MusicXmlSlurSlot slurs[kMusicXmlSlurSlots];
    MusicXmlTupletState tuplets[kMusicXmlVoices];
    uint8_t wedgeStartPending = 0, wedgeStopPending = 0;
    CNiffDescriptionHairpin wedge, wedgeStop;
};

// What the attribute writer keeps per part.
struct MusicXmlAttributeState {
    int divisions = 1;
    uint8_t divisionsWritten = 0;
    int staveIndex = 0;    // the part's first stave
    int stavesInPart = 1;  // always 1 here
    int transposition = 0;
    int fifths = 0;
    uint8_t keyPending = 0, keyForced = 1;
    int timeNumerator = 4, timeCode = 5;  // 4/4
    uint8_t timeSymbol = 0;
    uint8_t timePending = 0, timeForced = 1;
    MusicXmlClef clefs[kMaxStavesInPart];
    uint8_t staffDetailsWritten = 0, transpositionWritten = 0;
    uint8_t notesStarted = 0;
    // The least common multiple of the reduced denominators (in whole notes)
    // of every duration written in the part so far.
    int64_t durationLcm = 1;
};

class MusicXmlOutput {
public:
    using WriteRoutine = size_t (*)(FILE* file, const void* bytes, size_t n);

    MusicXmlOutput();
    ~MusicXmlOutput();  // closes a file still open (the result is then lost)
    MusicXmlOutput(const MusicXmlOutput&) = delete;
    MusicXmlOutput& operator=(const MusicXmlOutput&) = delete;

    // Creates the file (mode "wb"); false when it cannot be created.
    bool Create(const wchar_t* path);
    // Closes the file; false when any write or the close failed.
    bool Close();
    bool Failed() const { return failed_; }

    // Tests: every byte goes through this routine (default: the checked data
    // file writer); a short answer stands for a full disk. Null restores it.
    static void SetWriteRoutineForTesting(WriteRoutine routine);

    // ---- Primitives ----
    void WriteIndentation();
    // Indentation, "<name>", then the tail ("\r\n" or ""). A name ending in
    // "/" gives an empty element.
    void WriteOpenTag(const char* name, const char* tail);
    void OpenElement(const char* name);   // <name> CR LF, level + 1
    void CloseElement(const char* name);  // level - 1, indentation, </name> CR LF
    void CloseTag(const char* name);      // </name> CR LF, no indentation
    // Indentation, "<name=\"" prefix value "\"" suffix ">" tail: the name is
    // such as "part id" or "measure number".
    void WriteAttributeTag(const char* name, const char* value, const char* prefix, const char* suffix,
                           const char* tail);
    void WriteAttributeTag(const char* name, int value, const char* prefix, const char* suffix,
                           const char* tail);
    // The same with CR LF, level + 1.
    void OpenAttributeElement(const char* name, int value, const char* prefix = "");
    void OpenAttributeElement(const char* name, const char* value, const char* prefix = "");
    void WriteNumberElement(const char* name, int value);
    // <duration> in the part's divisions (PaddingRestDivisions); its reduced
    // denominator joins attributes.durationLcm. Throws CNiffWriterError when
    // that multiple outgrows what a divisions number can hold.
    void WriteDuration(const CBeatCounter& duration);
    void WriteCharacterElement(const char* name, char value);
    // A null text gives "<name />"; otherwise <name>escaped text</closing>,
    // closing being the name when not given.
    void WriteTextElement(const char* name, const wchar_t* text, const char* closingName = nullptr);
    void WriteTextElement(const char* name, const char* asciiText, const char* closingName = nullptr);
    void WriteRaw(const char* text, const char* tail);
    // <name="value">content</closing> on one line.
    void WriteAttributeValueElement(const char* name, const char* value, const char* content,
                                    const char* closingName);

    // ---- Optional sections ----
    // The section becomes current, its parent the one current before.
    void PushSection(CXMLOptionalSection* section);
    // Opens the current section (and its unopened parents); throws
    // CNiffWriterError when there is none.
    void OpenCurrentSection();
    // Closes the current section when open and makes its parent current;
    // throws CNiffWriterError when there is none.
    void CloseCurrentSection();
    CXMLOptionalSection* CurrentSection() const { return current_; }

    int indentation = 0;
    // Score lengths to tenths (page size, text offsets).
    double tenthsScale = 1.0;

    // ---- Per-part state ----
    CXMLOptionalSection attributesSection{"attributes"};
    MusicXmlAttributeState attributes;
    // The accidental in force per octave and step (C = 0 ... B = 6), from the
    // key and the notes of the bar; the note writer owns its use.
    MusicXmlPitchState pitches[kMusicXmlOctaves][7];
    MusicXmlNoteState notes;
    // The ending that the barlines start and stop (0: none).
    int endingNumber = 0, endingLength = 0, endingCountdown = 0;
    // The syllabic value last written for lyric verses 0 to 3 (0 single, 1
    // begin, 2 middle, 3 end); a word goes on while it is begin or middle.
    int lyricSyllabic[4] = {};

private:
    void Put(const char* text);
    void Put(const std::string& text) { Put(text.c_str()); }

    FILE* file_ = nullptr;
    bool failed_ = false;
    CXMLOptionalSection* current_ = nullptr;
};

// The text as the file holds it: printable ASCII letters, digits and the
// punctuation " !$%^*()-=_+[]{};'#:@~,./?" kept; the double quote, "&", "<"
// and ">" as entities; every other character as one hexadecimal character
// reference of its code point, at least four digits ("&#x00e9;",
// "&#x1d11e;"). A character XML cannot hold (a control character, a lone
// surrogate) becomes the replacement character's reference "&#xfffd;".
std::string EscapeMusicXmlText(const wchar_t* text);
