// bracketlines.h: the thin, nearly straight lines with a hook at one or both
// ends that mark tuplets, found among the second pass's page components.
// The tuplet step reads the table directly.
#pragma once

#include <cstdint>

#include "engine/text/pagecomponents.h"

namespace engine {

inline constexpr int32_t kBracketLineLimit = 200;

struct BracketLine {
    int32_t startY;  // the fitted line's row at the component's left end
    int32_t left;    // the component's left column
    int32_t endY;    // the fitted line's row at the right end
    int32_t right;   // left + width
    int32_t side;    // 1: the line is the bottom edge, hooks rise; 0: the top edge, hooks hang
    int32_t startHook, endHook;
};

extern BracketLine BracketLines[kBracketLineLimit];
extern int32_t BracketCount;

// Appends the component to the table when it is a bracket line; a full table
// takes nothing more. Needs DominantSpace.
void DetectBracketLine(PageComponent component);
// The size test alone: SP(100) to SP(2000) wide, SP(70) to SP(600) tall.
bool IsBracketLineSize(int32_t width, int32_t height);
// Empties the table, then offers every component while it is not full.
void DetectAllBracketLines();
// Empties the table; EngineRelease runs it.
void ResetBracketLines();
int32_t GetBracketLineCount();
// Fatal outside the table.
BracketLine GetBracketLine(int32_t index);

}  // namespace engine
