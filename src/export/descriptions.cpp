// descriptions.cpp: decoding and writing of the text and hairpin descriptions
// (see descriptions.h).
#include "export/descriptions.h"

#include <string>

#include "export/musicxmloutput.h"
#include "midi/midiutils.h"
#include "platform/niff/niffio.h"
#include "score/textstrings.h"
#include "score/tokens.h"

namespace {

// Turns text and hairpin tokens into description objects, then writes them as NIFF chunks or
// MusicXML elements. For texts, a factory picks the class, ReadToken fills the fields through the
// virtual ReadText, and the write methods work from what was stored, so reading must come first.
// Subclasses replace single steps such as the chunk, the direction type or the offset, while the
// shared method keeps the order. Lyrics also depend on syllable state held in the output.
const int kRelativeYShiftTenths = 20;  // directions sit this far above the note's offset
const int kAbsolutePositionScale = 2;  // page positions are stored halved
const int kPlacementAnchorTag = 3;     // anchor override
const int kAbsolutePlacementTag = 1;
const int kLastDynamicsMark = 15;  // "fp"; the hairpin words after it make no mark
const int kLastSoundedDynamic = 10;
const int kGridValueBits = 3;
const int kNotPlayed = 7;
const int kLyricVersesTracked = 4;

// Metronome note-value codes: 0 whole ... 5 32nd, then the same dotted from 7.
const char* const kBeatUnits[] = {"whole", "half", "quarter", "eighth", "16th", "32nd"};
const int kBeatUnitCount = 6;
const int kQuarterBeatUnit = 2;
// Codes from 7 up are the plain code plus 7, so 9 is a dotted quarter; 6 belongs to neither group.
const int kFirstDottedBeatUnit = 7;

// <sound dynamics> for pppp .. ffff.
const int kSoundDynamics[kLastSoundedDynamic] = {11, 26, 40, 54, 69, 83, 98, 112, 127, 141};

enum Syllabic : int { kSingle = 0, kBegin = 1, kMiddle = 2, kEnd = 3 };
const char* const kSyllabicNames[] = {"single", "begin", "middle", "end"};

int TokenVersion() { return ScoreFormatVersion; }

// The first payload bytes must be there before they are read.
void NeedPayload(const uint8_t* token, int bytes) {
    if (TextPayloadLength(token, TokenVersion()) < bytes) throw CNiffWriterError();
}

// Ends with an open relative-x because WriteAttributeTag adds its value: "words", y 24 and scale
// 0.5 give words relative-y="-8" relative-x.
std::string PositionAttributes(const char* element, int y, double scale) {
    return std::string(element) + " relative-y=\"" + std::to_string(MusicXmlRelativeY(y, scale)) +
           "\" relative-x";
}

}  // namespace

// The ranges 1 to 10 and 1 to 15 decide which words get a sound level and which make a direction,
// so inserting a word shifts both limits.
const wchar_t* const kDynamicWords[kDynamicWordCount] = {
    L"pppp", L"ppp", L"pp", L"p",   L"mp", L"mf", L"f",     L"ff",        L"fff",
    L"ffff", L"sp",  L"sf", L"sfz", L"fz", L"fp", L"cresc", L"crescendo", L"dim",
};

int DynamicWordIndex(const std::wstring& text) {
    for (int i = 0; i < kDynamicWordCount; i++)
        if (text == kDynamicWords[i]) return i + 1;
    return 0;
}

int MusicXmlRelativeX(int x, double scale) { return int(x * scale); }
int MusicXmlRelativeY(int y, double scale) { return int(y * scale - kRelativeYShiftTenths); }

// ---- Base --------------------------------------------------------------------

void CNiffDescriptionText::ReadToken(const uint8_t* token, int id, int filter) {
    ReadText(token, filter);
    stringId = id;
}

void CNiffDescriptionText::ReadText(const uint8_t* token, int filter) {
    int count = TextLength(token);
    text = count > 0 ? CopyTextTokenString(token + TextStart(token), count, filter != 0) : std::wstring();
    hasText = 1;
}

int CNiffDescriptionText::WriteNiffChunk() {
    return NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("text")) && NIFFIOWriteSTROFFSET(stringId);
}

// The characters are where the token's own layout puts them, whatever the
// class: a copyright notice is written with the note-attached texts but is
// stored with a page position, and reading it as note-attached would take
// its position bytes for characters.
int CNiffDescriptionTextAbsolute::TextStart(const uint8_t* token) const {
    return TextCharactersOffset(token, TokenVersion());
}
int CNiffDescriptionTextAbsolute::TextLength(const uint8_t* token) const {
    return TextCharacterCount(token, TokenVersion());
}
int CNiffDescriptionTextRelative::TextStart(const uint8_t* token) const {
    return TextCharactersOffset(token, TokenVersion());
}
int CNiffDescriptionTextRelative::TextLength(const uint8_t* token) const {
    return TextCharacterCount(token, TokenVersion());
}

// ---- Absolute -------------------------------------------------------------------

void CNiffDescriptionTextAbsolute::ReadAbsolute(const uint8_t* token, int id) {
    // The position is read only here; the inherited ReadToken fills text and id and leaves x and y
    // as they were. The title's field size serves as the length check for every page text.
    NeedPayload(token, TextFieldBytes(kTextTitle));
    ReadText(token, 1);
    stringId = id;
    x = TextPageX(token, TokenVersion()) * kAbsolutePositionScale;
    y = TextPageY(token, TokenVersion()) * kAbsolutePositionScale;
}

int CNiffDescriptionTextAbsolute::WriteNiff() {
    // The chunk has to come first, since the tags that follow attach to the chunk started last.
    return WriteNiffChunk() && NIFFIOStorageTagStart(kPlacementAnchorTag) &&
           NIFFIOWriteFOURCC(RIFFIOMakeFOURCC("pghd")) && NIFFIOStorageTagStart(kAbsolutePlacementTag) &&
           NIFFIOWriteSHORT(int16_t(x)) && NIFFIOWriteSHORT(int16_t(y));
}

// ---- Relative -------------------------------------------------------------------

void CNiffDescriptionTextRelative::ReadToken(const uint8_t* token, int id, int) {
    // The filter argument is not used: this method asks for filtered text in every case.
    NeedPayload(token, 2);
    // Chord symbols and diagrams override ReadText, so this call decodes their own fields while id
    // and placement are handled alike.
    ReadText(token, 1);
    stringId = id;
    const uint8_t* placement = TextPayload(token, TokenVersion());
    x = SignMagnitude7(placement[0]) * kTextOffsetScale;
    y = SignMagnitude7(placement[1]) * kTextOffsetScale;
}

// NIFF's vertical axis points down the page, the score's offsets up.
int CNiffDescriptionTextRelative::WriteNiff() {
    return WriteNiffChunk() && NIFFIOStorageTagStart(kPlacementAnchorTag) &&
           NIFFIOWriteFOURCC(RIFFIOMakeFOURCC("tmsl")) && NIFFIOStorageTagStart(kAbsolutePlacementTag) &&
           NIFFIOWriteSHORT(int16_t(x)) && NIFFIOWriteSHORT(int16_t(-y));
}

// Fixes the order of the parts; the two virtual calls let a subclass change the type or the offset
// alone. Metronome marks and lyrics replace the whole method.
void CNiffDescriptionTextRelative::WriteMusicXmlDirection(MusicXmlOutput& out) {
    out.OpenAttributeElement("direction placement", "above");
    out.OpenElement("direction-type");
    WriteMusicXmlDirectionType(out);
    out.CloseElement("direction-type");
    WriteMusicXmlOffset(out);
    out.CloseElement("direction");
}

void CNiffDescriptionTextRelative::WriteMusicXmlDirectionType(MusicXmlOutput& out) {
    // Empty line endings keep tag, text and closing tag together, so no line break slips into the
    // words. The text is escaped beforehand because WriteRaw takes it as it is.
    std::string tag = PositionAttributes("words", y, out.tenthsScale);
    out.WriteAttributeTag(tag.c_str(), MusicXmlRelativeX(x, out.tenthsScale), "", "", "");
    out.WriteRaw(EscapeMusicXmlText(text.c_str()).c_str(), "");
    out.CloseTag("words");
}

void CNiffDescriptionTextRelative::WriteMusicXmlOffset(MusicXmlOutput& out) {
    out.WriteNumberElement("offset", 0);
}

// ---- Metronome ------------------------------------------------------------------

// The note-value glyphs of a mark are below the printable range, so the mark
// is read from the unfiltered characters.
void CNiffDescriptionTextMetronome::ReadToken(const uint8_t* token, int id, int filter) {
    // The inherited read stores the filtered text, which remains for the words fallback; the raw
    // copy below serves the parser alone.
    CNiffDescriptionTextRelative::ReadToken(token, id, filter);
    int count = TextLength(token);
    std::wstring raw =
        count > 0 ? CopyTextTokenString(token + TextStart(token), count, false) : std::wstring();
    int value = 0, code = 0;
    if (ParseMetronomeMark(raw.c_str(), &value, &code)) {
        perMinute = value;
        beatUnit = code;
    } else {
        perMinute = 0;
    }
}

// A tempo word ("Andante") is kept as words rather than dropped.
void CNiffDescriptionTextMetronome::WriteMusicXmlDirection(MusicXmlOutput& out) {
    if (perMinute == 0) {
        if (!text.empty()) CNiffDescriptionTextRelative::WriteMusicXmlDirection(out);
        return;
    }
    out.OpenAttributeElement("direction placement", "above");
    out.OpenElement("direction-type");
    WriteMusicXmlMetronome(out);
    out.CloseElement("direction-type");
    out.CloseElement("direction");
}

void CNiffDescriptionTextMetronome::WriteMusicXmlMetronome(MusicXmlOutput& out) {
    std::string tag =
        "metronome relative-y=\"" + std::to_string(MusicXmlRelativeY(y, out.tenthsScale)) + "\" relative-x";
    out.OpenAttributeElement(tag.c_str(), std::to_string(MusicXmlRelativeX(x, out.tenthsScale)).c_str());
    // Code 9 gives dotted with plain 2, a quarter; code 5 is an undotted 32nd. Code 6, or 13 and
    // more, falls outside the unit table and becomes a quarter, with the dot kept from 13 up.
    bool dotted = beatUnit >= kFirstDottedBeatUnit;
    int plain = dotted ? beatUnit - kFirstDottedBeatUnit : beatUnit;
    const char* unit =
        plain >= 0 && plain < kBeatUnitCount ? kBeatUnits[plain] : kBeatUnits[kQuarterBeatUnit];
    out.WriteTextElement("beat-unit", unit);
    if (dotted) out.WriteOpenTag("beat-unit-dot/", "\r\n");
    out.WriteNumberElement("per-minute", perMinute);
    out.CloseElement("metronome");
}

// ---- Label --------------------------------------------------------------------

std::unique_ptr<CNiffDescriptionText> CNiffDescriptionTextLabel::Clone() const {
    return std::make_unique<CNiffDescriptionTextLabel>(*this);
}

void CNiffDescriptionTextLabel::SetNumberText(int number, int id) {
    text = std::to_wstring(number);
    hasText = 1;
    stringId = id;
}

void CNiffDescriptionTextLabel::SetText(const wchar_t* value, int id) {
    text = value ? value : L"";
    hasText = 1;
    stringId = id;
}

// ---- Dynamic --------------------------------------------------------------------

int CNiffDescriptionTextDynamic::WriteNiffChunk() {
    // A known word goes out as its code alone, "mf" as byte 6, and needs no string id. NeedsString
    // makes the same test, so the two must change together.
    int index = Index();
    if (index == 0) return CNiffDescriptionTextRelative::WriteNiffChunk();
    return NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("dynm")) && NIFFIOWriteBYTE(uint8_t(index));
}

// Hairpin words and unknown text write nothing in MusicXML: "cresc" has code 16, past the last
// mark, and unknown text has code 0.
void CNiffDescriptionTextDynamic::WriteMusicXmlDirection(MusicXmlOutput& out) {
    int index = Index();
    if (index >= 1 && index <= kLastDynamicsMark) CNiffDescriptionTextRelative::WriteMusicXmlDirection(out);
}

void CNiffDescriptionTextDynamic::WriteMusicXmlDirectionType(MusicXmlOutput& out) {
    std::string tag = PositionAttributes("dynamics", y, out.tenthsScale);
    out.WriteAttributeTag(tag.c_str(), MusicXmlRelativeX(x, out.tenthsScale), "", "", "\r\n");
    out.indentation++;
    // Narrowing loses nothing for words that passed WriteMusicXmlDirection, since they are plain
    // letters. Of those fifteen marks, only "sp" ends in the other-dynamics branch.
    std::string mark(text.begin(), text.end());
    // Marks the format does not name go in <other-dynamics>.
    if (mark == "pppp" || mark == "ppp" || mark == "pp" || mark == "p" || mark == "mp" || mark == "mf" ||
        mark == "f" || mark == "ff" || mark == "fff" || mark == "ffff" || mark == "sf" || mark == "sfz" ||
        mark == "fz" || mark == "fp")
        out.WriteOpenTag((mark + "/").c_str(), "\r\n");
    else
        out.WriteTextElement("other-dynamics", mark.c_str());
    out.CloseElement("dynamics");
}

// MusicXML places sound after offset in a direction, so the level comes last. "mf" has code 6 and
// takes entry 5, level 83; "sf", code 12, gets no sound element.
void CNiffDescriptionTextDynamic::WriteMusicXmlOffset(MusicXmlOutput& out) {
    out.WriteNumberElement("offset", 0);
    int index = Index();
    if (index >= 1 && index <= kLastSoundedDynamic)
        out.WriteAttributeTag("sound dynamics", kSoundDynamics[index - 1], "", "/", "\r\n");
}

// ---- Lyric ----------------------------------------------------------------------

int CNiffDescriptionTextLyric::WriteNiffChunk() {
    return NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("lyrc")) && NIFFIOWriteSTROFFSET(stringId) &&
           NIFFIOWriteBYTE(verse);
}

// Runs a small state machine per verse, where a trailing hyphen means the word goes on: "Al-",
// "le-", "lu" give begin, middle, end. The state is kept in the output, so calls for one verse
// must follow the order of the notes. Verses from index 4 on have no stored state and yield only
// begin or single.
void CNiffDescriptionTextLyric::WriteMusicXmlDirection(MusicXmlOutput& out) {
    int previous = verse < kLyricVersesTracked ? out.lyricSyllabic[verse] : kSingle;
    bool wordGoesOn = previous == kBegin || previous == kMiddle;
    std::wstring syllable = text;
    int syllabic;
    // The hyphen is a marker and is dropped from the written text. The empty test must come first,
    // as back() is undefined on an empty string.
    if (!syllable.empty() && syllable.back() == L'-') {
        syllable.pop_back();
        syllabic = wordGoesOn ? kMiddle : kBegin;
    } else {
        syllabic = wordGoesOn ? kEnd : kSingle;
    }
    if (verse < kLyricVersesTracked) out.lyricSyllabic[verse] = syllabic;
    out.OpenAttributeElement("lyric number", verse + 1);
    out.WriteTextElement("syllabic", kSyllabicNames[syllabic]);
    out.WriteTextElement("text", syllable.c_str());
    out.CloseElement("lyric");
}

// ---- Chord symbols and diagrams ---------------------------------------------

void CNiffDescriptionTextGuitarChord::ReadText(const uint8_t* token, int) {
    // The flags byte follows the header and the fixed fields. Its own index is flagsAt, so the
    // token must be longer than that: index 8 needs at least 9 bytes.
    int flagsAt = TextHeaderBytes(TokenVersion()) + TextFieldBytes(kTextChordSymbol);
    if (ScoreTokenLength(token) <= flagsAt) throw CNiffWriterError();
    // Without a name the text stays empty, and hasSymbol 0 turns off the string, the chunk and the
    // placement tags.
    hasSymbol = (token[flagsAt] & kChordSymbolHasName) ? 1 : 0;
    text = hasSymbol ? ChordSymbolName(token) : std::wstring();
    hasText = 1;
}

int CNiffDescriptionTextGuitarChord::WriteNiffChunk() {
    if (!hasSymbol) return 1;
    return NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("chrd")) && NIFFIOWriteSTROFFSET(stringId);
}

ChordGrid DecodeChordGridToken(const uint8_t* token) {
    int at = TextHeaderBytes(TokenVersion()) + TextFieldBytes(kTextChordSymbol);
    if (ScoreTokenLength(token) < at + kChordSymbolGridBytes) throw CNiffWriterError();
    // Three bytes form 24 bits, lowest byte first. Bits 2 to 5 hold the base fret, and six groups
    // of three bits start at bit 6. Bytes CC 01 00 make 0x1CC: base fret 3, first string 7, the
    // others 0.
    uint32_t bits = token[at] | token[at + 1] << 8 | uint32_t(token[at + 2]) << 16;
    ChordGrid grid;
    grid.baseFret = (bits >> 2) & 0xF;
    for (int i = 0; i < 6; i++) grid.values[i] = (bits >> (6 + kGridValueBits * i)) & 7;
    return grid;
}

void CNiffDescriptionTextGuitarGrid::ReadText(const uint8_t* token, int) {
    gridStrings = gridFrets = 6;
    ChordGrid grid = DecodeChordGridToken(token);
    text.clear();
    // Values 7, 0, 0, 0, 0, 0 read "x00000". A fretted string adds one character even past 9: base
    // 3 with value 2 gives "5", base 8 with value 2 gives the colon that follows "9" in ASCII.
    for (int value : grid.values) {
        if (value == kNotPlayed)
            text += L'x';
        else if (value == 0)
            text += L'0';
        else
            text += wchar_t(L'0' + grid.baseFret + value);
    }
    hasText = 1;
}

int CNiffDescriptionTextGuitarGrid::WriteNiffChunk() {
    return NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("gtgr")) && NIFFIOWriteBYTE(gridStrings) &&
           NIFFIOWriteBYTE(gridFrets) && NIFFIOWriteSTROFFSET(stringId);
}

// ---- Hairpin ------------------------------------------------------------------

void CNiffDescriptionHairpin::ReadToken(const uint8_t* token) {
    // Placement and opening come from the token. kind keeps its value, crescendo by default, so a
    // diminuendo must be set separately; span is reset to 1/1.
    NeedPayload(token, kHairpinPayloadBytes);
    HairpinPlacement p = GetHairpinPlacement(token, TokenVersion());
    startX = p.startX * kTextOffsetScale;
    startY = p.startY * kTextOffsetScale;
    endX = p.endX * kTextOffsetScale;
    endY = p.endY * kTextOffsetScale;
    spread = p.opening * kHairpinOpeningScale;
    span = CBeatCounter(1, 1);
}

// A wedge's opening is given where it is widest: at a diminuendo's start and
// a crescendo's stop.
void CNiffDescriptionHairpin::WriteMusicXml(MusicXmlOutput& out, bool isStop) {
    // Checked before any output, so a bad kind leaves no half-written direction behind.
    if (kind != kCrescendo && kind != kDiminuendo) throw CNiffWriterError();
    const char* start = isStop               ? "wedge type=\"stop\" spread"
                        : kind == kCrescendo ? "wedge type=\"crescendo\" spread"
                                             : "wedge type=\"diminuendo\" spread";
    // The comparison works as an exclusive or: a crescendo's start is false != false and gets 0,
    // its stop is false != true and gets the spread.
    bool widest = (kind == kDiminuendo) != isStop;
    int spreadTenths = widest ? int(spread * out.tenthsScale) : 0;
    std::string tag = std::string(start) + "=\"" + std::to_string(spreadTenths) + "\" relative-y=\"" +
                      std::to_string(MusicXmlRelativeY(startY, out.tenthsScale)) + "\" relative-x";
    out.OpenAttributeElement("direction placement", "above");
    out.OpenElement("direction-type");
    out.WriteAttributeTag(tag.c_str(), MusicXmlRelativeX(startX, out.tenthsScale), "", "/", "\r\n");
    out.CloseElement("direction-type");
    out.WriteNumberElement("offset", 0);
    out.CloseElement("direction");
}

// ---- Factory ------------------------------------------------------------------

std::unique_ptr<CNiffDescriptionText> MakeTextDescription(int subCode) {
    // Expression texts become dynamics and tempo texts metronome marks before their content is
    // known; those classes settle later whether the words qualify. Unlisted sub-codes give null.
    switch (subCode) {
    case kTextMisc: return std::make_unique<CNiffDescriptionTextMisc>();
    case kTextLyric: return std::make_unique<CNiffDescriptionTextLyric>();
    case kTextRehearsal: return std::make_unique<CNiffDescriptionTextRehearsal>();
    case kTextTitle: return std::make_unique<CNiffDescriptionTextTitle>();
    case kTextComposer: return std::make_unique<CNiffDescriptionTextComposer>();
    case kTextLyricist: return std::make_unique<CNiffDescriptionTextLyricist>();
    case kTextCopyright: return std::make_unique<CNiffDescriptionTextCopyright>();
    case kTextGeneralPage: return std::make_unique<CNiffDescriptionTextGeneral>();
    case kTextPageNumber: return std::make_unique<CNiffDescriptionTextPageNumber>();
    case kTextExpression: return std::make_unique<CNiffDescriptionTextDynamic>();
    case kTextTechnique: return std::make_unique<CNiffDescriptionTextTechnique>();
    case kTextTempo: return std::make_unique<CNiffDescriptionTextMetronome>();
    case kTextSubtitle: return std::make_unique<CNiffDescriptionTextSubtitle>();
    }
    return nullptr;
}

std::unique_ptr<CNiffDescriptionText> MakeReaderTextDescription(const ReaderText& reported, int id) {
    std::unique_ptr<CNiffDescriptionText> d;
    switch (reported.kind) {
    case kReaderTextLabel: {
        auto label = std::make_unique<CNiffDescriptionTextLabel>();
        label->SetText(reported.label.c_str(), id);
        return label;
    }
    case kReaderTextGuitarChord: d = std::make_unique<CNiffDescriptionTextGuitarChord>(); break;
    case kReaderTextGuitarGrid: d = std::make_unique<CNiffDescriptionTextGuitarGrid>(); break;
    case kReaderTextToken: d = MakeTextDescription(reported.subCode); break;
    }
    // Unlisted kinds or sub-codes leave d null. A missing token gives an unread description with
    // hasText 0; an attached text whose token is too short throws CNiffWriterError out of here.
    if (d && reported.token) d->ReadToken(reported.token, id, 1);
    return d;
}
