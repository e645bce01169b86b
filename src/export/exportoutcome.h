// exportoutcome.h: how an export to a file ends, the same for every format.
#pragma once

#include "foundation/portablewin.h"

#include "foundation/datafile.h"

// After the file was written through a temporary file: a score the writer
// refused shows refusedMessage (formatted with the support address), a file
// that could not be written completely (or not at all: a refused path, a full
// disk) shows why, naming path, and a complete export marks the score's pages
// as used. True for a complete export.
bool FinishExport(bool refused, const FileErrorRecord* failed, const wchar_t* path, UINT refusedMessage);
