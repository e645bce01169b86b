// stavesystems.h: staves grouped into systems.
//
// Staves played together are joined on the page by a vertical stroke (the
// system's bar line at its start, a bracket, or bar lines through the whole
// system). Neighbouring staves with such a stroke between them share a system.
#pragma once

#include <cstdint>

namespace engine {

// After AssignStaveSystems(): stave 0 is in system 0, and every later stave is
// in its upper neighbour's system or the next one.
void AssignStaveSystems();
// Whether a straight stroke joins stave `lower` - 1 to stave `lower`: one found
// within two dominant spaces of the staves' start is enough, further right two
// are needed. Fatal for a stave without an upper neighbour in the model.
bool StavesConnected(int32_t lower);

}  // namespace engine
