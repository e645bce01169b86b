// articulations.h: the articulation stage of a stave group. Marks above the
// top head and below the bottom head of every chord (staccato and tenuto close
// to the head, then ink shapes further out, classified with the notation
// shape classifier) become attached-mark items 144-159 of the note; three
// clean-ups settle marks against symbols, texts and beams.
#pragma once

#include <cstdint>

#include "reading/core/bloboutline.h"
#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "reading/symbols/classifierfeatures.h"
#include "text/textrecords.h"

// Attached-mark codes the stage writes.
const int16_t kMarkStaccato = 149;
const int16_t kMarkTenuto = 155;
const int kMinMarkScore = 92;
const int kSureMarkScore = 94;

// What the mark and appendage passes reach outside the page: the engine's
// objects (FindEngineObjectInBox by default; tests on drawn pages without an
// engine result set a query answering -1), the outline tracer's move table
// ("otable", loaded at start-up) and the out-of-memory message.
struct MarkPassSeam {
    int (*engineObjectInBox)(const StaveRecord* staves, int staveCount, int s, int x0, int y0, int x1, int y1,
                             int mask, int e) = nullptr;
    const uint8_t* moveTable = nullptr;
    void (*showMessage)(unsigned textId) = nullptr;
};
MarkPassSeam DefaultMarkPassSeam();
const MarkPassSeam& GetMarkPassSeam();
void SetMarkPassSeam(const MarkPassSeam& seam);
// The program points the seam's move table at the loaded "otable".
void SetMarkPassMoveTable(const uint8_t* table);

// The family of a mark code, which decides what may still follow it further out.
int MarkFamily(int code);
bool MarkMayFollow(int code, int lastFamily);
bool MarkSizeFits(int w, int h, int code, int u, int s);

// The close-mark scans over the inclusive box: 1 (a dot) or 0; 2 (a dash) or 0.
int FindDotMark(const InkImage& image, int x0, int y0, int x1, int y1, int u);
int FindDashMark(const InkImage& image, int x0, int y0, int x1, int y1, int u, int s);

// A traced blob: {left, right + 1, top, bottom + 1} of its inclusive box.
struct MarkBlob {
    int left, right, top, bottom;
};
const int kMaxMarkBlobs = 16;
// The shapes lying strictly inside the region, at most 16, in the order found.
int FindMarkBlobs(const InkImage& image, int dpi, MarkBlob* list, int x0, int y0, int x1, int y1);

// Whether the blob's ink has the drawn form of the mark `code`, which the
// shape classifier's answer must have: a fermata an arc with a dot standing
// alone inside it, an accent a wedge open to the left, a marcato a roof or a
// V, an up-bow a V, a down-bow a bracket open below, a staccatissimo a solid
// wedge, a tenuto a solid bar, a staccato a round dot standing alone. Other
// codes pass.
bool MarkFormFits(const InkImage& image, const MarkBlob& blob, int code);

// The blob list[index] has a neighbour close beside it (less than half a
// space s apart) on its baseline (within the line unit u): a letter or a
// digit of a word, never a mark. A blob inside it (a fermata's dot) is no
// neighbour.
bool BlobInWord(const MarkBlob* list, int count, int index, int u, int s);

// Flags: 0, or kEngineStems (2048) to leave out the chord stems as well.
bool MarkAreaTaken(int x0, int x1, int y0, int y1, const StaveRecord* staves, int staveCount, int stave,
                   const NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                   int32_t symbolCount, int flags);

struct MarkTexts {
    const ShortTextItem* shortTexts = nullptr;
    int32_t shortCount = 0;
    const TextItem* texts = nullptr;
    int32_t textCount = 0;
};

// False when the read is to stop (cancel, or no memory); true otherwise,
// also when the page is handwritten or the setting is off (nothing done).
bool FindArticulation(const InkImage& image, const StaveRecord* staves, int staveCount, NoteRecord* notes,
                      int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount, int firstStave,
                      const MarkTexts& texts);

// A mark and a symbol of its staff whose boxes share columns and rows: the
// one with the larger doubt goes, the symbol on equal doubt. The symbol's
// rows are its page extent on the staves of the group from firstStave; a
// top row of 0 or a bottom row of 15 leaves it open that way.
void ResolveMarkSymbolOverlaps(NoteRecord* notes, int32_t noteCount, SymbolRecord* symbols,
                               int32_t* symbolCount, const StaveRecord* staves, int staveCount,
                               int firstStave);
void DropMarksOnTexts(NoteRecord* notes, int32_t noteCount, const MarkTexts& texts);
void DropMarksOnNotes(NoteRecord* notes, int32_t noteCount);

// The image the mark and appendage passes scan: the first working copy
// (stave lines removed), as the classifiers read it.
struct ReadingPass;
InkImage PageInkImage(const ReadingPass& pass);

// The stage of FinishStaveGroup: the group's notes and symbols on the first
// working copy, with the page's short texts and text lines.
struct ReadingPass;
bool FindGroupArticulation(ReadingPass& pass, int group);
