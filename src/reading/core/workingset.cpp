// workingset.cpp: allocation of the page working set.
#include "reading/core/workingset.h"

#include <new>

namespace {

// Allocates the page tables one after another without throwing, and releases them all if one
// allocation fails, so a caller sees either a full set or none. Both paths also clear the counts
// and the carry, so nothing from an earlier page survives.
template <class T>
bool AllocateTable(std::unique_ptr<T[]>& table, int room) {
    // The trailing () value-initialises the records; without it plain fields would hold leftover
    // memory. A failed allocation leaves the table null.
    table.reset(new (std::nothrow) T[room]());
    return table != nullptr;
}

}  // namespace

bool PageWorkingSet::Allocate() {
    // && stops at the first failure, leaving later tables untouched. Slurs, for example, get 512 +
    // 16 = 528 records.
    bool ok = AllocateTable(notes, kMaxPageNotes + kWorkingSetSpare) &&
              AllocateTable(symbols, kMaxPageSymbols + kWorkingSetSpare) &&
              AllocateTable(slurs, kMaxPageSlurs + kWorkingSetSpare) &&
              AllocateTable(hairpins, kMaxPageHairpins + kWorkingSetSpare) &&
              AllocateTable(shortTexts, kMaxShortTextItems + kWorkingSetSpare) &&
              AllocateTable(texts, kMaxTextItems + kWorkingSetSpare) &&
              AllocateTable(guitarFrames, kMaxGuitarFrames);
    // Allocated() looks at notes alone, so a partial set would pass for a complete one if kept.
    if (!ok) Free();
    carry = SystemCarry{};
    noteCount = symbolCount = slurCount = hairpinCount = shortTextCount = textCount = guitarFrameCount = 0;
    return ok;
}

// Works on a partly filled set too, since resetting a null table does nothing.
void PageWorkingSet::Free() {
    notes.reset();
    symbols.reset();
    slurs.reset();
    hairpins.reset();
    shortTexts.reset();
    texts.reset();
    guitarFrames.reset();
    carry = SystemCarry{};
    noteCount = symbolCount = slurCount = hairpinCount = shortTextCount = textCount = guitarFrameCount = 0;
}
