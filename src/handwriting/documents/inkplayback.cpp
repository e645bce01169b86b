// inkplayback.cpp: playing the handwritten score (see inkplayback.h).
#include "handwriting/documents/inkplayback.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "building/tracks.h"
#include "foundation/folders.h"
#include "foundation/viewwindows.h"
#include "handwriting/documents/formatteddisplay.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/typesetstaves.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/viewpainting.h"
#include "midi/midiplayer.h"
#include "midi/midiwriter.h"
#include "midi/playbackpositions.h"
#include "midi/playbackstate.h"
#include "pages/pagedata.h"
#include "pages/currentpages.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "views/panepainting.h"
#include "views/viewcoords.h"

// Turns handwritten ink or the formatted score into a MIDI file, plays that file, and keeps a
// marker rectangle on the music being played. A write step fills CurrentPlayRequest, and
// StartHandwritingPlayback then needs only its kind, to find the file, and its marker, to find the
// start time. While a preview is written, each token's box is offered to the MIDI writer through a
// replaceable place lookup, so that times and points can later be turned into each other. The
// follow functions go from elapsed time to marker, and the point functions from a tapped point to
// marker. A separate path plays just the heads newly written in a bar, and remembers them so that
// they are not repeated.
PlayRequest CurrentPlayRequest;
// Milliseconds from the start of the written file, or -1 for no position. Each time belongs to a
// marker rectangle and is set and cleared along with it; StartHandwritingPlayback reads the time
// only when the rectangle is set.
int32_t HandwritingPlaybackMarkerTime = -1;
int32_t FormattedPlaybackMarkerTime = -1;

namespace {

// Where each sounding token of the last preview stands: its stave slot and
// stream offset, and its box in the part's ink units (x from the part's
// left edge, label column included; y from the part's top).
struct PreviewPlace {
    int slot;
    int32_t offset;
    RECT box;
};
std::vector<PreviewPlace> gPreviewPlaces;
// The part each slot of the last preview holds; -1 for none.
int32_t gSlotPart[kScoreSlotCount];
// A static table starts out as zeros, which would read as part 0 for each slot. Until
// WritePreviewFromInk has filled the table, this flag makes PartOfSlot answer -1 instead.
bool gSlotPartsSet = false;

bool HasCurrentPart() { return CurrentInkPart >= 0 && CurrentInkPart < InkPartCount(); }
// An all-zero rectangle stands for no marker. One nonzero edge is enough to count as set, so a
// marker that begins at left 0 still counts through its right edge.
bool IsSet(const RECT& r) { return r.left || r.top || r.right || r.bottom; }
int32_t RoundUp(double v) { return int32_t(std::trunc(v + 0.5)); }

bool IsContinuation(int32_t part) {
    const NoteTrack* t = InkPartAt(part);
    return t && (t->flags & kTrackContinuationFlag);
}

// The parts a play takes: all of them, or the current instrument.
void PlayedParts(int32_t* first, int32_t* last) {
    *first = 0;
    *last = InkPartCount() - 1;
    // The full range stands unless one instrument is chosen. Otherwise the range grows up to the
    // part that a run of continuations hangs from, and down over the continuations below. With
    // parts 2 and 3 flagged and part 3 current, first steps from 3 to 1 and last stays at 3, so
    // parts 1 to 3 play.
    if (!HasCurrentPart() || PlayAllParts) return;
    *first = *last = CurrentInkPart;
    while (*first > 0 && IsContinuation(*first)) --*first;
    while (*last + 1 < InkPartCount() && IsContinuation(*last + 1)) ++*last;
}

int32_t BandHeight(int32_t part) { return AreaPartHeight(part); }

// Sums the band heights above the part, in window units. A part number equal to InkPartCount()
// gives the height of all bands together, which SetInkMarkerFromPosition uses for a marker across
// the whole score.
int32_t PartTop(int32_t part) {
    int32_t top = 0;
    for (int32_t p = 0; p < part && p < InkPartCount(); p++) top += BandHeight(p);
    return top;
}

// Fails for a kind without a file name as well as for a path that cannot be built, so callers need
// only one test. Taking the array by reference makes the compiler insist on a buffer of MAX_PATH
// characters.
bool PathOf(int32_t kind, wchar_t (&path)[MAX_PATH]) {
    const wchar_t* name = PlayFileName(kind);
    return name && BuildPagesPath(path, name);
}

bool FileExists(const wchar_t* path) {
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The preview's own positions: the writer asks where a token is drawn.
bool PreviewPlaceOf(int stave, int32_t offset, int page, PlaybackObjectPlace* place) {
    // A place is found only by the exact slot and stream offset that RecordBarPlaces stored. The
    // list is filled before the MIDI file is written and emptied afterwards, so this lookup must
    // be installed only in between.
    for (const PreviewPlace& p : gPreviewPlaces) {
        if (p.slot != stave || p.offset != offset) continue;
        place->left = p.box.left;
        place->right = p.box.right;
        place->top = p.box.top;
        place->bottom = p.box.bottom;
        // The preview is a single page, numbered at least 1: SetPlayPositionFromPoint searches
        // page 1, and EntrySoundingAt takes page 0 or less as nothing found.
        place->page = uint16_t(std::max(page, 1));
        // The row carries the score slot. SetPlayPositionFromPoint and FollowPlaybackMarker read
        // it back and pass it to PartOfSlot to learn which part the entry belongs to.
        place->staffRow = uint16_t(stave);
        return true;
    }
    return false;
}

// The low three bits of the first byte give the token's type. Controls from 0x80 up are the row
// controls that RecordBarPlaces leaves out when it pairs tokens with entries.
bool IsControlAtOrAbove80(const uint8_t* t) { return (t[0] & 7) == kControlToken && t[0] >= 0x80; }

// Pairs the tokens a bar wrote into the slot with the entries it added, one
// for each token that is not a row control: the engraver places them the
// same way. When the two counts differ (a write dropped for want of room)
// every token takes the bar's whole box instead.
void RecordBarPlaces(const TypesetScore& score, int slot, int32_t from, int firstEntry, int32_t barLeft,
                     int32_t barRight, int32_t top, int32_t bottom) {
    const uint8_t* s = score.streams.block[slot];
    const int32_t used = score.streams.used[slot];
    std::vector<int32_t> offsets;
    for (int32_t at = from; s && at < used;) {
        const int32_t n = ScoreTokenLength(s + at);
        // A length of zero would keep the walk on the same token for ever, and one reaching past
        // the used bytes would read beyond the stream. Either ends the walk, and the offsets
        // gathered so far are kept.
        if (n <= 0 || at + n > used) break;
        if (!IsControlAtOrAbove80(s + at)) offsets.push_back(at);
        at += n;
    }
    const int entries = std::max(0, int(score.record.entryCount) - firstEntry);
    for (size_t i = 0; i < offsets.size(); i++) {
        RECT box{barLeft, top, barRight, bottom};
        // Pairing by index is right only when the counts agree. If a bar wrote five such tokens
        // but added four entries, there is no telling which one is missing, so all five take the
        // bar's box.
        if (entries == int(offsets.size())) {
            const ScoreIndexEntry& e = score.record.entries[firstEntry + int(i)];
            // The box is at least one unit wide: an entry with left and right both at 40 becomes
            // 40 to 41. Its height is the staff's, not the entry's own.
            box = {e.left, top, std::max(e.right, e.left + 1), bottom};
        }
        gPreviewPlaces.push_back({slot, offsets[i], box});
    }
}

// The part of a preview slot, or -1.
int32_t PartOfSlot(int slot) {
    // Previews are laid out from slot 1 up, so slot 0 has no part.
    if (!gSlotPartsSet || slot < 1 || slot >= kScoreSlotCount) return -1;
    return gSlotPart[slot];
}

// The ink marker from a position of the preview (ink units of its part).
void SetInkMarkerFromPosition(float seconds, int slot, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
    const int32_t part = PartOfSlot(slot);
    // The slot table outlives the preview that filled it, while parts may since have been removed.
    // A part number that no longer exists clears the marker.
    if (part < 0 || part >= InkPartCount()) return ClearInkPlaybackMarker();
    const double scale = GetPartScale(part);
    RECT m{};
    m.left = RoundUp(left * scale);
    m.right = RoundUp(right * scale);
    // When all parts play, the marker is one line through all bands, from 0 to their total height.
    // When one instrument plays, it covers only the staff of the entry.
    if (!HasCurrentPart() || PlayAllParts) {
        m.top = 0;
        m.bottom = PartTop(InkPartCount());
    } else {
        // Only the offset inside the part is scaled, because PartTop is already in window units.
        // With a part top of 300, a scale of 0.5 and an entry top of 100, the marker starts at
        // 350. SetPlayPositionFromPoint does the reverse, so the two must change together.
        m.top = PartTop(part) + RoundUp(top * scale);
        m.bottom = PartTop(part) + RoundUp(bottom * scale);
    }
    HandwritingPlaybackMarker = m;
    HandwritingPlaybackMarkerTime = RoundUp(seconds * 1000.0);
}

// The entry sounding at a time with its stave row (the table's own search
// gives the box only).
const PlaybackPositionEntry* EntrySoundingAt(double seconds) {
    int page = 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    float start = 0;
    FindPlaybackPositionAtTime(seconds, &page, &l, &t, &r, &b, &start);
    if (page <= 0) return nullptr;
    // The whole box, the page and the start time must be equal, since entries of different staves
    // can share some of these. The pointer returned leads into the table itself and must not be
    // kept across a new write of it.
    for (const PlaybackPositionEntry& e : PlaybackPositions.entries)
        if (e.page == page && e.left == l && e.right == r && e.top == t && e.bottom == b && e.start == start)
            return &e;
    return nullptr;
}

void RefreshPlayButtons() {
    UpdatePlayButtonLabel();
    if (IsFormattedScoreShown()) {
        UpdateFormattedPlayButton();
        InvalidateHandwritingWindow();
    }
}

}  // namespace

// Each kind has a file of its own, so playing live notes does not overwrite the preview's file. An
// unknown kind gives null, which PathOf reports as failure.
const wchar_t* PlayFileName(int32_t kind) {
    switch (kind) {
    case kPlayFinalScore: return L"FinalScore.mid";
    case kPlayPreview: return L"ScorePreview.mid";
    case kPlayLiveNotes: return L"LiveNotes.mid";
    }
    return nullptr;
}

bool IsHandwritingPlaying() {
    // The run state says that a play was started here and not yet stopped; the player says that it
    // still sounds. Both are needed, as the run state stays set when a piece ends until a stop
    // function clears it.
    return PlaybackState.run == kHandwritingPlaybackRunning && MidiPlayerInstance &&
           IsMidiSegmentPlaying() == S_OK;
}
bool IsPreviewPlaying() {
    return !IsFormattedScoreShown() && IsHandwritingPlaying() && CurrentPlayRequest.kind == kPlayPreview;
}
bool IsFinalScorePlaying() {
    return IsFormattedScoreShown() && IsHandwritingPlaying() && CurrentPlayRequest.kind == kPlayFinalScore;
}
int32_t HandwritingPlayerState() {
    return PlaybackState.run == kHandwritingPlaybackRunning ? kHandwritingPlaybackRunning : 0;
}
int32_t PlaybackElapsedMs() {
    if (PlaybackState.run != kHandwritingPlaybackRunning) return -1;
    // The start time is held in 31 bits, so the difference is cut to 31 bits as well and stays
    // right when the clock wraps: a start of 0x7FFFFFFB and a clock of 5 give 10. Since the start
    // time is moved back by the start offset, the result is the position in the piece.
    return int32_t(uint32_t(HandwritingClock() - PlaybackStartTime) & 0x7FFFFFFF);
}
bool IsPlayAllParts() { return PlayAllParts != 0; }
void TogglePlayAllParts() {
    PlayAllParts = !PlayAllParts;
    HandwritingPreferences.playbackScope = PlayAllParts;
}

bool WritePlaybackMidiFile(const PlayRequest& request, const int32_t* startOffsets) {
    // The earlier play is stopped while CurrentPlayRequest still describes it, because the stop
    // chooses by that kind which marker to update. Callers that want to keep their marker must
    // therefore save it before calling.
    StopHandwritingPlayback();
    MidiSettings.optimiseForPlayback = true;
    MidiSettings.oneVoicePerTrack = false;
    // Repeats are followed only in the final score; the preview and the live notes run straight
    // through.
    MidiSettings.playbackIgnoresRepeats = request.kind != kPlayFinalScore;
    const ScoreRecord* score = request.score ? request.score : &MainScore;
    uint8_t flags[kMidiSlots] = {};
    // Slot 0 is not flagged. A stave count of 3 flags slots 1 and 2, and the clamp keeps a larger
    // count inside the array.
    for (int s = 1; s < std::clamp(int(score->staveCount), 0, kMidiSlots); s++) flags[s] = 1;
    wchar_t path[MAX_PATH];
    bool ok = PathOf(request.kind, path);
    if (ok) ok = WriteMidiFileFromStreams(path, startOffsets, nullptr, flags, true, score, request.streams);
    CurrentPlayRequest = request;
    // The score and its streams are the caller's and go when it returns.
    CurrentPlayRequest.score = nullptr;
    CurrentPlayRequest.streams = nullptr;
    return ok;
}

// Builds a temporary typeset score from the ink, giving each played part one or two slots, and
// writes it as MIDI. startBar counts from 0 within each part and becomes a stream offset for each
// slot. A negative CurrentInkPart is accepted and means all parts, while one past the last part is
// refused.
bool WritePreviewFromInk(int32_t startBar) {
    const int32_t parts = InkPartCount();
    if (parts <= 0 || CurrentInkPart >= parts || IsFormattedScoreShown()) return false;
    auto score = std::unique_ptr<TypesetScore>(new (std::nothrow) TypesetScore);
    if (!score) return false;
    int32_t starts[kPreviewStartSlots] = {};
    // Slots that this preview leaves unused must not keep the part of an earlier one. The table is
    // left filled on return, because the marker functions use it long after the temporary score is
    // gone.
    std::fill(std::begin(gSlotPart), std::end(gSlotPart), -1);
    gSlotPartsSet = true;
    gPreviewPlaces.clear();
    // The code below overwrites shared score state such as the stave names. From here on each path
    // has to reach RestoreScoreViewGlobals, so no early return may be added in between.
    SavedScoreView* saved = SaveScoreViewGlobals();
    if (!saved) return false;
    bool ok = false;
    {
        InkStoreLock lock;
        NoteTrack* list[kMaxInkParts] = {};
        for (int32_t p = 0; p < parts; p++) list[p] = InkPartAt(p);
        const NoteTrack* current = InkPartAt(kCurrentInkPart);
        // Aligned as the typeset bars are drawn, so the marker stands on them.
        AlignTypesetTimeSlices(list, parts, current ? current->currentBar : nullptr, false, kInkStaffSpace);
        int32_t first = 0, last = 0;
        PlayedParts(&first, &last);
        int slot = 1;
        for (int32_t p = first; p <= last; p++) {
            NoteTrack* track = InkPartAt(p);
            if (!track || !track->firstBar) continue;
            // As many staves as the part's bar with the most: a part read from a
            // file may hold a bar of two staves after a first bar of one, and
            // that bar's lower staff sounds too.
            int32_t staves = 1;
            for (const InkBar* bar = track->firstBar; bar; bar = bar->next)
                staves = std::max(staves, std::clamp(bar->staffCount, 1, 2));
            // A part whose staves would not all fit is left out, and so is every one after it.
            if (slot + staves - 1 >= kScoreSlotCount) break;
            const double scale = GetPartScale(p);
            const PartStaffGeometry& geometry = StaffGeometryForCount(staves);
            // The label column has a fixed width in window units, while the boxes are in ink
            // units. Dividing by the scale makes the marker land correctly when it is multiplied
            // back: a label of 60 at scale 0.5 takes 120 ink units.
            const int32_t label = scale > 0 ? int32_t(PartLabelWidth / scale + 0.5) : 0;
            TypesetStaveSetup setup;
            setup.staffCount = staves;
            for (int32_t i = 0; i < staves; i++) {
                setup.staffTop[i] = geometry.staves[i].top;
                setup.staffBottom[i] = geometry.staves[i].bottom;
            }
            setup.width = TypesetStaveWidth(label, CutBarWidths(track->firstBar), 0, track->firstBar,
                                            track->voiceCount);
            const int made = SetUpTypesetStaves(*score, slot, setup);
            for (int i = 0; i < made; i++) {
                const int s = slot + i;
                gSlotPart[s] = p;
                wcsncpy(StaveAttributes.name[s], track->name, kStaveNameChars - 1);
                StaveAttributes.name[s][kStaveNameChars - 1] = 0;
                WriteStavePositionRecord(*score, s, 0, setup.staffTop[i]);
                int32_t x = label, index = 0;
                for (InkBar* bar = track->firstBar; bar; x += bar->width, bar = bar->next, index++) {
                    // The offset is taken before this bar's tokens are written, so playing begins
                    // with them. The test also has to come before the skip below, or a start bar
                    // without a lower staff would leave that slot starting at 0.
                    if (index == startBar) starts[s] = score->streams.used[s];
                    // A bar of one staff adds nothing to the second slot, yet the loop still
                    // advances x and index, which keeps later bars at the same place and number in
                    // both staves.
                    if (std::max(bar->staffCount, 1) <= i) continue;
                    TypesetBarContext context;
                    context.header = bar == track->firstBar;
                    context.lastInPart = bar->next == nullptr;
                    // Noting the stream length and entry count before the write lets
                    // RecordBarPlaces see just what this bar added.
                    const int32_t from = score->streams.used[s];
                    const int entries = score->record.entryCount;
                    WriteBarStaffTokens(bar, x, s, i, *score, context, setup.staffTop[i],
                                        setup.staffBottom[i]);
                    RecordBarPlaces(*score, s, from, entries, x, x + bar->width, setup.staffTop[i],
                                    setup.staffBottom[i]);
                }
                // A start past the part's last bar sounds nothing of it.
                if (startBar >= index) starts[s] = score->streams.used[s];
                EndStaveStream(*score, s);
            }
            // Parts without bars were passed over and took no slot, so slot numbers and part
            // numbers differ in general; gSlotPart is the only link between them.
            slot += made;
        }
        MidiSettings.defaultTempo = HandwritingPreferences.tempo > 0 ? HandwritingPreferences.tempo : 120;
        PlayRequest request;
        request.kind = kPlayPreview;
        request.score = &score->record;
        request.streams = &score->streams;
        request.marker = &HandwritingPlaybackMarker;
        const PlaybackObjectPlaceLookup renderer = GetPlaybackObjectPlaceLookup();
        // The lookup is shared with the rest of the program, so the one in force is kept and put
        // back straight after the write. PreviewPlaceOf would find nothing once the places are
        // cleared.
        SetPlaybackObjectPlaceLookup(PreviewPlaceOf);
        // If no part had a bar, slot is still 1. Nothing is written then, and CurrentPlayRequest
        // keeps describing the earlier play.
        ok = slot > 1 && WritePlaybackMidiFile(request, starts);
        SetPlaybackObjectPlaceLookup(renderer);
    }
    RestoreScoreViewGlobals(saved);
    gPreviewPlaces.clear();
    gPreviewPlaces.shrink_to_fit();
    return ok;
}

bool WritePreviewForPlayButton(int32_t firstVisibleBar) {
    if (IsSet(HandwritingPlaybackMarker) && HandwritingPlaybackMarkerTime >= 0) {
        const RECT marker = HandwritingPlaybackMarker;
        const int32_t time = HandwritingPlaybackMarkerTime;
        // With a marker set, the file holds the piece from bar 0, and the start comes from seeking
        // to the marker's time. Without one, the file itself begins at the first visible bar and
        // plays from its start.
        const bool ok = WritePreviewFromInk(0);
        // Writing stops a running preview, and that stop moves or clears the marker. Putting back
        // the saved pair keeps the position that was chosen before the call.
        HandwritingPlaybackMarker = marker;
        HandwritingPlaybackMarkerTime = time;
        return ok;
    }
    ClearInkPlaybackMarker();
    return WritePreviewFromInk(firstVisibleBar);
}

namespace {

// The page the final score's notes are being placed on, laid out as the
// display engraves it; 0 before the first.
int gFormattedPlacesPage = 0;

// Where the formatted display draws a note of the main score. The score
// window's layout differs (a pick-up's bar-length marker is a time signature
// there, which moves the notes after it): a marker placed from it would
// stand beside the note tapped.
bool FormattedPlaceOf(int stave, int32_t streamOffset, int page, PlaybackObjectPlace* place) {
    if (page < 1 || page > ScorePages.pageCount) return false;
    // The page is laid out again only when it changes, so notes asked for in page order cost one
    // layout per page. The remembered page starts at 0, which forces a layout for the first note
    // even on the page already shown, as its hit boxes may come from another layout.
    if (page != gFormattedPlacesPage || page != ScorePages.currentPage) {
        if (page != ScorePages.currentPage) {
            ScorePages.currentPage = page;
            MainScore.entryCount = 0;
            LoadCurrentPageData(false, false);
        }
        LayOutFormattedPage();
        gFormattedPlacesPage = page;
    }
    for (int i = 0; i < HitBoxCount(); i++) {
        const ObjectHitBox& box = ObjectHitBoxes[i];
        if (box.staff != stave || box.offset != streamOffset) continue;
        *place = {};
        place->left = box.x0;
        place->right = box.x1;
        place->top = box.y0;
        place->bottom = box.y1;
        // With a known staff row the marker takes the row's full height in place of the note's own
        // box, so it keeps one height along the row. Otherwise the note's box stays.
        if (box.row >= 0 && box.row < std::min(int(StaffRowExtents.count), kMaxStaffRows)) {
            place->top = StaffRowExtents.rows[box.row].upper;
            place->bottom = StaffRowExtents.rows[box.row].lower;
        }
        place->page = uint16_t(page);
        place->staffRow = uint16_t(std::max(0, box.row));
        return true;
    }
    return false;
}

}  // namespace

bool PrepareFormattedPlayback() {
    if (ScorePages.pageCount <= 0) return false;
    // Page and scroll are read before the write, since FormattedPlaceOf changes the current page
    // as it goes.
    const int32_t page = ScorePages.currentPage;
    const POINT scroll = FormattedScroll;
    PlayRequest request;
    request.kind = kPlayFinalScore;
    request.marker = &FormattedPlaybackMarker;
    const PlaybackObjectPlaceLookup renderer = GetPlaybackObjectPlaceLookup();
    gFormattedPlacesPage = 0;
    SetPlaybackObjectPlaceLookup(FormattedPlaceOf);
    const bool ok = WritePlaybackMidiFile(request, nullptr);
    SetPlaybackObjectPlaceLookup(renderer);
    // Placing the notes lays out every page in turn: the one shown comes back.
    if (ScorePages.currentPage != page && page >= 1) {
        ScorePages.currentPage = page;
        LoadCurrentPageData(false, false);
    }
    // Cleared only after the write, because the stop inside WritePlaybackMidiFile can set this
    // marker again. The next start then begins at the beginning of the score.
    FormattedPlaybackMarker = {};
    FormattedPlaybackMarkerTime = -1;
    StartSmoothScroll(scroll.x, scroll.y, true);
    return ok;
}

void StartHandwritingPlayback() {
    const PlayRequest& r = CurrentPlayRequest;
    if (r.kind == kNoPlayRequest) return;
    // Calling this during a play stops it, so one button can serve for both. A caller that means
    // to restart must stop first, as WritePlaybackMidiFile does.
    if (IsHandwritingPlaying()) return StopHandwritingPlayback();
    wchar_t path[MAX_PATH];
    if (!PathOf(r.kind, path) || !FileExists(path)) return;
    // Without an output to sound on, a play would run silently.
    if (!MidiPlayerInstance || !MidiPlayerInstance->portOpen || LoadMidiSegment(path) != S_OK) return;
    int32_t from = 0;
    if (r.marker && IsSet(*r.marker)) {
        const int32_t t =
            r.kind == kPlayFinalScore ? FormattedPlaybackMarkerTime : HandwritingPlaybackMarkerTime;
        from = std::max(t, 0);
    }
    // The marker time in milliseconds is multiplied by 1000, so 2500 becomes 2500000. The cast
    // comes first because the product would overflow 32 bits from 2147484 ms on, a little under 36
    // minutes.
    SetMidiSegmentStartPoint(int64_t(from) * 1000);
    if (PlayMidiSegment() != S_OK) return;
    PlaybackState.run = kHandwritingPlaybackRunning;
    PlaybackState.owner = kPlaybackOwnerHandwriting;
    // A player that never reports sounding is taken as playing all the same.
    for (int i = 0; i < kPlaybackStartPolls && IsMidiSegmentPlaying() != S_OK; i++)
        HandwritingSleep(kPlaybackPollMs);
    // Moving the start back by the offset makes PlaybackElapsedMs give a position in the piece.
    // With a clock of 10000 and a start at 2500 this stores 7500, and at clock 11000 the position
    // is 3500. It is set after the wait above, so the wait does not count as played time.
    PlaybackStartTime = (HandwritingClock() - from) & 0x7FFFFFFF;
    ArmHandwritingTimer(kPlaybackPollTimer, kPlaybackPollFirstMs);
    SetPlaybackButtonImage(2);
    RefreshPlayButtons();
}

void StopHandwritingPlayback() {
    if (PlaybackState.run != kHandwritingPlaybackRunning || CurrentPlayRequest.kind == kNoPlayRequest) return;
    DisarmHandwritingTimer(kPlaybackPollTimer);
    // Must be read before the run state turns idle, since PlaybackElapsedMs then gives -1 and the
    // marker would be cleared instead of staying where the sound stopped.
    const int32_t elapsed = PlaybackElapsedMs();
    if (MidiPlayerInstance) StopMidiPlayer(MidiPlayerInstance);
    PlaybackState.run = kPlaybackIdle;
    PlaybackState.owner = kPlaybackOwnerNone;
    switch (CurrentPlayRequest.kind) {
    case kPlayFinalScore:
        FollowPlaybackPosition(elapsed);
        UpdateFormattedPlayButton();
        InvalidateHandwritingWindow();
        break;
    case kPlayPreview:
        // An overlaid placement drops the marker. Otherwise it is left on the entry last sounding,
        // and the next start goes on from there.
        if (IsOverlaidPlacement(HandwritingPlacement))
            ClearInkPlaybackMarker();
        else
            FollowPlaybackMarker(elapsed);
        UpdatePlayButtonLabel();
        break;
    default: UpdatePlayButtonLabel(); break;
    }
    SetPlaybackButtonImage(0);
}

void StopAndClearPlayRequest() {
    // The stop comes first because it needs the request's kind and may set the marker anew;
    // clearing the marker before it would be undone.
    StopHandwritingPlayback();
    if (CurrentPlayRequest.marker) *CurrentPlayRequest.marker = {};
    if (CurrentPlayRequest.marker == &HandwritingPlaybackMarker) HandwritingPlaybackMarkerTime = -1;
    if (CurrentPlayRequest.marker == &FormattedPlaybackMarker) FormattedPlaybackMarkerTime = -1;
    CurrentPlayRequest = {};
}

void ToggleHandwritingPlayback() {
    if (InkPartCount() <= 0) return;
    if (IsPreviewPlaying()) {
        StopHandwritingPlayback();
        UpdatePlayButtonLabel();
        return;
    }
    // The preview is written afresh when there is no marker to start from, or when the last file
    // written was of another kind, such as live notes. Otherwise the existing file resumes at its
    // marker.
    if (!IsFormattedScoreShown() &&
        (!IsSet(HandwritingPlaybackMarker) || CurrentPlayRequest.kind != kPlayPreview)) {
        WritePreviewFromInk(0);
        int32_t y = 0;
        if (HasCurrentPart() && !PlayAllParts) y = PartTop(CurrentInkPart) + BandHeight(CurrentInkPart) / 2;
        // The writing above has filled the position table, so a point can now be looked up. The
        // point lies an eighth of the window past the label column, moved by the scroll, which
        // starts the play near the left of what is visible.
        SetPlayPositionFromPoint(PartLabelWidth + AreaWindowWidth() / 8 + HandwritingViewScroll.x, y);
    }
    StartHandwritingPlayback();
    RefreshPlayButtons();
}

// Silences the player and marks it idle but, unlike StopHandwritingPlayback, leaves the markers
// and the current request as they are.
void EndHandwritingPlayer() {
    if (PlaybackState.run != kHandwritingPlaybackRunning) return;
    if (MidiPlayerInstance) StopMidiPlayer(MidiPlayerInstance);
    PlaybackState.run = kPlaybackIdle;
    PlaybackState.owner = kPlaybackOwnerNone;
    SetPlaybackButtonImage(0);
}

void ResetPlaybackPosition() {
    ClearInkPlaybackMarker();
    if (IsFormattedScoreShown()) {
        UpdateFormattedPlayButton();
        InvalidateHandwritingWindow();
    }
}

namespace {

// A head the last live run played: its chord's box (bar ink units), staff and
// notehead byte (step and accidental).
struct PlayedHead {
    int32_t left, right;
    int staff;
    uint8_t head;
};
// The bar id and the head list belong together: the heads count as played only while the same bar
// is played again, and -1 stands for no bar.
int32_t gLastLiveBar = -1;
std::vector<PlayedHead> gPlayedHeads;

struct LiveChord {
    int staff;
    int32_t left, right;  // the chord's box as written (bar ink units)
    uint8_t header[ChordToken::kHeaderBytes];
    std::vector<uint8_t> heads;
};

// The box of the strokes to be heard, each with a little room: a written
// head's ink and the head the recogniser boxed need not meet exactly.
struct HeardStrokeBox {
    int32_t left, top, right, bottom;
};
const int32_t kLiveReach = 20;

std::vector<HeardStrokeBox> TakeLiveStrokes(InkBar* bar) {
    std::vector<HeardStrokeBox> boxes;
    for (InkStroke* st = bar->firstStroke; st; st = st->next) {
        const bool wanted = (st->flags & kStrokePlayLive) && !(st->flags & kToolStrokeFlags) && !st->link;
        // The mark is removed from each stroke passed, wanted or not, so a stroke is heard once.
        // The test above must therefore read the flag first.
        st->flags &= uint16_t(~kStrokePlayLive);
        if (wanted) {
            HeardStrokeBox b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (uint32_t i = 0; i < st->pointCount; i++) {
                const InkPoint& pt = st->points[i];
                if (pt.x == kPenLiftX) continue;
                b = {std::min(b.left, pt.x), std::min(b.top, pt.y), std::max(b.right, pt.x),
                     std::max(b.bottom, pt.y)};
            }
            // Pen lifts carry no position and are skipped. A stroke with nothing else keeps the
            // inverted starting box, whose left is greater than its right, and adds no box.
            if (b.left <= b.right)
                boxes.push_back(
                    {b.left - kLiveReach, b.top - kLiveReach, b.right + kLiveReach, b.bottom + kLiveReach});
        }
        // Strokes after the committed one keep their mark, so a later call can still play them.
        if (st == bar->committedStroke) break;
    }
    return boxes;
}

bool IsChordItem(const TrackItem& item) {
    return item.tokens && item.tokenLength >= ChordToken::kHeaderBytes + 1 &&
           (item.tokens[0] & 7) == kChordToken;
}

// Every chord of the bar with all its heads: the chord's own token, then the
// heads stored after it as notes of their own.
std::vector<LiveChord> BarChords(const InkBar* bar) {
    std::vector<LiveChord> chords;
    for (int staff = 0; staff < kMaxTrackStaves; staff++) {
        const InkBarNotes& list = bar->notes[staff];
        for (int32_t i = 0; i < list.count && list.notes; i++) {
            const TrackNote& n = list.notes[i];
            // A rest count of -1 marks a further head of the chord before it, not a note of its
            // own. Its single byte is added only if that chord is on the same staff.
            if (n.restCount == -1) {
                if (!chords.empty() && chords.back().staff == staff && n.eventItem.tokens &&
                    n.eventItem.tokenLength > 0)
                    chords.back().heads.push_back(n.eventItem.tokens[0]);
                continue;
            }
            if (n.eventCount != 1 || !IsChordItem(n.eventItem) || !n.eventItem.boxes ||
                n.eventItem.boxCount <= 0)
                continue;
            LiveChord c;
            c.staff = staff;
            c.left = n.eventItem.boxes[0].left;
            c.right = n.eventItem.boxes[0].right;
            std::memcpy(c.header, n.eventItem.tokens, ChordToken::kHeaderBytes);
            // The head count in the token is limited by the bytes really there: a token that names
            // three heads but holds two after its header gives two.
            const int count = std::min<int>(DecodeChordFields(n.eventItem.tokens).noteheadCount,
                                            n.eventItem.tokenLength - ChordToken::kHeaderBytes);
            for (int h = 0; h < count; h++) c.heads.push_back(*ChordNotehead(n.eventItem.tokens, h));
            chords.push_back(std::move(c));
        }
    }
    return chords;
}

bool Overlaps(const LiveChord& c, const std::vector<HeardStrokeBox>& boxes) {
    // Only the horizontal extent is compared, with touching edges included, so a stroke at any
    // height over a chord selects the whole chord. A stroke widened to 80 to 150 meets a chord at
    // 145 to 170.
    for (const HeardStrokeBox& b : boxes)
        if (c.left <= b.right && c.right >= b.left) return true;
    return false;
}

uint8_t AccidentalOf(uint8_t head) { return NoteheadByte::Accidental::Get(&head); }

// A head written without an accidental sounds the one of the nearest head
// left of it in the bar on the same staff and step that has one.
uint8_t WithAccidentalInForce(uint8_t head, const LiveChord& chord, const std::vector<LiveChord>& all) {
    if (AccidentalOf(head) != kAccidentalNone) return head;
    const LiveChord* nearest = nullptr;
    uint8_t found = head;
    for (const LiveChord& other : all) {
        if (other.staff != chord.staff || other.right >= chord.left) continue;
        // Only a chord that supplied a matching accidental becomes the nearest, so a closer head
        // without one does not hide it. For a chord at 120, with a sharp ending at 50 and a flat
        // ending at 90 on the same step, the flat is used.
        if (nearest && other.right <= nearest->right) continue;
        for (uint8_t h : other.heads)
            if (HeadBiasedStep(h) == HeadBiasedStep(head) && AccidentalOf(h) != kAccidentalNone) {
                nearest = &other;
                found = h;
            }
    }
    return found;
}

// Compares the head as written, before any accidental in force is applied. The chord's box must
// also be the same, so a chord whose box has changed counts as new and sounds again.
bool PlayedBefore(int32_t barId, const LiveChord& c, uint8_t head) {
    if (barId != gLastLiveBar) return false;
    for (const PlayedHead& p : gPlayedHeads)
        if (p.staff == c.staff && p.left == c.left && p.right == c.right &&
            HeadBiasedStep(p.head) == HeadBiasedStep(head) && AccidentalOf(p.head) == AccidentalOf(head))
            return true;
    return false;
}

bool NoPlaceLookup(int, int32_t, int, PlaybackObjectPlace*) { return false; }

}  // namespace

void MarkSelectedNotesForLivePlay() {
    InkStoreLock lock;
    NoteTrack* part = InkPartAt(kCurrentInkPart);
    InkBar* bar = part ? part->currentBar : nullptr;
    if (!bar) return;
    // Each selected stroke to be heard, with the stroke that carries its note
    // (itself, or the head an accidental stroke is linked to).
    struct Heard {
        InkStroke* stroke;
        InkStroke* note;
    };
    std::vector<Heard> heard;
    bool anyNote = false, oneChord = true;
    int32_t group = 0;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!(s->flags & kStrokeSelected) || (s->flags & kToolStrokeFlags) || s->link) continue;
        const StrokeItem* item = GetNewestNoteItem(*s);
        if (!item) {
            heard.push_back({s, nullptr});  // ink the recogniser has not read as anything yet
            continue;
        }
        InkStroke* note = s;
        if (item->type == kAccidentalItem) {
            // An accidental stroke is judged by the head it is linked to. If that head is not
            // found, item becomes null and the stroke is left out by the next test.
            note = FindNoteStrokeByLink(*bar, *item);
            item = note ? GetNewestNoteItem(*note) : nullptr;
        }
        if (!item || !IsNoteItemType(item->type)) continue;
        // Notes of one chord share an item id: ids 7 and 7 are one sound, 7 and 9 are not.
        if (anyNote && item->id != group) oneChord = false;
        anyNote = true;
        group = item->id;
        heard.push_back({s, note});
    }
    // Notes of two chords are a selection to move or delete, not one sound.
    if (!anyNote || !oneChord) return;
    // Marks are set only once the whole selection has been judged, so a refused selection leaves
    // the strokes as they were. Marking the linked head as well lets its chord be found even where
    // the accidental's own ink does not reach it.
    for (const Heard& h : heard) {
        h.stroke->flags |= kStrokePlayLive;
        if (h.note) h.note->flags |= kStrokePlayLive;
    }
}

void ForgetLiveNotes() {
    gLastLiveBar = -1;
    gPlayedHeads.clear();
}

void PlayLiveNotesOfBar(InkBar* bar) {
    if (!bar || IsFormattedScoreShown()) return;
    NoteTrack* track = nullptr;
    {
        InkStoreLock lock;
        // The bar is searched for by address in the parts before anything in it is read, so a
        // pointer to a bar that has left the store is not followed.
        for (int32_t p = 0; p < InkPartCount() && !track; p++)
            for (InkBar* b = InkPartAt(p) ? InkPartAt(p)->firstBar : nullptr; b; b = b->next)
                if (b == bar) track = InkPartAt(p);
    }
    if (!track || !track->firstBar) return;
    std::vector<LiveChord> fresh;
    std::vector<PlayedHead> played;
    {
        InkStoreLock lock;
        const std::vector<HeardStrokeBox> strokes = TakeLiveStrokes(bar);
        if (strokes.empty()) return;
        const std::vector<LiveChord> all = BarChords(bar);
        for (const LiveChord& c : all) {
            if (!Overlaps(c, strokes)) continue;
            LiveChord now = c;
            now.heads.clear();
            for (uint8_t h : c.heads) {
                // Each head met is remembered, also one that stays silent now, while only the new
                // ones are sent to sound. If a chord gains a third head and its box stays the
                // same, just the third is heard, and all three are remembered.
                played.push_back({c.left, c.right, c.staff, h});
                if (!PlayedBefore(bar->id, c, h)) now.heads.push_back(WithAccidentalInForce(h, c, all));
            }
            if (!now.heads.empty()) fresh.push_back(std::move(now));
        }
    }
    gLastLiveBar = bar->id;
    gPlayedHeads = played;
    if (fresh.empty() || !MidiPlayerInstance || !MidiPlayerInstance->portOpen) return;

    auto score = std::unique_ptr<TypesetScore>(new (std::nothrow) TypesetScore);
    if (!score) return;
    SavedScoreView* saved = SaveScoreViewGlobals();
    if (!saved) return;
    {
        InkStoreLock lock;
        const int32_t staves = std::clamp(track->firstBar->staffCount, 1, 2);
        const PartStaffGeometry& geometry = StaffGeometryForCount(staves);
        TypesetStaveSetup setup;
        setup.staffCount = staves;
        for (int32_t i = 0; i < staves; i++) {
            setup.staffTop[i] = geometry.staves[i].top;
            setup.staffBottom[i] = geometry.staves[i].bottom;
        }
        setup.width = kTypesetWidestStave;
        const int made = SetUpTypesetStaves(*score, 1, setup);
        for (int i = 0; i < made; i++) {
            const int s = 1 + i;
            wcsncpy(StaveAttributes.name[s], track->name, kStaveNameChars - 1);
            StaveAttributes.name[s][kStaveNameChars - 1] = 0;
            WriteStavePositionRecord(*score, s, 0, setup.staffTop[i]);
            // The part's opening clef and signatures say what the heads sound.
            TypesetBarContext header;
            header.header = true;
            WriteBarStaffTokens(track->firstBar, 0, s, i, *score, header, setup.staffTop[i],
                                setup.staffBottom[i]);
            for (const LiveChord& c : fresh) {
                if (c.staff != i) continue;
                std::vector<uint8_t> token(c.header, c.header + ChordToken::kHeaderBytes);
                token.insert(token.end(), c.heads.begin(), c.heads.end());
                EditChordFields(token.data(), [&](ChordFields& f) {
                    // The header is copied from the written chord, so its count must be brought
                    // down to the heads kept: a chord of three with one new head is written with a
                    // count of 1.
                    f.noteheadCount = int(c.heads.size());
                    f.startsWithPrevious = 0;
                    // A chord alone sounds as a quarter, whatever it was written as.
                    if (fresh.size() == 1) {
                        f.durationCode = 5;
                        f.dots = 0;
                    }
                });
                AppendTypesetBytes(*score, s, token.data(), int32_t(token.size()));
            }
            EndStaveStream(*score, s);
        }
        MidiSettings.defaultTempo = HandwritingPreferences.tempo > 0 ? HandwritingPreferences.tempo : 120;
    }
    PlayRequest request;
    request.kind = kPlayLiveNotes;
    request.score = &score->record;
    request.streams = &score->streams;
    const PlaybackObjectPlaceLookup renderer = GetPlaybackObjectPlaceLookup();
    SetPlaybackObjectPlaceLookup(NoPlaceLookup);
    const bool ok = WritePlaybackMidiFile(request, nullptr);
    SetPlaybackObjectPlaceLookup(renderer);
    RestoreScoreViewGlobals(saved);
    // The write above has already stopped an earlier play, so this call starts the new file and
    // does not act as a stop. The score can be gone by then, since playing needs only the file.
    if (ok) StartHandwritingPlayback();
}

void ClearInkPlaybackMarker() {
    HandwritingPlaybackMarker = {};
    HandwritingPlaybackMarkerTime = -1;
}

void SetPlayPositionFromPoint(int32_t x, int32_t y) {
    // The part under the point, or the current one while only it plays.
    int32_t part = HasCurrentPart() ? CurrentInkPart : -1;
    if (part < 0 || PlayAllParts) {
        part = -1;
        // Each band includes its top edge and leaves out its bottom one: with bands of 100, y =
        // 100 belongs to part 1. A point below the last band finds no part and clears the marker.
        for (int32_t p = 0, top = 0; p < InkPartCount(); top += BandHeight(p), p++)
            if (y >= top && y < top + BandHeight(p)) part = p;
    }
    if (part < 0) return ClearInkPlaybackMarker();
    const double scale = GetPartScale(part);
    if (scale <= 0) return ClearInkPlaybackMarker();
    const int32_t ix = RoundUp(x / scale), iy = RoundUp((y - PartTop(part)) / scale);
    int first = -1, last = -1;
    // The search is held to the slots the part had in the last preview, for example 2 to 3 for a
    // part of two staves. A part that was not in that preview has no slot, and the marker is
    // cleared.
    for (int s = 1; s < kScoreSlotCount; s++)
        if (PartOfSlot(s) == part) {
            if (first < 0) first = s;
            last = s;
        }
    if (first < 0) return ClearInkPlaybackMarker();
    int32_t l = 0, t = 0, r = 0, b = 0;
    float start = 0;
    FindPlaybackPositionAtPoint(ix, iy, 1, true, first, last, &l, &t, &r, &b, &start);
    if (!l && !t && !r && !b) return ClearInkPlaybackMarker();
    int slot = first;
    // The search returns a box and a time but no staff, so the slot is taken from the entry that
    // matches them, with the part's first slot as fallback.
    for (const PlaybackPositionEntry& e : PlaybackPositions.entries)
        if (e.left == l && e.right == r && e.top == t && e.bottom == b && e.start == start) slot = e.staffRow;
    SetInkMarkerFromPosition(start, slot, l, t, r, b);
}

void FollowPlaybackMarker(int32_t ms) {
    // The value -1000 asks for the remembered time, which recomputes the rectangle at the present
    // scale. Other negative values, such as the -1 of PlaybackElapsedMs, clear the marker.
    if (ms == -1000) ms = HandwritingPlaybackMarkerTime;
    if (ms < 0) return ClearInkPlaybackMarker();
    const PlaybackPositionEntry* e = EntrySoundingAt(ms / 1000.0);
    if (!e) return ClearInkPlaybackMarker();
    SetInkMarkerFromPosition(e->start, e->staffRow, e->left, e->top, e->right, e->bottom);
}

void FollowPlaybackPosition(int32_t ms) {
    if (ms == -1000) ms = FormattedPlaybackMarkerTime;
    if (ms < 0 || !IsFormattedScoreShown()) {
        FormattedPlaybackMarker = {};
        FormattedPlaybackMarkerTime = -1;
        return;
    }
    int page = 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    float start = 0;
    FindPlaybackPositionAtTime(ms / 1000.0, &page, &l, &t, &r, &b, &start);
    if (page < 1) {
        FormattedPlaybackMarker = {};
        FormattedPlaybackMarkerTime = -1;
        return;
    }
    // The formatted view turns to the page being played before the marker is set, because the
    // marker's coordinates belong to that page.
    if (page != ScorePages.currentPage) GoToFormattedPage(page, false);
    const double zoom = ViewZoomState.handwritingZoom > 0 ? ViewZoomState.handwritingZoom : 1;
    FormattedPlaybackMarker = {RoundUp(l * zoom), RoundUp(t * zoom), RoundUp(r * zoom), RoundUp(b * zoom)};
    // The time kept is the start of the entry found, not the time asked for, so a play resumed
    // here begins with the whole note.
    FormattedPlaybackMarkerTime = RoundUp(start * 1000.0);
}

void SetPlayMarkerAtPoint(int32_t x, int32_t y) {
    const POINT at = FormattedPointInViewUnits(x, y);
    int32_t l = 0, t = 0, r = 0, b = 0;
    float start = 0;
    // Only the page shown is searched, as the point was tapped there. An all-zero box means that
    // nothing was found and removes the marker.
    FindPlaybackPositionAtPoint(at.x, at.y, ScorePages.currentPage, false, -2, -2, &l, &t, &r, &b, &start);
    if (!l && !t && !r && !b) {
        FormattedPlaybackMarker = {};
        FormattedPlaybackMarkerTime = -1;
        return;
    }
    const double zoom = ViewZoomState.handwritingZoom > 0 ? ViewZoomState.handwritingZoom : 1;
    FormattedPlaybackMarker = {RoundUp(l * zoom), RoundUp(t * zoom), RoundUp(r * zoom), RoundUp(b * zoom)};
    FormattedPlaybackMarkerTime = RoundUp(start * 1000.0);
}
