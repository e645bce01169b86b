// symbollist.h: the engine's one list of recognised symbols.
//
// Everything that is neither a detector object (beam, notehead, stroke, bar line,
// ledger line) nor text: the classifier appends what it accepts, the association
// stage appends key signatures and flags symbols deleted, and the assembly and
// the application read types, boxes and values. A symbol's index is its identity
// for the page; records are never removed, only flagged deleted. Its type code
// (32..1999) is its ObjectKind.
//
// Type codes: 40-46 rests, with their levels 700-706, 710-716, 720-726; 61-64
// and 71-74 flags (one to four, two families); 80-82 clefs (treble, bass, alto);
// 90-96 accidentals (90 sharp, 91 flat); 100-110, 120-122 marks; 130-135 flow
// controls; 352-356 tuplet numbers 2..6; 490 common time, 491 cut time; 500 + n
// a key of n sharps, 510 + n of n flats; 1000 + 10 n + k a time signature n / 2^k.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kSymbolListStep = 1000;

struct SymbolBox {
    int32_t x0, y0, x1, y1;
};

struct SymbolListRecord {
    SymbolBox box;
    int32_t referenceY;  // the row that places the symbol on a stave
    int32_t type;
    int32_t value;  // recognition cost in 1/1024, 0 a perfect match
    int32_t deleted;
};

struct SymbolListState {
    int32_t count, capacity;
    SymbolListRecord* records;
};
extern SymbolListState SymbolList;

// Appends a live record; the list grows by 1000 records at a time.
int32_t AddSymbol(int32_t type, int32_t value, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t referenceY);
// Fields of a live symbol; fatal on an index outside the list or a deleted symbol.
int32_t GetSymbolType(int32_t index);
int32_t GetSymbolValue(int32_t index);
int32_t GetSymbolReferenceY(int32_t index);
SymbolBox GetSymbolBox(int32_t index);
void DeleteSymbol(int32_t index);

using SymbolPredicate = int (*)(int32_t index);
// The indices of the live symbols the predicate accepts, ascending, in a new
// engine array with room for every symbol (free it with ArenaFree); returns
// their number. The predicate sees live symbols only.
int32_t CollectSymbols(SymbolPredicate predicate, int32_t** out);

// Family predicates: non-zero for a live symbol of the family, 0 for a deleted
// one; fatal on an index outside the list.
int IsLinkableSymbol(int32_t index);
int IsRestSymbol(int32_t index);
int IsSymbolType40To42(int32_t index);
int IsOneToThreeFlagsSymbol(int32_t index);  // one to three flags, both families
int IsClefSymbol(int32_t index);
int IsSymbolType90To96(int32_t index);
int IsMarkSymbol(int32_t index);
int IsFlowControlSymbol(int32_t index);
int IsSymbolType140(int32_t index);
int IsSymbolType150(int32_t index);
int IsSymbolType160To174(int32_t index);
int IsSymbolType300To316(int32_t index);
int IsSymbolType352To356(int32_t index);
int IsKeySignatureSymbol(int32_t index);
int IsBarAttributeSymbol(int32_t index);  // clefs, key and time signatures

// Type-code rules. Fatal outside each one's domain.
int32_t KeySignatureCount(int32_t code);  // 500 + n -> +n, 510 + n -> -n
struct TimeSignatureValue {
    int32_t top, bottom, showasalpha;
};
TimeSignatureValue DecodeTimeSignatureCode(int32_t code);  // 490, 491, 1001..1999
int32_t RestSymbolLevel(int32_t index);                    // 0..3; 0 for a deleted symbol
void PromoteRestSymbol(int32_t index);                     // 40 + k -> 700 + k -> 710 + k
int32_t TupletNumberSymbolValue(int32_t index);            // 352..356 -> 2..6; -1 deleted
inline bool IsSymbolKind(int32_t kind) { return kind >= 32 && kind < 2000; }

// Geometry kept with the list. Points are (y, x) pixels.
struct PixelPoint {
    int32_t y, x;
};
int32_t PointDistance(const PixelPoint* a, const PixelPoint* b);  // rounded; fatal on a null point
// Signed distance of p from the line through a and b, half away from zero; the
// distance to a when a == b.
int32_t PointToLineDistance(PixelPoint p, PixelPoint a, PixelPoint b);
// Where p projects on a..b, x1024 (0 at a, 1024 at b); INT32_MAX when a == b.
int32_t PointProjectionOnSegment(PixelPoint p, PixelPoint a, PixelPoint b);
SymbolBox UnionBox(const SymbolBox& a, const SymbolBox& b);
PixelPoint BoxCentre(const SymbolBox& box);

// Frees the list; count and capacity 0. Idempotent; EngineRelease calls it.
void ReleaseSymbolList();

}  // namespace engine
