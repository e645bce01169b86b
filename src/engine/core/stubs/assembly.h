// assembly.h: what the engine frame calls of symbol assembly. Placeholders until
// they land: each is the module's idempotent release, holding nothing yet. The
// symbol list and the recognition result are real; their headers are included
// so that the release list reaches ReleaseSymbolList and ReleaseRecognitionResult.
#pragma once

#include "engine/assembly/pointindex.h"
#include "engine/core/result.h"
#include "engine/core/symbollist.h"

namespace engine {

void ReleaseRelationPassState();  // conflict pairs, relation lists, changed word
void ReleaseColumns();            // the column records and the column-assembly lists
void ReleaseGraph();              // the association graph and its node arrays
void ReleaseGraphSnapshot();

}  // namespace engine
