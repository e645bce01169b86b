// handwriting_files.cpp: fuzzes the readers of the handwriting mode's files.
// Byte 0 picks the reader: 0-7 a part bar block at coded version 11, 12, 13,
// 47, 54, 64, 65 or 66 (bit 3 of byte 1 reads it for a part: leading bar and
// y shift); 8-17 the predefined-ink bars of versions 1 to 10; 18 the prefs
// file; 19 the ui file; 20 a stored-score source name (UTF-16 units) among
// names already listed (byte 1 of them, each a UTF-16 line). A block or file
// that reads must write and read again, and then write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "handwriting/documents/partbars.h"
#include "handwriting/documents/statefiles.h"
#include "handwriting/documents/storedscorenames.h"

namespace {

std::vector<uint8_t> Written(const InkBarChain& chain) {
    ByteWriter out;
    WritePartBarBlock(out, chain.first, kCurrentPartBarsVersion);
    return std::move(out.bytes);
}

// What the reader made writes, reads back and writes the same again.
void CheckRewrite(const InkBarChain& chain) {
    const std::vector<uint8_t> first = Written(chain);
    ByteReader in{first.data(), first.data() + first.size()};
    InkIdCounters ids;
    InkBarChain again;
    if (!ReadPartBarBlock(in, kCurrentPartBarsVersion, {}, ids, &again) || in.Left() != 0) abort();
    const std::vector<uint8_t> second = Written(again);
    FreeInkBarChain(again.first);
    if (second != first) abort();
}

template <typename Record>
void CheckStateFile(ByteReader& in, bool (*read)(ByteReader&, Record*),
                    std::vector<uint8_t> (*write)(const Record&)) {
    Record first;
    if (!read(in, &first)) return;
    const std::vector<uint8_t> bytes = write(first);
    ByteReader again{bytes.data(), bytes.data() + bytes.size()};
    Record second;
    if (!read(again, &second) || again.Left() != 0 || write(second) != bytes) abort();
}

std::wstring Units(ByteReader& in, size_t limit) {
    std::wstring text;
    while (in.Left() >= 2 && text.size() < limit) {
        wchar_t c = wchar_t(in.U16());
        if (c == 0x0D) break;
        text += c;
    }
    return text;
}

void CheckNames(ByteReader& in, int listed) {
    StoredScoreList list;
    for (int i = 0; i < listed && in.Left() >= 2; i++) {
        StoredScoreEntry e{};
        std::wstring name = Units(in, kStoredScoreEntryChars - 1);
        name.copy(e.name, name.size());
        list.entries.push_back(e);
    }
    const std::wstring source = Units(in, 1024);
    int32_t next = 0;
    if (!MakeUniqueScoreName(list, source.c_str(), kDefaultScoreBase, listed & 1, &next)) return;
    const std::wstring made = list.Current()->name;
    // A made name always stands in a path and is found again.
    if (!IsAcceptableScoreName(made) || FindStoredScoreByName(list, made) < 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int kCoded[] = {11, 12, 13, 47, 54, 64, 65, kCurrentPartBarsVersion};
    const int pick = data[0];
    ByteReader in{data + 2, data + size};
    InkIdCounters ids;
    InkBarChain chain;
    bool read = false;
    if (pick < 8) {
        PartBarsReadOptions options;
        options.forPart = (data[1] & 8) != 0;
        options.leadingBarStaves = data[1] & 3;
        read = ReadPartBarBlock(in, kCoded[pick], options, ids, &chain);
    } else if (pick < 18) {
        read = ReadLegacyBarBlock(in, pick - 7, ids, &chain);
    } else if (pick == 18) {
        CheckStateFile<HandwritingPrefs>(in, ReadHandwritingPrefs, HandwritingPrefsBytes);
    } else if (pick == 19) {
        CheckStateFile<HandwritingUiState>(in, ReadHandwritingUi, HandwritingUiBytes);
    } else if (pick == 20) {
        CheckNames(in, data[1]);
    }
    if (read) CheckRewrite(chain);
    FreeInkBarChain(chain.first);
    return 0;
}
