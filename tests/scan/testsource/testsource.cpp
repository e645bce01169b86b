// testsource.cpp: a TWAIN data source for tests only, never shipped or
// installed by the program. The system's source manager loads it like any
// scanner's source (under Wine: C:\windows\twain_64\sane.ds), so a test runs
// the program's real session code against a real manager.
//
// The test names a settings file in the environment variable
// MERROWDALE_TEST_SOURCE before the manager opens the source. Lines of
// "key value...":
//   resolutions 150 300 600   offered x and y resolutions (dpi, an enumeration)
//   pixeltypes 0 1            offered pixel types (0 black and white, 1 grey)
//   pages 1                   transfers the source announces
//   transfer done             done, fail or cancel: how every native transfer ends
//   image Z:\...\page.dib     the packed DIB (header, colours, rows) served
//   log Z:\...\source.log     where every call is recorded, one line each
// The log's lines name the triplet and what came with it, e.g.
// "set 4376 300" (a capability set: its number and value) or "enable 0"
// (the source enabled without its own interface). Asked to show its own
// interface, it shows none and starts at once, as if its user pressed Scan.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scan/twaintypes.h"

namespace {

// DS_Entry receives the manager's calls and passes them by data group to Control or Image. Opening
// the source reads the settings into Config and resets the session; enabling it sets Pending and
// announces a transfer through the manager. The application then asks for image info, fetches the
// image and ends the transfer, which counts Pending down. Capability calls read or change
// CurrentResolution and CurrentPixelType, which the image info reports. The state is held in
// globals, so the source serves one session at a time.
const uint16_t DAT_NULL = 0, DAT_STATUS = 8, MSG_RESET = 7, TWCC_SUCCESS = 0;
// Bounds the settings arrays, the loop in ReadList and the byte buffer in Enumeration alike, so
// the three stay in step when it changes.
const uint16_t kMaxItems = 16;

// The initial values hold for each key the settings file leaves out: 300 dpi, black and white, one
// page, a transfer that succeeds.
struct Settings {
    uint16_t resolutions[kMaxItems] = {300};
    uint16_t resolutionCount = 1;
    uint16_t pixelTypes[kMaxItems] = {TWPT_BW};
    uint16_t pixelTypeCount = 1;
    uint16_t pages = 1;
    uint16_t transferCode = TWRC_XFERDONE;
    char image[MAX_PATH] = "";
    char log[MAX_PATH] = "";
};

Settings Config;
// This source's identity with the id found in it at opening. AnnounceTransfer sends it as the
// origin of its message and App as the destination.
TwainIdentity Self = {};
TwainIdentity App = {};
// Transfers not yet ended, the current one included. Enabling sets it; only DAT_PENDINGXFERS calls
// and a new opening change it afterwards.
uint16_t Pending = 0;
uint16_t CurrentResolution = 300, CurrentPixelType = TWPT_BW;
bool Enabled = false;

// Opens and closes the file for each line, so a test can read the log while the source is still
// loaded. Without a log path, or when the file cannot be opened, the line is dropped silently.
void Log(const char* format, ...) {
    if (!Config.log[0]) return;
    FILE* file = std::fopen(Config.log, "ab");
    if (!file) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    std::fclose(file);
}

// Cuts the line up in place with strtok. Words past the sixteenth are ignored. An empty list
// returns 0 and leaves the items alone, so items[0] keeps its default as the starting value.
uint16_t ReadList(char* rest, uint16_t* items) {
    uint16_t count = 0;
    for (char* word = std::strtok(rest, " \t\r\n"); word && count < kMaxItems;
         word = std::strtok(nullptr, " \t\r\n"))
        items[count++] = uint16_t(std::atoi(word));
    return count;
}

void ReadSettings() {
    // Starts from the defaults, so nothing from an earlier opening lingers when the file is
    // missing or has fewer keys.
    Config = Settings{};
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("MERROWDALE_TEST_SOURCE", path, MAX_PATH)) return;
    FILE* file = std::fopen(path, "r");
    if (!file) return;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        char key[32] = "";
        int used = 0;
        // %n stores the offset where the value starts and is not counted in the result, so 1 means
        // a key was found. For "pages 3" the key is "pages" and used is 6. A blank line yields no
        // key and is skipped.
        if (std::sscanf(line, "%31s %n", key, &used) != 1) continue;
        char* rest = line + used;
        // Removes only the line end, so paths may contain spaces.
        rest[std::strcspn(rest, "\r\n")] = '\0';
        if (!std::strcmp(key, "resolutions")) {
            Config.resolutionCount = ReadList(rest, Config.resolutions);
        } else if (!std::strcmp(key, "pixeltypes")) {
            Config.pixelTypeCount = ReadList(rest, Config.pixelTypes);
        } else if (!std::strcmp(key, "pages")) {
            Config.pages = uint16_t(std::atoi(rest));
        } else if (!std::strcmp(key, "transfer")) {
            // Any word other than fail or cancel counts as done.
            Config.transferCode = !std::strcmp(rest, "fail")     ? TWRC_FAILURE
                                  : !std::strcmp(rest, "cancel") ? TWRC_CANCEL
                                                                 : TWRC_XFERDONE;
        } else if (!std::strcmp(key, "image")) {
            std::snprintf(Config.image, sizeof Config.image, "%s", rest);
        } else if (!std::strcmp(key, "log")) {
            std::snprintf(Config.log, sizeof Config.log, "%s", rest);
        }
    }
    std::fclose(file);
}

// The image file's bytes in a new global block; null when unreadable.
HGLOBAL LoadImage(SIZE_T* size) {
    FILE* file = std::fopen(Config.image, "rb");
    if (!file) return nullptr;
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // An empty file, or a length that cannot be told, gets no block and ends as unreadable.
    HGLOBAL block = length > 0 ? GlobalAlloc(GMEM_MOVEABLE, SIZE_T(length)) : nullptr;
    void* bytes = block ? GlobalLock(block) : nullptr;
    const bool read = bytes && std::fread(bytes, 1, size_t(length), file) == size_t(length);
    if (bytes) GlobalUnlock(block);
    std::fclose(file);
    // A short read counts as a failure: the block is freed here and *size is left as it was. On
    // success the caller owns the block.
    if (!read) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    *size = SIZE_T(length);
    return block;
}

// Copies the bytes into a new movable block, or returns null when there is no memory. By TWAIN's
// rules the application frees the container it receives.
HGLOBAL Container(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GHND, size);
    if (!block) return nullptr;
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
}

// The container is packed: item type in the first two bytes, item in the next four. Copying field
// by field avoids the padding a plain struct could have between them.
uint16_t OneValue(TwainCapability* capability, uint16_t itemType, uint32_t item) {
    uint8_t bytes[kOneValueBytes];
    std::memcpy(bytes, &itemType, 2);
    std::memcpy(bytes + 2, &item, 4);
    capability->conType = TWON_ONEVALUE;
    capability->container = Container(bytes, sizeof bytes);
    return capability->container ? TWRC_SUCCESS : TWRC_FAILURE;
}

// A FIX32 keeps its whole part in the first two bytes, so on little-endian Windows 300 is simply
// 0x0000012C.
uint32_t Fix(uint16_t whole) { return whole; }  // the fraction, in the high half, is 0

// An enumeration of whole values, as FIX32 or UINT16 items.
uint16_t Enumeration(TwainCapability* capability, uint16_t itemType, const uint16_t* items, uint16_t count,
                     uint16_t current) {
    const size_t itemBytes = itemType == TWTY_FIX32 ? 4 : 2;
    // Room for the largest case, kMaxItems items of four bytes; just the used part is copied out
    // below.
    uint8_t bytes[kEnumerationHeader + kMaxItems * 4] = {};
    const uint32_t numItems = count, defaultIndex = 0;
    // Stays 0, the first item, when the current value is not in the list.
    uint32_t currentIndex = 0;
    for (uint16_t i = 0; i < count; i++)
        if (items[i] == current) currentIndex = i;
    // The packed header: item type at 0, number of items at 2, current index at 6, default index
    // at 10. The items follow it.
    std::memcpy(bytes, &itemType, 2);
    std::memcpy(bytes + 2, &numItems, 4);
    std::memcpy(bytes + 6, &currentIndex, 4);
    std::memcpy(bytes + 10, &defaultIndex, 4);
    for (uint16_t i = 0; i < count; i++) {
        const uint32_t item = itemType == TWTY_FIX32 ? Fix(items[i]) : items[i];
        // For UINT16 items this copies the low two bytes of the 32-bit value, which come first in
        // memory. Three resolutions as FIX32 take 12 bytes after the header, three pixel types 6.
        std::memcpy(bytes + kEnumerationHeader + i * itemBytes, &item, itemBytes);
    }
    capability->conType = TWON_ENUMERATION;
    capability->container = Container(bytes, kEnumerationHeader + count * itemBytes);
    return capability->container ? TWRC_SUCCESS : TWRC_FAILURE;
}

// A query for the current value gets one value, a general one the whole list. The capabilities
// that do not test the flag answer both alike, and an unlisted capability fails.
uint16_t GetCapability(TwainCapability* capability, bool current) {
    switch (capability->cap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        if (current) return OneValue(capability, TWTY_FIX32, Fix(CurrentResolution));
        return Enumeration(capability, TWTY_FIX32, Config.resolutions, Config.resolutionCount,
                           CurrentResolution);
    case ICAP_PIXELTYPE:
        if (current) return OneValue(capability, TWTY_UINT16, CurrentPixelType);
        return Enumeration(capability, TWTY_UINT16, Config.pixelTypes, Config.pixelTypeCount,
                           CurrentPixelType);
    case ICAP_BITDEPTH: {
        const uint16_t depths[] = {8};
        return Enumeration(capability, TWTY_UINT16, depths, 1, 8);
    }
    case ICAP_UNITS: return OneValue(capability, TWTY_UINT16, TWUN_INCHES);
    case ICAP_PHYSICALWIDTH: return OneValue(capability, TWTY_FIX32, Fix(9));
    case ICAP_PHYSICALHEIGHT: return OneValue(capability, TWTY_FIX32, Fix(12));
    case CAP_UICONTROLLABLE: return OneValue(capability, TWTY_BOOL, 1);
    default: return TWRC_FAILURE;
    }
}

// A capability set by the application: only one-value containers, and only
// values this source offers.
uint16_t SetCapability(const TwainCapability* capability) {
    HGLOBAL block = static_cast<HGLOBAL>(capability->container);
    const auto* bytes = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
    // The size is checked before anything is read, since the block comes from the application. The
    // lock is released here only if it was obtained.
    if (!bytes || GlobalSize(block) < kOneValueBytes) {
        if (bytes) GlobalUnlock(block);
        Log("set %u refused", unsigned(capability->cap));
        return TWRC_FAILURE;
    }
    uint16_t itemType, value16;
    int16_t whole;
    // The same two bytes are read twice: unsigned for a 16-bit item, signed for the whole part of
    // a FIX32.
    std::memcpy(&itemType, bytes, 2);
    std::memcpy(&value16, bytes + 2, 2);
    std::memcpy(&whole, bytes + 2, 2);
    uint16_t frac = 0;
    std::memcpy(&frac, bytes + 4, 2);
    GlobalUnlock(block);
    const bool fixed = itemType == TWTY_FIX32;
    // The fraction counts in 65536ths: whole 300 with frac 32768 gives 300.5.
    const double value = fixed ? whole + frac / 65536.0 : value16;
    // Logged before the value is judged, so the log also shows values that are then refused.
    Log("set %u %g", unsigned(capability->cap), value);
    const auto offered = [](const uint16_t* items, uint16_t count, uint16_t v) {
        for (uint16_t i = 0; i < count; i++)
            if (items[i] == v) return true;
        return false;
    };
    switch (capability->cap) {
    case ICAP_XFERMECH: return value16 == TWSX_NATIVE ? TWRC_SUCCESS : TWRC_FAILURE;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        // A resolution must arrive as FIX32, without a fraction and from the offered list: 300
        // passes if listed, 300.5 fails.
        if (!fixed || frac || !offered(Config.resolutions, Config.resolutionCount, uint16_t(whole)))
            return TWRC_FAILURE;
        // x and y share this one value, so the last one set holds for both.
        CurrentResolution = uint16_t(whole);
        return TWRC_SUCCESS;
    case ICAP_PIXELTYPE:
        if (!offered(Config.pixelTypes, Config.pixelTypeCount, value16)) return TWRC_FAILURE;
        CurrentPixelType = value16;
        return TWRC_SUCCESS;
    // Accepted without being stored; neither changes the image that is served.
    case ICAP_FRAMES:
    case ICAP_BITDEPTH: return TWRC_SUCCESS;
    default: return TWRC_FAILURE;
    }
}

// Tells the application through the manager that a transfer is ready.
void AnnounceTransfer() {
    // The manager is already in the process, so its handle is looked up, not loaded. Either of its
    // two usual names will do.
    HMODULE manager = GetModuleHandleA("twain_32.dll");
    if (!manager) manager = GetModuleHandleA("TWAINDSM.dll");
    using Entry = uint16_t(WINAPI*)(TwainIdentity*, TwainIdentity*, uint32_t, uint16_t, uint16_t, void*);
    const auto entry =
        manager ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(manager, "DSM_Entry")))
                : nullptr;
    // Without a manager or its entry point the code is TWRC_FAILURE. It is only logged: enabling
    // the source succeeds all the same.
    const uint16_t code =
        entry ? entry(&Self, &App, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr) : TWRC_FAILURE;
    Log("announce %u", unsigned(code));
}

void FillIdentity(TwainIdentity* identity) {
    // The id belongs to the manager, which tells sources apart by it, so it is kept while the rest
    // is cleared.
    const uint32_t id = identity->id;
    *identity = {};
    identity->id = id;
    identity->version.majorNum = 1;
    identity->version.language = TWLG_USA;
    identity->version.country = TWCY_USA;
    std::strcpy(identity->version.info, "test source");
    identity->protocolMajor = 1;
    identity->protocolMinor = 9;
    identity->supportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity->manufacturer, "Velkorant Limited");
    std::strcpy(identity->productFamily, "Merrowdale tests");
    std::strcpy(identity->productName, "Merrowdale test source");
}

uint16_t ImageInfo(TwainImageInfo* info) {
    *info = {};
    SIZE_T size = 0;
    HGLOBAL block = LoadImage(&size);
    if (!block) return TWRC_FAILURE;
    BITMAPINFOHEADER header = {};
    // A file shorter than the header leaves the header zero, and the call still succeeds with a
    // size of 0 by 0.
    if (size >= sizeof header) std::memcpy(&header, GlobalLock(block), sizeof header);
    GlobalUnlock(block);
    GlobalFree(block);
    // Resolution and pixel type come from the session's current values, not from the DIB, so one
    // image file can serve at any resolution a test sets.
    info->xResolution = info->yResolution = TwainFix32{int16_t(CurrentResolution), 0};
    info->imageWidth = header.biWidth;
    // A top-down DIB has a negative height; -2 is reported as 2 rows, while the log keeps the
    // sign.
    info->imageLength = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    info->samplesPerPixel = 1;
    info->bitsPerSample[0] = int16_t(header.biBitCount);
    info->bitsPerPixel = int16_t(header.biBitCount);
    info->pixelType = int16_t(CurrentPixelType);
    Log("imageinfo %ld %ld %u", long(header.biWidth), long(header.biHeight), unsigned(header.biBitCount));
    return TWRC_SUCCESS;
}

uint16_t NativeTransfer(HGLOBAL* image) {
    // A scripted failure or cancel returns before the image file is opened and leaves *image
    // untouched.
    if (Config.transferCode != TWRC_XFERDONE) {
        Log("transfer %s", Config.transferCode == TWRC_FAILURE ? "fail" : "cancel");
        return Config.transferCode;
    }
    SIZE_T size = 0;
    *image = LoadImage(&size);
    Log("transfer %lu", static_cast<unsigned long>(size));
    // The block now belongs to the application. Pending stays as it is until the application ends
    // the transfer.
    return *image ? TWRC_XFERDONE : TWRC_FAILURE;
}

uint16_t Control(TwainIdentity* origin, uint16_t argumentType, uint16_t message, void* data) {
    switch (argumentType) {
    case DAT_IDENTITY:
        if (message == MSG_GET) {
            FillIdentity(static_cast<TwainIdentity*>(data));
            return TWRC_SUCCESS;
        }
        if (message == MSG_OPENDS) {
            // Read at each opening, so a test can change the file between sessions. It must
            // precede the Log call below, which needs the log path.
            ReadSettings();
            FillIdentity(static_cast<TwainIdentity*>(data));
            // Copied after FillIdentity, so that it holds both the id and this source's details.
            Self = *static_cast<TwainIdentity*>(data);
            if (origin) App = *origin;
            Pending = 0;
            Enabled = false;
            CurrentResolution = Config.resolutions[0];
            CurrentPixelType = Config.pixelTypes[0];
            Log("open %s", origin ? origin->productName : "");
            return TWRC_SUCCESS;
        }
        if (message == MSG_CLOSEDS) {
            Log("close");
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    case DAT_CAPABILITY: {
        auto* capability = static_cast<TwainCapability*>(data);
        if (message == MSG_SET) return SetCapability(capability);
        if (message == MSG_GET || message == MSG_GETCURRENT) {
            const uint16_t code = GetCapability(capability, message == MSG_GETCURRENT);
            Log("get %u %u", unsigned(capability->cap), unsigned(code));
            return code;
        }
        return TWRC_FAILURE;
    }
    case DAT_USERINTERFACE: {
        const auto* ui = static_cast<const TwainUserInterface*>(data);
        if (message == MSG_ENABLEDS) {
            Log("enable %u", unsigned(ui->showUI));
            // A second enable without a disable fails and leaves Pending alone.
            if (Enabled) return TWRC_FAILURE;
            Enabled = true;
            Pending = Config.pages;
            // Announced before this call returns, so the application may hear of the transfer
            // while still enabling the source. With 0 pages nothing is announced.
            if (Pending) AnnounceTransfer();
            return TWRC_SUCCESS;
        }
        if (message == MSG_DISABLEDS) {
            Log("disable");
            Enabled = false;
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    }
    case DAT_EVENT:
        // Nothing of this source arrives through the application's queue.
        static_cast<TwainEvent*>(data)->twMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    case DAT_PENDINGXFERS: {
        auto* pending = static_cast<TwainPendingTransfers*>(data);
        // Ending a transfer never takes the count below 0. With 2 pages the first end reports 1
        // left and the second 0; a reset drops them all at once.
        if (message == MSG_ENDXFER && Pending) Pending--;
        if (message == MSG_RESET) Pending = 0;
        pending->count = Pending;
        pending->endOfJob = 0;
        Log("endxfer %u", unsigned(Pending));
        return TWRC_SUCCESS;
    }
    case DAT_STATUS:
        // The status is four bytes with the condition code in the first two. It reads success even
        // after a call that failed.
        std::memset(data, 0, 4);
        static_cast<uint16_t*>(data)[0] = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    default: Log("control %u %u refused", unsigned(argumentType), unsigned(message)); return TWRC_FAILURE;
    }
}

uint16_t Image(uint16_t argumentType, uint16_t message, void* data) {
    if (argumentType == DAT_IMAGEINFO && message == MSG_GET)
        return ImageInfo(static_cast<TwainImageInfo*>(data));
    if (argumentType == DAT_IMAGENATIVEXFER && message == MSG_GET)
        return NativeTransfer(static_cast<HGLOBAL*>(data));
    if (argumentType == DAT_IMAGELAYOUT && message == MSG_SET) {
        const auto* layout = static_cast<const TwainImageLayout*>(data);
        // The frame is only logged, in whole units; the image served is not cropped to it.
        Log("layout %d %d", int(layout->frame.right.whole), int(layout->frame.bottom.whole));
        return TWRC_SUCCESS;
    }
    Log("image %u %u refused", unsigned(argumentType), unsigned(message));
    return TWRC_FAILURE;
}

}  // namespace

// Exported with C linkage because the manager finds a source's entry point by the name DS_Entry.
extern "C" __declspec(dllexport) uint16_t WINAPI
    DS_Entry(TwainIdentity* origin, uint32_t group, uint16_t argumentType, uint16_t message, void* data) {
    // Control and Image use data without checking it, so null is stopped here. DAT_NULL carries
    // none by definition and is let through to be refused in Control.
    if (!data && argumentType != DAT_NULL) return TWRC_FAILURE;
    if (group == DG_CONTROL) return Control(origin, argumentType, message, data);
    if (group == DG_IMAGE) return Image(argumentType, message, data);
    return TWRC_FAILURE;
}
