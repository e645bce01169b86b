// interpretation.h: what the texts of a page mean. The staff numbering from
// the printed instrument names (AssignStaffInstruments), the driver that runs
// every unread item of a stave group through the recognisers
// (InterpretTextItems), the recognisers of staff texts and lyrics, and the
// installation into page reading. Portable (no Windows header).
#pragma once

#include <cstddef>
#include <cstdint>

#include "reading/core/workingset.h"
#include "score/score.h"
#include "text/textrecords.h"

// Set while a score is built from handwritten ink: every recogniser takes only
// the items whose requested type is its own, and the handwriting resolution
// and page width stand in for the page's.
extern uint8_t InkConversionFlag;
struct InkConversionValues {
    int32_t resolution = 0;
    int32_t pageWidth = 0;
    bool alignLyrics = false;  // syllables moved to their notes' left
};
extern InkConversionValues InkConversion;

// What the driver and the recognisers work on: the caller's page records,
// changed in place. Notes and symbols may be deleted (their counts drop).
struct TextInterpretationPage {
    TextItemTables items{};
    StaveRecord* staves = nullptr;
    int staveCount = 0;
    NoteRecord* notes = nullptr;
    int32_t* noteCount = nullptr;
    SymbolRecord* symbols = nullptr;
    int32_t* symbolCount = nullptr;
    const SlurRecord* slurs = nullptr;
    int slurCount = 0;
    const HairpinRecord* hairpins = nullptr;
    int hairpinCount = 0;
    int firstStave = 0;            // the group's first stave
    bool handwrittenPage = false;  // a page read as handwritten music
};

// The reading settings of the texts: bit n of PageReadingSettings.textTypes.
enum TextReadingSetting {
    kReadTitles = 0,
    kReadComposers = 1,
    kReadLyricists = 2,
    kReadCopyright = 3,
    kReadExpressions = 5,
    kReadTechniques = 6,
    kReadTempos = 7,
    kReadMiscellaneous = 8,
    kReadChordSymbols = 9,
    kReadTuplets = 10,
    kReadLyrics = 12,
    kReadInstrumentNames = 13,
    kReadFingering = 15,
};
bool TextReadingOn(TextReadingSetting setting);

// Attachment kinds of staff texts (the NoteItem code; the item reference is
// its value: a short item's index, or 4096 plus a long item's).
enum TextAttachmentKind : int16_t {
    kAttachChordSymbol = 16,
    kAttachLyric = 19,
    kAttachExpression = 20,
    kAttachTechnique = 21,
    kAttachTempo = 22,
    kAttachBarNumber = 23,
    kAttachMiscellaneous = 24,
    kAttachFingering = 31,
};
const int32_t kLongItemReference = 4096;

// One item of either array.
struct TextItemRef {
    int index = 0;
    bool isLong = false;
    int32_t Reference() const { return isLong ? kLongItemReference + index : index; }
};

// Before the stave groups are read: numbers every stave as a staff slot of the
// page score (staffInSystem) and names new slots from the instrument names
// left of the staves; every item not discarded becomes unread.
// `scorePages`: the pages the score has before this one.
void AssignStaffInstruments(TextItemTables& items, StaveRecord* staves, int count, int scorePages);
// One item read as an instrument name of stave j: names slots on a new
// score, or tells a later page's stave its slot. The item is used up.
void MatchInstrumentName(const wchar_t* text, int top, int right, int bottom, StaveRecord* staves, int count,
                         int32_t* type, int j, int scorePages);
// Letter-by-letter cost of reading `text` as `name` (0 equal, one swapped or
// misread letter 1); -1 when it exceeds 2.
int InstrumentNameCost(const wchar_t* text, const char* name);

// One stave group: every unread or pending item through the recognisers, then
// the page-wide passes.
void InterpretTextItems(TextInterpretationPage& page);

// The staff text recognisers: true when they claim the item (a claim may leave
// its type as it was).
bool RecogniseExpression(TextInterpretationPage& page, TextItemRef item);
bool RecogniseTechnique(TextInterpretationPage& page, TextItemRef item);
bool RecogniseTempo(TextInterpretationPage& page, TextItemRef item);
bool RecogniseChordSymbolItem(TextInterpretationPage& page, TextItemRef item);
bool RecogniseFingering(TextInterpretationPage& page, TextItemRef item);
bool RecogniseBarNumber(TextInterpretationPage& page, TextItemRef item);
bool RecogniseNoteText(TextInterpretationPage& page, TextItemRef item);
// The tempo member with tempo reading forced on (the page's default metronome mark).
bool RecogniseTempoForced(TextInterpretationPage& page, TextItemRef item);

// Lyrics: one syllable to the note it stands under; then the page's syllables
// gathered into lines by their baselines.
bool RecogniseLyricSyllable(TextInterpretationPage& page, TextItemRef item, bool fromLines);
void GroupLyricLines(TextInterpretationPage& page);

// Repeat words and named symbols: coda, segno and ending marks and "D.S."
// texts attach to the system's first staff (the coda sign taking its "To
// Coda" text); pedal marks and ornaments to the nearest note, rest (or, for a
// pedal release in handwriting, bar line) of their staff.
bool RecogniseRepeatText(TextInterpretationPage& page, TextItemRef item);
bool RecogniseNamedSymbolItem(TextInterpretationPage& page, TextItemRef item);

// The page's own texts, by where they stand: above the first stave (titles,
// credits, page numbers) or below the last (copyright, page numbers, footers).
// Before the page's last stave group a title or credit only becomes pending
// (or is claimed without a type); the last group gives the final type.
bool RecogniseTitle(TextInterpretationPage& page, TextItemRef item, bool lastGroup);
bool RecogniseCopyright(TextInterpretationPage& page, TextItemRef item, bool lastGroup);
// The edge distance goes into the item's `style`: the driver keeps the page
// number nearest its page edge.
bool RecognisePageNumber(TextInterpretationPage& page, TextItemRef item, bool lastGroup);
bool RecogniseCreditWords(TextInterpretationPage& page, TextItemRef item, bool lastGroup);
bool RecogniseComposerByPlace(TextInterpretationPage& page, TextItemRef item, bool lastGroup);
bool RecogniseLyricistByPlace(TextInterpretationPage& page, TextItemRef item, bool lastGroup);
// Every item at or below the highest copyright line is copyright too.
void SpreadCopyrightType(TextItemTables& items);
void ClassifyFooterText(TextInterpretationPage& page, TextItemRef item);
// Lyric-like lines at or below the highest footer line are footer lines.
void SpreadFooterType(TextItemTables& items);
// A "(c)" written with letters OCR confuses: "(", a C-like letter, then ")",
// "J" or "j", all within the text.
bool IsCopyrightSignAt(const wchar_t* text, size_t at);
// With copyright reading on: every "(c)" and "@" becomes the copyright sign.
void NormaliseCopyrightSign(wchar_t* text);

// Handwritten music: the handwriting library's tuplets of the group's staves
// become short items (their number, requested type 16), up to the array's
// 1280; false when the library fails to give a tuplet it counted.
bool AddQHWTupletItems(const StaveRecord* staves, int staveCount, int firstStave, ShortTextItem* shortItems,
                       int32_t& shortCount);

// One text of a handwritten bar as the handwriting recognition hands it over:
// its text (or, for a chord symbol, root, suffix and bass indexes) and its box
// (the low 16 bits of each value count).
struct InkTextRecord {
    wchar_t text[kTextItemChars];
    int32_t left, top, right, bottom;
};
struct InkChordRecord {
    int32_t root, suffix, bass;
    int32_t left, top, right, bottom;
};
// The page's two item arrays with their counts, as the handwriting conversion owns them.
struct InkItemArrays {
    ShortTextItem* shortItems;
    int32_t& shortCount;
    TextItem* longItems;
    int32_t& longCount;
};
// The time signature in force for the bar a tempo text stands in.
struct InkBarContext {
    int numerator = 4;
    int denominator = 4;
};
// Each adds one item (short when the text fits and there is room, else long;
// nothing when both arrays are full) and answers true; the repeat-sign and
// ornament members answer false, adding nothing, for a word not theirs.
// AddInkTextItem takes the text links by their kind: 5 lyric, 7 and 8 plain
// texts (requested types 6 and 7), 10 repeat sign, 11 ornament or pedal word;
// any other kind adds nothing and answers false.
bool AddInkTextItem(int linkKind, const InkTextRecord& record, InkItemArrays items);
bool AddInkChordSymbolItem(const InkChordRecord& record, InkItemArrays items);
bool AddInkTempoTextItem(const InkTextRecord& record, const InkBarContext& bar, InkItemArrays items);
bool AddInkRepeatSignItem(const InkTextRecord& record, InkItemArrays items);
bool AddInkOrnamentItem(const InkTextRecord& record, InkItemArrays items);
bool AddInkEndingItem(const InkTextRecord& record, int barCount, InkItemArrays items);
// A metronome mark for a bar: the beat note of its time signature (dotted in
// compound time), " = " and the number, in the text codes score building and
// playback read. The handwriting mode may install its own builder (null
// restores this one).
using InkMetronomeTextBuilder = void (*)(const InkBarContext& bar, int number, wchar_t* destination,
                                         int capacity);
void SetInkMetronomeTextBuilder(InkMetronomeTextBuilder builder);
void BuildInkMetronomeText(const InkBarContext& bar, int number, wchar_t* destination, int capacity);

// The resolution interpretation measures with: the page's dots per inch, or
// the handwriting resolution while InkConversionFlag is set.
int InterpretationResolution();

// Installs the staff numbering into page reading's hooks and the driver into
// the stave-group stages, each by reading the table, changing it and writing
// it back (after InstallPageReading and InstallReadPageBuilding).
void InstallTextInterpretation();
