// musicxmltexts.h: the texts that follow a note or rest, written as MusicXML:
// the note-attached texts as directions, the lyrics verse by verse.
#pragma once

#include "score/collectors.h"

class MusicXmlOutput;

// Collects for a CMRWReaderRelativeText: every text that has a MusicXML form
// writes itself at once (words, dynamics). Chord symbols are written as
// harmony by the direction writer and are left out here; lyrics belong to the
// lyric list.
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
