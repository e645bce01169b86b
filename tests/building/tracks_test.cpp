#include <gtest/gtest.h>
#include "building/tracks.h"
TEST(Tracks, Placeholder) { EXPECT_EQ(0, TrackCount); }
