// niffwriter.h: the NIFF export of the main score.
#pragma once

// Writes the main score to path as a NIFF file; false when nothing was
// written. The writer itself is not built yet: it writes nothing and answers
// false, so that the Save As choice reports no success it did not have.
bool WriteNiffFile(const wchar_t* path);
