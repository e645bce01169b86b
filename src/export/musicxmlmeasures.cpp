// musicxmlmeasures.cpp: the end of a bar (padding, barline, the next measure),
// the barlines with their repeats and endings, the scan that finds an ending
// text in a bar, and the new-system print.
//
// An ending starts at the left barline of the measure its text is found in
// and counts its bars down to the right barline of its last one.
#include <algorithm>
#include <cstring>

#include "export/barpadderxml.h"
#include "export/musicxmlwriter.h"
#include "score/reader.h"
#include "score/score.h"
#include "score/textstrings.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

const int kBarlineAfterDouble = 13;  // the left barline after a double repeat

struct BarlineForm {
    const char* style;  // null: none
    const char* repeat;
};

BarlineForm FormOf(int type) {
    switch (type) {
    case kCodeBarEndDouble: return {"light-light", nullptr};
    case kCodeStartRepeat: return {"heavy-light", "forward"};
    case kCodeEndRepeat: return {"light-heavy", "backward"};
    case kCodeEndStartRepeat: return {"heavy-heavy", "backward"};
    case kCodeBarEndLightHeavy: return {"light-heavy", nullptr};
    case kCodeEditorDouble: return {"light-light", nullptr};
    case kCodeEditorFinal: return {"light-heavy", nullptr};
    case kCodeBarEndLightLight: return {"light-light", nullptr};
    case kBarlineAfterDouble: return {nullptr, "forward"};
    }
    return {nullptr, nullptr};
}

bool EndingStartsHere(const MusicXmlOutput& out) {
    return out.endingNumber != 0 && out.endingCountdown == out.endingLength + 1;
}

}  // namespace

int WriteBarline(MusicXmlStaveWalk& walk, int type, const char* location) {
    MusicXmlOutput& out = walk.out;
    const bool right = strcmp(location, "right") == 0;
    if (type == kCodeStartRepeat && right) return kCodeStartRepeat;
    if (type == kCodeBarEndNormal || type == kBarlineNone) {
        // A plain bar line is written only to carry an ending's start or stop.
        bool write = false;
        if (!right) {
            write = EndingStartsHere(out);
        } else if (out.endingNumber != 0) {
            if (out.endingCountdown == 1)
                write = true;
            else if (out.endingCountdown > 1)
                out.endingCountdown--;
        }
        if (!write) return 0;
    }
    BarlineForm form = FormOf(type);
    out.OpenAttributeElement("barline location", location);
    if (form.style) out.WriteTextElement("bar-style", form.style);
    if (!right && EndingStartsHere(out)) {
        out.WriteAttributeTag("ending type=\"start\" number", out.endingNumber, "", "/", "\r\n");
        out.endingCountdown--;
    } else if (right && out.endingNumber != 0) {
        if (out.endingCountdown == 1) {
            const char* how =
                out.endingNumber == 1 ? "ending type=\"stop\" number" : "ending type=\"discontinue\" number";
            out.WriteAttributeTag(how, out.endingNumber, "", "/", "\r\n");
            out.endingNumber = 0;
        }
        out.endingCountdown--;
    }
    if (form.repeat) out.WriteAttributeTag("repeat direction", form.repeat, "", "/", "\r\n");
    out.CloseElement("barline");
    return type == kCodeEndStartRepeat ? kBarlineAfterDouble : 0;
}

// Control tokens before the bar's first other token belong to the bar before.
void ScanForEnding(MusicXmlStaveWalk& walk, int32_t offset, bool atStart) {
    const uint8_t* stream = ScoreStreams.block[walk.stave];
    int32_t used = ScoreStreams.used[walk.stave];
    bool contentSeen = false;
    for (int32_t at = offset; stream && at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        const uint8_t* token = stream + at;
        if (TokenKindOf(token) == kControlToken) {
            if (contentSeen) return;
            continue;
        }
        contentSeen = true;
        if (TokenKindOf(token) != kTextToken || TextToken::SubCode::Get(token) != kTextRepeatEnding) continue;
        // A bar scanned twice (a start repeat at a system's head) starts its ending once.
        if (at == walk.endingTokenAt) continue;
        walk.endingTokenAt = at;
        int bars = 0;
        MusicXmlOutput& out = walk.out;
        out.endingNumber = EndingNumberFromText(token, &bars);
        out.endingLength = bars > 0 ? bars : 1;
        out.endingCountdown = out.endingLength + 1;
        if (atStart) WriteBarline(walk, kCodeBarEndNormal, "left");
    }
}

void WriteNewSystemPrint(MusicXmlStaveWalk& walk) {
    walk.out.WriteAttributeTag("print new-system", "yes", "", "/", "\r\n");
    ForceAttributesAfterNewSystem(walk.out);
}

namespace {

// Walks a stave's first bar and stops at its end before any padding: how far
// its longest voice reaches, whether that voice ends in a note, whether the bar
// opens with a rest, and how long the signature makes the bar.
class PickupBarReader : public CMRWReader {
public:
    void OnChord(const StaveChord& chord) override {
        CMRWReader::OnChord(chord);
        if (!chord.grace) {
            Last(chord.voice) = false;
            anyNote = true;
            anyEvent = true;
        }
    }
    void OnRest(const RestRecord& rest) override {
        CMRWReader::OnRest(rest);
        Last(rest.voice) = true;
        if (!anyEvent) opensWithRest = true;
        anyEvent = true;
    }
    void OnEndOfVoice(int) override {
        for (int v = 0; v < kReaderVoiceCount; v++) {
            CBeatCounter end = clock.voices[v].position.Sum(clock.voices[v].pending);
            if (end > reach || (end.SameValue(reach) && !endsInRest[v])) {
                reach = end;
                reachEndsInRest = endsInRest[v];
            }
        }
        barLength = clock.BarLength();
        unit = CBeatCounter(1, std::max(8, clock.timeSignature.denominator));
        ended = true;
        stopRequested = 1;
    }
    void OnControlCode11() override {}  // a page start before the first bar

    CBeatCounter reach, barLength, unit;
    bool reachEndsInRest = false;
    bool anyNote = false;
    bool anyEvent = false;
    bool opensWithRest = false;
    bool ended = false;

private:
    bool& Last(int voice) { return endsInRest[voice >= 0 && voice < kReaderVoiceCount ? voice : 0]; }
    bool endsInRest[kReaderVoiceCount] = {};
};

// A pick-up leads into the next bar with a note, and lasts whole eighths (or
// shorter notes of the signature's own kind): a first bar left short by a
// misread rest or beam usually ends in a rest or an odd sixteenth.
bool LooksLikePickup(const PickupBarReader& r) {
    if (r.reachEndsInRest || r.reach >= r.barLength) return false;
    int64_t n = int64_t(r.reach.numerator) * r.unit.denominator;
    return n % (int64_t(r.reach.denominator) * r.unit.numerator) == 0;
}

}  // namespace

CBeatCounter FindPickupBarLength(const CExportScoreIndex& index) {
    if (index.GetTotalBars() < 2) return CBeatCounter();  // a bar on its own leads nowhere
    CBeatCounter shortest, restsReach;
    bool found = false, shortestLooks = false, shortestWaits = false, filled = false;
    for (int stave = 1; stave <= index.StaveCount(); stave++) {
        const IndexBarRecord* node = index.FindNode(0, stave);
        if (!node) return CBeatCounter();
        PickupBarReader reader;
        reader.SetStave(stave, 0);
        reader.Begin({});
        LoadClockFromNode(reader.clock, *node);
        reader.Run(0);
        // An empty first bar (a rest not read), or one of rests only (a part
        // that waits through the pick-up), leaves the others to decide; but
        // a rest longer than the pick-up would move everything after it.
        if (!reader.ended || reader.reach <= CBeatCounter()) continue;
        if (!reader.anyNote) {
            if (reader.reach > restsReach) restsReach = reader.reach;
            continue;
        }
        // A stave whose notes fill its bar makes the bar a full one, unless
        // another stave waits with a rest before its notes lead in (below).
        if (reader.reach >= reader.barLength) {
            filled = true;
            continue;
        }
        // Staves that disagree: a stave read longer than the others has
        // voices run one after another that sound together, so the shortest
        // reading is the pick-up.
        if (!found || reader.reach < shortest) {
            shortest = reader.reach;
            shortestLooks = LooksLikePickup(reader);
            shortestWaits = reader.opensWithRest;
        } else if (reader.reach.SameValue(shortest)) {
            shortestLooks = shortestLooks && LooksLikePickup(reader);
            shortestWaits = shortestWaits || reader.opensWithRest;
        }
        found = true;
    }
    // A stave that fills the bar while another waits a rest and then leads in
    // with notes reads the pick-up's voices one after another (a chord held
    // under a moving voice at the same head); a stave merely read short has
    // no rest in front to say it waits.
    if (filled && !shortestWaits) return CBeatCounter();
    return found && shortestLooks && restsReach <= shortest ? shortest : CBeatCounter();
}

// The padding starts where the longest voice ends, in that voice, so the
// measure is always complete; a pick-up bar only up to its own length.
void MusicXmlStaveWalk::EndBar(int barlineType, int32_t endingScanFrom) {
    if (clock.timeInBar < CBeatCounter()) clock.timeInBar = CBeatCounter();
    CBeatCounter output = clock.GetVoiceEndTime();
    int longest = -1;
    CBeatCounter furthest;
    for (int v = 0; v < kReaderVoiceCount; v++) {
        CBeatCounter end = clock.voices[v].position.Sum(clock.voices[v].pending);
        if (end > furthest) {
            furthest = end;
            longest = v;
        }
    }
    clock.SyncVoice(kAllVoices, true);
    clock.timeInBar = clock.voices[0].position;
    if (longest >= 0) clock.currentVoice = longest;
    WriteOutputMove(out, output, clock.timeInBar);
    // Padding goes down to the padder's own smallest rest, never to one the
    // divisions allow: the divisions are measured from these rests as well.
    CBarPadderXML padder(out);
    if (measureNumber == 1 && pickupLength > CBeatCounter())
        padder.FillToTime(clock, pickupLength, CBeatCounter());
    else
        padder.FillToBarEnd(clock, CBeatCounter());
    clock.StartNextBar();
    barHasEvents = 0;
    CarryAccidentalsOverBarLine(out);
    int deferred = WriteBarline(*this, barlineType, "right");
    out.indentation--;
    int closed = measureNumber++;
    if (closed - firstMeasureNumber + 1 >= totalMeasures) return;  // the end of the stream closes it
    out.WriteIndentation();
    out.CloseTag("measure");
    out.OpenAttributeElement("measure number", measureNumber);
    // An ending that starts here shares the left barline with a repeat.
    if (endingScanFrom >= 0) ScanForEnding(*this, endingScanFrom, false);
    WriteBarline(*this, deferred, "left");
}
