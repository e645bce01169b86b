// predefined_ink.cpp: fuzzes the reader of the predefined-ink file
// ("Predefined.svp", read from the program's resources at the handwriting
// mode's start). A file that reads is smoothed as the mode smooths it, and
// written again at today's version: that must read back and write the same
// bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "handwriting/symbols/predefinedfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in{data, data + size};
    InkIdCounters ids;
    InkBarChain chain;
    int version = 0;
    if (!ReadPredefinedInkFile(in, ids, &version, &chain)) {
        if (chain.first) abort();
        return 0;
    }
    for (InkBar* bar = chain.first; bar; bar = bar->next)
        for (InkStroke* s = bar->firstStroke; s; s = s->next) SmoothTemplateStroke(s);
    ByteWriter first;
    WritePredefinedInkFile(first, chain.first);
    FreeInkBarChain(chain.first);
    ByteReader again{first.bytes.data(), first.bytes.data() + first.bytes.size()};
    InkIdCounters moreIds;
    InkBarChain reread;
    if (!ReadPredefinedInkFile(again, moreIds, &version, &reread) || again.Left() != 0 ||
        version != kPredefinedInkVersion)
        abort();
    ByteWriter second;
    WritePredefinedInkFile(second, reread.first);
    FreeInkBarChain(reread.first);
    if (second.bytes != first.bytes) abort();
    return 0;
}
