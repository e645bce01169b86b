// recogniserstandin.cpp: a recogniser that knows no symbol. It takes any
// prototype file that has bytes and reads every episode as empty paper, so
// the library's calls, checks and runs work end to end without it.
#include "platform/qhw/recogniserstandin.h"

bool LoadRecogniserPrototypes(const uint8_t* bytes, size_t size, RecogniserPrototypes& out) {
    if (!bytes || size == 0) return false;
    out.bytes.assign(bytes, bytes + size);
    return true;
}

bool RecogniseEpisode(const RecogniserInput& in, const RecogniserPrototypes&, RecogniserOutput& out) {
    if (in.width <= 0 || in.height <= 0) return false;
    out = RecogniserOutput{};
    out.labels.assign(size_t(in.width) * size_t(in.height), 0xFFFF);
    return true;
}
