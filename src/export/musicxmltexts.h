// musicxmltexts.h: the texts that follow a note or rest, written as MusicXML:
// the note-attached texts as directions, the lyrics verse by verse.
#pragma once

#include "export/descriptions.h"
#include "score/collectors.h"

class MusicXmlOutput;

// A chord symbol as MusicXML <harmony>: root, kind, bass and the degrees the
// kind does not say.
class CNiffDescriptionTextGuitarChordForMXML : public CNiffDescriptionTextGuitarChord {
public:
    std::unique_ptr<CNiffDescriptionText> Clone() const override {
        return std::make_unique<CNiffDescriptionTextGuitarChordForMXML>(*this);
    }
    // The symbol's indexes and its plain spelling ("Bb7b5/E"). Throws
    // CNiffWriterError for a root or bass index above 16.
    void ReadText(const uint8_t* token, int filter) override;
    void WriteMusicXml(MusicXmlOutput& out) override { WriteMusicXmlDirection(out); }
    // Nothing without a symbol. Throws CNiffWriterError for a suffix that
    // names no kind.
    void WriteMusicXmlDirection(MusicXmlOutput& out) override;

    wchar_t rootStep = L'C', bassStep = L'C';
    int rootAlter = 0, bassAlter = 0;
    int suffixIndex = 0;
};

// Collects for a CMRWReaderRelativeText: every text that has a MusicXML form
// writes itself at once (words, dynamics, metronome marks, chord symbols as
// harmony). Lyrics belong to the lyric list.
class CMusicXmlRelativeTextWriter : public CRelativeTextCollector {
public:
    explicit CMusicXmlRelativeTextWriter(MusicXmlOutput& out) : out_(out) {}
    void CollectText(const ReaderText& text) override;

private:
    MusicXmlOutput& out_;
};

// The lyrics of one note (collected by a CMRWReaderLyrics), written verse by
// verse as <lyric> elements with their syllabic.
class CMXMLLyricList : public CMRWLyricList {
public:
    explicit CMXMLLyricList(MusicXmlOutput& out) : out_(out) {}
    void OnLyric(const LyricEntry& lyric) override;

private:
    MusicXmlOutput& out_;
};

// Runs both readers from the chord or rest token at `offset` of the stave and
// writes what they find: directions first, then the lyrics.
void WriteTextsAfterEvent(MusicXmlOutput& out, const CMRWReader& walker, int stave, int32_t offset);
// Each half alone: the directions go before a note, its lyrics inside it.
void WriteDirectionTextsAfterEvent(MusicXmlOutput& out, const CMRWReader& walker, int stave, int32_t offset);
void WriteLyricsAfterEvent(MusicXmlOutput& out, const CMRWReader& walker, int stave, int32_t offset);
