// pagecredits.cpp: the recognisers of repeat words and named symbols, and of
// the texts that belong to the page rather than to a staff (titles, credits,
// copyright, page numbers, footers). Not read yet: each refuses every item
// and changes nothing, so such texts stay unread and the driver's other
// recognisers and page-wide passes treat them as unclaimed.
#include "text/interpretation.h"

bool RecogniseRepeatText(TextInterpretationPage&, TextItemRef) { return false; }
bool RecogniseNamedSymbolItem(TextInterpretationPage&, TextItemRef) { return false; }
bool RecogniseTitle(TextInterpretationPage&, TextItemRef, bool) { return false; }
bool RecogniseCopyright(TextInterpretationPage&, TextItemRef, bool) { return false; }
bool RecognisePageNumber(TextInterpretationPage&, TextItemRef, bool) { return false; }
bool RecogniseCreditWords(TextInterpretationPage&, TextItemRef, bool) { return false; }
bool RecogniseComposerByPlace(TextInterpretationPage&, TextItemRef, bool) { return false; }
bool RecogniseLyricistByPlace(TextInterpretationPage&, TextItemRef, bool) { return false; }
void SpreadCopyrightType(TextItemTables&) {}
void ClassifyFooterText(TextInterpretationPage&, TextItemRef) {}
void SpreadFooterType(TextItemTables&) {}
