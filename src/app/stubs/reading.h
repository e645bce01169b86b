// reading.h: the shell's stand-ins for page reading: its busy and input-lock
// flags.
#pragma once

#include <atomic>
#include <cstdint>

#include "reading/core/readingjob.h"  // ReadingBusy: the frame refuses to close while it is set
// While set, mouse events are not routed to the panes.
extern bool ViewInputLock;
