// tracks.cpp: the track table and its BLW operations, and the tracks' files.
#include "building/tracks.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

// Records are copied whole, with the pointers to their lists and bars. A copy therefore hands
// ownership over, and the record left behind must be overwritten or zeroed, not freed.
NoteTrack NoteTracks[kMaxTracks];
int32_t TrackCount = 0;
int32_t CurrentTrack = 0;
uint8_t SingleNoteListMode = 0;
wchar_t DefaultTrackName[kTrackNameChars] = {};

namespace {

// Every file a track may own: the sample file, and the two files that old
// project files carried beside it.
const wchar_t* const kTrackFileExtensions[] = {L"fw", L"sk", L"ssk"};
// Where a moving track's files wait while the others shift.
const int32_t kParkedTrackIndex = 0xFFFF;

void (*gReleaseBars)(NoteTrack& track) = nullptr;

// The pointers are cleared even without a hook, so the record does not keep bars that have been
// released.
void ReleaseBars(NoteTrack& track) {
    if (gReleaseBars) gReleaseBars(track);
    track.firstBar = track.lastBar = track.currentBar = nullptr;
}

// Gives track `from`'s files to index `to`. The target never holds files of a
// live track here: callers move files into indexes they have just emptied.
void MoveTrackTempFiles(int32_t from, int32_t to) {
    for (const wchar_t* ext : kTrackFileExtensions) {
        std::wstring source = TrackTempFilePath(from, ext);
        std::wstring target = TrackTempFilePath(to, ext);
        if (source.empty() || target.empty()) continue;
        // A track need not own every kind of file; where the source is missing, the target name is
        // left alone.
        if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        // Clears the target name first, so that the rename does not meet an existing file.
        DeleteFileW(target.c_str());
        RenameDataFile(source.c_str(), target.c_str());
    }
}

}  // namespace

void SetTrackBarListRelease(void (*release)(NoteTrack& track)) { gReleaseBars = release; }

// In SingleNoteListMode both staves share list 0, so callers must tell notes apart by their staff
// byte.
TrackVoice& TrackNoteList(int track, int staff) {
    return NoteTracks[track].voices[SingleNoteListMode ? 0 : staff];
}

// Opens a gap by shifting the later tracks and their files up, then fills the record and corrects
// the source indexes of the others.
int32_t BLWAddTrack(int32_t position, int staffCount) {
    if (position < 0 || position > TrackCount) {
        ShowErrorMessage(L"BLWAddTrack() - Track position past end");
        return -1;
    }
    if (TrackCount >= kMaxTracks) {
        ShowErrorMessage(L"BLWAddTrack() - Too many tracks");
        return -1;
    }
    staffCount = std::clamp(staffCount, 1, kMaxTrackStaves);
    // Runs from the top down so that no record is overwritten before it is copied: with three
    // tracks and position 1, track 2 goes to 3, then 1 to 2. The limit check above keeps t + 1
    // inside the table.
    for (int32_t t = TrackCount - 1; t >= position; t--) {
        NoteTracks[t + 1] = NoteTracks[t];
        MoveTrackTempFiles(t, t + 1);
    }
    TrackCount++;

    NoteTrack& track = NoteTracks[position];
    const NoteTrack& model = NoteTracks[std::max(CurrentTrack, 0)];
    // Taken before the memset, because the model can be the very record that is about to be
    // cleared.
    uint16_t numerator = model.timeSigNumerator;
    uint16_t denominator = model.timeSigDenominator;
    uint8_t layoutByte = model.layoutByte;
    // Zeroed without freeing: after a shift, the lists this record still points to belong to the
    // track at position + 1.
    memset(&track, 0, sizeof track);
    track.voiceCount = uint8_t(staffCount);
    track.flags = kTrackCreatedFlag;
    // Copies at most 127 characters; the memset has already supplied the closing 0.
    wcsncpy(track.name, DefaultTrackName, kTrackNameChars - 1);
    track.timeSigNumerator = numerator;
    track.timeSigDenominator = denominator;
    track.layoutByte = layoutByte;
    track.slotMarker = 0xFFFF;
    for (TrackSlot& slot : track.keptSlots) slot = {255, 0};
    track.sourceTrack = uint8_t(position);

    // Tracks at or after the insertion point have moved up by one. With position 2, a source of 2
    // becomes 3, while 1 and the no-source mark 255 stay.
    for (int32_t t = 0; t < TrackCount; t++) {
        if (t == position) continue;
        uint8_t& source = NoteTracks[t].sourceTrack;
        if (source != kNoSourceTrack && source >= position) source++;
    }
    return position;
}

bool BLWAddNote(int32_t track, int staff) {
    if (track < 0 || track >= TrackCount) {
        ShowErrorMessage(L"BLWAddNote() - Track does not exist");
        return false;
    }
    TrackVoice& list = TrackNoteList(track, staff);
    // Grows by a fixed step: the 129th note takes a list from 128 places to 256. The array may
    // move, so pointers to notes do not outlast this call.
    if (list.count >= list.capacity) {
        uint32_t capacity = list.capacity + kNoteListStep;
        void* grown = realloc(list.notes, size_t(capacity) * sizeof(TrackNote));
        if (!grown) {
            // A failed realloc leaves the old array allocated; this call frees it and resets the
            // counts.
            BLWSetNumNotes(track, staff, 0);
            return false;
        }
        list.notes = static_cast<TrackNote*>(grown);
        list.capacity = capacity;
    }
    TrackNote& note = list.notes[list.count++];
    memset(&note, 0, sizeof note);
    note.staff = uint8_t(staff);
    return true;
}

int32_t AddLayerNote(int32_t track, int staff, int layer, bool reuse) {
    if (reuse && track >= 0 && track < TrackCount) {
        const TrackVoice& list = TrackNoteList(track, staff);
        // Searches from the end and stops at the layer's last note, used or not, so an earlier
        // empty note is not picked up. A restCount of -1 marks a further chord head, which does
        // not count as empty.
        for (uint32_t i = list.count; i-- > 0;) {
            const TrackNote& note = list.notes[i];
            if (note.staff != staff || note.voice != layer) continue;
            if (note.eventCount <= 0 && note.restCount == 0) return int32_t(i);
            break;
        }
    }
    if (!BLWAddNote(track, staff)) return -1;
    TrackVoice& list = TrackNoteList(track, staff);
    list.notes[list.count - 1].voice = uint8_t(layer);
    return int32_t(list.count - 1);
}

// Resizes the array only; blocks owned by the notes' items are not touched here.
bool BLWSetNumNotes(int32_t track, int staff, uint32_t count) {
    if (track < 0 || track >= TrackCount) {
        ShowErrorMessage(L"BLWSetNumNotes() - Track does not exist");
        return false;
    }
    TrackVoice& list = TrackNoteList(track, staff);
    if (count == list.count) return true;
    if (count == 0) {
        free(list.notes);
        list.notes = nullptr;
        list.count = list.capacity = 0;
        return true;
    }
    // Room for 32 more notes: a count of 100 gives a capacity of 132.
    uint32_t capacity = count + 32;
    void* grown = realloc(list.notes, size_t(capacity) * sizeof(TrackNote));
    if (!grown) {
        free(list.notes);
        list.notes = nullptr;
        list.count = list.capacity = 0;
        return false;
    }
    list.notes = static_cast<TrackNote*>(grown);
    // Only the added notes are zeroed. The spare places stay unset until BLWAddNote clears each
    // one it hands out.
    if (count > list.count)
        memset(list.notes + list.count, 0, size_t(count - list.count) * sizeof(TrackNote));
    list.count = count;
    list.capacity = capacity;
    return true;
}

// Frees the items' blocks before the array that holds their pointers. Item counts of -1 are passed
// over by both tests.
void BLWFreeTrackNotes(NoteTrack& track) {
    for (int s = 0; s < std::min<int>(track.voiceCount, kMaxTrackStaves); s++) {
        TrackVoice& list = track.voices[s];
        if (list.capacity == 0) continue;
        for (uint32_t i = 0; i < list.count; i++) {
            TrackNote& note = list.notes[i];
            if (note.eventCount > 0) FreeTrackItem(note.eventItem);
            for (int r = 0; r < std::min(note.restCount, kMaxRestItems); r++)
                FreeTrackItem(note.restItems[r]);
        }
        free(list.notes);
        list.notes = nullptr;
        list.count = list.capacity = 0;
    }
}

void BLWRemoveTrack(int32_t track) {
    if (track < 0 || track >= TrackCount) {
        ShowErrorMessage(L"BLWRemoveTrack() - Track does not exist");
        return;
    }
    // Everything the track owns goes first, since the shift below overwrites its record and reuses
    // its file names.
    BLWFreeTrackNotes(NoteTracks[track]);
    ReleaseBars(NoteTracks[track]);
    DeleteTrackTempFiles(track);
    TrackCount--;
    for (int32_t t = track; t < TrackCount; t++) {
        NoteTracks[t] = NoteTracks[t + 1];
        MoveTrackTempFiles(t + 1, t);
    }
    // The last record still holds copies of pointers that now belong to the one before it, so it
    // is zeroed, not freed.
    memset(&NoteTracks[TrackCount], 0, sizeof(NoteTrack));
    // With track 2 removed, a source of 2 becomes kNoSourceTrack, 4 becomes 3 and 1 stays.
    for (int32_t t = 0; t < TrackCount; t++) {
        uint8_t& source = NoteTracks[t].sourceTrack;
        if (source == track)
            source = kNoSourceTrack;
        else if (source != kNoSourceTrack && source > track)
            source--;
    }
}

// Rotates the records between the two places and takes the files along. Moving 3 to 1 copies 2 to
// 3 and 1 to 2, then puts the saved record at 1.
void BLWMoveTrack(int32_t from, int32_t to) {
    if (from == to || from < 0 || to < 0 || from >= TrackCount || to >= TrackCount) return;
    // The whole table moves one record at a time; a static keeps the 30 KB
    // record off the stack.
    static NoteTrack saved;
    saved = NoteTracks[from];
    // Frees the file names of `from` before a neighbour's files take them over.
    MoveTrackTempFiles(from, kParkedTrackIndex);
    if (to < from) {
        for (int32_t t = from; t > to; t--) {
            NoteTracks[t] = NoteTracks[t - 1];
            MoveTrackTempFiles(t - 1, t);
        }
    } else {
        for (int32_t t = from; t < to; t++) {
            NoteTracks[t] = NoteTracks[t + 1];
            MoveTrackTempFiles(t + 1, t);
        }
    }
    NoteTracks[to] = saved;
    MoveTrackTempFiles(kParkedTrackIndex, to);

    // CurrentTrack keeps pointing at the same track. With 1 moved to 3, a current track of 1
    // becomes 3, 2 becomes 1 and 3 becomes 2.
    if (CurrentTrack == from)
        CurrentTrack = to;
    else if (to < from && CurrentTrack >= to && CurrentTrack < from)
        CurrentTrack++;
    else if (to > from && CurrentTrack > from && CurrentTrack <= to)
        CurrentTrack--;
}

// Must run before TrackCount drops to 0, because the count tells which records own lists, bars and
// files.
void BLWClearAllTracks() {
    for (int32_t t = 0; t < TrackCount; t++) {
        BLWFreeTrackNotes(NoteTracks[t]);
        ReleaseBars(NoteTracks[t]);
        DeleteTrackTempFiles(t);
    }
    TrackCount = 0;
}

std::wstring TrackTempFileName(int32_t track, const wchar_t* extension, const wchar_t* suffix) {
    wchar_t name[64];
    // Four hexadecimal digits: track 10 gives "000a.fw". The clamp keeps the number to four
    // digits, and its upper end is the parking index of BLWMoveTrack.
    swprintf(name, 64, L"%04x.%ls%ls", unsigned(std::clamp<int32_t>(track, 0, 0xFFFF)), extension,
             suffix ? suffix : L"");
    return name;
}

std::wstring TrackTempFilePath(int32_t track, const wchar_t* extension) {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, TrackTempFileName(track, extension, nullptr).c_str())) return {};
    return path;
}

void DeleteTrackTempFiles(int32_t track) {
    for (const wchar_t* ext : kTrackFileExtensions) {
        std::wstring path = TrackTempFilePath(track, ext);
        // Skips files that do not exist, so a missing file is not treated as a failed deletion.
        if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        DeleteFileChecked(path.c_str());  // a failure only leaves its text in FileErrorText
    }
}
