// engineresults.h: the engine's lyrics, dynamics, repeat words and named
// symbols as text items, so that interpretation treats them like any text.
// Every item made here is protected.
#pragma once

#include <cstdint>

#include "text/textrecords.h"

// Each converts one stave of the engine's result page (system, stave) and
// appends to the item tables; an item whose box does not fit the records'
// 16-bit fields is left out.
void ConvertEngineLyrics(int32_t system, int32_t stave, TextItemTables* items);
void ConvertEngineDynamics(int32_t system, int32_t stave, TextItemTables* items);
void ConvertEngineFlowControls(int32_t system, int32_t stave, TextItemTables* items);
// `pageStave` counts the staves over the whole page from 0; it becomes the style.
void ConvertEngineFloatingSymbols(int32_t system, int32_t stave, int32_t pageStave, TextItemTables* items);
