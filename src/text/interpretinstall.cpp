// interpretinstall.cpp: the staff numbering, the handwriting library's tuplet
// numbers and the text interpretation as page reading reaches them, through
// its hooks and stave-group stages.
#include "reading/core/pagereading.h"
#include "reading/core/stavegroup.h"
#include "text/interpretation.h"

namespace {

// Adapts page reading's pass data to the text interpreter and plugs the adapters into its two
// callback tables. A fresh view is built for each call; its arrays, note count and symbol count
// point into the pass's working set, so deletions by the recognisers show there at once, while the
// slur and hairpin counts are copies. Staves are numbered before the groups are read, and
// handwritten tuplet numbers have to join the short items before their group is interpreted.
TextInterpretationPage PageOf(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    TextInterpretationPage page;
    page.items = {set.shortTexts.get(), set.shortTextCount, set.texts.get(), set.textCount};
    page.staves = pass.staves;
    page.staveCount = pass.staveCount;
    page.notes = set.notes.get();
    page.noteCount = &set.noteCount;
    page.symbols = set.symbols.get();
    page.symbolCount = &set.symbolCount;
    page.slurs = set.slurs.get();
    page.slurCount = set.slurCount;
    page.hairpins = set.hairpins.get();
    page.hairpinCount = set.hairpinCount;
    page.firstStave = group;
    page.handwrittenPage = pass.handwritten;
    return page;
}

void AssignPageStaffs(ReadingPass& pass, int scorePages) {
    // A flag left set by an ink conversion would make the recognisers take only items requested as
    // their own type.
    InkConversionFlag = 0;
    PageWorkingSet& set = *pass.set;
    TextItemTables items{set.shortTexts.get(), set.shortTextCount, set.texts.get(), set.textCount};
    AssignStaffInstruments(items, pass.staves, pass.staveCount, scorePages);
}

void InterpretGroupTexts(ReadingPass& pass, int group) {
    TextInterpretationPage page = PageOf(pass, group);
    InterpretTextItems(page);
}

// Handwritten music: the library's tuplet numbers join the texts before they are read.
bool AddGroupTuplets(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    return AddQHWTupletItems(pass.staves, pass.staveCount, group, set.shortTexts.get(), set.shortTextCount);
}

void InterpretDefaultTempo(ReadingPass& pass, ShortTextItem& item) {
    PageWorkingSet& set = *pass.set;
    ptrdiff_t index = &item - set.shortTexts.get();
    // The index comes from the item's address, so an item outside the short array is turned away;
    // a page without staves is too, as group 0 needs a first stave.
    if (index < 0 || index >= set.shortTextCount || pass.staveCount <= 0) return;
    TextInterpretationPage page = PageOf(pass, 0);
    RecogniseTempoForced(page, TextItemRef{int(index), false});
}

}  // namespace

void InstallTextInterpretation() {
    // Starting from the current table keeps the hooks that others have installed.
    PageReadingHooks hooks = GetPageReadingHooks();
    hooks.assignStaffInstruments = AssignPageStaffs;
    SetPageReadingHooks(hooks);
    StaveGroupStages stages = GetStaveGroupStages();
    stages.interpretTextItems = InterpretGroupTexts;
    stages.interpretTextItem = InterpretDefaultTempo;
    stages.addQHWTupletItems = AddGroupTuplets;
    SetStaveGroupStages(stages);
}
