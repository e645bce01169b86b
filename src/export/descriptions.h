// descriptions.h: every text token of a stave and every hairpin reaches the
// export writers as a description: it decodes its token once and then writes
// itself as NIFF (a chunk with its tags, through the NIFF kit's current
// storage) or as MusicXML (a direction, a lyric). MakeTextDescription picks the
// class from the text sub-code; MakeReaderTextDescription builds and reads one
// from what a score reader reports.
//
// NIFF operations answer 0 when the kit fails and 1 otherwise; MusicXML
// operations write through the output, which keeps its own failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "score/beatcounter.h"
#include "score/readerrecords.h"

class MusicXmlOutput;
class CNiffDescriptionTextLyric;
class CNiffDescriptionTextDynamic;

class CNiffDescription {
public:
    virtual ~CNiffDescription() = default;
};

class CNiffDescriptionText : public CNiffDescription {
public:
    // Reads the text (ReadText), then keeps the string id (the text's offset
    // in the NIFF string table; 0 outside the NIFF writer).
    virtual void ReadToken(const uint8_t* token, int stringId, int filter);
    // The token's characters, filtered when asked.
    virtual void ReadText(const uint8_t* token, int filter);
    virtual bool NeedsString() const { return true; }
    virtual int WriteNiff() { return WriteNiffChunk(); }
    virtual int WriteNiffChunk();  // "text": the string id
    virtual void WriteMusicXml(MusicXmlOutput&) {}
    virtual CNiffDescriptionTextLyric* AsLyric() { return nullptr; }
    virtual CNiffDescriptionTextDynamic* AsDynamic() { return nullptr; }
    // Where the characters start in the token, and how many there are.
    virtual int TextStart(const uint8_t* token) const = 0;
    virtual int TextLength(const uint8_t* token) const = 0;
    virtual std::unique_ptr<CNiffDescriptionText> Clone() const = 0;

    std::wstring text;
    uint8_t hasText = 0;  // the text has been read or set
    int stringId = 0;
    int x = 0, y = 0;
};

// Texts placed on the page: x and y are page positions.
class CNiffDescriptionTextAbsolute : public CNiffDescriptionText {
public:
    int TextStart(const uint8_t* token) const override;
    int TextLength(const uint8_t* token) const override;
    int WriteNiff() override;  // chunk, anchor "pghd", absolute placement x, y
    // The text, the string id and the page position (twice the stored values).
    virtual void ReadAbsolute(const uint8_t* token, int stringId);
};

// Texts attached to a note: x and y are offsets from it.
class CNiffDescriptionTextRelative : public CNiffDescriptionText {
public:
    void ReadToken(const uint8_t* token, int stringId, int filter) override;
    int TextStart(const uint8_t* token) const override;
    int TextLength(const uint8_t* token) const override;
    int WriteNiff() override;  // chunk, anchor "tmsl", placement x and -y
    void WriteMusicXml(MusicXmlOutput& out) override { WriteMusicXmlDirection(out); }
    // <direction placement="above"> with the direction type, then the offset.
    virtual void WriteMusicXmlDirection(MusicXmlOutput& out);
    virtual void WriteMusicXmlDirectionType(MusicXmlOutput& out);  // <words>
    virtual void WriteMusicXmlOffset(MusicXmlOutput& out);         // <offset>0</offset>
};

// A text the program makes itself (the bar count of a multi-bar rest).
class CNiffDescriptionTextLabel : public CNiffDescriptionText {
public:
    int TextStart(const uint8_t*) const override { return 0; }
    int TextLength(const uint8_t*) const override { return 0; }
    void ReadText(const uint8_t*, int) override {}
    std::unique_ptr<CNiffDescriptionText> Clone() const override;
    void SetNumberText(int number, int id);
    void SetText(const wchar_t* value, int id);
};

#define MERROWDALE_TEXT_CLASS(Name, Base)                              \
    class Name : public Base {                                         \
    public:                                                            \
        std::unique_ptr<CNiffDescriptionText> Clone() const override { \
            return std::make_unique<Name>(*this);                      \
        }                                                              \
    };
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextTitle, CNiffDescriptionTextAbsolute)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextSubtitle, CNiffDescriptionTextAbsolute)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextComposer, CNiffDescriptionTextAbsolute)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextLyricist, CNiffDescriptionTextAbsolute)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextPageNumber, CNiffDescriptionTextAbsolute)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextGeneral, CNiffDescriptionTextAbsolute)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextMisc, CNiffDescriptionTextRelative)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextRehearsal, CNiffDescriptionTextRelative)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextCopyright, CNiffDescriptionTextRelative)
MERROWDALE_TEXT_CLASS(CNiffDescriptionTextTechnique, CNiffDescriptionTextRelative)
#undef MERROWDALE_TEXT_CLASS

// A tempo text. When it reads as a metronome mark ("<Quarter> = 120") it is
// written as a <metronome>; any other tempo text is written as words.
class CNiffDescriptionTextMetronome : public CNiffDescriptionTextRelative {
public:
    std::unique_ptr<CNiffDescriptionText> Clone() const override {
        return std::make_unique<CNiffDescriptionTextMetronome>(*this);
    }
    void ReadToken(const uint8_t* token, int stringId, int filter) override;
    void WriteMusicXml(MusicXmlOutput& out) override { WriteMusicXmlDirection(out); }
    void WriteMusicXmlDirection(MusicXmlOutput& out) override;
    // <metronome> with its beat unit (a quarter when the mark names none
    // the format knows) and the rate.
    void WriteMusicXmlMetronome(MusicXmlOutput& out);

    int perMinute = 0;  // 0: the text is no metronome mark
    int beatUnit = 0;   // ParseMetronomeMark's note-value code
};

// Dynamics words, in the order of their NIFF codes 1 to 18.
const int kDynamicWordCount = 18;
extern const wchar_t* const kDynamicWords[kDynamicWordCount];
// The word's code 1 to 18 (exact, case-sensitive), 0 for any other text.
int DynamicWordIndex(const std::wstring& text);

class CNiffDescriptionTextDynamic : public CNiffDescriptionTextRelative {
public:
    std::unique_ptr<CNiffDescriptionText> Clone() const override {
        return std::make_unique<CNiffDescriptionTextDynamic>(*this);
    }
    bool NeedsString() const override { return Index() == 0; }
    int WriteNiffChunk() override;  // "dynm" with the code, or "text"
    // Only the dynamics marks (codes 1 to 15) make a direction.
    void WriteMusicXmlDirection(MusicXmlOutput& out) override;
    void WriteMusicXmlDirectionType(MusicXmlOutput& out) override;
    void WriteMusicXmlOffset(MusicXmlOutput& out) override;
    CNiffDescriptionTextDynamic* AsDynamic() override { return this; }
    int Index() const { return DynamicWordIndex(text); }
};

class CNiffDescriptionTextLyric : public CNiffDescriptionTextRelative {
public:
    std::unique_ptr<CNiffDescriptionText> Clone() const override {
        return std::make_unique<CNiffDescriptionTextLyric>(*this);
    }
    int WriteNiffChunk() override;  // "lyrc": string id, verse
    // Lyrics are written by the lyric list, verse by verse, not in passing.
    void WriteMusicXml(MusicXmlOutput&) override {}
    // <lyric number="verse + 1"> with its syllabic and text.
    void WriteMusicXmlDirection(MusicXmlOutput& out) override;
    CNiffDescriptionTextLyric* AsLyric() override { return this; }

    uint8_t verse = 0;
};

class CNiffDescriptionTextGuitarChord : public CNiffDescriptionTextRelative {
public:
    std::unique_ptr<CNiffDescriptionText> Clone() const override {
        return std::make_unique<CNiffDescriptionTextGuitarChord>(*this);
    }
    // The chord symbol's name in the music font's spelling, when the token has one.
    void ReadText(const uint8_t* token, int filter) override;
    bool NeedsString() const override { return hasSymbol != 0; }
    // Without a symbol nothing at all: placement tags without their chunk
    // would land in the chunk before.
    int WriteNiff() override { return hasSymbol ? CNiffDescriptionTextRelative::WriteNiff() : 1; }
    int WriteNiffChunk() override;  // "chrd": string id; nothing without a symbol

    uint8_t hasSymbol = 0;
};

class CNiffDescriptionTextGuitarGrid : public CNiffDescriptionTextRelative {
public:
    std::unique_ptr<CNiffDescriptionText> Clone() const override {
        return std::make_unique<CNiffDescriptionTextGuitarGrid>(*this);
    }
    // Six characters, one per string: "x" not played, "0" open, else the
    // character "0" + base fret + value.
    void ReadText(const uint8_t* token, int filter) override;
    int WriteNiff() override { return WriteNiffChunk(); }
    int WriteNiffChunk() override;  // "gtgr": the two grid bytes, string id

    uint8_t gridStrings = 0, gridFrets = 0;
};

// A chord diagram's base fret and six string values (7: not played). Throws
// CNiffWriterError for a token too short for it.
struct ChordGrid {
    int baseFret = 0;
    int values[6] = {};
};
ChordGrid DecodeChordGridToken(const uint8_t* token);

class CNiffDescriptionHairpin : public CNiffDescription {
public:
    static const uint8_t kDiminuendo = 1, kCrescendo = 2;
    // Placement in the score's units (scaled as the readers scale them).
    void ReadToken(const uint8_t* token);
    // The wedge's start or stop direction; throws CNiffWriterError for a kind
    // other than crescendo or diminuendo.
    virtual void WriteMusicXml(MusicXmlOutput& out, bool isStop);

    CBeatCounter span{1, 1};
    uint8_t kind = kCrescendo;
    int startX = 0, startY = 0, endX = 0, endY = 0;
    int spread = 0;
};

// The description class of a text sub-code (null for sub-codes without one,
// chord symbols included: they come as MakeReaderTextDescription kinds).
std::unique_ptr<CNiffDescriptionText> MakeTextDescription(int subCode);
// The description of a reported text, read from its token (or its label);
// null for texts that have none. stringId as ReadToken takes it.
std::unique_ptr<CNiffDescriptionText> MakeReaderTextDescription(const ReaderText& text, int stringId);

// Positions in tenths: the integer parts of value x scale, and of
// value x scale - 20 for a vertical one.
int MusicXmlRelativeX(int x, double scale);
int MusicXmlRelativeY(int y, double scale);
