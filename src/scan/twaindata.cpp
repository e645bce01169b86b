// twaindata.cpp: see twaindata.h.
#include "scan/twaindata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>

namespace {

// Turns raw bytes from a scanner source or an executable file into numbers, and chooses
// resolutions, depths and page names from what it finds. A container passes through
// ReadTwainContainer first; the TwainContainer it fills still points into the source's block, so
// the block must stay in place while items are read or offers are worked out. A DIB passes through
// CheckDib first, and CopyDibRows then relies on that layout without checking again. Multi-byte
// fields are put together byte by byte, lowest first, so a field may lie at an odd address. The
// functions share no state; results depend on the arguments alone.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Dots per centimetre times this give dots per inch; lengths in inches times this give
// centimetres.
const float kCentimetresPerInch = 2.54f;

// Walks the values a container offers, converted to dpi, the range bounded to
// 50..600 so that a source's range of millions costs nothing.
template <typename Visit>
void ForEachOfferedDpi(const TwainContainer& c, uint16_t units, Visit visit) {
    // Both ends and the step are converted to dpi before the walk. A step that rounds to 0 or less
    // becomes 1, as the loop would otherwise not end. A range of 75 to 1200 by 75 visits 75, 150
    // and so on up to 600, eight values.
    if (c.conType == TWON_RANGE) {
        const int low = std::max(DpiFromSourceResolution(c.minValue, units), 50);
        const int high = std::min(DpiFromSourceResolution(c.maxValue, units), 600);
        const int step = std::max(DpiFromSourceResolution(c.stepSize, units), 1);
        for (int v = low; v <= high; v += step) visit(v);
        return;
    }
    // An array container offers nothing here, nor does a container that was not recognised.
    if (c.conType != TWON_ENUMERATION && c.conType != TWON_ONEVALUE) return;
    for (uint32_t i = 0; i < c.count; i++) visit(DpiFromSourceResolution(c.Item(i), units));
}

}  // namespace

TwainFix32 ToTwainFix32(float value) {
    // Adding a half and taking the floor rounds to the nearest step for negative values too. For
    // -1.5 the scaled number is -98304, which splits into whole -2 and frac 32768, and -2 + 0.5
    // gives -1.5 again.
    const double scaled = double(value) * 65536.0 + 0.5;
    // Infinities, NaN and values beyond 32 bits become 0, because converting such a double to
    // int32_t is undefined.
    const int32_t n =
        std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0 ? int32_t(std::floor(scaled)) : 0;
    return TwainFix32{int16_t(n >> 16), uint16_t(n & 0xFFFF)};
}

float FromTwainFix32(TwainFix32 value) { return float(value.whole) + float(value.frac) / 65536.0f; }

// TwainContainer::Item steps through a list by this size and ReadTwainContainer bounds the list
// with it, so it must agree with the bytes TwainItemValue reads for the same type. A type added to
// one switch has to be added to the other.
int TwainItemBytes(uint16_t itemType) {
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
    case 44: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
    case 43: return 4;
    default: return 0;
    }
}

// 32-bit integers above 2^24 may lose their lowest digits, since a float holds 24 significant
// bits. A fixed-point item has its signed whole part first and the fraction in the two bytes after
// it.
float TwainItemValue(uint16_t itemType, const uint8_t* item) {
    switch (itemType) {
    case TWTY_INT8: return float(int8_t(item[0]));
    case TWTY_UINT8: return float(item[0]);
    case TWTY_INT16:
    case 44: return float(int16_t(ReadU16(item)));
    case TWTY_UINT16:
    case TWTY_BOOL: return float(ReadU16(item));
    case TWTY_INT32: return float(int32_t(ReadU32(item)));
    case TWTY_UINT32:
    case 43: return float(ReadU32(item));
    case TWTY_FIX32: return FromTwainFix32(TwainFix32{int16_t(ReadU16(item)), ReadU16(item + 2)});
    default: return 0.0f;
    }
}

float TwainContainer::Item(uint32_t index) const {
    if (index >= count || !items) return 0.0f;
    return TwainItemValue(itemType, items + size_t(index) * size_t(TwainItemBytes(itemType)));
}

// An enumeration's index comes from the source as it stands; Item turns one beyond the list into
// 0.
float TwainContainer::Current() const {
    switch (conType) {
    case TWON_ONEVALUE: return Item(0);
    case TWON_ENUMERATION: return Item(currentIndex);
    case TWON_RANGE: return currentValue;
    default: return 0.0f;
    }
}

// Nothing is copied: items points into block and is valid as long as block is. A true result can
// still mean no items, when the item type has no numeric reading. After false the count is 0, so
// walking the container visits nothing.
bool ReadTwainContainer(uint16_t conType, const uint8_t* block, size_t blockBytes, TwainContainer* out) {
    *out = TwainContainer{};
    out->conType = conType;
    if (!block || blockBytes < 2) return false;
    out->itemType = ReadU16(block);
    const size_t itemBytes = size_t(TwainItemBytes(out->itemType));
    switch (conType) {
    case TWON_ONEVALUE:
        if (blockBytes < kOneValueBytes) return false;
        out->count = itemBytes ? 1 : 0;
        out->items = block + 2;
        return true;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const size_t header = conType == TWON_ENUMERATION ? kEnumerationHeader : kArrayHeader;
        if (blockBytes < header) return false;
        // The product below is taken in 64 bits: a count of 0x40000001 with 4-byte items would
        // wrap to 4 in 32 bits and pass the test.
        const uint32_t count = ReadU32(block + 2);
        // The count is the source's word: it must fit the block it came in.
        if (itemBytes && uint64_t(count) * itemBytes > blockBytes - header) return false;
        // Items of a type not read as a number are not walked at all.
        out->count = itemBytes ? count : 0;
        if (conType == TWON_ENUMERATION) out->currentIndex = ReadU32(block + 6);
        out->items = block + header;
        return true;
    }
    case TWON_RANGE:
        if (blockBytes < kRangeBytes) return false;
        // Each field is a 32-bit slot holding an item of the container's type.
        if (itemBytes) {
            // The five slots start at 2, 6, 10, 14 and 18 whatever the item type; a 2-byte item
            // uses the first two bytes of its slot.
            out->minValue = TwainItemValue(out->itemType, block + 2);
            out->maxValue = TwainItemValue(out->itemType, block + 6);
            out->stepSize = TwainItemValue(out->itemType, block + 10);
            out->defaultValue = TwainItemValue(out->itemType, block + 14);
            out->currentValue = TwainItemValue(out->itemType, block + 18);
        }
        return true;
    default: return false;
    }
}

int DpiFromSourceResolution(float value, uint16_t units) {
    const double dpi = units == TWUN_CENTIMETERS ? double(value) * kCentimetresPerInch : double(value);
    if (!std::isfinite(dpi)) return 0;
    // The clamp comes before the conversion, as a double outside the range of int has no defined
    // result.
    return int(std::clamp(std::floor(dpi + 0.5), -1.0e9, 1.0e9));
}

float SourceResolutionFromDpi(int dpi, uint16_t units) {
    return units == TWUN_CENTIMETERS ? float(dpi) / kCentimetresPerInch : float(dpi);
}

float SourceLengthFromInches(float inches, uint16_t units) {
    return units == TWUN_CENTIMETERS ? inches * kCentimetresPerInch : inches;
}

// The x values give the preview resolution and the candidates; the y values then choose among the
// candidates, so the list has the order of y. With x offering 75, 100, 200, 300 and y offering
// 300, 100, the preview is 75 and the list is 300, 100. Without y the preview is still found but
// the list stays empty.
OfferedResolutions ResolutionsOffered(const TwainContainer* x, const TwainContainer* y, uint16_t units) {
    OfferedResolutions offered;
    if (!x) return offered;
    std::vector<int> working;
    ForEachOfferedDpi(*x, units, [&](int v) {
        if (v >= 50 && v < offered.previewDpi) offered.previewDpi = v;
        // The size limit bounds the list when an enumeration repeats the same value many times.
        if (v >= 100 && v <= 600 && v % 50 == 0 && working.size() < 600) working.push_back(v);
    });
    if (!y) return offered;
    ForEachOfferedDpi(*y, units, [&](int v) {
        if (offered.list.size() < size_t(kMaxListedResolutions) &&
            std::find(working.begin(), working.end(), v) != working.end())
            offered.list.push_back(v);
    });
    return offered;
}

int GreyDepthOffered(const TwainContainer& depths) {
    if (depths.conType == TWON_ONEVALUE) {
        // A depth no image can have reads as none, not as a wrapped integer.
        const float v = depths.Item(0);
        return v >= 0.0f && v <= 64.0f ? int(v) : 0;
    }
    if (depths.conType != TWON_ENUMERATION) return 0;
    int best = 0;
    for (uint32_t i = 0; i < depths.count; i++) {
        const float v = depths.Item(i);
        // Depths of 1, 4, 8 and 24 give 8. The limit of 8 applies to enumerations; a single value
        // of 24 is returned above as 24.
        if (v <= 8.0f && v > float(best)) best = int(v);
    }
    return best;
}

// The list need not be sorted: 300, 100, 200 with 250 wanted gives 200.
int BestResolutionAtMost(int wanted, const int* list, int count) {
    int best = 0;
    for (int i = 0; i < count; i++)
        if (list[i] > 0 && list[i] <= wanted && list[i] > best) best = list[i];
    return best;
}

int64_t DibRowBytes(int64_t width, int bits) {
    int64_t bytes;
    switch (bits) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 1) / 2; break;
    case 8: bytes = width; break;
    case 24: bytes = 3 * width; break;
    default: return 0;
    }
    // Rounds up to a multiple of 4: a 1-bit row of 1700 pixels needs 213 bytes and takes 216.
    return (bytes + 3) / 4 * 4;
}

// Checks run in the order of the block: header, colour table, pixels. Each offset is proved to lie
// inside the block before the next length is subtracted from it, so the unsigned subtractions
// cannot wrap. Unless kDibReadable is returned, out may be partly filled and must not be used.
int CheckDib(const uint8_t* block, size_t blockBytes, DibLayout* out) {
    *out = DibLayout{};
    if (!block || blockBytes < 12) return kDibUnreadable;
    const uint32_t headerBytes = ReadU32(block);
    uint32_t colours;
    if (headerBytes == 12) {
        // The old core header: 16-bit sizes, always bottom-up, 3-byte colours.
        out->width = ReadU16(block + 4);
        out->height = ReadU16(block + 6);
        out->bits = ReadU16(block + 10);
        colours = out->bits <= 8 ? 1u << out->bits : 0;
        out->colourBytes = 3;
    } else {
        // Forty bytes cover the fields read below, the last of which ends at byte 36.
        if (headerBytes < 40 || headerBytes > blockBytes) return kDibUnreadable;
        out->width = int32_t(ReadU32(block + 4));
        const int32_t height = int32_t(ReadU32(block + 8));
        out->bits = ReadU16(block + 14);
        const uint32_t compression = ReadU32(block + 16);
        const uint32_t used = ReadU32(block + 32);
        // The one negative height that has no positive counterpart in 32 bits; negating it would
        // overflow.
        if (height == INT32_MIN) return kDibUnreadable;
        out->bottomUp = height > 0;
        out->height = height < 0 ? -height : height;
        if (compression != 0) return kDibUnsuitable;
        // A count of 0 in the header stands for the full table of that depth.
        colours = used ? used : out->bits == 1 ? 2 : out->bits == 4 ? 16 : out->bits == 8 ? 256 : 0;
        out->colourBytes = 4;
    }
    if (out->width <= 0 || out->height <= 0) return kDibUnreadable;
    if (out->bits != 1 && out->bits != 4 && out->bits != 8) return kDibUnsuitable;
    if (colours > (1u << out->bits)) return kDibUnreadable;
    out->colours = colours;
    out->colourOffset = headerBytes;
    // An 8-bit image with a 40-byte header and 256 colours has a table of 1024 bytes, so its
    // pixels start at 1064.
    const uint64_t table = uint64_t(colours) * out->colourBytes;
    if (table > blockBytes - headerBytes) return kDibUnreadable;
    out->pixelOffset = size_t(headerBytes + table);
    out->rowBytes = DibRowBytes(out->width, out->bits);
    // Row length and row count are both below 2^31, so their product fits.
    const uint64_t pixels = uint64_t(out->rowBytes) * uint64_t(out->height);
    if (pixels > blockBytes - out->pixelOffset) return kDibUnreadable;
    return kDibReadable;
}

// The layout must come from a CheckDib that returned kDibReadable for this same block, and rows
// must hold dib.height rows of rowBytes. Padding is converted along with the pixels; bytes of a
// longer target row beyond the DIB's row length are left untouched.
void CopyDibRows(const uint8_t* block, const DibLayout& dib, uint8_t* rows, int64_t rowBytes) {
    uint8_t grey[256];
    // Starts with each index as its own grey, so that a pixel pointing past a short colour table
    // still has a defined value.
    for (int i = 0; i < 256; i++) grey[i] = uint8_t(i);
    for (uint32_t i = 0; i < dib.colours && i < 256; i++) {
        const uint8_t* c = block + dib.colourOffset + size_t(i) * dib.colourBytes;
        grey[i] = uint8_t((c[0] + c[1] + c[2]) / 3);
    }
    // Mirrors all 256 byte values once, so each row needs a lookup only: 0xC0, the two leftmost
    // pixels, becomes 0x03.
    uint8_t reversed[256];
    for (int i = 0; i < 256; i++) {
        int r = 0;
        for (int b = 0; b < 8; b++)
            if (i & (1 << b)) r |= 0x80 >> b;
        reversed[i] = uint8_t(r);
    }
    for (int32_t y = 0; y < dib.height; y++) {
        const int32_t source = dib.bottomUp ? dib.height - 1 - y : y;
        const uint8_t* from = block + dib.pixelOffset + size_t(source) * size_t(dib.rowBytes);
        uint8_t* to = rows + size_t(y) * size_t(rowBytes);
        if (dib.bits == 8)
            for (int64_t i = 0; i < dib.rowBytes; i++) to[i] = grey[from[i]];
        else if (dib.bits == 1)
            for (int64_t i = 0; i < dib.rowBytes; i++) to[i] = reversed[from[i]];
        else
            std::memcpy(to, from, size_t(dib.rowBytes));
    }
}

uint16_t PortableExecutableMachine(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
    const uint32_t header = ReadU32(bytes + 60);
    // Six bytes are the 4-byte signature and the machine field. Testing header against size first
    // keeps the subtraction from wrapping.
    if (header > size || size - header < 6) return 0;
    const uint8_t* pe = bytes + header;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
    return ReadU16(pe + 4);
}

int NextScoreNumber(const std::wstring& prefix, const std::vector<std::wstring>& storedNames) {
    int largest = 0;
    for (const std::wstring& name : storedNames) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        int value = 0, digits = 0;
        // Eight digits at most keep value below 2^31. With the prefix "Score ", the name "Score
        // 12, Page 3" counts as 12 and leads to 13.
        for (size_t i = prefix.size(); i < name.size() && digits < 8 && std::iswdigit(name[i]); i++, digits++)
            value = value * 10 + int(name[i] - L'0');
        if (digits) largest = std::max(largest, value);
    }
    return largest + 1;
}

// Sorts the stored names that begin with base into exact ones, with nothing or just white space
// after it, and numbered ones; others, such as "12a" after the base, are ignored. For the base
// "Menuet", a stored "Menuet  7" gives "Menuet  8", "Menuet" alone gives "Menuet 2", and no match
// gives "Menuet1".
std::wstring NextPageName(const std::wstring& base, const std::vector<std::wstring>& storedNames) {
    int highest = -1, spaces = 0;
    bool exact = false;
    for (const std::wstring& name : storedNames) {
        if (name.compare(0, base.size(), base) != 0) continue;
        size_t i = base.size(), white = 0;
        while (i < name.size() && std::iswspace(name[i])) i++, white++;
        if (i == name.size()) {
            exact = true;
            continue;
        }
        int value = 0;
        bool digits = true;
        for (size_t j = i; j < name.size(); j++) {
            if (!std::iswdigit(name[j])) {
                digits = false;
                break;
            }
            // Capping at each digit keeps a long run of digits from overflowing.
            value = std::min(value * 10 + int(name[j] - L'0'), 999);
        }
        if (digits && value > highest) highest = value, spaces = int(std::min<size_t>(white, 16));
    }
    std::wstring suffix;
    if (highest >= 0)
        suffix = std::wstring(size_t(spaces), L' ') + std::to_wstring(highest + 1);
    else if (exact)
        suffix = base.empty() ? L"1" : L" 2";
    else
        suffix = L"1";
    // The base is shortened, not the number: a base of 255 characters with the suffix "1" keeps
    // its first 254.
    const size_t room = suffix.size() < 255 ? 255 - suffix.size() : 0;
    return base.substr(0, room) + suffix;
}
