// trackfile.cpp: writing and reading the track project file.
#include "building/trackfile.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "building/tracknotes.h"
#include "building/tracktiming.h"
#include "foundation/bytes.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "resources/resourceids.h"

// Writes the open score's note tracks and project values to one binary project file and reads them
// back. BuildTrackProjectBytes lays out the header, one body per track and the tail, and
// ParseTrackProject takes them in the same order, since no field carries a tag or an offset. A
// version byte decides which fields exist, so a change to a Write function needs the same change,
// under the same version test, in its Read counterpart. Reading fills the global tracks and
// project values directly, so a failed load clears the tracks again. SaveTrackProject and
// LoadTrackProject add the file lock, the disk space checks and the messages.
int32_t ProjectFlag = 0;
// Stored in two runs, entries 0 to 5 and then 6 to 9, with 12 zero bytes and ProjectKeptFloats[0]
// between them.
int32_t ProjectKeptInts[10] = {};
float ProjectKeptFloats[2] = {0, 100.0f};
bool ProjectTailRecordPresent = false;
ProjectTailRecordValues ProjectTailRecord = {};
wchar_t ScoreTitleText[kScoreTextChars] = {};
wchar_t ScoreComposerText[kScoreTextChars] = {};
wchar_t ScoreCopyrightText[kScoreTextChars] = {};
// Start at 0, but loading a file older than kVersionOptionBytes sets both of these to 1.
uint8_t TransposedPitchScore = 0;
uint8_t TransposedPitchAsked = 0;

namespace {

const char kProjectMagic[] = "BWPProject";
const char kBackupMagic[] = "Backup";
const char kProductField[] = "Velkorant Bellowmark";  // 21 bytes with its 0
const int kBackupFillerBytes = 13;
const size_t kMaxMagicBytes = 16;
const size_t kMaxProductBytes = 256;
const size_t kOldTableLineChars = 260;
const int32_t kWrittenSlotCount = kTrackSlotCount;
const int32_t kPairBytes = 12;  // float32 and float64
const int32_t kOldTableEntryBytes = 10;
const int32_t kSlotBytes = 5;
// ReadFileBytes compares the length with this before it allocates, so a huge file is refused
// without taking memory.
const int64_t kLargestTrackFile = int64_t(1) << 30;
const uint64_t kSaveEstimateBase = 16444;
const uint64_t kLoadSpareBytes = 16384;

// Older layouts, named after the first version that has the newer form.
const int kVersionItemTokens = ')';  // item tokens, boxes, overflow; handwriting block
// Versions are compared as character codes: ')' is 41, '*' 42, '1' 49 and '@' 64, so a test such
// as version >= '*' follows the order of this list.
const int kVersionListCount = '*';   // voiceCount byte, listValue, slot table
const int kVersionLongBoxes = '+';   // boxes of four int32 instead of int16; bar block version 12
const int kVersionInkValue = ',';
const int kVersionScoreTexts = '-';
const int kVersionLinkKinds = '.';  // bar block version 13
const int kVersionOwnBarVersion = '/';
const int kVersionSkipCount = '1';
const int kVersionOptionBytes = '2';
const int kVersionTrackHeaders = ';';
const int kVersionHeaderInt = '?';
const int kVersionOldTableCounts = '@';

// Sample-section bits of the header flags.
const int32_t kNoSkSectionFlag = 0x80;
// With this bit a sample section holds plain bytes followed by 8-bit samples and their scale,
// which ReadSampleSections expands to 16 bits.
const int32_t kPackedSamplesFlag = 0x100;

// Held by SaveTrackProject and LoadTrackProject for their file work. BuildTrackProjectBytes and
// ReadTrackProjectBytes work in memory and do not take it.
std::mutex TrackFileMutex;
// Each hook is tested before it is called, so a program that sets none can still save and load.
TrackProjectHooks gHooks;

// ---- Writing ---------------------------------------------------------------

void WriteF32(ByteWriter& w, float v) { w.Little(std::bit_cast<uint32_t>(v), 4); }
void WriteZeros(ByteWriter& w, size_t n) { w.bytes.insert(w.bytes.end(), n, 0); }
// wcsnlen stops at the limit, so a text that fills its array without a closing 0 is not read past
// its end.
void WriteTextLine(ByteWriter& w, const wchar_t* text, size_t limit) {
    w.Units(text, wcsnlen(text, limit));
    w.U16(0x0D);
    w.U16(0x0A);
}

// ReadKeptValues reads these fields in the same order. The constant zeros hold places in the
// layout that the reader passes over, so they cannot be dropped.
void WriteKeptValues(ByteWriter& w, const TrackKeptValues& k) {
    w.F64(k.d0);
    w.I32(k.i0);
    WriteF32(w, 0);
    w.I32(k.i1);
    for (float f : k.f) WriteF32(w, f);
    w.I32(k.i2);
    w.I32(0);
    w.U16(k.u0);
    w.U16(k.u1);
    w.I32(k.i3);
    w.I32(k.i4);
    w.U16(k.u2);
    w.U16(k.u3);
    w.U16(k.u4);
    WriteZeros(w, 2);
}

// Can write older layouts as well. Below kVersionListCount only the notes of the first list go
// out; the number of lists and two list values then follow at the end of the body.
void WriteTrackBody(ByteWriter& w, const NoteTrack& track, int version) {
    // ReadTrackBody refuses a list count outside 1 to kMaxTrackStaves, so the count is brought
    // into that range before it is written.
    int lists = std::clamp<int>(track.voiceCount, 1, kMaxTrackStaves);
    if (version >= kVersionListCount) w.U8(lists);
    for (int s = 0; s < (version >= kVersionListCount ? lists : 1); s++) {
        const TrackVoice& list = track.voices[s];
        w.I32(int32_t(list.count));
        for (uint32_t i = 0; i < list.count; i++) WriteTrackNote(w, list.notes[i], version);
        if (version >= kVersionListCount) w.I32(list.listValue);
    }
    // An empty old table: no entries and no text lines, which the reader still expects from this
    // version on.
    if (version >= kVersionOldTableCounts) {
        w.U16(0);
        w.U8(0);
    }
    if (version >= kVersionItemTokens) {
        // The hook gets the track's index by pointer arithmetic, so track must be an element of
        // NoteTracks and not a copy. Without a hook a zero int32 is written, the one value a
        // reader without a hook accepts.
        if (gHooks.writePartBars)
            gHooks.writePartBars(w, int32_t(&track - NoteTracks), PartBarsCodedVersion(version));
        else
            w.I32(0);
    }
    if (version >= kVersionInkValue) w.I32(track.inkValue);
    // The clamped count is both stored and used for the loop, so a pairCount out of range can
    // neither overrun the arrays nor disagree with the pairs that follow.
    int32_t pairs = std::clamp(track.pairCount, 0, kMaxTrackPairs);
    w.I32(pairs);
    for (int32_t k = 0; k < pairs; k++) {
        WriteF32(w, track.pairFloats[k]);
        w.F64(track.pairDoubles[k]);
    }
    WriteF32(w, track.keptFloat);
    // The whole array is written at a fixed size, not as a text line; the reader takes
    // kTrackNameChars units back.
    w.Units(track.name, kTrackNameChars);
    w.U8(track.keptByte);
    w.U16(track.timeSigNumerator);
    w.U16(track.timeSigDenominator);
    w.U8(track.layoutByte);
    w.U16(track.slotMarker);
    WriteZeros(w, 24);
    WriteKeptValues(w, track.keptValues);
    w.U8(track.flags);
    w.U8(kNoSourceTrack);  // stands where a sample section's owner would be named
    w.U8(0xFF);            // no sample sections
    // ReadTrackBody rejects the file if this int32 is not 0.
    w.I32(0);
    if (version >= kVersionListCount) {
        w.U16(kWrittenSlotCount);
        for (const TrackSlot& slot : track.keptSlots) {
            w.U8(slot.code);
            w.I32(slot.value);
        }
    } else {
        // Both list values have a place here even when there is one list; the second is then 0.
        w.U8(lists);
        WriteZeros(w, 3);
        w.I32(track.voices[0].listValue);
        w.I32(lists > 1 ? track.voices[1].listValue : 0);
    }
}

void WriteTail(ByteWriter& w, int version) {
    w.I32(ProjectFlag);
    // The reader takes any nonzero value as present, and the record itself comes only after the
    // kept ints and floats.
    w.I32(ProjectTailRecordPresent ? -1 : 0);
    for (int i = 0; i < 6; i++) w.I32(ProjectKeptInts[i]);
    WriteZeros(w, 12);
    WriteF32(w, ProjectKeptFloats[0]);
    for (int i = 6; i < 10; i++) w.I32(ProjectKeptInts[i]);
    if (ProjectTailRecordPresent) {
        const ProjectTailRecordValues& r = ProjectTailRecord;
        w.U16(r.u0);
        w.U16(r.u1);
        w.I32(r.i0);
        w.I32(r.i1);
        w.U16(r.u2);
        w.U16(r.u3);
        w.U16(r.u4);
    }
    w.I32(PlaybackTempo);
    if (version >= kVersionScoreTexts) {
        WriteTextLine(w, ScoreTitleText, kScoreTextChars - 1);
        WriteTextLine(w, ScoreComposerText, kScoreTextChars - 1);
        WriteTextLine(w, ScoreCopyrightText, kScoreTextChars - 1);
    }
    // These six ints and the float after them are 28 bytes. ReadTail reads the first, finds 1 and
    // skips 12 bytes (1, 32, 4), then skips 12 more (0, 0 and the float), which lands on the
    // per-track zeros. With 0 in first place it would skip only the second 12.
    for (int32_t v : {1, 1, 32, 4, 0, 0}) w.I32(v);
    WriteF32(w, 1.0f);
    // One zero for each track. The reader counts them with its own TrackCount, so the track bodies
    // must have been read before the tail.
    for (int32_t t = 0; t < TrackCount; t++) w.I32(0);
    w.I32(0);
    WriteF32(w, ProjectKeptFloats[1]);
    w.I32(32);
    // The number of extra bytes that follow, none here; the reader skips as many as this says.
    if (version >= kVersionSkipCount) w.I32(0);
    if (version >= kVersionOptionBytes) {
        w.U8(TransposedPitchScore ? 1 : 0);
        w.U8(TransposedPitchAsked ? 1 : 0);
    }
}

// Multiplied in 64 bits before dividing, so the product does not overflow: 2500 ticks at 1000 per
// second give 250.
uint32_t ClockHundredths() { return uint32_t(uint64_t(clock()) * 100 / CLOCKS_PER_SEC); }

// ---- Saving ----------------------------------------------------------------

uint64_t FileSizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // An empty path or a file that cannot be queried counts as 0 bytes, so it adds nothing to the
    // estimate.
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// An estimate for the disk space check, not the exact size. One track with 100 notes in its first
// list, no pairs and no sample file gives 16444 + 320 + 52000 = 68764 bytes. A negative pairCount
// is raised to 0 first, as it would turn into a huge unsigned number.
uint64_t EstimateSaveBytes() {
    uint64_t estimate = kSaveEstimateBase;
    for (int32_t t = 0; t < TrackCount; t++) {
        const NoteTrack& track = NoteTracks[t];
        estimate +=
            320 + 520 * uint64_t(track.voices[0].count) + 16388 * uint64_t(std::max(track.pairCount, 0));
        if (!(track.flags & kTrackNoSampleFileFlag)) estimate += FileSizeOf(TrackTempFilePath(t, L"fw"));
    }
    return estimate;
}

// ---- Reading ---------------------------------------------------------------

// Thrown out of the readers by any damage; the load then fails with IDS_FILE_OPEN_PROBLEM.
struct BadTrackFile {};

// Wraps ByteReader so that each read either gives a value or throws BadTrackFile. The Read
// functions can therefore run straight through without testing results, and one catch in
// ParseTrackProject ends the load.
struct TrackFileReader {
    ByteReader in;
    int version = kTrackFileVersion;

    void Check(bool good) {
        if (!good || !in.ok) throw BadTrackFile{};
    }
    size_t Left() const { return in.Left(); }
    int U8() { return Checked(in.U8()); }
    int U16() { return Checked(in.U16()); }
    int32_t I32() { return Checked(in.I32()); }
    double F64() { return Checked(in.F64()); }
    // The four bytes are taken as the float's bit pattern, with no numeric conversion; WriteF32
    // does the reverse.
    float F32() { return std::bit_cast<float>(uint32_t(I32())); }
    void Skip(size_t n) { Check(in.Bytes(n) != nullptr || n == 0); }
    // A count read from the file, refused beyond its limit or when fewer than
    // count x itemBytes bytes are left.
    int32_t Count(int32_t count, int64_t limit, int64_t itemBytes) {
        // The product is taken in 64 bits, so a large count cannot wrap round to a small one. 1000
        // pairs of 12 bytes need 12000 bytes left, or the load ends before anything is allocated
        // for them.
        Check(count >= 0 && count <= limit && int64_t(count) * itemBytes <= int64_t(Left()));
        return count;
    }
    // A UTF-16 line: stops at CR (and takes the LF after it) or when the
    // buffer is full.
    void TextLine(wchar_t* buffer, size_t capacity) {
        size_t n = 0;
        // The last place is kept for the closing 0, so at most capacity - 1 units are stored.
        while (n + 1 < capacity) {
            wchar_t c = wchar_t(U16());
            if (c == 0x0D) {
                U16();
                break;
            }
            buffer[n++] = c;
        }
        buffer[n] = 0;
    }
    void AnsiText(std::string* text, size_t limit) { Check(in.Text(text, limit)); }

    template <typename T>
    T Checked(T v) {
        // The argument v has already been read when this runs, so in.ok tells whether that very
        // read succeeded.
        Check(true);
        return v;
    }
};

void ReadKeptValues(TrackFileReader& r, TrackKeptValues& k) {
    k.d0 = r.F64();
    k.i0 = r.I32();
    r.F32();
    k.i1 = r.I32();
    for (float& f : k.f) f = r.F32();
    k.i2 = r.I32();
    r.I32();
    k.u0 = uint16_t(r.U16());
    k.u1 = uint16_t(r.U16());
    k.i3 = r.I32();
    k.i4 = r.I32();
    k.u2 = uint16_t(r.U16());
    k.u3 = uint16_t(r.U16());
    k.u4 = uint16_t(r.U16());
    r.Skip(2);
}

// Copies bytes into one of the track's files. False when the file cannot be
// made (the user is told and the section is skipped); throws when a write fails.
void ExtractToTrackFile(int32_t track, const wchar_t* extension, const uint8_t* bytes, size_t n,
                        const std::vector<int16_t>* samples, bool strict) {
    std::wstring path = TrackTempFilePath(track, extension);
    // An empty path is treated like a failed open, so OpenDataFile is not called with it.
    FILE* file = path.empty() ? nullptr : OpenDataFile(path.c_str(), kFileModeWrite, false, 0);
    if (!file) {
        ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
        return;
    }
    // An empty section counts as written without a call to WriteDataBytes.
    bool written = n == 0 || WriteDataBytes(file, bytes, n) == nullptr;
    if (samples) {
        for (int16_t s : *samples) {
            uint8_t pair[2] = {uint8_t(s), uint8_t(uint16_t(s) >> 8)};
            // The write stands before && so that it still runs after an earlier failure, and the
            // failure is remembered.
            written = WriteDataBytes(file, pair, 2) == nullptr && written;
        }
    }
    // The file is closed whatever happened before, and an error on closing counts as a failed
    // write. Only strict callers turn that into a failed load.
    written = CloseDataFile(file) == nullptr && written;
    if (strict && !written) throw BadTrackFile{};
}

// The sample files that old project files carried in each track's body.
void ReadSampleSections(TrackFileReader& r, int32_t index, uint8_t storedSource, bool projectForm,
                        int32_t headerFlags) {
    NoteTrack& track = NoteTracks[index];
    // Decides only whether files are made. The bytes are read past in either case, because the
    // fields after them must still be found.
    bool extract = !(track.flags & kTrackNoSampleFileFlag);
    // This first section exists only in the project form, and only in the body of the track whose
    // stored source is its own index.
    if (projectForm && storedSource == index) {
        int32_t size = r.Count(r.I32(), INT32_MAX, 1);
        const uint8_t* bytes = r.in.Bytes(size_t(size));
        if (extract) ExtractToTrackFile(index, L"fw", bytes, size_t(size), nullptr, true);
    }
    if (r.U8() == 0xFF) return;
    for (const wchar_t* extension : {L"sk", L"ssk"}) {
        // The second letter tells the two apart: 'k' in "sk", 's' in "ssk". The header flag leaves
        // out only the first.
        bool skSection = extension[1] == L'k';
        if (skSection && (headerFlags & kNoSkSectionFlag)) continue;
        int32_t size = r.I32();
        // A size of zero or less stands alone, with no sample count or bytes after it.
        if (size <= 0) continue;
        r.Count(size, INT32_MAX, 1);
        if (!(headerFlags & kPackedSamplesFlag)) {
            const uint8_t* bytes = r.in.Bytes(size_t(size));
            if (extract) ExtractToTrackFile(index, extension, bytes, size_t(size), nullptr, true);
            continue;
        }
        // The order here is size, sample count, plain bytes, scale, packed samples. Each length is
        // checked against the bytes left before its block is taken.
        int32_t count = r.Count(r.I32(), INT32_MAX, 1);
        r.Count(size, INT32_MAX, 1);  // the sample count came between
        const uint8_t* bytes = r.in.Bytes(size_t(size));
        int32_t scale = r.I32();
        r.Count(count, INT32_MAX, 1);
        const uint8_t* packed = r.in.Bytes(size_t(count));
        if (!extract) continue;
        std::vector<int16_t> samples(static_cast<size_t>(count));
        // Packed samples are centred on 128 and scaled in 64 bits: a byte of 228 with scale 16384
        // gives 100 x 16384 / 32768 = 50.
        for (int32_t i = 0; i < count; i++)
            samples[size_t(i)] = int16_t(int64_t(int(packed[i]) - 128) * scale / 32768);
        // The plain bytes go first and the expanded samples after them. Not strict: a failed write
        // here leaves the load running.
        ExtractToTrackFile(index, extension, bytes, size_t(size), &samples, false);
    }
}

// Adds one track and fills it. Tracks must be read in order from 0, since the new track has to
// land exactly at index. Damage throws and leaves the track half filled; the callers of
// ParseTrackProject then clear all tracks.
void ReadTrackBody(TrackFileReader& r, int32_t index, bool projectForm, int32_t headerFlags) {
    int lists = 1;
    if (r.version >= kVersionListCount) {
        lists = r.U8();
        r.Check(lists >= 1 && lists <= kMaxTrackStaves);
    }
    // CurrentTrack points at the new track only while BLWAddTrack runs and is put back before the
    // result is checked, so a throw does not leave it changed.
    int savedCurrent = CurrentTrack;
    CurrentTrack = index;
    int32_t added = BLWAddTrack(index, lists);
    CurrentTrack = savedCurrent;
    r.Check(added == index);
    NoteTrack& track = NoteTracks[index];
    track.flags &= uint8_t(~(kTrackReadFlag | kTrackNoSampleFileFlag));

    for (int s = 0; s < lists; s++) {
        // kSmallestTrackNoteBytes bounds the count by the bytes left, so a damaged count cannot
        // make BLWSetNumNotes ask for far more notes than the file could hold.
        int32_t count = r.Count(r.I32(), INT32_MAX, kSmallestTrackNoteBytes);
        r.Check(BLWSetNumNotes(index, s, uint32_t(count)));
        TrackVoice& list = track.voices[s];
        for (int32_t i = 0; i < count; i++) r.Check(ReadTrackNote(r.in, list.notes[i], r.version));
        if (r.version >= kVersionListCount) list.listValue = r.I32();
    }
    // The old table is passed over: entries of 10 bytes each, then text lines read into one
    // scratch buffer and dropped.
    if (r.version >= kVersionOldTableCounts) {
        int32_t entries = r.Count(r.U16(), 0xFFFF, kOldTableEntryBytes);
        r.Skip(size_t(entries) * kOldTableEntryBytes);
        int lines = r.U8();
        wchar_t line[kOldTableLineChars];
        for (int i = 0; i < lines; i++) r.TextLine(line, kOldTableLineChars);
    }
    if (r.version >= kVersionItemTokens) {
        int coded = PartBarsCodedVersion(r.version);
        // Without a hook only an empty block, a zero int32, can be passed, because nothing here
        // knows the length of a filled one.
        r.Check(gHooks.readPartBars ? gHooks.readPartBars(r.in, coded, index) : r.I32() == 0);
    }
    track.inkValue = r.version >= kVersionInkValue ? r.I32() : 0x6500;
    track.pairCount = r.Count(r.I32(), kMaxTrackPairs, kPairBytes);
    for (int32_t k = 0; k < track.pairCount; k++) {
        track.pairFloats[k] = r.F32();
        track.pairDoubles[k] = r.F64();
    }
    track.keptFloat = r.F32();
    for (wchar_t& c : track.name) c = wchar_t(r.U16());
    // The file supplies every place of the array, so the closing 0 is forced here.
    track.name[kTrackNameChars - 1] = 0;
    track.keptByte = uint8_t(r.U8());
    track.timeSigNumerator = uint16_t(r.U16());
    track.timeSigDenominator = uint16_t(r.U16());
    track.layoutByte = uint8_t(r.U8());
    track.slotMarker = uint16_t(r.U16());
    r.Skip(24);
    ReadKeptValues(r, track.keptValues);
    // Replaces the flags set so far and must come before ReadSampleSections, which looks at the
    // stored kTrackNoSampleFileFlag to decide whether to make files.
    track.flags = uint8_t(r.U8());
    uint8_t storedSource = uint8_t(r.U8());
    track.sourceTrack = storedSource;
    ReadSampleSections(r, index, storedSource, projectForm, headerFlags);
    r.Check(r.I32() == 0);
    // The stored flags may carry the read flag, so it is cleared again here.
    track.flags &= uint8_t(~kTrackReadFlag);
    if (r.version >= kVersionListCount) {
        int32_t slots = r.Count(r.U16(), 0xFFFF, kSlotBytes);
        for (int32_t k = 0; k < slots; k++) {
            TrackSlot slot;
            slot.code = uint8_t(r.U8());
            slot.value = r.I32();
            // Slots beyond kTrackSlotCount are read but dropped, which keeps the position right
            // for the next track.
            if (k < kTrackSlotCount) track.keptSlots[k] = slot;
        }
        // Places the file did not fill get code 255 and value 0. With more slots than places this
        // loop does not run.
        for (int32_t k = slots; k < kTrackSlotCount; k++) track.keptSlots[k] = {255, 0};
    } else {
        int stored = r.U8();
        r.Check(stored <= kMaxTrackStaves);
        r.Skip(3);
        // Lists the old layout only counts are emptied before voiceCount takes them in: with one
        // list present and 2 stored, voices[1] becomes an empty list.
        for (int s = track.voiceCount; s < stored; s++) track.voices[s] = TrackVoice{};
        track.voiceCount = uint8_t(std::max<int>(track.voiceCount, stored));
        // The file holds a value for every possible list, so all are read even when the track has
        // fewer.
        for (int s = 0; s < kMaxTrackStaves; s++) {
            int32_t value = r.I32();
            if (s < track.voiceCount) track.voices[s].listValue = value;
        }
    }
}

// Must run after all track bodies, as it reads one int32 per track by TrackCount. Values that
// older versions lack are set to defaults, so nothing stays behind from the project that was open
// before.
void ReadTail(TrackFileReader& r) {
    ProjectFlag = r.I32();
    ProjectTailRecordPresent = r.I32() != 0;
    for (int i = 0; i < 6; i++) ProjectKeptInts[i] = r.I32();
    r.Skip(12);
    ProjectKeptFloats[0] = r.F32();
    for (int i = 6; i < 10; i++) ProjectKeptInts[i] = r.I32();
    if (ProjectTailRecordPresent) {
        ProjectTailRecordValues& t = ProjectTailRecord;
        t.u0 = uint16_t(r.U16());
        t.u1 = uint16_t(r.U16());
        t.i0 = r.I32();
        t.i1 = r.I32();
        t.u2 = uint16_t(r.U16());
        t.u3 = uint16_t(r.U16());
        t.u4 = uint16_t(r.U16());
    } else {
        // Without a stored record the old values are cleared, or they would pass for this
        // project's.
        ProjectTailRecord = {};
    }
    PlaybackTempo = r.I32();
    if (r.version >= kVersionScoreTexts) {
        r.TextLine(ScoreTitleText, kScoreTextChars);
        r.TextLine(ScoreComposerText, kScoreTextChars);
        r.TextLine(ScoreCopyrightText, kScoreTextChars);
    } else {
        ScoreTitleText[0] = ScoreComposerText[0] = ScoreCopyrightText[0] = 0;
        if (gHooks.defaultScoreTexts) gHooks.defaultScoreTexts(ScoreComposerText, ScoreCopyrightText);
    }
    if (r.I32() != 0) r.Skip(12);
    r.Skip(12);
    for (int32_t t = 0; t < TrackCount; t++) r.Check(r.I32() == 0);
    r.I32();
    ProjectKeptFloats[1] = r.F32();
    r.I32();
    if (r.version >= kVersionSkipCount) {
        int32_t skip = r.Count(r.I32(), INT32_MAX, 1);
        r.Skip(size_t(skip));
    }
    if (r.version >= kVersionOptionBytes) {
        TransposedPitchScore = uint8_t(r.U8() != 0);
        TransposedPitchAsked = uint8_t(r.U8() != 0);
    } else {
        TransposedPitchScore = TransposedPitchAsked = 1;
    }
}

// Why a load ended without tracks.
enum class LoadFailure { kNone, kBadFile, kNewerFormat };

// Fills the global tracks and project values as it goes, so after a failure they may be partly
// changed. The callers clear the tracks before and after, and restore CurrentTrack.
LoadFailure ParseTrackProject(const std::vector<uint8_t>& bytes, bool requireBackupForm, bool* backupFile) {
    TrackFileReader r{
        ByteReader{bytes.data(), bytes.data() + bytes.size()}
    };
    try {
        std::string magic, product;
        r.AnsiText(&magic, kMaxMagicBytes);
        bool backupForm = magic == kBackupMagic;
        *backupFile = backupForm;
        // The backup form is accepted in either case, the project form only when requireBackupForm
        // is false.
        r.Check(backupForm || (magic == kProjectMagic && !requireBackupForm));
        r.AnsiText(&product, kMaxProductBytes);
        int version = r.U8();
        r.Check(version >= kOldestTrackFileVersion);
        if (backupForm) r.Skip(kBackupFillerBytes);
        // Tested before anything that depends on the layout, so a newer file gets its own message
        // instead of counting as damaged, and no track has been added yet.
        if (version > kTrackFileVersion) return LoadFailure::kNewerFormat;
        r.version = version;

        int32_t tracks = r.I32();
        r.Check(tracks >= 0 && tracks < kMaxTracks);
        int32_t headerFlags = r.I32();
        // These header entries repeat each track's name ahead of the bodies. They are read only to
        // get past them; the name that is kept comes from the body.
        if (version >= kVersionTrackHeaders) {
            wchar_t name[kTrackNameChars];
            for (int32_t t = 0; t < tracks; t++) {
                r.F32();
                r.Skip(8);
                if (version >= kVersionHeaderInt) r.I32();
                r.TextLine(name, kTrackNameChars);
            }
        }
        for (int32_t t = 0; t < tracks; t++) ReadTrackBody(r, t, !backupForm, headerFlags);
        ReadTail(r);
    } catch (const BadTrackFile&) {
        return LoadFailure::kBadFile;
    }
    return LoadFailure::kNone;
}

// Sets opened apart from the result, so the caller can tell a file that would not open from one
// that is too long or failed while being read.
bool ReadFileBytes(const wchar_t* path, std::vector<uint8_t>* bytes, bool* opened) {
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    *opened = file != nullptr;
    if (!file) return false;
    int64_t length = GetFileLength(file);
    bool good = length >= 0 && length <= kLargestTrackFile;
    if (good) {
        bytes->resize(size_t(length));
        good = ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    }
    CloseDataFile(file);
    return good;
}

// The last component of a path without an extension of up to four characters.
std::wstring DocumentTitleOf(const wchar_t* path) {
    std::wstring name = path;
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind(L'.');
    // Only short endings are cut: "Waltz.mid" becomes "Waltz", while "Suite.final" keeps its five
    // letters.
    if (dot != std::wstring::npos && name.size() - dot - 1 <= 4) name.erase(dot);
    return name;
}

}  // namespace

void SetTrackProjectHooks(const TrackProjectHooks& hooks) { gHooks = hooks; }

// Gives the bar block version that belongs to a file version, for writing and reading alike. The
// newest is tested first: '/' (47) and later stand for themselves, '.' gives 13, '+' to '-' give
// 12, and earlier ones 11.
int PartBarsCodedVersion(int version) {
    if (version >= kVersionOwnBarVersion) return version;
    if (version >= kVersionLinkKinds) return 13;
    if (version >= kVersionLongBoxes) return 12;
    return 11;
}
const TrackProjectHooks& GetTrackProjectHooks() { return gHooks; }

// Replaces all tracks with those in the bytes. Returns 0, or the resource id of a message for the
// caller to show; after a failure no tracks are left. CurrentTrack keeps its value either way.
UINT ReadTrackProjectBytes(const std::vector<uint8_t>& bytes, bool requireBackupForm) {
    BLWClearAllTracks();
    int savedCurrent = CurrentTrack;
    bool backupFile = false;
    LoadFailure failure = ParseTrackProject(bytes, requireBackupForm, &backupFile);
    CurrentTrack = savedCurrent;
    if (failure == LoadFailure::kNone) return 0;
    BLWClearAllTracks();
    return failure == LoadFailure::kNewerFormat ? IDS_FILE_NEWER_FORMAT : IDS_FILE_OPEN_PROBLEM;
}

std::vector<uint8_t> BuildTrackProjectBytes(int version, bool backupForm) {
    ByteWriter w;
    // Room for the header before the first write: without it GCC 12 at -O3
    // follows the vector's growth from the magic to the product field and
    // warns of an overflow that cannot happen (-Wstringop-overflow).
    w.bytes.reserve(256);
    w.Text(backupForm ? kBackupMagic : kProjectMagic);
    w.Text(kProductField);
    w.U8(version);
    if (backupForm) {
        uint32_t clockValue = ClockHundredths();
        // The product may wrap, which does no harm because the reader skips these bytes. The first
        // is always 0.
        for (int i = 0; i < kBackupFillerBytes; i++) w.U8(int(uint32_t(i) * clockValue));
    }
    w.I32(TrackCount);
    w.I32(kTrackFileHeaderFlags);
    if (version >= kVersionTrackHeaders) {
        for (int32_t t = 0; t < TrackCount; t++) {
            WriteF32(w, 0);
            WriteZeros(w, 8);
            if (version >= kVersionHeaderInt) w.I32(0);
            WriteTextLine(w, NoteTracks[t].name, kTrackNameChars - 1);
        }
    }
    for (int32_t t = 0; t < TrackCount; t++) WriteTrackBody(w, NoteTracks[t], version);
    WriteTail(w, version);
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // buffer would be copied.
    return std::move(w.bytes);
}

bool SaveTrackProject(const wchar_t* path, bool backupForm) {
    std::lock_guard<std::mutex> lock(TrackFileMutex);
    uint64_t estimate = EstimateSaveBytes();
    // Checked before the bytes are built, on the folder that will receive the file; when space is
    // short the old file stays untouched.
    if (GetFreeDiskSpace(FolderOf(path).c_str()) < estimate) {
        wchar_t text[512];
        // The message gets whole mebibytes, at least 1, so an estimate of 68764 bytes shows as 1
        // and not 0. _snwprintf may leave a full buffer without its 0, hence the line after it.
        _snwprintf(text, 511, ResourceString(IDS_NO_ROOM_FOR_SAVE).c_str(),
                   int(std::max<uint64_t>(estimate >> 20, 1)));
        text[511] = 0;
        ShowErrorMessage(text);
        return false;
    }
    // The whole project is built in memory first, so the file at path is replaced only once the
    // bytes are complete.
    std::vector<uint8_t> bytes = BuildTrackProjectBytes(kTrackFileVersion, backupForm);
    return ReplaceFileWithBytes(path, bytes.data(), bytes.size()) == nullptr;
}

// Returns 0 when at least one track was loaded and -1 otherwise, so a readable project without
// tracks also gives -1. The closeScore and startNewScore hooks run first and can stop the load
// before any track is cleared here.
int32_t LoadTrackProject(const wchar_t* path, bool requireBackupForm, bool startNewScore,
                         const wchar_t* documentName) {
    if (gHooks.closeScore && !gHooks.closeScore()) return -1;
    // The new score saves itself to its page's file (SaveTrackProject): the
    // file lock, which is not recursive, is taken only after it.
    if (startNewScore && gHooks.startNewScore && !gHooks.startNewScore(DocumentTitleOf(path).c_str()))
        return -1;
    std::lock_guard<std::mutex> lock(TrackFileMutex);

    auto started = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytes;
    bool opened = false;
    bool read = ReadFileBytes(path, &bytes, &opened);
    // Returns before BLWClearAllTracks, so this function leaves the tracks alone when the file
    // cannot be opened.
    if (!opened) {
        ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
        return -1;
    }
    BLWClearAllTracks();
    int savedCurrent = CurrentTrack;

    LoadFailure failure = LoadFailure::kBadFile;
    bool backupFile = false;
    if (read && uint64_t(GetFreeDiskSpace(nullptr)) < bytes.size() + kLoadSpareBytes) {
        ShowErrorMessage(ResourceString(IDS_LOW_DISK_MAIN).c_str());
        // kNone keeps the messages below from appearing as well, while read = false still makes
        // the load count as failed.
        failure = LoadFailure::kNone;  // told already
        read = false;
    } else if (read) {
        failure = ParseTrackProject(bytes, requireBackupForm, &backupFile);
    }
    CurrentTrack = savedCurrent;
    bool good = read && failure == LoadFailure::kNone;
    if (failure == LoadFailure::kNewerFormat)
        ShowErrorMessage(ResourceString(IDS_FILE_NEWER_FORMAT).c_str());
    else if (!good && failure == LoadFailure::kBadFile)
        ShowErrorMessage(ResourceString(IDS_FILE_OPEN_PROBLEM).c_str());

    if (good) {
        // documentName, when given, takes the place of path for both the title and the name passed
        // on. For a backup the hook gets a null name, so the document is not tied to the backup
        // file.
        const wchar_t* name = documentName ? documentName : path;
        if (gHooks.setDocumentName)
            gHooks.setDocumentName(DocumentTitleOf(name).c_str(), backupFile ? nullptr : name);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        wchar_t text[64];
        swprintf(text, 64, L"Open took %f secs.\n", seconds);
        OutputDebugStringW(text);
        // Undoes the restored value: after a good load the first track is current, and this is set
        // before takeOverParts runs.
        CurrentTrack = 0;
        if (gHooks.takeOverParts) gHooks.takeOverParts();
    } else {
        // Drops tracks read before the damage, so resetDocument starts from an empty list.
        BLWClearAllTracks();
        if (gHooks.resetDocument) gHooks.resetDocument();
    }
    return good && TrackCount > 0 ? 0 : -1;
}
