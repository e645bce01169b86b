// commands.cpp: the commands' stand-ins (see commands.h).
#include "app/stubs/commands.h"

#include "pages/pagelist.h"
#include "views/readingqueue.h"

// Logs each page placement as one text, so place 3 gives "PlaceReadPage 3", then hands the place
// to PlaceScanForReading.
CallLog CommandCalls;

namespace {
void Record(const char* name, int argument) {
    CommandCalls.push_back(std::string(name) + " " + std::to_string(argument));
}
}  // namespace

void PlaceReadPage(int place) {
    Record("PlaceReadPage", place);
    PlaceScanForReading(place);
}
