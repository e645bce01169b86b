// niffreader.h: an independent reader of NIFF 6b files, for checking what the
// export writes. It shares nothing with the writer's kit: it reads the bytes
// as the published format lays them out and reports every place where they
// disagree with it.
//
// Checked: the RIFX form and its size against the file; every list's, chunk's
// and tag's size against its container and every pad byte (present and zero);
// the chunk length table (entries of 8 bytes, one per chunk type present,
// sizes as the format fixes them for the chunk types it defines, each chunk at
// least as long as its fixed fields, the rest exactly filled by tags, no tags
// where the table says -1); every string offset (parts, texts, lyrics) naming
// the start of a string inside "stbl"; spanners (beams, tuplets, slurs, ties,
// hairpins): an ID on every node, the node count on the first node of an ID
// and never again, IDs of a kind not reused, beam parts counting up, and every
// spanner complete by the end of its staff.
//
// Portable C++ only (no Windows headers): the fuzz harness runs it natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace niffread {

struct NiffReading {
    // The file as lines: "RIFX NIFF {", "LIST setp {" and "}" around a list's
    // contents; one line per chunk with its fixed fields in hex
    // ("tmsl 0200010004"); one per tag ("  +47 0000").
    std::vector<std::string> lines;
    std::vector<int> depth;  // of each line: 0 for the form
    // What disagrees with the format, in file order; empty for a sound file.
    std::vector<std::string> problems;
    // The string table's bytes.
    std::string strings;

    bool Sound() const { return problems.empty() && !lines.empty(); }
    // The lines indented two spaces a level, one a line: the golden form.
    std::string Tree() const;
    // The lines of the n-th (0 first) list of that type, without its braces.
    std::vector<std::string> List(const std::string& type, int n = 0) const;
    int Count(const std::string& line) const;
};

NiffReading ReadNiff(const uint8_t* bytes, size_t size);

}  // namespace niffread
