// niff_file.cpp: fuzzes the NIFF reader that checks the export's files. Any
// bytes must give a reading whose lines nest (every list closed at its own
// depth), and reading the same bytes twice must give the same answer.
#include <cstdint>
#include <cstdlib>

#include "export/niffreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    niffread::NiffReading reading = niffread::ReadNiff(data, size);
    if (reading.lines.size() != reading.depth.size()) abort();
    int open = 0;
    for (size_t i = 0; i < reading.lines.size(); i++) {
        const std::string& line = reading.lines[i];
        if (line == "}") {
            if (--open != reading.depth[i]) abort();
        } else if (line.size() > 2 && line.compare(line.size() - 2, 2, " {") == 0) {
            if (open++ != reading.depth[i]) abort();
        }
    }
    if (open != 0) abort();
    if (reading.Sound() && reading.lines.front() != "RIFX NIFF {") abort();
    niffread::NiffReading again = niffread::ReadNiff(data, size);
    if (again.Tree() != reading.Tree() || again.problems != reading.problems) abort();
    (void)reading.List("staf");
    return 0;
}
