// pagewriters.cpp: the text and attribute writers of the stream assembly
// (see pagewriters.h: they leave the streams as they are).
#include "building/pagewriters.h"

#include "reading/core/workingset.h"
#include "text/textrecords.h"

bool WriteRestAttributes(const PageWriterInput&, int, int) { return true; }
bool WriteRestTexts(const PageWriterInput&, int, int) { return true; }
bool WriteNoteAttributes(const PageWriterInput&, int, int) { return true; }
bool WriteChordFingering(const PageWriterInput&, int, const int*, int) { return true; }
bool WriteNoteTexts(const PageWriterInput&, int, int) { return true; }
bool WritePendingTuplets(const PageWriterInput&, int) { return true; }
bool WritePageHeaderTexts(ShortTextItem*, int32_t*, TextItem*, int32_t*) { return true; }
