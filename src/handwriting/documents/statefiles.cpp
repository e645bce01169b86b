// statefiles.cpp: the prefs and ui files field by field.
#include "handwriting/documents/statefiles.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the prefs and ui structs into byte strings led by a version, and back. The writers emit
// their fields in one fixed order, and the readers walk the same order through a FieldReader,
// which tests the file's version and the bytes left before it takes a field. Once a field does not
// fit, the reader's stopped flag turns down every later one, so those keep what the caller's
// struct held. A field added or moved in a writer needs the same step in its reader. The two
// functions at the end bring a stored zoom and placement into the usable range.
void WriteLine(ByteWriter& w, const std::wstring& text) {
    for (wchar_t c : text) w.U16(int(c) & 0xFFFF);
    w.U16(0x0D);
    w.U16(0x0A);
}

// Reads fields while the bytes last; a field that does not fit in what is
// left stops the reading and is not taken.
struct FieldReader {
    // A reference, so what is taken here also moves the caller's reader. That lets the read
    // functions mix r.Byte() with direct calls such as in.U16() after a Has().
    ByteReader& in;
    int version;
    bool stopped = false;

    // The two refusals differ. A version that is too low only passes over this field, while too
    // few bytes stop the reading for good. With 3 bytes left, Word() stops, and a Byte() after it
    // takes nothing although one byte would fit, since that byte belongs to the torn field.
    bool Has(int fromVersion, size_t bytes) {
        if (stopped || version < fromVersion) return false;
        if (in.Left() < bytes) stopped = true;
        return !stopped;
    }
    template <typename T>
    void Byte(int from, T* value) {
        if (Has(from, 1)) *value = T(in.U8());
    }
    void Word(int from, int32_t* value) {
        if (Has(from, 4)) *value = in.I32();
    }
    void Skip(int from, size_t bytes) {
        if (Has(from, bytes)) in.Bytes(bytes);
    }
    // A UTF-16 line up to CR (the LF after it taken too); characters beyond
    // `limit` are dropped. A line the file does not end stops the reading.
    void Line(int from, std::wstring* text, size_t limit) {
        if (stopped || version < from) return;
        // Reads on a copy, so a line without its CR leaves both `in` and *text as they were.
        ByteReader probe = in;
        std::wstring read;
        for (;;) {
            if (probe.Left() < 2) {
                stopped = true;
                return;
            }
            int unit = probe.U16();
            if (unit == 0x0D) break;
            // Characters past the limit are still consumed, so the next field starts at the right
            // byte.
            if (read.size() < limit) read += wchar_t(unit);
        }
        if (probe.Left() >= 2) probe.U16();
        in = probe;
        *text = read;
    }
    void AnsiLine(int from, size_t limit) {
        if (stopped || version < from) return;
        ByteReader probe = in;
        for (size_t n = 0;; n++) {
            // A line may hold up to `limit` bytes before its CR. A longer one stops the reading,
            // unlike in Line(), which drops the excess and goes on.
            if (probe.Left() < 1 || n > limit) {
                stopped = true;
                return;
            }
            if (probe.U8() == 0x0D) break;
        }
        if (probe.Left() >= 1 && *probe.p == 0x0A) probe.U8();
        in = probe;
    }
};

}  // namespace

std::vector<uint8_t> HandwritingPrefsBytes(const HandwritingPrefs& p) {
    ByteWriter w;
    const uint8_t spare = p.spareFlag ? 1 : 0;
    w.U16(kPrefsFileVersion);
    w.I32(p.nextScoreNumber);
    w.I32(p.startCount);
    w.U16(p.tempo);
    WriteLine(w, p.composer);
    WriteLine(w, p.copyright);
    w.U8(spare);
    w.I32(p.spareWord1);
    w.U8(spare);
    w.U8(p.adaptationNoteShown ? 1 : 0);
    w.U8(p.currentTool);
    // The minus 1 leaves out the terminating zero. The CR and LF below end the stamp, which is how
    // AnsiLine() finds its end.
    w.Bytes(kPrefsVersionStamp, sizeof kPrefsVersionStamp - 1);
    w.U8(0x0D);
    w.U8(0x0A);
    w.I32(p.spareWord2);
    // The block has a fixed 256 bytes: the first 8 come from hintShown, the rest are filled with
    // 1.
    for (int i = 0; i < kHintFlagBytes; i++) w.U8(i < kHandwritingHints ? (p.hintShown[i] ? 1 : 0) : 1);
    w.U8(p.spareFlag2 ? 1 : 0);
    w.U8(p.spareFlag3 ? 1 : 0);
    w.U8(p.tupletNoteShown ? 1 : 0);
    w.U8(spare);
    w.U8(p.spareFlag4 ? 1 : 0);
    w.U8(p.paletteTool);
    w.U8(p.spareFlag5 ? 1 : 0);
    w.U8(spare);
    w.I32(p.toolsInToolbar);
    w.U8(0);  // the pen flag: cleared at every start
    w.U8(spare);
    w.I32(p.spareWord3);
    w.U8(p.overlayQuestionAsked ? 1 : 0);
    w.U8(p.spareFlag6 ? 1 : 0);
    w.U8(spare);
    w.U8(p.playbackScope ? 1 : 0);
    w.U8(p.tipShown ? 1 : 0);
    // bytes is a member of a local, which a plain return would copy; the move hands the buffer
    // over.
    return std::move(w.bytes);
}

bool ReadHandwritingPrefs(ByteReader& in, HandwritingPrefs* p) {
    if (in.Left() < 2) return false;
    FieldReader r{in, in.U16()};
    p->version = r.version;
    uint8_t ignored = 0;
    // Files of versions 1 to 5 have four more bytes here, which must be passed over for the score
    // number to be read from its own place.
    if (r.version <= 5) r.Skip(1, 4);
    r.Word(2, &p->nextScoreNumber);
    r.Word(3, &p->startCount);
    // The word is read first and then dropped, so the position stays right: a version 20 file that
    // stores 57 gives 0.
    if (r.version < 23) p->startCount = 0;
    if (r.Has(7, 2)) p->tempo = uint16_t(in.U16());
    r.Line(7, &p->composer, 255);
    r.Line(7, &p->copyright, 255);
    // Reading into `ignored` keeps the later fields in step where a stored byte is not wanted.
    r.Byte(8, &ignored);
    r.Word(9, &p->spareWord1);
    r.Byte(10, &ignored);
    r.Byte(11, &p->adaptationNoteShown);
    if (r.Has(12, 1)) {
        p->currentTool = uint8_t(in.U8());
        p->toolRead = true;
    }
    r.AnsiLine(13, kVersionStampChars);
    r.Word(13, &p->spareWord2);
    // Taken whole or not at all: with 255 bytes left no hint flag changes and the reading stops.
    if (r.Has(14, kHintFlagBytes)) {
        const uint8_t* flags = in.Bytes(kHintFlagBytes);
        for (int i = 0; i < kHandwritingHints; i++) p->hintShown[i] = flags[i] ? 1 : 0;
    }
    r.Byte(15, &p->spareFlag2);
    r.Byte(16, &p->spareFlag3);
    r.Byte(17, &p->tupletNoteShown);
    r.Byte(18, &ignored);
    r.Byte(19, &p->spareFlag4);
    r.Byte(20, &p->paletteTool);
    r.Byte(21, &p->spareFlag5);
    r.Byte(22, &ignored);
    r.Word(26, &p->toolsInToolbar);
    r.Byte(28, &ignored);  // the pen flag is cleared at start
    r.Byte(30, &ignored);
    r.Word(32, &p->spareWord3);
    r.Byte(33, &p->overlayQuestionAsked);
    r.Byte(33, &p->spareFlag6);
    r.Byte(34, &p->spareFlag);
    r.Byte(35, &p->playbackScope);
    r.Byte(36, &p->tipShown);
    return true;
}

std::vector<uint8_t> HandwritingUiBytes(const HandwritingUiState& ui) {
    ByteWriter w;
    w.U16(kUiFileVersion);
    w.U8(ui.formattedDisplay ? 1 : 0);
    w.I32(ui.portraitPanelHeight);
    w.I32(ui.landscapePanelHeight);
    w.I32(ui.scrollX);
    w.I32(ui.scrollY);
    w.I32(ui.currentPart);
    w.U8(ui.compactLayout ? 1 : 0);
    w.U8(ui.currentStaff);
    WriteLine(w, ui.scoreName.substr(0, kStoredScoreNameChars - 1));
    w.F64(ui.zoom);
    w.I32(ui.placement);
    return std::move(w.bytes);
}

bool ReadHandwritingUi(ByteReader& in, HandwritingUiState* ui) {
    if (in.Left() < 2) return false;
    FieldReader r{in, in.U16()};
    ui->version = r.version;
    ui->fieldsRead = 1;
    // Fields 2 to 12 in order; each counts once it is taken.
    auto took = [&](int field) {
        // stopped never clears, so fieldsRead stays at the last whole field. In a version 5 file
        // cut inside scrollX, fields 2 to 4 are taken and fieldsRead ends as 4.
        if (!r.stopped) ui->fieldsRead = field;
    };
    if (r.Has(0, 1)) ui->formattedDisplay = uint8_t(in.U8());
    took(2);
    int32_t* words[] = {&ui->portraitPanelHeight, &ui->landscapePanelHeight, &ui->scrollX, &ui->scrollY,
                        &ui->currentPart};
    for (int i = 0; i < 5; i++) {
        r.Word(1, words[i]);
        // Word() does not set stopped for a version that is too low, so the version is tested here
        // again. Otherwise a version 0 file would count fields it does not have, instead of ending
        // at 2.
        if (r.version >= 1) took(3 + i);
    }
    if (r.version >= 1) {
        r.Byte(1, &ui->compactLayout);
        took(8);
    }
    if (r.version >= 2) {
        r.Byte(2, &ui->currentStaff);
        took(9);
    }
    if (r.version >= 3) {
        r.Line(3, &ui->scoreName, kStoredScoreNameChars - 1);
        took(10);
    }
    if (r.version >= 4) {
        if (r.Has(4, 8)) ui->zoom = in.F64();
        took(11);
    }
    if (r.version >= 5) {
        r.Word(5, &ui->placement);
        took(12);
    }
    return true;
}

double RestoredHandwritingZoom(double zoom) {
    // NaN needs its own test because std::clamp would hand it back unchanged. Of the other values,
    // 0.2 becomes 0.5 and 12 becomes 8.
    if (zoom == 0 || std::isnan(zoom)) return 3;
    return std::clamp(zoom, 0.5, 8.0);
}

int32_t RestoredHandwritingPlacement(int32_t placement) {
    if (placement == 4) return 3;
    return placement < 0 || placement > 4 ? 1 : placement;
}
