// barpadderxml.cpp: padding rests as MusicXML notes.
#include "export/barpadderxml.h"

#include "export/musicxmloutput.h"
#include "score/readertime.h"

// Pads a bar by writing one rest note and moving the reader clock past it. Both emitters go
// through Write and differ in the type name: one looks it up from the duration's denominator, the
// other passes "whole". A denominator outside the table gives null, and Write then leaves the type
// element out.
const char* MusicXmlNoteTypeName(int denominator) {
    switch (denominator) {
    case 1: return "whole";
    case 2: return "half";
    case 4: return "quarter";
    case 8: return "eighth";
    case 16: return "16th";
    case 32: return "32nd";
    case 64: return "64th";
    case 128: return "128th";
    }
    return nullptr;
}

void CBarPadderXML::EmitRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) {
    Write(clock, duration, voice, MusicXmlNoteTypeName(duration.denominator));
}

void CBarPadderXML::EmitWholeBarRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) {
    Write(clock, duration, voice, "whole");
}

// The rest is recorded for its voice, so the clock reaches the bar's end.
void CBarPadderXML::Write(ReaderTimeState& clock, const CBeatCounter& duration, int voice, const char* type) {
    out_.OpenElement("note");
    out_.WriteOpenTag("rest/", "\r\n");
    out_.WriteDuration(duration);
    if (voice >= 0) out_.WriteNumberElement("voice", voice + 1);
    if (type) out_.WriteTextElement("type", type);
    out_.CloseElement("note");
    // A negative voice stands for all voices: no voice element is written, and voice 0's position
    // supplies the bar time.
    int v = voice < 0 ? kAllVoices : voice;
    clock.SetPendingDuration(v, duration);
    clock.SyncVoice(v, true);
    clock.timeInBar = clock.voices[voice < 0 ? 0 : voice].position;
}
