// musicxmlwriter.cpp: the MusicXML document: head, identification, defaults,
// part list, and the token walk of every stave (see musicxmlwriter.h).
#include "export/musicxmlwriter.h"

#include <algorithm>
#include <string>

#include "export/descriptions.h"
#include "export/exportoutcome.h"
#include "pages/pagedata.h"
#include "score/chorddecode.h"
#include "score/collectors.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/scorefile.h"
#include "score/tokens.h"
#include "score/transposer.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "resources/resourceids.h"

const char kMusicXmlDoctype[] =
    "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 2.0 Partwise//EN\" "
    "\"http://www.musicxml.org/dtds/partwise.dtd\">";

namespace {

const int kMeasureDistanceTenths = 100;  // of a stave's tenths, at a coda gap

const int kFirstPercussionKey = 35, kLastPercussionKey = 81;
const wchar_t* const kPercussionNames[kLastPercussionKey - kFirstPercussionKey + 1] = {
    L"Acoustic Bass Drum",
    L"Bass Drum 1",
    L"Side Stick",
    L"Acoustic Snare",
    L"Hand Clap",
    L"Electric Snare",
    L"Low Floor Tom",
    L"Closed Hi-Hat",
    L"High Floor Tom",
    L"Pedal Hi-Hat",
    L"Low Tom",
    L"Open Hi-Hat",
    L"Low-Mid Tom",
    L"Hi-Mid Tom",
    L"Crash Cymbal 1",
    L"High Tom",
    L"Ride Cymbal 1",
    L"Chinese Cymbal",
    L"Ride Bell",
    L"Tambourine",
    L"Splash Cymbal",
    L"Cowbell",
    L"Crash Cymbal 2",
    L"Vibraslap",
    L"Ride Cymbal 2",
    L"Hi Bongo",
    L"Low Bongo",
    L"Mute Hi Conga",
    L"Open Hi Conga",
    L"Low Conga",
    L"Hi Timbale",
    L"Low Timbale",
    L"High Agogo",
    L"Low Agogo",
    L"Cabasa",
    L"Maracas",
    L"Short Whistle",
    L"Long Whistle",
    L"Short Guiro",
    L"Long Guiro",
    L"Claves",
    L"Hi Wood Block",
    L"Low Wood Block",
    L"Mute Cuica",
    L"Open Cuica",
    L"Mute Triangle",
    L"Open Triangle",
};

// The first byte of a title, composer, lyricist and copyright text token.
const uint8_t kTitleTokenBytes[4] = {0x2F, 0x37, 0x3F, 0x47};

struct TitleTexts {
    std::wstring text[4];
    bool found[4] = {};
};

// The page texts of one stream's first page, the first of each kind only.
void ScanTitlesOf(int slot, TitleTexts& titles) {
    const uint8_t* stream = ScoreStreams.block[slot];
    int32_t used = ScoreStreams.used[slot];
    for (int32_t at = 0; stream && at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        const uint8_t* token = stream + at;
        if (ControlCodeOf(token[0]) == kCodePageStart) break;
        for (int kind = 0; kind < 4; kind++) {
            if (token[0] != kTitleTokenBytes[kind] || titles.found[kind]) continue;
            CNiffDescriptionTextGeneral general;
            general.ReadToken(token, 0, 1);
            titles.text[kind] = general.text;
            titles.found[kind] = true;
        }
    }
}

// The score's titles: page reading and the layout write the page's header
// texts into the page-wide slot 0; a title that stands on stave 1 counts
// when slot 0 has none of its kind.
TitleTexts ScanTitles() {
    TitleTexts titles;
    if (MainScore.staveCount < 2) return titles;
    ScanTitlesOf(0, titles);
    ScanTitlesOf(1, titles);
    return titles;
}

void WriteHead(MusicXmlOutput& out) {
    out.WriteRaw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", kLineEnd);
    out.WriteRaw(kMusicXmlDoctype, kLineEnd);
    out.WriteRaw("<score-partwise version=\"2.0\">", kLineEnd);
    out.indentation++;
}

void WriteIdentification(MusicXmlOutput& out, const TitleTexts& titles) {
    out.OpenElement("work");
    out.WriteTextElement("work-title", titles.text[0].c_str());
    out.CloseElement("work");
    out.OpenElement("identification");
    out.WriteTextElement("creator type=\"composer\"", titles.text[1].c_str(), "creator");
    out.WriteTextElement("creator type=\"poet\"", titles.text[2].c_str(), "creator");
    out.WriteTextElement("rights", titles.text[3].c_str());
    out.OpenElement("encoding");
    out.WriteTextElement("software", "Velkorant Merrowdale");
    out.WriteTextElement("encoding-description", "MusicXML 2.0");
    out.CloseElement("encoding");
    out.WriteTextElement("source", "Scanned sheet music");
    out.CloseElement("identification");
}

void WriteDefaults(MusicXmlOutput& out, int staveSize) {
    out.OpenElement("defaults");
    out.OpenElement("scaling");
    out.WriteNumberElement("millimeters", staveSize);
    out.WriteNumberElement("tenths", kMusicXmlTenths);
    out.CloseElement("scaling");
    out.OpenElement("page-layout");
    out.WriteNumberElement("page-height", int(ScorePageHeight254 * out.tenthsScale));
    out.WriteNumberElement("page-width", int(ScorePageWidth254 * out.tenthsScale));
    out.CloseElement("page-layout");
    out.CloseElement("defaults");
}

// A stave without a name (every stave of a read page whose instrument names
// were not read) is named as the score view labels it, "Staff 2" and
// "Sta. 2", so that the parts stay told apart in the program that opens it.
std::wstring NumberedStaffName(unsigned textId, int stave) {
    return ResourceString(textId) + L" " + std::to_wstring(stave);
}

void WriteScorePart(MusicXmlOutput& out, int stave, const MusicXmlInstrument& instrument) {
    const bool unnamed = StaveAttributes.name[stave][0] == 0;
    const std::wstring shown =
        unnamed ? NumberedStaffName(IDS_STAFF_NUMBERED, stave) : StaveAttributes.name[stave];
    const wchar_t* name = shown.c_str();
    out.OpenAttributeElement("score-part id", stave, "P");
    out.WriteTextElement("part-name", name);
    out.WriteTextElement("part-abbreviation", unnamed ? NumberedStaffName(IDS_STAFF_SHORT, stave).c_str()
                                                      : GetStaffDisplayName(stave).c_str());
    std::string part = "P";  // appended: see the drum ids in musicxmlnotes.cpp (-Wrestrict)
    part += std::to_string(stave);
    if (!instrument.percussion) {
        out.OpenAttributeElement("score-instrument id", (part + "-I1").c_str());
        out.WriteTextElement("instrument-name", name);
        out.CloseElement("score-instrument");
        out.OpenAttributeElement("midi-instrument id", (part + "-I1").c_str());
        out.WriteNumberElement("midi-channel", instrument.channel);
        out.WriteNumberElement("midi-program", instrument.program);
        out.CloseElement("midi-instrument");
    } else {
        // Instruments in position order, numbered as the drum table numbers them.
        for (int pass = 0; pass < 2; pass++)
            for (int p = 0; p < kDrumPositionCount; p++) {
                int number = instrument.drumTable[p];
                if (number < 0) continue;
                std::string id = part + "-I" + std::to_string(number);
                int key = instrument.drumKeys[p];
                if (pass == 0) {
                    out.OpenAttributeElement("score-instrument id", id.c_str());
                    bool named = key >= kFirstPercussionKey && key <= kLastPercussionKey;
                    out.WriteTextElement("instrument-name",
                                         named ? kPercussionNames[key - kFirstPercussionKey] : name);
                    out.CloseElement("score-instrument");
                } else {
                    out.OpenAttributeElement("midi-instrument id", id.c_str());
                    out.WriteNumberElement("midi-channel", instrument.channel);
                    out.WriteNumberElement("midi-program", instrument.program);
                    out.WriteNumberElement("midi-unpitched", key);
                    out.CloseElement("midi-instrument");
                }
            }
    }
    out.CloseElement("score-part");
}

// Every chord's decoded duration must be its nominal one in ticks, or the
// durations written would not add up to the bars.
void CheckChordDurations(int stave) {
    if (StaveAttributes.tablature[stave]) return;
    const uint8_t* stream = ScoreStreams.block[stave];
    int32_t used = ScoreStreams.used[stave];
    for (int32_t at = 0; stream && at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        const uint8_t* token = stream + at;
        if (TokenKindOf(token) != kChordToken) continue;
        StaveChord chord;
        chord.DecodeHeader(token);
        const CBeatCounter& d = chord.duration;
        int ticks = NoteCodeTicks(chord.durationCode, chord.dots);
        if (d.denominator <= 0 || kWholeNoteTicks % d.denominator != 0 ||
            d.numerator * (kWholeNoteTicks / d.denominator) != ticks)
            throw CNiffWriterError();
    }
}

// The walk of the stave's tokens into `out`, with the part's state reset.
void WalkPart(MusicXmlOutput& out, const CExportScoreIndex& index, int stave, const CBeatCounter& pickup,
              int divisions) {
    MusicXmlInstrument instrument = LookUpStaveInstrument(stave, nullptr);
    ResetPartAttributes(out, stave, divisions, instrument.transposition);
    out.lyricSyllabic[0] = out.lyricSyllabic[1] = out.lyricSyllabic[2] = out.lyricSyllabic[3] = 0;
    MusicXmlStaveWalk walk(out, index, stave, 0);
    walk.pickupLength = pickup;
    int channel = 1;  // only the drum table is wanted here, not the part list's channel
    walk.instrument = LookUpStaveInstrument(stave, &channel);
    walk.Walk();
}

void WritePart(MusicXmlOutput& out, const CExportScoreIndex& index, int stave, const CBeatCounter& pickup) {
    CheckChordDurations(stave);
    int divisions = MusicXmlPartDivisions(index, stave, pickup);
    out.OpenAttributeElement("part id", stave, "P");
    WalkPart(out, index, stave, pickup, divisions);
    out.CloseElement("part");
}

void WriteDocument(MusicXmlOutput& out) {
    CExportScoreIndex index;
    index.IndexScoreAndPages();
    int staveSize = MainScore.typicalStaveSize > 0 ? MainScore.typicalStaveSize : kDefaultStaveSize254;
    out.tenthsScale = MusicXmlTenthsScale(staveSize);
    MusicXmlWalkTimeNumerator = 4;
    MusicXmlWalkTimeCode = 5;

    WriteHead(out);
    WriteIdentification(out, ScanTitles());
    WriteDefaults(out, staveSize);
    out.OpenElement("part-list");
    int channel = 1;
    for (int stave = 1; stave < MainScore.staveCount; stave++)
        WriteScorePart(out, stave, LookUpStaveInstrument(stave, &channel));
    out.CloseElement("part-list");
    CBeatCounter pickup = FindPickupBarLength(index);
    for (int stave = 1; stave < MainScore.staveCount; stave++) WritePart(out, index, stave, pickup);
    out.CloseElement("score-partwise");
}

}  // namespace

// The walk that writes the part, run first into an output without a file:
// every duration it writes counts, timed as it times them (tuplets, events
// dropped where a bar overruns, padding rests), so the part's divisions and
// its durations follow one rule and none is written as a fraction of a
// division. Nothing else of the walk depends on the divisions.
int MusicXmlPartDivisions(const CExportScoreIndex& index, int stave, const CBeatCounter& pickup) {
    MusicXmlOutput measuring;
    WalkPart(measuring, index, stave, pickup, 1);
    return DivisionsPerQuarter(int(measuring.attributes.durationLcm));
}

double MusicXmlTenthsScale(int staveSize254) { return 1.0 / (std::max(staveSize254, 1) * 0.25 / 10.0); }

// The score's own file name stays as it is: taking the exported file's name
// for the score would make the next Save write a score file over the export.
// The document is written beside path and replaces the file there only when
// complete: a full disk or a score the writer refuses keeps the old export.
bool WriteMusicXmlFile(const wchar_t* path) {
    SaveWorkingPageData(false);
    bool refused = false;
    FileErrorRecord* failed = ReplaceFileFromTemp(path, [&](const wchar_t* temp) {
        MusicXmlOutput out;
        if (!out.Create(temp)) return false;
        try {
            WriteDocument(out);
        } catch (const CNiffWriterError&) {
            out.Close();
            refused = true;
            return false;
        }
        return out.Close();
    });
    return FinishExport(refused, failed, path, IDS_EXPORT_FAILED);
}

// ---- The walk of one stave ---------------------------------------------------

MusicXmlStaveWalk::MusicXmlStaveWalk(MusicXmlOutput& o, const CExportScoreIndex& i, int s, int inPart)
    : out(o), index(i), stave(s), staveInPart(inPart) {}

void MusicXmlStaveWalk::Walk() {
    const IndexBarRecord* node = index.FindNode(0, stave);
    if (!node) throw CNiffWriterError();
    LoadClockFromNode(clock, *node);
    totalMeasures = index.GetTotalBars();
    measureLevel = out.indentation;
    if (pickupLength > CBeatCounter()) {
        out.WriteAttributeTag("measure number", 1, "", " implicit=\"yes\"", "\r\n");
        out.indentation++;
    } else {
        out.OpenAttributeElement("measure number", 1);
    }
    ScanForEnding(*this, 0, true);

    const uint8_t* stream = ScoreStreams.block[stave];
    int32_t used = ScoreStreams.used[stave];
    for (int32_t at = 0; stream && at < used && !endOfStream; at = NextTokenOffset(stream, at, used)) {
        if (!TokenFitsBefore(stream, at, used)) throw CNiffWriterError();
        const uint8_t* token = stream + at;
        current = at;
        switch (TokenKindOf(token)) {
        case kControlToken: OnControl(token); break;
        case kClefToken: OnClefToken(out, token, staveInPart); break;
        case kKeyToken: OnKeyToken(out, token); break;
        case kTimeToken: OnTimeToken(out, token, &timeTaken); break;
        case kChordToken: WriteChordToken(*this, token); break;
        case kRestToken: WriteRestToken(*this, token); break;
        case kAttributeToken: WriteAttributeToken(*this, token); break;
        case kTextToken:
            if (TextToken::SubCode::Get(token) == kTextCrescendo ||
                TextToken::SubCode::Get(token) == kTextDiminuendo)
                WriteWedgeToken(*this, token);
            break;
        }
    }
    // A stream still being written has no end byte: the part is closed all
    // the same, so the document stays whole.
    if (!endOfStream) {
        CloseAttributesIfCurrent(out);
        CloseMeasure();
    }
}

// The last measure stays open after its bar end; it is closed here, at the
// measure's own level.
void MusicXmlStaveWalk::CloseMeasure() {
    out.indentation = measureLevel + 1;
    out.CloseElement("measure");
    measureNumber = 0;
}

void MusicXmlStaveWalk::OnControl(const uint8_t* token) {
    CloseAttributesIfCurrent(out);
    barOverrun = 0;
    graceVoice = -1;
    int code = token[0] >> 3;
    if ((code >= 10 && code <= 15) || code >= 19) code = 0;
    int32_t next = current + 1;
    if (code <= kCodeBarEndLightLight) {
        if (code == kCodeStartRepeat && !noteSeen) {
            // A start repeat at the head of a system opens this measure.
            int deferred = WriteBarline(*this, code, "right");
            ScanForEnding(*this, current, false);
            WriteBarline(*this, deferred, "left");
            noteSeen = 1;
            return;
        }
        if (restBarsPending > 0) {
            // The bars a multi-bar rest stands for follow its own at once, as
            // empty measures; the bar line closes the last of them.
            for (; restBarsPending > 0 && measureNumber <= totalMeasures; restBarsPending--)
                EndBar(kBarlineNone);
            restBarsPending = 0;
            if (measureNumber > totalMeasures) return;
        }
        EndBar(code, next);
        timeTaken = 0;
        return;
    }
    switch (code) {
    case kCodeCodaGap:
        out.OpenElement("print");
        out.OpenElement("measure-layout");
        out.WriteNumberElement("measure-distance", int(out.tenthsScale * kMeasureDistanceTenths));
        out.CloseElement("measure-layout");
        out.CloseElement("print");
        return;
    case 16: OnSystemEnd(); return;
    case 17: return;  // page start
    case 18:
        if (!endOfStream) CloseMeasure();
        endOfStream = 1;
        return;
    }
}

void MusicXmlStaveWalk::OnSystemEnd() {
    if (barHasEvents) EndBar(10);
    int held = 0;
    index.GetLongestSystem(systemCounter, nullptr, &held);
    int pending = barsCounted + held - measureNumber;
    if (pending < 0) throw CNiffWriterError();
    // Bars this stave lacks in the system become measures of a whole-bar rest,
    // the score's last measure included. The measure about to open exists
    // while its number is at most the total: the last system, too, starts
    // with its print and its own clock.
    for (; pending != 0 && measureNumber <= totalMeasures; pending--) EndBar(10);
    barsCounted += held;
    systemCounter++;
    if (measureNumber <= totalMeasures) {
        const IndexBarRecord* node = index.FindNode(systemCounter, stave);
        if (!node) throw CNiffWriterError();
        WriteNewSystemPrint(*this);
        LoadClockFromNode(clock, *node);
    }
    ScanForEnding(*this, current + 1, true);
    restBarsPending = 0;
    noteSeen = 0;
    timeTaken = 0;
}
