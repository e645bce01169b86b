// recogniserstandin.h: the trained prototypes as the library holds them,
// until the recogniser's own reader replaces this stand-in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/qhw/recogniser.h"

struct RecogniserPrototypes {
    std::vector<uint8_t> bytes;
};
