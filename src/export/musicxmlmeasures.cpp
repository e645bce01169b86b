// musicxmlmeasures.cpp: what a measure holds besides its attributes: notes,
// rests, directions and barlines, and the end of a bar.
//
// The notes, rests, notations, directions, barlines and endings are written
// by their own writers, which are still to come; until then a chord or rest
// only moves the stave's clock on (so that the bar padding fills exactly what
// is missing), and attributes, wedges, barlines and endings write nothing.
#include "export/barpadderxml.h"
#include "export/musicxmlwriter.h"
#include "score/chorddecode.h"
#include "score/readerrecords.h"
#include "score/tokenfields.h"

#include <string>

namespace {

void PlaceOnClock(MusicXmlStaveWalk& walk, int voice, bool withPrevious, const CBeatCounter& duration) {
    ReaderTimeState& clock = walk.clock;
    if (clock.timeInBar < CBeatCounter()) clock.timeInBar = CBeatCounter();
    if (withPrevious) {
        clock.SetVoicePosition(voice);
    } else {
        clock.SyncVoice(voice, true);
        clock.timeInBar = clock.voices[voice].position;
    }
    clock.SetPendingDuration(voice, duration);
    walk.noteSeen = 1;
    walk.barHasEvents = 1;
}

}  // namespace

void WriteChordToken(MusicXmlStaveWalk& walk, const uint8_t* token) {
    CloseAttributesIfCurrent(walk.out);
    ChordHeader chord = DecodeChordHeader(token);
    PlaceOnClock(walk, chord.voice, chord.startsWithPrevious, chord.grace ? CBeatCounter() : chord.duration);
}

void WriteRestToken(MusicXmlStaveWalk& walk, const uint8_t* token) {
    CloseAttributesIfCurrent(walk.out);
    RestRecord rest = DecodeRestRecord(token, walk.clock);
    PlaceOnClock(walk, rest.voice, rest.startsWithPrevious, rest.duration);
}

void WriteAttributeToken(MusicXmlStaveWalk&, const uint8_t*) {}
void WriteWedgeToken(MusicXmlStaveWalk&, const uint8_t*) {}

// Only the start repeat is deferred to the next measure's left barline.
int WriteBarline(MusicXmlStaveWalk&, int type, const char* location) {
    return type == kCodeStartRepeat && std::string(location) == "right" ? kCodeStartRepeat : 0;
}

void ScanForEnding(MusicXmlStaveWalk&, int32_t, bool) {}

void WriteNewSystemPrint(MusicXmlStaveWalk& walk) {
    walk.out.WriteAttributeTag("print new-system", "yes", "", "/", "\r\n");
    ForceAttributesAfterNewSystem(walk.out);
}

void MusicXmlStaveWalk::EndBar(int barlineType) {
    // Every voice ends where the furthest one ends; the current voice is then
    // filled to the bar's length.
    if (clock.timeInBar >= CBeatCounter()) {
        clock.SyncVoice(kAllVoices, false);
        clock.timeInBar = clock.voices[0].position;
    }
    CBarPadderXML padder(out, out.attributes.divisions);
    padder.FillToBarEnd(clock, padder.Unit());
    clock.StartNextBar();
    barHasEvents = 0;
    int deferred = WriteBarline(*this, barlineType, "right");
    out.indentation--;
    int closed = measureNumber++;
    if (closed - firstMeasureNumber + 1 >= totalMeasures) return;  // the end of the stream closes it
    out.WriteIndentation();
    out.CloseTag("measure");
    out.OpenAttributeElement("measure number", measureNumber);
    WriteBarline(*this, deferred, "left");
}
