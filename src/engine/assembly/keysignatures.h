// keysignatures.h: runs of sharps or flats beside a clef read as key signatures.
//
// The classifier knows single accidentals only. A run of sharps (type 90) or
// flats (91) on one stave, each the next key step from the one before and
// close after it, becomes a key-signature symbol (500 + n sharps, 510 + n
// flats). When the run's last accidental may belong to the note after it,
// both readings stay, linked as conflicting, for the pruning to choose.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kKeySignatureMaxMembers = 7;

// After it: every run is a key-signature symbol with its graph node, its
// members deleted (except a last one a head claims), and every key signature
// linked with the clefs it belongs to.
void AssembleKeySignatures();
// A live sharp or flat within five steps of the middle of its nearest stave.
int IsKeySignatureCandidate(int32_t symbol);
// A new key-signature symbol of the first n members (symbol indices, left to
// right): the union box, the first member's reference row, and the members'
// mean value scaled by how regular their spacing is.
int32_t MakeKeySignatureSymbol(const int32_t* members, int32_t n, bool sharps);
// Hands the first m members' conflicts to K1 and K2 (each unless -1) and
// deletes the members.
void TransferConflictsAndRemove(const int32_t* members, int32_t m, int32_t k1, int32_t k2);
// Makes the key signature of one run (1 .. 7 members); fatal for none.
void AssembleOneKeySignature(const int32_t* members, int32_t n);
void LinkSymbolsAsConflicting(int32_t a, int32_t b);
void LinkKeySignaturesToClefs();

}  // namespace engine
