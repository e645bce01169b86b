// stavelocation.h: staves handed over by the application.
//
// When the application already knows a page's staves (found earlier, perhaps
// edited by the user), it gives them to the engine with their line profiles;
// the engine rebuilds its model from them and refines it against the page,
// without searching. The records keep their order and are neither merged,
// pruned nor re-fitted.
#pragma once

#include <cstdint>

namespace engine {

// The application's stave record: 48 bytes, little-endian signed 16-bit fields.
inline constexpr int32_t kAppStaveRecordBytes = 48;
inline constexpr int32_t kAppStaveLeftOffset = 0;
inline constexpr int32_t kAppStaveRightOffset = 2;
inline constexpr int32_t kAppStaveTopOffset = 4;
inline constexpr int32_t kAppStaveLinesOffset = 8;
inline constexpr int32_t kAppStaveSystemOffset = 14;
// Per stave 6 x 1024 samples: line k's row offsets from the stave's top row at
// 1024 evenly spaced columns from its left to its right column.
inline constexpr int32_t kProfileSamples = 1024;
inline constexpr int32_t kProfileLines = 6;

// Fills the model from `count` records (at most the model's 390 are taken) and
// profiles; 2-line staves become 3-line and 3-line ones 5-line staves, with
// the added lines midway. Counts the page's runs first when that was not done.
// 0, or 1 when the user cancelled the run count. Fatal for a stave of no
// columns or a line count outside 1..6.
int32_t LoadStavesFromRecords(const uint8_t* records, const int16_t* profiles, int32_t count);
// LoadStavesFromRecords, then refinement, the dominant space, braces, aligned
// system ends and the run flags, with progress 30 .. 100. 0, or 1 as above.
int32_t StavesFromApplication(const uint8_t* records, const int16_t* profiles, int32_t count);

}  // namespace engine
