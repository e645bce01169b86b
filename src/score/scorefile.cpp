// scorefile.cpp: writing and reading the ".opt" score file.
#include "score/scorefile.h"

#include "foundation/portablewin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "score/score.h"
#include "score/scorefileparse.h"
#include "score/scorehooks.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/outsideprograms.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/bytes.h"
#include "resources/resourceids.h"

namespace {

// Turns the score in memory into the bytes of a score file, and puts a score file's contents in
// place of the score in memory. Saving builds the whole file in a buffer and only then replaces
// the file on disk. Loading reads the whole file, has it parsed into a LoadedScore and replaces
// the current score only once the parse has succeeded. Both directions share the attribute word
// layout and the globals for streams, stave settings and pages. Work done elsewhere in the program
// is reached through gHooks, and a hook that is not set is passed over.
const char kProductName[] = "Velkorant Merrowdale";
const int kWrittenNameChars = 32;
const int32_t kEmptyPageData[3] = {256, 0, 0};
const int64_t kLargestScoreFile = int64_t(1) << 30;  // a longer file is not ours

// Attribute word bits.
const int kStaveNumberBits = 5;
// The three stave numbers fill bits 0 to 14, the line count bits 18 to 20, and the flags sit at 17
// and 21 to 23. WriteSlot stores the word with U24, so a new flag has to stay below bit 24.
const int kStaveNumberShift[3] = {0, 5, 10};
const uint32_t kTabRhythmHiddenBit = 1u << 17;
const int kLineCountShift = 18;
const uint32_t kSmallStaveBit = 1u << 21;
const uint32_t kWholeRowBit = 1u << 22;
const uint32_t kTablatureBit = 1u << 23;

ScoreFileHooks gHooks;

// ---- helpers ----

int Halved(int32_t value) { return (std::max(value, 0) + 1) / 2; }

// With stave numbers 0 and no other flags, a 5-line stave gives 5 << 18 = 0x140000. A 6-line
// tablature stave whose rhythm is printed gives 0x180000 + 0x800000 = 0x980000 from version 3 on.
// ApplyAttributes takes the word apart again, so the two must change together.
uint32_t AttributeWord(int slot, int version) {
    uint32_t word = 0;
    for (int i = 0; i < 3; i++)
        word |= uint32_t(StaveAttributes.staveNumber[slot][i] & ((1 << kStaveNumberBits) - 1))
                << kStaveNumberShift[i];
    bool tablature = StaveAttributes.tablature[slot] != 0;
    int lines = std::clamp(int(StaveAttributes.lineCount[slot]), 0, 7);
    // Older versions get a replaced line count, in the file only. A 2-line stave is written as 5
    // lines for version 3, where a 4-line stave stays 4; for version 2 the 4 becomes 5 as well. A
    // count of 0 stays 0.
    if (version < 4 && lines >= 1 && lines <= 3) lines = 5;
    if (version < 3 && lines != 0) lines = 5;
    if (tablature && !PrintGuitarTabRhythm && version >= 3) word |= kTabRhythmHiddenBit;
    word |= uint32_t(lines) << kLineCountShift;
    if (StaveAttributes.smallStave[slot]) word |= kSmallStaveBit;
    if (StaveAttributes.wholeRow[slot]) word |= kWholeRowBit;
    if (tablature) word |= kTablatureBit;
    return word;
}

// A null name is written as an empty one. The ANSI branch cuts a second time because one wide
// character may become more than one byte, so 32 characters can exceed 32 bytes.
void WriteName(ByteWriter& out, const wchar_t* name, int version) {
    std::wstring kept(name ? name : L"");
    kept.resize(std::min<size_t>(kept.size(), kWrittenNameChars));
    if (version >= kFirstWideTextVersion) {
        for (wchar_t c : kept) out.U16(c);
        out.U16(0);
    } else {
        std::string ansi = WideToAnsiTemp(kept.c_str());
        ansi.resize(std::min<size_t>(ansi.size(), kWrittenNameChars));
        out.Text(ansi.c_str());
    }
}

void WriteSlot(ByteWriter& out, int slot, int memoryVersion, int version) {
    out.U24(AttributeWord(slot, version));
    WriteName(out, StaveAttributes.name[slot], version);
    WriteName(out, AbbreviateInstrumentName(StaveAttributes.name[slot]), version);
    const uint8_t* stream = ScoreStreams.block[slot];
    // A token cut off at the end of the stream is left out, so the written length covers whole
    // tokens only.
    int32_t used = stream ? WholeTokenBytes(stream, ScoreStreams.used[slot], memoryVersion) : 0;
    out.I32(used);
    size_t at = out.bytes.size();
    out.Bytes(stream, size_t(used));
    // The conversion works on the copy in the output buffer, so the stream in memory keeps its own
    // format. The length is already written at this point, so the conversion has to keep the
    // number of bytes.
    if (used > 0) ConvertStreamForWrite(out.bytes.data() + at, used, memoryVersion, version);
}

// The control bytes 0x80, 0x88 and 0x90 of the reference stave, in order.
std::vector<uint8_t> ReferenceBarBytes(int memoryVersion) {
    // Slot 1 is the reference stave. The walk goes token by token rather than byte by byte, since
    // a data byte inside a longer token could have the same value as a control byte.
    std::vector<uint8_t> bars;
    const uint8_t* s = ScoreStreams.block[1];
    int32_t used = s ? ScoreStreams.used[1] : 0;
    for (int32_t at = 0, n; (n = TokenLengthWithin(s, at, used, memoryVersion)) > 0; at += n)
        if (s[at] == kSystemEndByte || s[at] == kPageStartByte || s[at] == kEndOfStreamByte)
            bars.push_back(s[at]);
    return bars;
}

// The number of pages the reader will count: the most of any slot as written,
// the slots not written carrying the reference bar bytes.
int32_t WrittenPageCount(int slotCount, const std::vector<uint8_t>& bars, int memoryVersion) {
    // The reference bytes set the lowest possible result: if they give 2 pages and one slot's
    // stream gives 4, the result is 4.
    int32_t pages = CountStreamPages(bars.data(), int32_t(bars.size()), memoryVersion, nullptr);
    for (int s = 0; s < slotCount; s++) {
        const uint8_t* stream = ScoreStreams.block[s];
        if (stream)
            pages = std::max(pages, CountStreamPages(stream, ScoreStreams.used[s], memoryVersion, nullptr));
    }
    return pages;
}

void WritePageRecord(ByteWriter& out, const ScorePagePlace& place) {
    out.U16(kScorePageRecordHeaderBytes);
    out.U16(place.folderNumber);
    out.U16(place.resolution);
    out.I32(place.pageId);
    std::vector<uint8_t> data;
    // Without usable data (no hook, a failed read, nothing read, or more than a 32-bit length can
    // state) the record gets the 12-byte substitute below. Either way a length comes first and
    // exactly that many bytes follow.
    if (gHooks.readWorkingPageData && gHooks.readWorkingPageData(place.folderNumber, &data) &&
        !data.empty() && data.size() < size_t(INT32_MAX)) {
        out.I32(int32_t(data.size()));
        out.Bytes(data.data(), data.size());
        return;
    }
    out.I32(int32_t(sizeof kEmptyPageData));
    for (int32_t v : kEmptyPageData) out.I32(v);
}

// A page number outside the table gives a default place instead of an access outside the array.
const ScorePagePlace& PlaceOf(int page) {
    static const ScorePagePlace kUnset;
    return page >= 1 && page <= kMaxScorePages ? ScorePagePlaces[page] : kUnset;
}

// The tests are in order of precedence. A score held in a format older than the oldest written one
// keeps that format whatever is asked. Internal files and undo copies keep the memory format too,
// as does a save that names neither a version nor a target program. A target program outranks an
// explicit version, which is held within the writable range.
int WrittenVersion(bool internal, bool undoCopy, int sendKind, int version) {
    int memory = ScoreFormatVersion;
    if (memory < kScoreFileOldestWritten) return memory;
    if (internal || undoCopy || (version == 0 && sendKind == 0)) return memory;
    if (sendKind != 0) return ChooseSaveVersion(sendKind);
    return std::clamp(version, kScoreFileOldestWritten, kScoreFileLatestVersion);
}

void TellCannotOpen(const wchar_t* path) {
    ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + (path ? path : L"")).c_str());
}

// Writes the file whole (see ReplaceFileWithBytes) and tells the user why
// when it cannot: a failure leaves the old file as it was.
bool ReplaceScoreFile(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    // ReplaceFileWithBytes returns zero on success, hence the negation.
    if (!ReplaceFileWithBytes(path, bytes.data(), bytes.size())) return true;
    ShowWriteFailure(path);
    return false;
}

void AfterUserSave(const wchar_t* path, int sendKind) {
    ScoreSaved = true;
    UnsavedNewScore = false;
    if (gHooks.afterSave) gHooks.afterSave(path, sendKind != 0);
    MarkScorePagesUsed();
}

}  // namespace

void SetScoreFileHooks(const ScoreFileHooks& hooks) { gHooks = hooks; }
const ScoreFileHooks& GetScoreFileHooks() { return gHooks; }

// The fraction of a detected version is dropped, so 3.7 gives 3. When nothing is detected, or the
// version is below 3 for kind 1 or below 2 for kind 2, the latest version is chosen.
int ChooseSaveVersion(int sendKind) {
    if (ScoreFormatVersion < kScoreFileOldestWritten) return ScoreFormatVersion;
    double detected = 0;
    if (sendKind == 1 && DetectTamberly()) detected = TamberlyProgram.version;
    if (sendKind == 1 && detected >= 3) return std::min(int(detected), kScoreFileLatestVersion);
    if (sendKind == 2 && gHooks.guitarProgramVersion) detected = gHooks.guitarProgramVersion();
    if (sendKind == 2 && detected >= 2)
        return std::clamp(int(detected), kScoreFileOldestWritten, kScoreFileLatestVersion);
    return kScoreFileLatestVersion;
}

// The order of the writes is the file format. The version affects the slot blocks; the streams are
// still walked with the memory version, because that is the format they have in ScoreStreams.
std::vector<uint8_t> BuildScoreFileBytes(int version, bool backupMagic) {
    int memoryVersion = ScoreFormatVersion;
    ByteWriter out;
    out.Text(backupMagic ? kScoreFileBackupMagic : kScoreFileUserMagic);
    out.Text(kProductName);
    out.U8(version);
    if (backupMagic) {
        // Bytes of no meaning; readers skip them.
        uint32_t ticks = uint32_t(clock() / 10);
        for (int i = 0; i < kScoreFileFillerBytes; i++) out.U8(int(uint32_t(i) * ticks));
    }
    // The sizes are stored halved and rounded up, with negatives as 0: 2101 becomes 1051, and a
    // stave size of 255 becomes 128, which fits the single byte.
    out.U16(Halved(ScorePageWidth254));
    out.U16(Halved(ScorePageHeight254));
    out.U8(Halved(MainScore.typicalStaveSize));
    out.U16(Halved(MainScore.staveLength));
    int slotCount = std::clamp(int(MainScore.staveCount), 0, kScoreSlotCount);
    out.U8(slotCount);
    for (int s = 0; s < slotCount; s++) WriteSlot(out, s, memoryVersion, version);

    std::vector<uint8_t> bars = ReferenceBarBytes(memoryVersion);
    out.I32(int32_t(bars.size()));
    out.Bytes(bars.data(), bars.size());
    int32_t pages = std::min(WrittenPageCount(slotCount, bars, memoryVersion), int32_t(kMaxScorePages));
    // No page count is written ahead of these lists. Their length has to equal the count a reader
    // works out from the streams and bar bytes, which is why WrittenPageCount is used and not
    // ScorePages.pageCount.
    for (int p = 1; p <= pages; p++) out.I32(PlaceOf(p).pageId);
    for (int p = 1; p <= pages; p++) out.I32(PlaceOf(p).layoutId);
    // A score without pages in memory still gets the id lists above, but no page records.
    int32_t records = ScorePages.pageCount > 0 ? pages : 0;
    out.I32(records);
    for (int p = 1; p <= records; p++) WritePageRecord(out, PlaceOf(p));
    // The buffer is a member of a local object, which a plain return would copy; the move avoids
    // copying the whole file.
    return std::move(out.bytes);
}

bool WriteScoreFile(const wchar_t* path, bool internal, int sendKind, bool backupMagic, bool undoCopy,
                    int version, bool keep) {
    if (!path || !*path) return false;
    // The bar timing check can stop a user's save before anything is touched. Internal writes and
    // calls with `keep` skip it.
    if (!internal && !keep && gHooks.checkBarTimings && !gHooks.checkBarTimings()) return false;
    // The page records carry the current page's placements from its working
    // data. An undo copy is put back in place of the score, so it must carry
    // them as they stand: a realign of the page moves them without saving.
    if ((undoCopy || !backupMagic) && gHooks.saveWorkingPageData) gHooks.saveWorkingPageData();
    int fileVersion = WrittenVersion(internal, undoCopy, sendKind, version);
    // On failure the function returns before AfterUserSave, so the score is not marked as saved.
    if (!ReplaceScoreFile(path, BuildScoreFileBytes(fileVersion, backupMagic))) return false;
    if (!internal && !undoCopy) AfterUserSave(path, sendKind);
    return true;
}

// Works in two passes. The first counts the pages of every slot and may refuse the score, so a
// refusal leaves ScorePages as it was. The second fills the start table and sets the page count,
// which is at least 1.
bool RebuildPageStarts() {
    int32_t counts[kScoreSlotCount];
    for (int s = 0; s < kScoreSlotCount; s++) {
        const uint8_t* stream = ScoreStreams.block[s];
        counts[s] = stream ? CountStreamPages(stream, ScoreStreams.used[s], ScoreFormatVersion, nullptr) : 1;
        if (counts[s] > kMaxScorePages) {
            MessageBoxById(IDS_TOO_MANY_PAGES);
            return false;
        }
    }
    int32_t pages = 1;
    int32_t starts[kMaxScorePages + 1];
    for (int s = 0; s < kScoreSlotCount; s++) {
        const uint8_t* stream = ScoreStreams.block[s];
        int32_t used = stream ? ScoreStreams.used[s] : 0;
        // Pages a stave does not reach start at its end and are therefore empty. A stream of 300
        // bytes whose page 2 starts at 120 gets 0, 120, 300, 300 and so on from page 1; a slot
        // without a stream gets 0 throughout.
        for (int32_t& start : starts) start = used;
        starts[1] = 0;
        if (stream) CountStreamPages(stream, used, ScoreFormatVersion, starts);
        for (int p = 0; p <= kMaxScorePages; p++) ScorePages.pageStarts[p][s] = p == 0 ? 0 : starts[p];
        pages = std::max(pages, counts[s]);
    }
    ScorePages.pageCount = pages;
    return true;
}

void MarkScorePagesUsed() {
    if (!gHooks.markPagesUsed) return;
    std::vector<int32_t> ids;
    // Pages with id -1 have no identity to report and are left out.
    for (int p = 1; p <= ScorePages.pageCount && p <= kMaxScorePages; p++)
        if (ScorePagePlaces[p].pageId != -1) ids.push_back(ScorePagePlaces[p].pageId);
    gHooks.markPagesUsed(ids.data(), int(ids.size()));
}

void FileTitleFromPath(wchar_t* destination, size_t capacity, const wchar_t* path) {
    if (!destination || capacity == 0) return;
    const wchar_t* name = path ? path : L"";
    if (const wchar_t* slash = wcsrchr(name, L'\\')) name = slash + 1;
    size_t length = wcslen(name);
    const wchar_t* dot = wcsrchr(name, L'.');
    // An ending is cut only when it has at most 5 characters, dot included. "Song.opt" becomes
    // "Song", while "Op.12 Allegro" stays whole because 11 characters follow from its dot on. The
    // title is then shortened to leave room for the closing zero.
    if (dot && length - size_t(dot - name) <= 5) length = size_t(dot - name);
    length = std::min(length, capacity - 1);
    wmemcpy(destination, name, length);
    destination[length] = 0;
}

// ---- reading ----

namespace {

void TellScoreLoadError(ScoreLoadError error, const LoadedScore& score) {
    switch (error) {
    case ScoreLoadError::kWrongMagic:
    case ScoreLoadError::kDamaged: MessageBoxById(IDS_NOT_OUR_FILE); return;
    case ScoreLoadError::kTooManySlots: MessageBoxById(IDS_TOO_MANY_STAVES); return;
    case ScoreLoadError::kTooManyPages: MessageBoxById(IDS_TOO_MANY_PAGES); return;
    case ScoreLoadError::kNoMemory:
        ShowErrorMessage(
            (ResourceString(IDS_NO_MEMORY_TO_LOAD_FILE) + L" " + std::to_wstring(score.missingBytes))
                .c_str());
        return;
    case ScoreLoadError::kNone: return;
    }
}

// The whole file, or false after telling the user.
bool ReadFileBytes(const wchar_t* path, std::vector<uint8_t>* bytes) {
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) {
        TellCannotOpen(path);
        return false;
    }
    int64_t length = GetFileLength(file);
    // A negative length means the size could not be found. The limit is checked before the buffer
    // is sized, so an oversized file is refused without allocating for it.
    bool ok = length >= 0 && length < kLargestScoreFile;
    if (ok) {
        bytes->resize(size_t(length));
        ok = ReadDataBytes(file, bytes->data(), bytes->size()) == 0;
    }
    CloseDataFile(file);
    if (!ok) MessageBoxById(IDS_NOT_OUR_FILE);
    return ok;
}

// Reverses AttributeWord for slot s. The name must be zero-terminated and fit the 128-character
// array, as wcscpy_s treats anything longer as an error.
void ApplyAttributes(const LoadedScore& score, int s) {
    uint32_t word = score.attributes[s];
    for (int i = 0; i < 3; i++)
        StaveAttributes.staveNumber[s][i] =
            uint8_t((word >> kStaveNumberShift[i]) & ((1 << kStaveNumberBits) - 1));
    bool tablature = (word & kTablatureBit) != 0;
    StaveAttributes.tablature[s] = tablature ? 1 : 0;
    StaveAttributes.lineCount[s] = int32_t((word >> kLineCountShift) & 7);
    StaveAttributes.smallStave[s] = (word & kSmallStaveBit) != 0;
    StaveAttributes.wholeRow[s] = (word & kWholeRowBit) != 0;
    // The rhythm setting is one global for the whole score: the last tablature stave read decides
    // it, and a score without tablature leaves it unchanged.
    if (tablature) PrintGuitarTabRhythm = (word & kTabRhythmHiddenBit) == 0;
    wcscpy_s(StaveAttributes.name[s], score.names[s]);
}

// A number is taken when an earlier page of this score has it or when the page store uses it.
// Pages count from 1, so the search starts there.
bool FolderTaken(const std::vector<LoadedScorePage>& pages, int page, int32_t folder) {
    for (int q = 1; q < page; q++)
        if (pages[size_t(q)].folderNumber == folder) return true;
    return gHooks.storeUsesFolderNumber && gHooks.storeUsesFolderNumber(folder);
}

// A page the page store does not know gets a folder number of its own, so that
// its working data cannot overwrite another page's.
void MakeFolderNumberUnique(std::vector<LoadedScorePage>& pages, int page) {
    // m starts above the earlier pages' folder numbers. With earlier folders 3 and 7 and this page
    // also at 3, m is 8 and the page moves to 8; if the store uses 8, the next try is 9.
    int32_t m = 1;
    for (int q = 1; q < page; q++) m = std::max(m, pages[size_t(q)].folderNumber + 1);
    int32_t& folder = pages[size_t(page)].folderNumber;
    while (FolderTaken(pages, page, folder)) {
        folder = std::max(folder + 1, m);
        m = folder + 1;
    }
}

// A page the store knows, but for which the file has no record, takes its folder and resolution
// from the store. An unknown page with a record may get a new folder number. This must be settled
// before the working data is written, because the folder number says where it goes.
void ApplyPages(LoadedScore& score) {
    ClearScorePagePlaces();
    for (int p = 1; p <= score.pageCount && p <= kMaxScorePages; p++) {
        LoadedScorePage& page = score.pages[size_t(p)];
        int32_t folder = -1, resolution = 0;
        bool known = page.pageId != -1 && gHooks.findStoredPage &&
                     gHooks.findStoredPage(page.pageId, &folder, &resolution);
        if (known && !page.inRecord) {
            page.folderNumber = folder;
            page.resolution = resolution;
        }
        if (!known && page.inRecord) MakeFolderNumberUnique(score.pages, p);
        if (page.dataLength > 0 && gHooks.writeWorkingPageData)
            gHooks.writeWorkingPageData(page.folderNumber, page.data, size_t(page.dataLength));
        ScorePagePlaces[p] = {page.folderNumber, page.resolution, page.pageId, page.layoutId};
    }
}

void EmptyUndoFolder() {
    wchar_t pattern[MAX_PATH];
    if (BuildPagesPath(pattern, L"Undo\\*")) EmptyFolder(pattern);
}

// Makes the parsed score the current one.
void InstallLoadedScore(const wchar_t* path, LoadedScore& score, bool restore) {
    // A restore swaps the contents of the score that is already open, so the hooks for leaving a
    // score are skipped.
    if (!restore) {
        if (gHooks.beforeLoad) gHooks.beforeLoad(path);
        ScorePages.pageCount = 0;
        if (gHooks.closeScore) gHooks.closeScore();
    }
    FreeScoreStreams(ScoreStreams);
    ScoreStreams = score.streams;
    // ScoreStreams now holds the stream blocks. Emptying the loaded table leaves them with one
    // owner, so they cannot be freed through both.
    score.streams = ScoreStreamTable();
    ScoreFormatVersion = uint8_t(score.version);
    ScorePageWidth254 = score.pageWidth;
    ScorePageHeight254 = score.pageHeight;
    MainScore.typicalStaveSize = score.staveSize;
    MainScore.staveLength = score.staveLength;
    MainScore.staveCount = score.slotCount;
    // Starting from new-stave settings clears what the old score left in slots beyond the loaded
    // count, and the hidden flags, which the attribute word does not carry.
    StaveAttributes = StaveAttributeArrays();
    for (int s = 0; s < score.slotCount; s++) ApplyAttributes(score, s);
    // Voices are cleared only for user files older than version 4, not for backups or restores.
    bool clearVoices = !score.backupMagic && score.version < 4 && !restore;
    for (int s = 0; s < kScoreSlotCount; s++)
        ConvertStreamAfterRead(ScoreStreams.block[s], ScoreStreams.used[s], score.version, clearVoices);
    // The current page is kept across a restore. RebuildPageStarts has to run first, on the
    // converted streams and with ScoreFormatVersion already set, because the clamp needs the new
    // page count: page 5 becomes 3 when the restored score has 3 pages.
    int32_t current = ScorePages.currentPage;
    RebuildPageStarts();
    ScorePages.currentPage = restore ? std::clamp(current, 1, ScorePages.pageCount) : 1;
    ApplyPages(score);
    if (!restore) {
        EmptyUndoFolder();
        ScoreSaved = true;
        UnsavedNewScore = false;
    }
    // The drawn objects and the page's entries belong to the score that was replaced.
    MainScore.entryCount = 0;
    ScoreJustRead = 1;
    if (gHooks.afterLoad) gHooks.afterLoad(path, score.backupMagic, restore);
    // This comes last, since the steps above read the streams under the file's own version. A
    // restored score keeps the version it was written with.
    if (score.version >= kFirstWideTextVersion && !restore) ScoreFormatVersion = kCurrentScoreFormatVersion;
}

// Before a user load: false when the user cancels the save question.
bool MaySetScoreAside() {
    // Answering No allows the load without saving. Answering Yes sends the save command and goes
    // by the saved flag afterwards; without a main window nothing is sent, and the load is
    // refused.
    if (ScoreSaved) return true;
    std::wstring text = ResourceString(IDS_SAVE_CURRENT_SCORE_FIRST);
    std::wstring caption = ResourceString(IDS_WARNING_CAPTION);
    int answer =
        ShowMessageBox(MainFrameWindow, text.c_str(), caption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer != IDYES) return true;
    if (MainFrameWindow) UniSendMessage(MainFrameWindow, WM_COMMAND, kSaveCommand, kSaveTargetScoreWindow);
    // A save that failed or was cancelled must not lead to the score being replaced.
    return ScoreSaved;
}

}  // namespace

// The checks run before the file is opened, and a failed read or parse returns before
// InstallLoadedScore, so the current score stays in place. A restore skips both the busy test and
// the save question.
bool ReadScoreFile(const wchar_t* path, bool restore, bool acceptBackup) {
    if (!path) return false;
    if (!restore && gHooks.readingBusy && gHooks.readingBusy()) {
        MessageBoxById(IDS_READING_BUSY);
        return false;
    }
    if (!restore && !MaySetScoreAside()) return false;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) return false;
    LoadedScore score;
    ScoreLoadError error = ParseScoreFile(bytes.data(), bytes.size(), acceptBackup, score);
    if (error != ScoreLoadError::kNone) {
        TellScoreLoadError(error, score);
        return false;
    }
    InstallLoadedScore(path, score, restore);
    return true;
}
