// itemlinks.cpp: re-linking a bar's items, link anchors and clean-up, group
// confirmations, and the item utilities.
#include "handwriting/ink/itemlinks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "handwriting/geometry/partgeometry.h"

namespace {

// Group confirmation settles in a few passes; a bar whose flags would keep
// changing (links in a cycle) stops here.
const int kMaxGroupPasses = 64;

// A linked stroke stands for a whole symbol and a tool stroke is no notation, so the passes that
// renew group flags or open groups leave both alone.
bool IsFree(const InkStroke& s) { return !s.link && !(s.flags & kToolStrokeFlags); }

// The masked compare tests two flags at once: recognised must be set and group-confirmed must be
// clear. Confirming a stroke therefore takes it out of this set, which is what lets the repeated
// passes of RefreshGroupStates run dry.
bool PlainRecognised(const InkStroke& s) {
    return IsFree(s) && (s.flags & (kStrokeRecognised | kStrokeGroupConfirmed)) == kStrokeRecognised;
}

// Walks from the newest committed stroke to the oldest, so pending strokes are not visited. The
// step reads s->previous after the call, so f must not free or unlink the stroke it is given.
template <class F>
void ForEachCommitted(InkBar* bar, F f) {
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) f(s);
}

// The edges are inclusive: boxes that share a single y value already overlap.
bool OverlapsVertically(const InkBox& a, const InkBox& b) { return a.top <= b.bottom && a.bottom >= b.top; }

// The sum is formed in 64 bits so that two large coordinates cannot overflow before the halving.
int32_t CentreY(const InkBox& b) { return int32_t((int64_t(b.top) + b.bottom) / 2); }
int32_t CentreX(const InkBox& b) { return int32_t((int64_t(b.left) + b.right) / 2); }

// Renews a stroke's group flag as the re-linking does: from its items when
// the user gave it symbols, else from its group.
void RenewStroke(InkBar* bar, InkStroke* s) {
    if (s->flags & kStrokeItemsGiven)
        UpdateStrokeGroupFlag(s);
    else
        RefreshStrokeGroupFlags(bar, s);
}

// A stroke with a live item becomes confirmed; one without loses its recognised, confirmed and
// given flags and so counts as ink to be read again. Either way a plain recognised stroke leaves
// that state. The result tells the caller's loop whether another pass is needed.
bool RenewLive(InkStroke* s) {
    const uint16_t before = s->flags;
    if (StrokeGroupHasLiveItem(*s))
        s->flags = uint16_t(s->flags | kStrokeGroupConfirmed);
    else
        s->flags = uint16_t(s->flags & ~(kStrokeRecognised | kStrokeGroupConfirmed | kStrokeItemsGiven));
    return s->flags != before;
}

// The payload of a stem item, or of another item with its id.
const StrokeItem* StemWithPayload(InkBar* bar, StrokeItem* stem) {
    if (stem->payload) return stem;
    // Items can share an id while the payload sits on just one of them, so the search insists on a
    // payload.
    return FindItemById(*bar, stem->id, true, false, nullptr);
}

// Tells whether cand may be the link target of item, by type and by distance in staff spaces (e).
// *f receives the weight FindLinkAnchor puts on the vertical distance and has a meaning just when
// the result is true.
bool AnchorAllowed(InkBar* bar, const StrokeItem& item, const InkStroke& candStroke, const StrokeItem& cand,
                   double e, double* f) {
    (void)candStroke;
    const int32_t t = item.type, c = cand.type;
    const InkBox ib = ItemBox(item), cb = ItemBox(cand);
    if (IsHeadItemType(t)) {
        if (c != kStemItem) return false;
        // A head may stand up to one and a half spaces to either side of its stem. With e = 20 and
        // a stem from 100 to 104, a head whose left edge is at 134 still qualifies and one at 135
        // does not.
        if (ib.left > cb.right + 1.5 * e || ib.right < cb.left - 1.5 * e) return false;
        // A stem holds heads of one kind.
        for (const InkStroke* s = bar->firstStroke; s; s = s->next)
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
                // This walk starts at the first stroke and follows next, so heads in pending
                // strokes count as well. The item itself is left out, or its own earlier link
                // could speak against it.
                const StrokeItem* other = s->items[i];
                if (other && other != &item && other->linkId == cand.id && IsHeadItemType(other->type) &&
                    other->type != t)
                    return false;
            }
        *f = 0.5;
        return true;
    }
    *f = 1;
    if (t == kAccidentalItem) {
        // The note's left edge must lie between the accidental's left edge and two spaces past its
        // right edge, so an accidental finds notes that begin at or after it. Vertically one space
        // of slack is allowed either way.
        return IsNoteItemType(c) && cb.left >= ib.left && cb.left <= ib.right + 2 * e &&
               cb.top <= ib.bottom + e && cb.bottom >= ib.top - e;
    }
    if (t == kArticulationItem || t == kMarkItem) {
        const int32_t kind = PayloadWord(item, 0);
        // Articulations and marks attach to stems; a mark whose first payload word is 1 to 4 may
        // also attach to a rest.
        const bool target = c == kStemItem || (t == kMarkItem && IsRestItemType(c) && kind >= 1 && kind <= 4);
        return target && ib.left <= cb.right + e && ib.right >= cb.left - e;
    }
    if (t == kDotItem) {
        if (!IsHeadItemType(c) && !(c >= 29 && c <= 30) && !IsRestItemType(c)) return false;
        // The target has to end before the dot does, and no more than three spaces to the left of
        // the dot's left edge.
        if (cb.right > ib.right || cb.right < ib.left - 3 * e) return false;
        InkBox note = cb;
        const int32_t lift = int32_t(e / 2 + 0.5);
        // Byte 4 of a note's payload is its staff position. At an even position the box is tested
        // half a space higher, so a dot set above the head's middle still matches: with e = 20 the
        // lift is 10 and a head from 100 to 120 is compared as 90 to 110.
        if (IsNoteItemType(c) && cand.payload && (static_cast<const uint8_t*>(cand.payload)[4] % 2) == 0) {
            note.top -= lift;
            note.bottom -= lift;
        } else if (IsRestItemType(c) && PayloadWord(cand, 1) == 6) {
            // Here just the top edge moves, so the rest's box grows upwards and still accepts a
            // dot beside its lower part.
            note.top -= lift;
        }
        return OverlapsVertically(ib, note);
    }
    return false;
}

// The item's group for the re-linking: a counting stem's or a rest's id, a
// head's or mark's link, an accidental's or dot's note's link.
int32_t GroupOfItem(InkBar* bar, const InkStroke& n, const StrokeItem& item, double e) {
    const int32_t t = item.type;
    // Zero means that the item belongs to no group; RelinkNear then renews the one stroke and
    // looks no further.
    if (t == kStemItem) return StemCounts(n, item, e) ? item.id : 0;
    if (IsRestItemType(t)) return item.id;
    if (IsHeadItemType(t) || t == kMarkItem) return item.linkId;
    if (t == kAccidentalItem || t == kDotItem) {
        // An accidental or dot links to its note and the note links to its stem, so the group is
        // two steps away. A dot with link 12 whose head 12 links to stem 7 gives 7; a dot on rest
        // 12 gives 12, since a rest is its own group.
        const StrokeItem* note = FindItemById(*bar, item.linkId, false, false, nullptr);
        if (!note) return 0;
        return IsRestItemType(note->type) ? item.linkId : note->linkId;
    }
    return 0;
}

// Renews the flags of recognised strokes whose groups the ink S may have disturbed. Each neighbour
// N is filtered by what lies between, then by distance, then item by item; the item's group
// decides which other strokes are renewed with it. Pass selects the item types handled, and pass 0
// also looks at ink of N that no item covers.
void RelinkNear(int32_t operation, InkBar* bar, InkStroke* S, int pass, double e, int32_t w, int32_t t) {
    const InkBox sb = StrokeBox(*S);
    const int32_t sw = sb.right - sb.left;
    // The vertical reach grows with the width of S, so a long beam-like stroke reaches
    // correspondingly far up and down.
    const int32_t vertical = std::max(t, sw);
    if (operation == kRelinkGestureMove || operation == kRelinkKeepLinks7) {
        if (IsStemOrNoteGroup(*S, e))
            UpdateStrokeGroupFlag(S);
        else
            RefreshStrokeGroupFlags(bar, S);
    }
    for (InkStroke* N = bar->committedStroke; N; N = N->previous) {
        if (N == S || !(N->flags & kStrokeRecognised) || !IsFree(*N)) continue;
        const InkBox nb = StrokeBox(*N);
        // A stroke with symbols between the two separates them.
        bool between = false;
        const int32_t sc = CentreY(sb), nc = CentreY(nb);
        // M separates the two when it overlaps both horizontally by more than an eighth of their
        // widths and its centre lies strictly between theirs. For a box 80 wide, M has to reach
        // more than 10 units in from the edge.
        for (const InkStroke* M = bar->firstStroke; M && !between; M = M->next) {
            if (M == S || M == N || M->itemCount == 0 || !IsFree(*M)) continue;
            const InkBox mb = StrokeBox(*M);
            auto overlaps = [&](const InkBox& o) {
                const int32_t ow = o.right - o.left;
                return mb.left < o.right - ow / 8 && mb.right > o.left + ow / 8;
            };
            const int32_t mc = CentreY(mb);
            if (overlaps(sb) && overlaps(nb) && mc > std::min(sc, nc) && mc < std::max(sc, nc))
                between = true;
        }
        if (between) continue;
        int32_t gx = 0, gy = 0;
        BoxGap(&gx, &gy, sb, nb);
        if (gx >= w || gy >= vertical) continue;
        // A working copy of N's points. Each item removes the points it accounts for, and what is
        // left after the item loop is ink that recognition did not explain.
        std::vector<InkPoint> rest;
        if (pass == 0) {
            rest.assign(N->points, N->points + N->pointCount);
            if (!(N->flags & kStrokeItemsGiven) && !StrokeGroupHasLiveItem(*N))
                RefreshStrokeGroupFlags(bar, N);
        }
        for (int i = 0; i < N->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* I = N->items[i];
            if (!I) continue;
            const InkBox ibox = ItemBox(*I);
            if (pass == 0) {
                // The item's box is widened by half a space, so points just outside its edge still
                // count as part of the symbol.
                const double m = e / 2 + 0.5;
                std::erase_if(rest, [&](const InkPoint& p) {
                    return p.x >= ibox.left - m && p.x <= ibox.right + m && p.y >= ibox.top - m &&
                           p.y <= ibox.bottom + m;
                });
            }
            // This test comes after the points are removed, because in pass 0 the items of other
            // classes must also claim their ink.
            if (!ItemStaffClassMatches(pass, I->type)) continue;
            int32_t ty = vertical;
            // ty goes in holding the stroke's vertical reach and may come back changed for the
            // item's type; the horizontal tolerance is the return value.
            const int32_t tx = ItemLinkTolerance(I->type, &ty);
            int32_t ix = 0, iy = 0;
            BoxGap(&ix, &iy, sb, ibox);
            const int32_t it = I->type;
            // With both gaps negative the new ink lies over the symbol itself, so N is renewed at
            // once, before its group is looked at.
            if (ix < 0 && iy < 0 && (IsHeadItemType(it) || (it >= 6 && it <= 10) || (it >= 51 && it <= 58)))
                RenewStroke(bar, N);
            if (ix >= tx || iy >= ty) continue;
            const int32_t g = GroupOfItem(bar, *N, *I, e);
            // Without a group there is nothing further to follow, so just the stroke holding the
            // item is renewed.
            if (g == 0) {
                RenewStroke(bar, N);
                continue;
            }
            const StrokeItem* owner = FindItemById(*bar, g, false, false, nullptr);
            if (!owner) {
                RenewStroke(bar, N);
            } else if (IsRestItemType(owner->type)) {
                // A rest's group is the strokes that hold the rest itself or a dot or mark linked
                // to it. All of them are renewed together, so that no part keeps a flag from
                // before the change.
                for (InkStroke* r = bar->committedStroke; r; r = r->previous) {
                    if (!(r->flags & kStrokeRecognised) || r->link) continue;
                    for (int j = 0; j < r->itemCount && j < kMaxStrokeItems; j++) {
                        const StrokeItem* x = r->items[j];
                        if (x && ((IsRestItemType(x->type) && x->id == g) ||
                                  ((x->type == kDotItem || x->type == kMarkItem) && x->linkId == g)))
                            RenewStroke(bar, r);
                    }
                }
            } else if (owner->type == kStemItem) {
                const bool given = (N->flags & kStrokeItemsGiven) != 0;
                // Chooses between redoing the whole stem group and touching just its unconfirmed
                // strokes. The second way is taken when the user gave N its symbols (for a stem
                // item, just if N is a single symbol), or when the group's coverage weight is 2 or
                // more.
                const bool pathB = (given && (it != kStemItem || (N->flags & kStrokeSingleSymbol))) ||
                                   GroupCoverageWeight(*bar, g) >= 2.0f;
                if (!pathB) {
                    // The whole group is refreshed here, confirmed strokes included, and then the
                    // items linked to the stem are marked.
                    UnlinkGroupAfterStem(bar, g, true);
                    MarkLinkedItems(bar, g);
                } else {
                    // Confirmed strokes keep their flags on this path. After the stem and its
                    // beams and flags, the heads level with the new ink are updated, each with the
                    // accidentals and dots linked to it, and the stem group is confirmed last.
                    UnlinkGroupAfterStem(bar, g, false);
                    for (InkStroke* r = bar->committedStroke; r; r = r->previous) {
                        if (!PlainRecognised(*r)) continue;
                        for (int j = 0; j < r->itemCount && j < kMaxStrokeItems; j++) {
                            const StrokeItem* head = r->items[j];
                            if (!head || !IsNoteItemType(head->type) || head->linkId != g || !head->payload ||
                                !OverlapsVertically(ItemBox(*head), sb))
                                continue;
                            UpdateStrokeGroupFlag(r);
                            ConfirmHeadGroup(bar, *head);
                            for (InkStroke* q = bar->committedStroke; q; q = q->previous) {
                                if (!PlainRecognised(*q)) continue;
                                for (int k = 0; k < q->itemCount && k < kMaxStrokeItems; k++) {
                                    const StrokeItem* x = q->items[k];
                                    // Accidentals and dots carry the head's id as their link, not
                                    // the stem's, so they need this second search. The test for a
                                    // nonzero id keeps unlinked ones, whose link is 0, from
                                    // matching.
                                    if (x && (x->type == kAccidentalItem || x->type == kDotItem) &&
                                        x->linkId == head->id && head->id != 0) {
                                        UpdateStrokeGroupFlag(q);
                                        break;
                                    }
                                }
                            }
                            // One matching head is enough, since the flag belongs to the whole
                            // stroke.
                            break;
                        }
                    }
                    ConfirmStemGroup(bar, g);
                }
            }
        }
        // The recognised flag is tested again because the item loop may have cleared it by
        // renewing N.
        if (pass == 0 && (N->flags & kStrokeRecognised)) {
            for (const InkPoint& p : rest) {
                // A pen-lift entry marks a break between pen strokes and has no position to
                // measure.
                if (p.x == kPenLiftX) continue;
                if (p.x >= sb.left - w && p.x <= sb.right + w && p.y >= sb.top - vertical &&
                    p.y <= sb.bottom + vertical) {
                    if (!(N->flags & kStrokeItemsGiven) || IsStemOrNoteGroup(*N, e))
                        RefreshStrokeGroupFlags(bar, N);
                    else
                        UpdateStrokeGroupFlag(N);
                    // A single unexplained point near S is enough to renew N.
                    break;
                }
            }
        }
    }
}

// Measures the gap between the facing edges, chosen by which centre lies further right or lower;
// overlapping boxes give a negative gap. A reference box from 100 to 140 and an item from 150 to
// 170 have centres 120 and 160, so the gap is 150 - 140 = 10. One item of this pass within both
// tolerances suffices.
bool NearGivenStroke(const InkStroke& x, const InkBox& given, int pass, int32_t w, int32_t t) {
    const InkBox xb = StrokeBox(x);
    const int32_t givenCentre = CentreX(given), givenMiddle = CentreY(given);
    for (int i = 0; i < x.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* item = x.items[i];
        if (!item || !ItemStaffClassMatches(pass, item->type)) continue;
        const InkBox ib = ItemBox(*item);
        const int32_t gx = CentreX(ib) >= givenCentre ? ib.left - given.right : given.left - ib.right;
        const int32_t gy = CentreY(ib) >= givenMiddle ? ib.top - given.bottom : given.top - ib.bottom;
        int32_t ty = std::max(t, xb.right - xb.left);
        const int32_t tx = ItemLinkTolerance(item->type, &ty);
        (void)w;
        if (gx < tx && gy < ty) return true;
    }
    return false;
}

// Handles strokes whose symbols the user gave. Their symbols stand, so instead of renewing flags
// by nearness this looks for new link targets, and for some operations a new staff, item by item.
void RelinkGiven(int32_t operation, InkBar* bar, InkStroke* X, int pass, const InkBox* given, int32_t w,
                 int32_t t) {
    // These operations leave the links of given symbols as they are.
    if (operation == kRelinkEdit || operation == kRelinkKeepLinks7 || operation == kRelinkKeepLinks8) return;
    if (operation == kRelinkResult) {
        if (!given || !NearGivenStroke(*X, *given, pass, w, t)) return;
    } else if (!(X->flags & kStrokeSelected) && !given && !(X->flags & 0x2000)) {
        return;
    }
    const PartStaffGeometry& g = StaffGeometryForCount(bar->staffCount);
    for (int i = 0; i < X->itemCount && i < kMaxStrokeItems; i++) {
        StrokeItem* item = X->items[i];
        if (!item || !ItemStaffClassMatches(pass, item->type)) continue;
        const int32_t t2 = item->type;
        // Without a payload an item has no data to link by, except for beams, flags and type 18,
        // which go on without one.
        if (!item->payload && t2 != kBeamItem && t2 != kFlagItem && t2 != 18) continue;
        if ((operation == kRelinkSymbolGesture || operation == kRelinkGesture4) && bar->staffCount > 1 &&
            ((t2 >= 1 && t2 <= 14) || t2 == 18 || t2 == 22 || t2 == 23 || t2 == 27 || t2 == 28 ||
             (t2 >= 51 && t2 <= 58))) {
            const int32_t last = std::min<int32_t>(g.staffCount, 2) - 1;
            // The border between the staves is halfway between the bottom of the first and the top
            // of the last considered. With 180 and 300 it is 240, so an item centred at 250 goes
            // to staff 1 and one at 230 to staff 0.
            const double middle = (GeometryStaff(g, 0).bottom + GeometryStaff(g, last).top) / 2.0;
            item->staff = CentreY(ItemBox(*item)) >= middle ? 1 : 0;
        }
        const bool beamOrFlag = t2 == kBeamItem || t2 == kFlagItem;
        // A move reassociates beams and flags with stems and leaves the links of all other items
        // alone.
        if (operation == kRelinkGestureMove) {
            if (beamOrFlag) AssociateStemBeams(X, bar, item, false);
            continue;
        }
        if (operation != kRelinkSymbolGesture && operation != kRelinkGesture3 &&
            operation != kRelinkGesture4 && operation != kRelinkResult)
            continue;
        const bool result = operation == kRelinkResult;
        if (IsHeadItemType(t2)) {
            if (operation == kRelinkSymbolGesture || operation == kRelinkGesture4)
                SetNoteStaffPosition(bar, item);
            if (!result) {
                FindLinkAnchor(bar, item);
                // The new link can put the stroke into another group, so the group is marked after
                // the link is set.
                MarkStrokeGroupChanged(bar, X);
            }
        } else if (beamOrFlag) {
            if (!result) AssociateStemBeams(X, bar, item, true);
        } else if (t2 == kAccidentalItem || t2 == kArticulationItem || t2 == kMarkItem || t2 == kDotItem) {
            if (!result) {
                FindLinkAnchor(bar, item);
                MarkStrokeGroupChanged(bar, X);
            }
        }
    }
}

}  // namespace

// Cleans the bar's links, then goes over the strokes three times, one class of item types per
// pass. Strokes with given symbols go to RelinkGiven and recognised ones to RelinkNear; a closing
// RefreshGroupStates spreads the outcome through the bar. Passing a stroke limits the work to it,
// except for kRelinkResult, where it is the reference the others are measured against.
void RelinkBarItemsIn(int32_t operation, InkBar* bar, InkStroke* stroke) {
    if (!bar) return;
    // Cleaning comes first and happens for each operation, even for one that returns just below
    // because it was given no stroke.
    PruneLinks(bar, nullptr);
    DropSmallItems(bar);
    const double e = BarStaffSpace(*bar, 0);
    // The reach around a stroke is two spaces across and one and three quarters down, rounded: a
    // staff space of 20 gives 40 and 35.
    const int32_t w = int32_t(2 * e + 0.5), t = int32_t(1.75 * e + 0.5);
    if ((operation == kRelinkEdit || operation == kRelinkResult) && !stroke) return;
    InkBox given{};
    if (stroke) given = StrokeBox(*stroke);
    if (operation == kRelinkGesturePropagate) PropagateStemItems(bar);
    for (int pass = 0; pass < 3; pass++) {
        // The strokes are collected before any is handled, so the work on one cannot disturb the
        // walk to the next.
        std::vector<InkStroke*> strokes;
        if (operation != kRelinkResult && stroke)
            strokes.push_back(stroke);
        else
            ForEachCommitted(bar, [&](InkStroke* s) { strokes.push_back(s); });
        for (InkStroke* X : strokes) {
            if (X->flags & kStrokeItemsGiven) {
                // Operations that keep given symbols. For the others, one mark item of kind 5 in
                // this pass's class takes the given flag off the stroke, whatever else the stroke
                // holds, and it is then handled like recognised ink below.
                const bool keeps = operation == kRelinkSymbolGesture || operation == kRelinkMenuEdit ||
                                   operation == kRelinkKeepLinks7 || operation == kRelinkKeepLinks8 ||
                                   operation == kRelinkResult;
                bool staccatoOnly = false;
                for (int i = 0; i < X->itemCount && i < kMaxStrokeItems; i++) {
                    const StrokeItem* item = X->items[i];
                    if (item && item->type == kMarkItem && ItemStaffClassMatches(pass, item->type) &&
                        PayloadWord(*item, 0) == 5)
                        staccatoOnly = true;
                }
                if (!keeps && staccatoOnly) X->flags = uint16_t(X->flags & ~kStrokeItemsGiven);
            }
            if (X->link) continue;
            if (X->flags & kStrokeItemsGiven) {
                RelinkGiven(operation, bar, X, pass, stroke ? &given : nullptr, w, t);
                continue;
            }
            if (operation == kRelinkResult) continue;
            if (operation == kRelinkEdit && X != stroke) continue;
            // Without a named stroke the selection decides which recognised strokes act on their
            // neighbours.
            if (!(X->flags & kStrokeSelected) && !stroke) continue;
            RelinkNear(operation, bar, X, pass, e, w, t);
        }
    }
    if (operation != kRelinkResult) RefreshGroupStates(bar);
}

namespace {

// The id at the root of an item's links: a stem's or rest's id for the
// items of a note or rest, the item's own id otherwise; 0 for none.
int32_t GroupRoot(const InkBar& bar, const StrokeItem& item) {
    // Climbs from item to item along the links, for example from a dot to head 12 to stem 7,
    // giving 7. The number of steps is limited, so links that form a ring still end.
    const StrokeItem* at = &item;
    for (int depth = 0; depth < kMaxGroupPasses && at->linkId != 0; depth++) {
        const StrokeItem* up = FindItemById(bar, at->linkId, false, false, nullptr);
        // The target is gone, but its id still ties together the items that point at it, so that
        // id serves as the root.
        if (!up) return at->linkId;
        if (up == at) break;
        at = up;
    }
    return at->id;
}

// Free ink with neither recognised nor given symbols. Clearing the recognised flag of an openable
// stroke brings it into this set, which is how opening spreads in OpenGroupsJoinedByNewInk.
bool ReadAfresh(const InkStroke& s) {
    return IsFree(s) && !(s.flags & (kStrokeItemsGiven | kStrokeRecognised));
}

// Recognised ink the run may open: free and without symbols given.
bool Openable(const InkStroke& s) {
    return IsFree(s) && !(s.flags & kStrokeItemsGiven) && (s.flags & kStrokeRecognised);
}

// Compares bounding boxes that allow for the pen width, not the ink itself, so strokes whose boxes
// meet count as touching even where the lines do not cross. A stroke without points touches
// nothing.
bool InkTouches(const InkStroke& a, const InkStroke& b) {
    if (!a.points || !b.points || !a.pointCount || !b.pointCount) return false;
    const InkBox x = GetStrokeBounds(a.points, a.pointCount, 0, 0, a.penWidth);
    const InkBox y = GetStrokeBounds(b.points, b.pointCount, 0, 0, b.penWidth);
    return x.left <= y.right && y.left <= x.right && x.top <= y.bottom && y.top <= x.bottom;
}

}  // namespace

// Spreads from unread ink: each recognised stroke it touches is opened, then the other openable
// strokes of the same groups, and these can touch further strokes. A dash drawn across stem 7
// opens the stem's stroke, and then the stroke of a head linked to 7 even if the dash is nowhere
// near it. Returns how many strokes were opened.
int OpenGroupsJoinedByNewInk(InkBar* bar) {
    if (!bar) return 0;
    std::vector<InkStroke*> strokes;
    ForEachCommitted(bar, [&](InkStroke* s) { strokes.push_back(s); });
    std::vector<int32_t> opened;
    // Collects the roots of the stroke's items, each one once. Root 0 is left out, since it would
    // join all items that have neither id nor link.
    auto open = [&](const InkStroke& s) {
        for (int i = 0; i < s.itemCount && i < kMaxStrokeItems; i++)
            if (s.items[i])
                if (const int32_t root = GroupRoot(*bar, *s.items[i]);
                    root != 0 && std::find(opened.begin(), opened.end(), root) == opened.end())
                    opened.push_back(root);
    };
    int count = 0;
    auto readAgain = [&](InkStroke* s) {
        // With the recognised flag gone the stroke is no longer openable, so it is counted once
        // and the outer loop must come to an end.
        s->flags = uint16_t(s->flags & ~(kStrokeRecognised | kStrokeGroupConfirmed));
        count++;
    };
    // Each pass can only move strokes into the set read afresh.
    for (bool changed = true; changed;) {
        changed = false;
        for (InkStroke* f : strokes) {
            if (!ReadAfresh(*f)) continue;
            open(*f);
            for (InkStroke* x : strokes)
                if (x != f && Openable(*x) && InkTouches(*f, *x)) {
                    open(*x);
                    readAgain(x);
                    changed = true;
                }
        }
        // Picks up members of opened groups that no unread ink touches. They count as unread from
        // now on, so another pass has to test what they touch.
        for (InkStroke* x : strokes) {
            if (!Openable(*x)) continue;
            for (int i = 0; i < x->itemCount && i < kMaxStrokeItems; i++) {
                const StrokeItem* item = x->items[i];
                if (!item) continue;
                const int32_t root = GroupRoot(*bar, *item);
                if (root != 0 && std::find(opened.begin(), opened.end(), root) != opened.end()) {
                    readAgain(x);
                    changed = true;
                    break;
                }
            }
        }
    }
    return count;
}

// Links the item to the nearest permitted candidate in the committed strokes and takes over that
// candidate's staff. With no candidate the item ends up unlinked and keeps its staff.
void FindLinkAnchor(InkBar* bar, StrokeItem* item) {
    const int32_t previous = item->linkId;
    item->linkId = 0;
    const double e = BarStaffSpace(*bar, item->staff);
    const StrokeItem* chosen = nullptr;
    double best = 0;
    const InkBox ib = ItemBox(*item);
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (s->link) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* c = s->items[i];
            // An id of 0 stands for no link, so an item with that id cannot be a target; the
            // payload is needed for the type tests.
            if (!c || c == item || !c->payload || c->id == 0) continue;
            double f = 1;
            if (!AnchorAllowed(bar, *item, *s, *c, e, &f)) continue;
            const InkBox cb = ItemBox(*c);
            const double dx = double(CentreX(cb)) - CentreX(ib);
            // Heads weigh vertical distance by half, because a head can sit anywhere along a stem.
            // With dx = 10 and dy = 30 a head scores 100 + 225 = 325, where other items score 100
            // + 900 = 1000.
            const double dy = std::round(f * std::abs(double(CentreY(cb)) - CentreY(ib)));
            const double d = dx * dx + dy * dy;
            // The item's earlier target, if it overlaps the item vertically, displaces a nearer
            // candidate met before it. This keeps a link steady when two targets lie at much the
            // same distance.
            if (!chosen || d < best ||
                (OverlapsVertically(cb, ib) && c->id == previous && chosen->id != previous)) {
                chosen = c;
                best = d;
            }
        }
    }
    if (chosen) {
        item->linkId = chosen->id;
        // Sharing the target's staff keeps the parts of one note on the same staff.
        item->staff = chosen->staff;
    }
}

namespace {

// p is the link's target and linked the item pointing at it. A beam accepts no links at all, so
// DropLinksTo frees what still points at one.
bool KeepsLinkTo(const StrokeItem& p, const StrokeItem& linked) {
    const int32_t t = linked.type;
    if (IsHeadItemType(p.type) || (p.type >= 29 && p.type <= 30))
        return t == kAccidentalItem || t == kDotItem;
    if (p.type == kStemItem)
        return IsNoteItemType(t) || t == kFlagItem || t == kArticulationItem || t == kMarkItem;
    if (IsRestItemType(p.type)) return t == kMarkItem || t == kDotItem;
    return false;
}

// Removes the links to p that its type does not accept. The caller must pass an item with a
// nonzero id, or each unlinked item in the bar would match it.
void DropLinksTo(InkBar* bar, const StrokeItem& p) {
    const double e = BarStaffSpace(*bar, 0);
    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* linked = s->items[i];
            if (!linked || linked == &p || linked->linkId != p.id || KeepsLinkTo(p, *linked)) continue;
            // A stem under a beam loses the link but keeps its id, because its heads and flags
            // link to that id.
            if (p.type == kBeamItem && StemCounts(*s, *linked, e)) {
                linked->linkId = 0;
                continue;
            }
            // Other items lose their id too and so leave their group completely. Items that
            // pointed at them are now dangling, which the last loop of PruneLinks clears up.
            linked->id = 0;
            linked->linkId = 0;
            if (!(s->flags & kStrokeItemsGiven)) RefreshStrokeGroupFlags(bar, s);
        }
}

}  // namespace

// Clears links that the item types do not permit, and for a whole bar also links whose target no
// longer exists. Given an item, it checks just the links to that item. In both cases the stems of
// single-symbol strokes are unlinked first.
void PruneLinks(InkBar* bar, StrokeItem* item) {
    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
        if (s->flags & kStrokeSingleSymbol)
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
                if (s->items[i] && s->items[i]->type == kStemItem) s->items[i]->linkId = 0;
    if (item) {
        if (item->id != 0) DropLinksTo(bar, *item);
        return;
    }
    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* p = s->items[i];
            if (!p || p->id == 0) continue;
            DropLinksTo(bar, *p);
        }
    // This has to follow the loop above, which sets ids to 0 and so can leave further links
    // without a target. Stems and hollow heads are passed over and keep such a link.
    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* p = s->items[i];
            if (!p || p->linkId == 0 || p->type == kStemItem || p->type == kHollowHeadItem) continue;
            if (FindItemById(*bar, p->linkId, false, false, nullptr)) continue;
            p->linkId = 0;
            // A symbol the user gave keeps its id and flags and loses just the link; a recognised
            // one is dropped from its group and its stroke's flags are refreshed.
            if (!(s->flags & kStrokeItemsGiven)) {
                p->id = 0;
                RefreshStrokeGroupFlags(bar, s);
            }
        }
}

// Updates the strokes of the heads linked to the stem. If there are none, it takes unconfirmed
// recognised ink at the stem's head end instead. Returns true when a flag it updated directly has
// changed.
bool ConfirmStemGroup(InkBar* bar, int32_t stemId) {
    if (stemId == 0) return false;
    const StrokeItem* stem = FindItemById(*bar, stemId, true, false, nullptr);
    // The direction, duration and box used below come from the payload, so a stem without one
    // confirms nothing; nor does one whose duration is above 6.
    if (!stem || PayloadWord(*stem, kStemDuration) > 6) return false;
    const double e = BarStaffSpace(*bar, 0);
    const bool up = PayloadWord(*stem, kStemDirection) != 0;
    bool changed = false;
    InkStroke* endStroke = nullptr;
    const StrokeItem* endHead = nullptr;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (s->link) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* head = s->items[i];
            if (!head || !IsNoteItemType(head->type) || head->linkId != stemId) continue;
            changed |= UpdateStrokeGroupFlag(s);
            // Finds the head furthest from the stem's free end: the lowest for a stem going up,
            // the highest for one going down.
            if (!endHead || (up ? head->bottom > endHead->bottom : head->top < endHead->top)) {
                endHead = head;
                endStroke = s;
            }
        }
    }
    if (endHead) {
        changed |= UpdateStrokeGroupFlag(endStroke);
        ConfirmHeadGroup(bar, *endHead);
        return changed;
    }
    const InkBox box = PayloadBox(*stem);
    // Head ink has to begin within a third of a space of the stem's end. With e = 21, an upward
    // stem ending at 200 accepts strokes whose top lies from 193 to 207.
    const double third = e / 3;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (!PlainRecognised(*s)) continue;
        const InkBox b = StrokeBox(*s);
        if (b.right < box.left - third || b.left > box.right + third) continue;
        const bool atEnd = up ? std::abs(double(b.top) - box.bottom) <= third
                              : std::abs(double(b.bottom) - box.top) <= third;
        if (atEnd) changed |= UpdateStrokeGroupFlag(s);
    }
    return changed;
}

// A head drawn in several strokes has items with the same id and type in each. Such strokes are
// updated if their item lies within the head's box widened by half a space, so a distant item with
// the same id stays as it is.
void ConfirmHeadGroup(InkBar* bar, const StrokeItem& head) {
    const double e = BarStaffSpace(*bar, 0);
    const int32_t m = int32_t(e / 2);
    const InkBox h{head.left - m, head.top - m, head.right + m, head.bottom + m};
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (!PlainRecognised(*s)) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* x = s->items[i];
            if (!x || x->id != head.id || x->type != head.type) continue;
            if (x->left >= h.left && x->right <= h.right && x->top >= h.top && x->bottom <= h.bottom)
                UpdateStrokeGroupFlag(s);
            // The first item with the head's id and type decides for the stroke, whether or not it
            // fitted.
            break;
        }
    }
}

// Changes stroke flags and leaves the link ids themselves alone. It covers the strokes that hold
// the stem and the beams and flags linked to it; with `all` confirmed strokes are included and
// refreshed, without it they are skipped and the rest are updated.
void UnlinkGroupAfterStem(InkBar* bar, int32_t stemId, bool all) {
    const double e = BarStaffSpace(*bar, 0);
    const int32_t tall = int32_t(kGroupStemSpaces * e + 0.5);
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (!IsFree(*s) || !(s->flags & kStrokeRecognised)) continue;
        if (!all && (s->flags & kStrokeGroupConfirmed)) continue;
        const InkBox b = StrokeBox(*s);
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* x = s->items[i];
            if (!x) continue;
            // The stem item must be tall, or its stroke no wider than half a space, before the
            // stroke is treated as the stem's own ink.
            if (x->type == kStemItem && x->id == stemId && StemCounts(*s, *x, e) &&
                (x->bottom - x->top >= tall || b.right - b.left <= e / 2)) {
                if (all)
                    RefreshStrokeGroupFlags(bar, s);
                else
                    UpdateStrokeGroupFlag(s);
                break;
            }
            if ((x->type == kBeamItem || x->type == kFlagItem) && x->linkId == stemId) {
                // A stroke with given symbols is updated from its items even when the whole group
                // is redone, as in RenewStroke.
                if (!all || (s->flags & kStrokeItemsGiven))
                    UpdateStrokeGroupFlag(s);
                else
                    RefreshStrokeGroupFlags(bar, s);
                break;
            }
        }
    }
}

// Spreads group states through the bar until nothing changes. Free strokes that are not plain
// recognised act as sources (r), and the plain recognised ones they reach by link, by position or
// by nearness are renewed. A renewed stroke becomes a source itself, so one pass may not be
// enough. Returns whether anything changed.
bool RefreshGroupStates(InkBar* bar) {
    const double e = BarStaffSpace(*bar, 0);
    const PartStaffGeometry& g = StaffGeometryForCount(bar->staffCount);
    bool any = false;
    for (int passes = 0; passes < kMaxGroupPasses; passes++) {
        bool changed = false;
        for (InkStroke* r = bar->committedStroke; r; r = r->previous) {
            if (!IsFree(*r) || PlainRecognised(*r)) continue;
            const InkBox B = StrokeBox(*r);
            bool hasBeam = false;
            for (int i = 0; i < r->itemCount && i < kMaxStrokeItems; i++)
                if (r->items[i] && r->items[i]->type == kBeamItem) hasBeam = true;
            // Wide ink or a beam can join several stems, so its ends are matched against stem ends
            // further down.
            const bool wide = B.right - B.left > 1.5 * e || hasBeam;
            for (int i = 0; i < r->itemCount && i < kMaxStrokeItems; i++) {
                const StrokeItem* item = r->items[i];
                if (!item) continue;
                if (item->linkId) changed |= RefreshLinkedGroupFlags(bar, item->linkId);
                if (StemCounts(*r, *item, e)) changed |= ConfirmStemGroup(bar, item->id);
                // The item's staff is limited to those the geometry has, so the lookup stays in
                // range.
                const int32_t staff = std::min<int32_t>(item->staff, std::max<int32_t>(g.staffCount, 1) - 1);
                const int32_t top = GeometryStaff(g, staff).top, bottom = GeometryStaff(g, staff).bottom;
                const bool above = B.bottom<top, below = B.top> bottom;
                // The next step concerns ink lying wholly above or below the staff; ink that meets
                // the staff does not spread this way.
                if (!above && !below) continue;
                for (InkStroke* p = bar->committedStroke; p; p = p->previous) {
                    if (p == r || !PlainRecognised(*p)) continue;
                    const InkBox pb = StrokeBox(*p);
                    if (pb.right < B.left || pb.left > B.right) continue;
                    // p has to reach from the level of r towards the staff. With the staff's top
                    // at 100 and r ending at 60, a stroke from 50 to 90 qualifies, since 90 > 60
                    // and 50 < 100.
                    const bool reaches =
                        above ? pb.bottom > B.bottom && pb.top < top : pb.top < B.top && pb.bottom > bottom;
                    if (reaches) changed |= RenewLive(p);
                }
            }
            if (wide) {
                InkPoint ends[2];
                // Both ends of the wide stroke are compared with the free end of each counting
                // stem, which is the top for a stem going up and the bottom otherwise. A stem
                // within one space in both directions is taken as joined.
                StrokeExtremes(*r, &ends[0], &ends[1]);
                for (const InkPoint& pt : ends)
                    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
                        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
                            StrokeItem* stem = s->items[i];
                            if (!stem || !StemCounts(*s, *stem, e)) continue;
                            const StrokeItem* withPayload = StemWithPayload(bar, stem);
                            if (!withPayload) continue;
                            const InkBox pb = PayloadBox(*withPayload);
                            const int32_t endY =
                                PayloadWord(*withPayload, kStemDirection) != 0 ? pb.top : pb.bottom;
                            if (std::abs(CentreX(pb) - pt.x) > e || std::abs(endY - pt.y) > e) continue;
                            if (PlainRecognised(*s)) changed |= RenewLive(s);
                            changed |= ConfirmStemGroup(bar, stem->id);
                        }
            }
            const StrokeItem* rFirst = r->itemCount ? r->items[0] : nullptr;
            bool rStem = false;
            for (int i = 0; i < r->itemCount && i < kMaxStrokeItems; i++)
                if (r->items[i] && r->items[i]->payload && StemCounts(*r, *r->items[i], e)) rStem = true;
            const int32_t mx = int32_t(e / 2), my = int32_t(e);
            for (InkStroke* p = bar->committedStroke; p; p = p->previous) {
                if (p == r || !PlainRecognised(*p)) continue;
                const StrokeItem* pFirst = p->itemCount ? p->items[0] : nullptr;
                // Two single-symbol strokes influence each other if they are related: one links to
                // the other, they share a nonzero link or id, or they are a stem and a beam.
                // Nearness alone would mix the symbols of neighbouring notes.
                if ((r->flags & kStrokeSingleSymbol) && (p->flags & kStrokeSingleSymbol)) {
                    if (rFirst && pFirst) {
                        auto links = [](const StrokeItem& a, const StrokeItem& b) {
                            return a.linkId != 0 && a.linkId == b.id && a.type != kStemItem &&
                                   a.type != kBeamItem;
                        };
                        const bool related = links(*rFirst, *pFirst) || links(*pFirst, *rFirst) ||
                                             (rFirst->linkId != 0 && rFirst->linkId == pFirst->linkId) ||
                                             (rFirst->id != 0 && rFirst->id == pFirst->id) ||
                                             (rFirst->type == kStemItem && pFirst->type == kBeamItem) ||
                                             (rFirst->type == kBeamItem && pFirst->type == kStemItem);
                        if (!related) continue;
                    } else if (!(wide && pFirst && pFirst->type == kStemItem)) {
                        continue;
                    }
                }
                if (rStem) {
                    bool pHead = false, pStem = false;
                    for (int i = 0; i < p->itemCount && i < kMaxStrokeItems; i++) {
                        const StrokeItem* x = p->items[i];
                        if (!x) continue;
                        if (IsNoteItemType(x->type) && x->payload) pHead = true;
                        if (StemCounts(*p, *x, e)) pStem = true;
                    }
                    // Nearness to a stem does not renew a stroke holding a head; heads are reached
                    // through their link in ConfirmStemGroup. Wide ink beside a stroke with both
                    // head and stem is the exception.
                    if (pHead && !(wide && pStem)) continue;
                }
                const InkBox pb = StrokeBox(*p);
                // The remaining strokes are reached if their box comes within half a space
                // sideways and one space vertically.
                if (pb.right < B.left - mx || pb.left > B.right + mx || pb.bottom < B.top - my ||
                    pb.top > B.bottom + my)
                    continue;
                changed |= RenewLive(p);
            }
        }
        any |= changed;
        if (!changed) break;
    }
    return any;
}

// Brings strokes that carry items back inside the part's height and right of x = 0. A lone stem is
// cut to the height; other ink is moved as a whole so that its shape survives. Strokes without
// items stay where they are, and pending ones are included.
void ClampBarInkToHeight(InkBar* bar, int32_t partHeight) {
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->itemCount == 0 || !s->points) continue;
        InkBox b = StrokeBox(*s);
        const bool singleStem = s->itemCount == 1 && (s->flags & kStrokeSingleSymbol) && s->items[0] &&
                                s->items[0]->type == kStemItem;
        int32_t dx = 0, dy = 0;
        if (singleStem) {
            // The upper limit is kept at 0 or more because std::clamp requires that it is not
            // below the lower one.
            for (uint32_t i = 0; i < s->pointCount; i++)
                if (s->points[i].x != kPenLiftX)
                    s->points[i].y = std::clamp(s->points[i].y, 0, std::max(0, partHeight));
        } else if (b.top < 0) {
            // A box whose top is at -12 moves down by 12. For ink that sticks out at both ends the
            // top edge decides, as the bottom is not looked at then.
            dy = -b.top;
        } else if (b.bottom > partHeight) {
            dy = partHeight - b.bottom;
        }
        if (b.left < 0) dx = -b.left;
        // Pen-lift entries are passed over, since shifting their x would turn the marker into an
        // ordinary point.
        for (uint32_t i = 0; i < s->pointCount; i++)
            if (s->points[i].x != kPenLiftX) {
                s->points[i].x += dx;
                s->points[i].y += dy;
            }
        // The box is taken again because the points have just moved.
        b = StrokeBox(*s);
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* item = s->items[i];
            if (!item) continue;
            item->left = b.left;
            item->top = b.top;
            item->right = b.right;
            item->bottom = b.bottom;
            SyncItemPayloadBox(item, *s);
        }
    }
}

// Moves the item boxes and brings the payload boxes into line. The stroke's points are not
// touched, so the caller has to move them by the same amount.
void MoveStrokeItems(InkStroke* stroke, int32_t dx, int32_t dy) {
    for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++) {
        StrokeItem* item = stroke->items[i];
        if (!item) continue;
        item->left += dx;
        item->right += dx;
        item->top += dy;
        item->bottom += dy;
        SyncItemPayloadBox(item, *stroke);
    }
}

// Gives target its own deep copy of the items. Its old raster and item pointers are overwritten
// without being freed, so target may be a plain struct copy of source, but not a stroke that still
// owns such data. On a failed allocation the result is false and target holds what was copied so
// far.
bool CopyStrokeItems(InkStroke* target, const InkStroke& source, int32_t staff, bool markPasted) {
    target->raster = StrokeRaster{};
    target->itemCount = 0;
    for (StrokeItem*& slot : target->items) slot = nullptr;
    bool complete = true;
    for (int i = 0; i < source.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* from = source.items[i];
        if (!from) continue;
        auto* item = static_cast<StrokeItem*>(std::malloc(sizeof(StrokeItem)));
        if (!item) {
            complete = false;
            break;
        }
        *item = *from;
        // The pointer copied from the source is cleared before the allocation. Otherwise a failure
        // would leave two items owning one payload, and FreeStrokeItems would free it twice.
        item->payload = nullptr;
        const int32_t size = ItemPayloadSize(from->type);
        if (from->payload && size > 0) {
            item->payload = std::malloc(size_t(size));
            if (item->payload)
                std::memcpy(item->payload, from->payload, size_t(size));
            else
                complete = false;
        }
        // A negative staff keeps the staff of the source item.
        if (staff >= 0) item->staff = uint8_t(staff);
        // Empty source slots are skipped, so the copy's items lie without gaps and itemCount
        // matches them.
        target->items[target->itemCount++] = item;
    }
    if (markPasted) target->flags = uint16_t(target->flags | kStrokeRenewItemIds);
    return complete;
}

// Gives pasted items fresh ids while keeping the ties among them. If the highest id in use is 20,
// pasted ids 5, 5 and 8 become 21, 21 and 22, and a link to 5 becomes a link to 21.
void RenumberPastedItems(InkBar* bar, bool pastedOnly, bool includeUndo) {
    const int32_t limit = NextItemId(bar);
    int32_t next = limit;
    std::map<int32_t, int32_t> renamed;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!(s->flags & kStrokeRenewItemIds)) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* item = s->items[i];
            if (!item || item->id == 0 || item->id >= limit) continue;
            auto found = renamed.find(item->id);
            if (found == renamed.end()) found = renamed.emplace(item->id, next++).first;
            item->id = found->second;
        }
    }
    const StrokeItemHooks& hooks = GetStrokeItemHooks();
    // Links follow in a second walk, since an item may link to one in a later stroke whose new id
    // was not yet known. With pastedOnly, links in other strokes stay with the original items.
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (pastedOnly && !(s->flags & kStrokeRenewItemIds)) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* item = s->items[i];
            if (!item || item->linkId == 0 || item->linkId >= limit) continue;
            const auto found = renamed.find(item->linkId);
            if (found != renamed.end()) item->linkId = found->second;
        }
    }
    if (includeUndo && hooks.renumberItemInUndo)
        for (const auto& [from, to] : renamed) hooks.renumberItemInUndo(bar, from, to);
    // The flag goes last because the loop over the links still reads it.
    for (InkStroke* s = bar->firstStroke; s; s = s->next)
        s->flags = uint16_t(s->flags & ~kStrokeRenewItemIds);
}

// Links count as well as ids, so a new item cannot take an id that an old link still names. Ids
// held in undo records are included when the hook is set, as undoing could bring them back. A null
// or empty bar without such records gives 1.
int32_t NextItemId(const InkBar* bar) {
    if (!bar) return 1;
    int32_t highest = 0;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next)
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
            if (s->items[i]) highest = std::max({highest, s->items[i]->id, s->items[i]->linkId});
    const StrokeItemHooks& hooks = GetStrokeItemHooks();
    if (hooks.highestItemIdInUndo) highest = std::max(highest, hooks.highestItemIdInUndo(bar));
    return highest + 1;
}

// Gathers what the bar knows of a head: box and staff position from the payload, accidental and
// dots from the items linked to it, duration from its stem. False when no item with the head's id
// has a payload.
bool DescribeNoteItem(const InkBar& bar, const StrokeItem& head, NoteItemDescription* out) {
    const void* payload = GetItemPayload(bar, head);
    if (!payload) return false;
    *out = NoteItemDescription{};
    int32_t box[4];
    // The box lies at byte 8 of the payload; copying it out avoids reading integers through a byte
    // pointer.
    std::memcpy(box, static_cast<const uint8_t*>(payload) + 8, sizeof box);
    out->left = box[0];
    out->top = box[1];
    out->right = box[2];
    out->bottom = box[3];
    out->staffPosition = static_cast<const uint8_t*>(payload)[4];
    // These durations stand for a head without a stem; a linked stem with a payload replaces them
    // at the end.
    out->duration = head.type == kHollowHeadItem ? 7 : 5;
    out->staff = head.staff;
    for (const InkStroke* s = bar.firstStroke; s; s = s->next)
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* x = s->items[i];
            if (!x) continue;
            // The first nonzero accidental found is kept, while dots add up. The test on head.id
            // matters because unlinked items have link 0 and would all match a head without an id.
            if (head.id != 0 && x->linkId == head.id && x->type == kAccidentalItem && !out->accidental)
                out->accidental = PayloadWord(*x, 0);
            if (head.id != 0 && x->linkId == head.id && x->type == kDotItem) out->dots++;
        }
    if (const StrokeItem* stem = FindItemById(bar, head.linkId, true, false, nullptr);
        stem && stem->type == kStemItem && head.linkId != 0)
        out->duration = PayloadWord(*stem, kStemDuration);
    return true;
}

// The stroke holds plain pointers to its items, so taking the const off lets the caller change the
// item.
StrokeItem* TopItem(const InkStroke& stroke) { return const_cast<StrokeItem*>(PrincipalItem(stroke)); }

// Compares just each stroke's principal item, newest stroke first, so a note that is not the
// principal item of its stroke is not found.
InkStroke* FindNoteStrokeByLink(const InkBar& bar, const StrokeItem& item) {
    if (item.linkId == 0) return nullptr;
    for (InkStroke* s = bar.committedStroke; s; s = s->previous) {
        const StrokeItem* top = PrincipalItem(*s);
        if (top && IsNoteItemType(top->type) && top->id == item.linkId) return s;
    }
    return nullptr;
}

// Returns the first match, from the newest committed stroke back; pending strokes are not
// searched. As several items can share an id, needPayload passes over those without data. Id 0
// finds nothing, since it means no link.
StrokeItem* FindItemById(const InkBar& bar, int32_t id, bool needPayload, bool recognisedOnly,
                         InkStroke** outStroke) {
    // Cleared at the start so that the caller can read it after a failed search too.
    if (outStroke) *outStroke = nullptr;
    if (id == 0) return nullptr;
    for (InkStroke* s = bar.committedStroke; s; s = s->previous) {
        // Recognised strokes count here just while they still have a raster.
        if (recognisedOnly && (!s->raster.bits || !(s->flags & kStrokeRecognised))) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* x = s->items[i];
            if (!x || x->id != id || (needPayload && !x->payload)) continue;
            if (outStroke) *outStroke = s;
            return x;
        }
    }
    return nullptr;
}

// The payload may belong to another item with the same id, so the caller must not free it, and it
// is gone once that other item is freed.
void* GetItemPayload(const InkBar& bar, const StrokeItem& item) {
    if (item.payload) return item.payload;
    if (item.id == 0) return nullptr;
    const StrokeItem* other = FindItemById(bar, item.id, true, false, nullptr);
    return other ? other->payload : nullptr;
}

// Goes through all slots and not just itemCount, so an item beyond the count is freed as well. The
// payload goes before the item that points to it. Afterwards the stroke is empty and can be filled
// again, and a second call does nothing.
void FreeStrokeItems(InkStroke* stroke) {
    for (int i = 0; i < kMaxStrokeItems; i++) {
        if (stroke->items[i]) {
            std::free(stroke->items[i]->payload);
            std::free(stroke->items[i]);
        }
        stroke->items[i] = nullptr;
    }
    stroke->itemCount = 0;
}
