// assembly.h: what the engine frame calls of symbol assembly and of the core's
// result modules. Placeholders until they land: each is the module's idempotent
// release, holding nothing yet.
#pragma once

namespace engine {

void ReleaseRelationPassState();  // conflict pairs, relation lists, changed word
void ReleaseColumns();            // the column records and the column-assembly lists
void ReleasePointIndex();         // the point index and its grid
void ReleaseGraph();              // the association graph and its node arrays
void ReleaseGraphSnapshot();
void ReleaseSymbolList();
void ReleaseRecognitionResult();  // every result page, and the header zeroed

}  // namespace engine
