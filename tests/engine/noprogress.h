// noprogress.h: the progress callback of the tests that do not watch progress.
#pragma once

#include <cstdint>

inline void NoProgress(int32_t) {}
