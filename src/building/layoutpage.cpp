// layoutpage.cpp: page-wide layout values, the pixel conversions and the
// bounded appends shared by the placement routines.
#include "building/layoutpage.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Shared by the routines here and by the placement code, so staffHeight, resolution and
// firstStaveLeft must hold the current try's values before any x is converted.
LayoutParameters CurrentLayout;

namespace {

LayoutTextMeasure gTextMeasure = nullptr;

// The stand-in: the serif text font at 10 points of a 72 dpi context, which
// the layout's scaling (x 1.4 / 101.6 x resolution) turns into page pixels.
const int kStandInFontHeight = -10;

int MeasureWithGdi(const wchar_t* text, LayoutTextStyle style) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    // The negative height asks GDI for a character height without internal leading. Bold serves
    // chord symbols only, italic lyrics only.
    HFONT font =
        CreateFontW(kStandInFontHeight, 0, 0, 0, style == kLayoutChordSymbolStyle ? FW_BOLD : FW_NORMAL,
                    style == kLayoutLyricStyle, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Times New Roman");
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
    // GDI does not delete a font that is still selected into a context, so the old one goes back
    // first.
    if (old) SelectObject(dc, old);
    if (font) DeleteObject(font);
    DeleteDC(dc);
    return size.cx;
}

}  // namespace

// Left-out tracks still get their staff and voice counts, but add nothing to totalVoiceLanes. A
// staff that uses voices 0 and 2 counts 3 lanes, because the highest voice decides.
void CountLayoutVoices() {
    LayoutParameters& p = CurrentLayout;
    memset(p.voicesPerStaff, 1, sizeof p.voicesPerStaff);
    p.totalVoiceLanes = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++) {
        const NoteTrack& track = NoteTracks[t];
        int staves = track.voiceCount >= 2 ? 2 : 1;
        p.trackStaves[t] = staves;
        for (int s = 0; s < staves; s++) {
            // With a single list both staves scan voices[0], and the staff test below separates
            // their notes.
            const TrackVoice& list = SingleNoteListMode ? track.voices[0] : track.voices[s];
            for (uint32_t i = 0; i < list.count; i++) {
                const TrackNote& note = list.notes[i];
                if (note.staff != s || note.voice >= kMaxTrackVoices) continue;
                p.voicesPerStaff[t][s] = std::max<uint8_t>(p.voicesPerStaff[t][s], uint8_t(note.voice + 1));
            }
            if (!TrackLeftOut(t)) p.totalVoiceLanes += p.voicesPerStaff[t][s];
        }
    }
}

int TotalLayoutStaves() {
    int staves = 0;
    for (int t = 0; t < TrackCount && t < kMaxTracks; t++)
        if (!TrackLeftOut(t)) staves += CurrentLayout.trackStaves[t];
    return staves;
}

// Scales about the first stave's left edge, which therefore stays fixed. With that edge at 100,
// 300 dpi and a 6 mm staff, x = 25.4 gives 300 - 100 = 200, times 0.75 = 150, plus 100 = 250.
int16_t LayoutPageX(double x) {
    const LayoutParameters& p = CurrentLayout;
    float o = float(p.firstStaveLeft);
    float shifted = float(x) * float(p.resolution) / 25.4f - o;
    float scaled = float(double(shifted) * (p.staffHeight * 0.75 / 6.0)) + o;
    return int16_t(int32_t(scaled + 0.5f));
}

int16_t LayoutMmToPixels(double m) {
    // No origin and no staff-height factor here, unlike LayoutPageX: 1.5 mm at 300 dpi is 17.7, so
    // 18 pixels.
    return int16_t(int32_t(float(m) * float(CurrentLayout.resolution) / 25.4f + 0.5f));
}

void SetLayoutTextMeasure(LayoutTextMeasure measure) { gTextMeasure = measure; }

int MeasureLayoutText(const wchar_t* text, LayoutTextStyle style) {
    if (!text || !*text) return 0;
    return gTextMeasure ? gTextMeasure(text, style) : MeasureWithGdi(text, style);
}

bool AddAttachedItem(NoteItem* items, int16_t* count, int16_t code, int32_t link, LayoutPageWork* work) {
    // A negative count is treated like a full list, so it never becomes an index.
    if (*count < 0 || *count >= kMaxNoteItems) {
        if (work) work->lost[kLostItems]++;
        return false;
    }
    items[*count] = {};
    items[*count].code = code;
    items[*count].value = link;
    (*count)++;
    return true;
}

int AddExtentEntry(ExtentEntry* list, int16_t* count, int left, int right, int extent, LayoutPageWork* work) {
    // An extent of 0 or less does not leave the staff, so it is dropped without counting as lost.
    if (extent <= 0) return -1;
    if (*count < 0 || *count >= kExtentEntries) {
        if (work) work->lost[kLostExtents]++;
        return -1;
    }
    list[*count] = {int16_t(left), int16_t(right), int16_t(extent)};
    return (*count)++;
}
