// niffwriter.cpp: see niffwriter.h.
#include "export/niffwriter.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/descriptions.h"
#include "export/exportoutcome.h"
#include "export/niffstaffwriter.h"
#include "export/scoreindex.h"
#include "midi/generalmidi.h"
#include "pages/pagedata.h"
#include "platform/niff/niffio.h"
#include "resources/resourceids.h"
#include "score/collectors.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/scorehooks.h"
#include "score/streams.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"

namespace {

// The whole array is written, zero padding included, so its size of 8 is part of the chunk's
// layout and must not shrink to fit the text.
const char kNiffVersion[8] = "6b";
const uint8_t kWritingProgramType = 2;
const uint8_t kStandardUnitsInches = 1;
const int16_t kAbsoluteUnitsPerStandard = 100;

// Does not return when ok is false: the step text is shown to the user and CNiffKitFailure unwinds
// to WriteNiffFile.
void Check(RIFFIOSuccess ok, const char* step) {
    if (!ok) FailNiffKitStep(step);
}

UINT AnsiCodePage = CP_ACP;
void (*FileHook)(NIFFIOFile*) = nullptr;

// The string as the table holds it: in the ANSI code page, where one character
// may take two bytes.
std::string ToNiffAnsi(const std::wstring& text) {
    // WideCharToMultiByte treats a length of zero as an error, so an empty string is answered
    // before the call.
    if (text.empty()) return {};
    // The first call only measures. The length is passed explicitly, so n leaves out the
    // terminator, which the offset count and the table writer add themselves. A failed conversion
    // gives an empty string.
    int n = WideCharToMultiByte(AnsiCodePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(AnsiCodePage, 0, text.data(), int(text.size()), ansi.data(), n, nullptr, nullptr);
    return ansi;
}

// The strings pass walks each stretch with the writer itself, collecting
// instead of writing, so that both passes meet the same texts in the same
// order, spelt and filtered alike.
void CollectStretch(CMRWReaderWriter& collector, int stave, int32_t from, const IndexBarRecord* node) {
    // A null node stands for the page text stream, which has no index node to take a clock from.
    // Either way the reader is reset before it is pointed at a stave, since one collector serves
    // all stretches.
    if (node)
        collector.StartWalk(*node);
    else
        collector.Begin({});
    collector.SetStave(stave, from);
    collector.Run(0);
}

// A score without page texts may have nothing at all in its page stream.
bool HasPageStream() { return ScoreStreams.block[0] && ScoreStreams.used[0] > 0; }

std::wstring StaveName(int stave) {
    const wchar_t* name = StaveAttributes.name[stave];
    // The name sits in a fixed field that may be filled to the last character without a
    // terminator, hence the bounded length.
    return std::wstring(name, wcsnlen(name, kStaveNameChars));
}

const IndexBarRecord& NeedNode(const CExportScoreIndex& index, int system, int stave) {
    const IndexBarRecord* node = index.FindNode(system, stave);
    // A hole in the index gives up the whole export as refused; skipping the stave would leave the
    // file with a staff too few.
    if (!node) throw CNiffWriterError();
    return *node;
}

// The first stave with content in the system, or null when it has none.
const IndexBarRecord* FirstStaveWithContent(const CExportScoreIndex& index, int system) {
    // Staves count from 1 because number 0 is the page text stream.
    for (int stave = 1; stave < MainScore.staveCount; stave++) {
        const IndexBarRecord& node = NeedNode(index, system, stave);
        if (node.timeRead.IsNonZero()) return &node;
    }
    return nullptr;
}

void OpenNiffStorage(FILE* file) {
    NIFFIOStorage* storage = NIFFIOStorageNewSTDC(file);
    Check(storage != nullptr, "Can't create new NIFFIOStorage");
    // The hook gets the kit's file before the first list is started, so it can affect every write
    // of the export.
    if (FileHook) FileHook(NIFFIOStorageGetFile());
    // Three lists are left open here, nested: the form, the setup section and the parts.
    // WriteNiffSetupSection closes the inner two, and the form stays open until the end of
    // WriteNiffDataSection.
    Check(NIFFIOStorageListStart(RIFFIOMakeFOURCC("RIFX"), RIFFIOMakeFOURCC("NIFF")),
          "NIFFIOStoreFormNiff failed");
    Check(NIFFIOStorageListStart(RIFFIOMakeFOURCC("LIST"), RIFFIOMakeFOURCC("setp")),
          "NIFFIOStartSetupSection failed");
    Check(NIFFIOStoreDefaultCLT(), "NIFFIOStoreDefaultCLT failed");
    bool ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("nnfo")) &&
              RIFFIOWrite(NIFFIOStorageGetFile(), kNiffVersion, sizeof kNiffVersion) &&
              NIFFIOWriteBYTE(kWritingProgramType) && NIFFIOWriteBYTE(kStandardUnitsInches) &&
              NIFFIOWriteSHORT(kAbsoluteUnitsPerStandard) && NIFFIOWriteSHORT(-1);
    Check(ok, "NIFFIOStoreListSetupSection failed");
    Check(NIFFIOStorageListStart(RIFFIOMakeFOURCC("LIST"), RIFFIOMakeFOURCC("prts")),
          "NIFFIOStartParts failed");
}

void WritePartChunk(int part, const NiffStringList::Entry& name, const NiffStringList::Entry& abbreviation) {
    // Stays 0, no transposition, unless the lookup stores another value.
    int8_t transposition = 0;
    LookUpGeneralMidiInstrument(name.text.c_str(), &transposition, part + 1, nullptr, nullptr);
    // Parts are numbered from 0, so stave 1 is part 0; WriteStaff passes the same stave - 1 to
    // StartStaff, and the two must agree for a staff to find its part.
    bool ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("part")) && NIFFIOWriteSHORT(int16_t(part)) &&
              NIFFIOWriteSTROFFSET(name.offset) && NIFFIOWriteSTROFFSET(abbreviation.offset) &&
              NIFFIOWriteBYTE(1) && NIFFIOWriteSIGNEDBYTE(-1) && NIFFIOWriteSIGNEDBYTE(-1) &&
              NIFFIOWriteSIGNEDBYTE(transposition);
    Check(ok, "NIFFIOchunkPart failed");
}

// Walks one stave's part of a system with the writer, from the node's clock.
void WalkStave(CMRWReaderWriter& writer, int stave, const IndexBarRecord& node) {
    writer.StartWalk(node);
    writer.SetStave(stave, node.firstToken);
    writer.Run(0);
    // Must come before the caller ends the staff list, so that the closing nodes still lie inside
    // this staff.
    writer.EndCutSpanners();
}

void WriteStaff(CMRWReaderWriter& writer, const CExportScoreIndex& index, int page, int system, int stave,
                bool* pageTextsWritten, int* lastX, int* lastY) {
    const IndexBarRecord& node = NeedNode(index, system, stave);
    bool reduced = StaveAttributes.smallStave[stave];
    if (!node.timeRead.IsNonZero()) {
        // A stave without content borrows the position of the last stave with content on the page,
        // and leaves that position unchanged for the next one.
        writer.StartStaff(stave - 1, reduced, *lastX, *lastY);
        WriteNiffEmptyStaff(writer, index, system, stave, node.firstToken, node);
    } else {
        writer.StartStaff(stave - 1, reduced, node.layoutX, node.layoutY);
        *lastX = node.layoutX;
        *lastY = node.layoutY;
        // The page's texts go into the first staff with content, ahead of that staff's own walk.
        // The strings pass lists them in this order too; writing them after the walk would put the
        // texts out of step with the string iterator.
        if (!*pageTextsWritten && HasPageStream()) {
            *pageTextsWritten = true;
            // The page stream is walked from this stave's clock; WalkStave then resets the writer,
            // so nothing of this walk carries over into the stave.
            writer.StartWalk(node);
            writer.SetStave(0, index.GetPageStart(page));
            writer.Run(0);
        }
        WalkStave(writer, stave, node);
    }
    Check(NIFFIOStorageListEnd(), "NIFFIOEndStaff() failed");
}

void WriteSystem(CMRWReaderWriter& writer, NiffLayoutRecord& layout, const CExportScoreIndex& index, int page,
                 int system, bool* pageTextsWritten, int* lastX, int* lastY) {
    const IndexBarRecord* first = FirstStaveWithContent(index, system);
    // A system without content writes no list at all, but the caller's system number still moves
    // on, which keeps it in step with the index.
    if (!first) return;
    // The writer holds a reference to this same record, so the position must be set before the
    // staves are written.
    layout.systemX = first->layoutX;
    layout.systemY = first->layoutY;
    Check(NIFFIOStorageListStart(RIFFIOMakeFOURCC("LIST"), RIFFIOMakeFOURCC("syst")),
          "NIFFIOStartSystem() failed");
    bool ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("syhd")) &&
              NIFFIOStorageTagStart(kTagAbsolutePlacement) && NIFFIOWriteSHORT(int16_t(layout.systemX)) &&
              NIFFIOWriteSHORT(int16_t(layout.systemY));
    Check(ok, "NIFFIOchunkSystemHeader() failed");
    for (int stave = 1; stave < MainScore.staveCount; stave++)
        WriteStaff(writer, index, page, system, stave, pageTextsWritten, lastX, lastY);
    Check(NIFFIOStorageListEnd(), "NIFFIOEndSystem() failed");
}

// Frees the kit's storage however the export ends; the stream stays open.
struct StorageRelease {
    // The destructor also runs when a pass throws. The current storage may be null if the export
    // failed before one was opened.
    ~StorageRelease() {
        if (NIFFIOStorage* storage = NIFFIOStorageGetCurrent()) NIFFIOStorageDelete(storage);
    }
};

// The three passes over an open file; false when the kit could not write all of it.
bool WriteNiffStream(FILE* file) {
    StorageRelease release;
    CExportScoreIndex index;
    NiffStringList strings;
    // The order is fixed: the setup section needs the full string list for its offsets, and the
    // data section goes on with the iterator where the setup section left it.
    CollectNiffStrings(index, strings);
    WriteNiffSetupSection(file, strings);
    WriteNiffDataSection(index, strings);
    // Field writes are not checked one by one: one that failed after the last
    // checked step shows as an incomplete file.
    NIFFIOStorage* storage = NIFFIOStorageGetCurrent();
    // The result is worked out before release is destroyed, while the storage still exists.
    return storage && !storage->failed;
}

}  // namespace

// Zero restores the system's ANSI code page.
void SetNiffAnsiCodePageForTesting(UINT codePage) { AnsiCodePage = codePage ? codePage : CP_ACP; }
void SetNiffFileHookForTesting(void (*hook)(NIFFIOFile*)) { FileHook = hook; }

void FailNiffKitStep(const char* step) {
    // Gives up any mouse capture this thread holds, so that the message box can be clicked.
    ReleaseCapture();
    // Widens character by character, which is enough for plain ASCII step texts.
    std::wstring text(step, step + strlen(step));
    ShowErrorMessage(text.c_str());
    throw CNiffKitFailure();
}

// ---- The strings pass -------------------------------------------------------

void CollectNiffStrings(CExportScoreIndex& index, NiffStringList& strings) {
    // staveCount includes the page text stream at 0: a count of 2 means one real stave.
    if (MainScore.staveCount <= 0) throw CNiffWriterError();
    index.IndexScore();
    index.IndexPageStarts();
    for (int stave = 1; stave < MainScore.staveCount; stave++) {
        std::wstring name = StaveName(stave);
        strings.Append(name);
        const wchar_t* abbreviation = AbbreviateInstrumentName(name.c_str());
        // An empty string is listed when there is no abbreviation, because the setup section takes
        // exactly two strings per stave; leaving one out would shift all that follow.
        strings.Append(abbreviation ? abbreviation : L"");
    }
    // Exists only because the constructor needs a layout; nothing is written while collecting, so
    // its zeros reach no file.
    NiffLayoutRecord layout;
    CMRWReaderWriter collector(strings, layout);
    collector.collecting = true;
    int system = 0;
    for (int page = 0; page < index.PageCount(); page++) {
        if (HasPageStream()) CollectStretch(collector, 0, index.GetPageStart(page), nullptr);
        // system runs on across pages: with 3 systems on the first page, the second page starts at
        // system 3. WriteNiffDataSection numbers them the same way.
        for (int i = 0; i < index.CountSystemsOnPage(page); i++, system++)
            for (int stave = 1; stave < MainScore.staveCount; stave++) {
                const IndexBarRecord& node = NeedNode(index, system, stave);
                // Staves without content are not walked here, as WriteStaff does not walk them
                // either and only fills them with bars of rests.
                if (node.timeRead.IsNonZero()) CollectStretch(collector, stave, node.firstToken, &node);
            }
    }
}

// ---- The setup section ------------------------------------------------------

void WriteNiffStringTable(const std::vector<std::pair<int32_t, std::string>>& table,
                          NiffStringList& strings) {
    Check(NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("stbl")), "NIFFIOStringTable failed");
    NIFFIOFile* file = NIFFIOStorageGetFile();
    NIFFIOStorage* storage = NIFFIOStorageGetCurrent();
    // Offsets in the table count from the first data byte of this chunk, not from the start of the
    // file. Without a storage the -1 stops the loop at its first entry.
    int64_t dataStart = storage ? storage->chunk.dataAt : -1;
    size_t written = 0;
    for (const auto& entry : table) {
        int64_t at = file ? file->tell(file) : -1;
        // The extra byte is the terminator that c_str() supplies; it matches the + 1 in the
        // offsets counted beforehand.
        if (at < 0 || dataStart < 0 || !RIFFIOWrite(file, entry.second.c_str(), entry.second.size() + 1))
            break;
        // Replaces the counted offset with the measured one. The part chunks are already written
        // by now, so only the data section's texts use it.
        strings.SetOffset(int(written), int32_t(at - dataStart));
        written++;
    }
    // One count covers a missing file, an unknown position and a failed write alike, since each of
    // them breaks out of the loop early.
    Check(written == table.size(), "Couldn't write strings");
}

void WriteNiffSetupSection(FILE* file, NiffStringList& strings) {
    // The part chunks precede the table and point into it, so every string's
    // offset is counted in the bytes of its ANSI form before they are written.
    std::vector<std::pair<int32_t, std::string>> table;
    int32_t offset = 0;
    for (int i = 0; i < strings.Count(); i++) {
        std::string ansi = ToNiffAnsi(strings.At(i).text);
        // Overwrites the offset Append counted in wide characters, which would be too small after
        // any character that takes two bytes. "Flute" and "Fl." give offsets 0 and 6, and the next
        // string 10.
        strings.SetOffset(i, offset);
        offset += int32_t(ansi.size()) + 1;
        table.emplace_back(strings.At(i).offset, std::move(ansi));
    }
    OpenNiffStorage(file);
    // The parts take the first strings; the data section's texts the rest.
    strings.Rewind();
    for (int stave = 1; stave < MainScore.staveCount; stave++) {
        const NiffStringList::Entry* name = strings.Current();
        strings.Advance();
        const NiffStringList::Entry* abbreviation = strings.Current();
        strings.Advance();
        // Running out of strings means the list and the staves disagree, so the export is refused.
        if (!name || !abbreviation) throw CNiffWriterError();
        WritePartChunk(stave - 1, *name, *abbreviation);
    }
    Check(NIFFIOStorageListEnd(), "NIFFIOEndParts() failed");
    // Still inside the setup list, after the parts list has been closed; the next check closes the
    // setup list itself.
    WriteNiffStringTable(table, strings);
    Check(NIFFIOStorageListEnd(), "NIFFIOEndSetupSection failed");
    Check(NIFFIOStorageListStart(RIFFIOMakeFOURCC("LIST"), RIFFIOMakeFOURCC("data")),
          "NIFFIOStartDataSection failed");
}

// ---- The data section -------------------------------------------------------

void WriteNiffEmptyStaff(CMRWReaderWriter& writer, const CExportScoreIndex& index, int system, int stave,
                         int32_t position, const IndexBarRecord& node) {
    // The stave is set but not run: the reader only needs its clock and stave for the bars written
    // below.
    writer.StartWalk(node);
    writer.SetStave(stave, position);
    int bars = 0;
    // The number of bars comes from the system, as this stave has no content to count them from.
    index.GetLongestSystem(system, nullptr, &bars);
    writer.WriteEmptyBars(bars);
}

void WriteNiffDataSection(const CExportScoreIndex& index, NiffStringList& strings) {
    NiffLayoutRecord layout;
    // Page and stave sizes are the same for the whole score and are set once; WriteSystem fills in
    // the system position as it goes.
    layout.pageWidth = ScorePageWidth254;
    layout.pageHeight = ScorePageHeight254;
    layout.staveWidth = MainScore.staveLength;
    layout.staveHeight = MainScore.typicalStaveSize;
    CMRWReaderWriter writer(strings, layout);
    int system = 0;
    for (int page = 0; page < index.PageCount(); page++) {
        Check(NIFFIOStorageListStart(RIFFIOMakeFOURCC("LIST"), RIFFIOMakeFOURCC("page")),
              "NIFFIOStartPage() failed");
        bool ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("pghd")) && NIFFIOStorageTagStart(kTagWidth) &&
                  NIFFIOWriteSHORT(int16_t(layout.pageWidth)) && NIFFIOStorageTagStart(kTagHeight) &&
                  NIFFIOWriteSHORT(int16_t(layout.pageHeight));
        Check(ok, "NIFFIOchunkPageHeader() failed");
        // Starts anew on each page, so that every page can place its own texts; the borrowed stave
        // position does not carry over either.
        bool pageTextsWritten = false;
        int lastX = 0, lastY = 0;
        for (int i = 0; i < index.CountSystemsOnPage(page); i++, system++)
            WriteSystem(writer, layout, index, page, system, &pageTextsWritten, &lastX, &lastY);
        Check(NIFFIOStorageListEnd(), "NIFFIOEndPage() failed");
    }
    // Lists close from the inside out: the last page is already closed, then the data section,
    // then the form opened in OpenNiffStorage.
    Check(NIFFIOStorageListEnd(), "NIFFIOEndDataSection failed");
    Check(NIFFIOStorageListEnd(), "NIFFIOEndFormNiff failed");
}

// ---- The file ---------------------------------------------------------------

bool WriteNiffFile(const wchar_t* path) {
    SaveWorkingPageData(false);
    bool refused = false;
    bool kitFailed = false;
    FileErrorRecord* failed = ReplaceFileFromTemp(path, [&](const wchar_t* temp) {
        FILE* file = OpenDataFile(temp, kFileModeWrite, false, 0);
        // No flag is set here, so a file that cannot be opened is left to FinishExport and does
        // not count as a refusal.
        if (!file) return false;
        bool complete = false;
        // Both exceptions are caught inside the callback, so the stream is still closed below and
        // neither passes through ReplaceFileFromTemp.
        try {
            complete = WriteNiffStream(file);
        } catch (const CNiffWriterError&) {
            refused = true;
        } catch (const CNiffKitFailure&) {
            kitFailed = true;  // already shown
        }
        // By now the kit's storage has been released, so nothing writes to the stream after it
        // closes. A close that fails, as when buffered data cannot be stored, makes the export
        // incomplete.
        bool closed = CloseDataFile(file) == nullptr;
        return complete && closed && !refused && !kitFailed;
    });
    // The old file at path stays whenever this export is incomplete; a kit
    // step that failed has shown its own message.
    if (kitFailed) return false;
    return FinishExport(refused, failed, path, IDS_NIFF_EXPORT_FAILED);
}
