// musicxmltexts.cpp: note-attached texts and lyrics as MusicXML.
#include "export/musicxmltexts.h"

#include "export/descriptions.h"
#include "export/musicxmloutput.h"
#include "score/score.h"
#include "score/tokenfields.h"
#include "score/streams.h"

// Writes the texts attached to one event by running a fresh reader over the stave from the event's
// offset. Directions are written as the reader hands each text to CollectText, while lyrics are
// gathered in a list first and written by verse once the reader is done. The walker passed in is
// only copied from, so both runs can start from the same state.
void CMusicXmlRelativeTextWriter::CollectText(const ReaderText& text) {
    if (text.kind == kReaderTextGuitarChord) {
        CNiffDescriptionTextGuitarChordForMXML chord;
        if (text.token) chord.ReadToken(text.token, 0, 1);
        chord.WriteMusicXml(out_);
        return;
    }
    // Lyrics are left to WriteLyricsAfterEvent; writing them here too would put them out twice.
    if (text.kind != kReaderTextToken || text.subCode == kTextLyric) return;
    std::unique_ptr<CNiffDescriptionText> description = MakeReaderTextDescription(text, 0);
    // A text for which no description is made is skipped.
    if (description) description->WriteMusicXml(out_);
}

void CMXMLLyricList::OnLyric(const LyricEntry& lyric) {
    CNiffDescriptionTextLyric description;
    description.text = lyric.text;
    // Set by hand, as the description is filled from the collected entry and reads no token
    // itself.
    description.hasText = 1;
    description.x = lyric.x;
    description.y = lyric.y;
    description.verse = uint8_t(lyric.verse);
    description.WriteMusicXmlDirection(out_);
}

void WriteDirectionTextsAfterEvent(MusicXmlOutput& out, const CMRWReader& walker, int stave, int32_t offset) {
    CMusicXmlRelativeTextWriter writer(out);
    CMRWReaderRelativeText texts(writer);
    // The state is copied first, so that it cannot replace the stave and offset set next.
    texts.CopyStateFrom(walker);
    texts.SetStave(stave, offset);
    texts.Run(1);
}

void WriteLyricsAfterEvent(MusicXmlOutput& out, const CMRWReader& walker, int stave, int32_t offset) {
    CMXMLLyricList list(out);
    CMRWReaderLyrics lyrics(list);
    lyrics.CopyStateFrom(walker);
    lyrics.SetStave(stave, offset);
    lyrics.Run(1);
    // Has to follow Run, which fills the list.
    list.ForEachByVerse();
}

void WriteTextsAfterEvent(MusicXmlOutput& out, const CMRWReader& walker, int stave, int32_t offset) {
    WriteDirectionTextsAfterEvent(out, walker, stave, offset);
    WriteLyricsAfterEvent(out, walker, stave, offset);
}
