// recognitionrun.h: one run of the handwriting library over the episode bar.
// The program first tells the library everything it knows: the bar's area
// and staves, a 1-bit raster of every stroke still to be read, the clef, key
// and time signature in force, where the bar's header ends, and the elements
// earlier runs found on strokes that are read again (recognised strokes
// confirmed since). The library's result then becomes items on the strokes.
//
// Element records handed to the library are relative to the episode's origin
// (EpisodeGeometry.xOffset, yOffset); items keep absolute ink units. The
// element lists built here also serve the reading side (the symbol passes)
// as a stored copy of the library's results while ElementListsValid() holds.
//
// Everything here runs on the thread of the job (the worker, or the
// scheduler in a synchronous run) under InkStoreMutex; the query callback is
// called by the library from inside QHW_ReadBitmap on that same thread.
#pragma once

#include <cstdint>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"
#include "platform/qhw/qhwrecords.h"

// The episode's raster (planes, width, height) and staff geometry (origin and
// staff entries), rebuilt for each run.
extern BitPlanes EpisodeRaster;
extern PartStaffGeometry EpisodeGeometry;
// The key signature in force before recognition: in the bar itself (own part
// only), and in the same bar column of the other parts. The assembly of the
// bar compares them with what the result brings.
extern uint8_t KeyBeforeRecognition[kKeySignatureRecordBytes];
extern uint8_t KeyBeforeRecognitionInColumn[kKeySignatureRecordBytes];

// What the run needs of the program around it. Unset: no page is being read,
// and a bar with nothing new to read is not played.
struct RecognitionRunHooks {
    bool (*pageReadingBusy)() = nullptr;
    void (*playBarLive)() = nullptr;
};
void SetRecognitionRunHooks(const RecognitionRunHooks& hooks);
const RecognitionRunHooks& GetRecognitionRunHooks();

// One library run for the episode: true when a result was read (the run then
// stays open until the bar's streams are assembled, EndQHWLibraryRun), or
// when the bar had nothing new to read. Failures show "QHW Problem (n)".
bool QHWInteractive_QHW();
// Ends an open library run: QHW_ReleaseBitmap, QHW_Deinitialise, the
// library-open flag cleared. Nothing when none is open.
void EndQHWLibraryRun();

// The rasters of the episode's strokes still to be read, newest first; each
// clipped to the episode, eraser strokes written after it cut out, shrunk to
// its ink, its bit count in inkAmount.
void RasteriseEpisodeStrokes();
void FreeEpisodeRasters();

// The element lists of one staff from the episode's items. In episode mode
// only the strokes read again (with a raster and recognised) count, their
// ids are listed and boxes are relative to the origin; otherwise every
// stroke with items counts, ids stay -1 and boxes absolute. Lists are
// bounded: 256 chords and 256 rests a staff, 32 heads a chord, 3 dots, 8 key
// accidentals. False when a list could not be had.
bool BuildElementLists(int32_t staff, bool episodeMode);
void FreeElementLists();
bool ElementListsValid();
// The lists as the library's read-outs: counts in QHW_GetCounts' slots
// (never time signatures or bar lines), and a copy of record `index` of a
// slot's kind (false when there is none).
void ElementListCounts(int32_t staff, int32_t counts[kQHWCountSlots]);
bool ElementListRecord(QHWCountSlot slot, int32_t staff, int32_t index, uint8_t* record);

// ---- Results ----

// Where a result element's payload comes from: the record (or sub-record) it
// was read from; for accidentals, articulations, marks and dots the offsets
// of its kind and box in that record.
struct ResultSource {
    const uint8_t* record = nullptr;
    int kindAt = -1, boxAt = -1;
};

// The library's result made into items on the episode's strokes (after a
// successful QHW_ReadBitmap). `labels` is the episode's label image.
void ReadQHWResults(const uint16_t* labels);
// One element as an item on the stroke its id list starts with: an item of
// that stroke reused or a new one; the item's id, or 0 when none was made.
// Boxes are relative to the episode's origin.
int32_t AddResultItem(const uint16_t* labels, int32_t position, const uint8_t* strokeIds, int32_t type,
                      int32_t staff, const ResultSource* source, int32_t value, int32_t* idCounter,
                      int32_t link, const InkBox& elementBox, const InkBox& labelBox);
// The box (relative, right and bottom exclusive) clipped to the episode and
// shrunk to the pixels labelled like `position`, else to any labelled pixel.
InkBox ShrinkBoxToLabel(const uint16_t* labels, InkBox box, int32_t position);
// The stroke's raster pixels inside the box (absolute), with matchLabel only
// those labelled like `position`; at most the raster's bit count.
int32_t ItemCoverage(const uint16_t* labels, int32_t position, const InkBox& box, const InkStroke& stroke,
                     bool matchLabel);
// A payload for the item type from the source, boxes made absolute; true
// when an existing payload changed.
bool SetItemPayload(int32_t type, const ResultSource& source, void** payload);
// The library's question about a candidate element: 0 (implausible) to 100.
int32_t QHWContextQueryCallback(int32_t kind, const uint8_t* record);
