// twaintypes.h: the TWAIN structures and codes the program exchanges with a
// source manager and its data sources. The layouts are the standard's, with
// its 2-byte packing; handles and window handles are pointer-sized, so a
// 64-bit build passes them at full width. Portable: no <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

using TwainHandle = void*;

#pragma pack(push, 2)
struct TwainFix32 {
    int16_t whole;
    uint16_t frac;
};
struct TwainVersion {
    uint16_t majorNum, minorNum, language, country;
    char info[34];
};
struct TwainIdentity {
    uint32_t id;
    TwainVersion version;
    uint16_t protocolMajor, protocolMinor;
    uint32_t supportedGroups;
    char manufacturer[34], productFamily[34], productName[34];
};
struct TwainCapability {
    uint16_t cap;
    uint16_t conType;
    TwainHandle container;
};
struct TwainUserInterface {
    uint16_t showUI;
    uint16_t modalUI;
    TwainHandle parent;
};
struct TwainEvent {
    void* message;  // the MSG just taken from the queue
    uint16_t twMessage;
};
struct TwainPendingTransfers {
    uint16_t count;
    uint32_t endOfJob;
};
struct TwainFrame {
    TwainFix32 left, top, right, bottom;
};
struct TwainImageLayout {
    TwainFrame frame;
    uint32_t documentNumber, pageNumber, frameNumber;
};
struct TwainImageInfo {
    TwainFix32 xResolution, yResolution;
    int32_t imageWidth, imageLength;
    int16_t samplesPerPixel;
    int16_t bitsPerSample[8];
    int16_t bitsPerPixel;
    uint16_t planar;
    int16_t pixelType;
    uint16_t compression;
};
#pragma pack(pop)

static_assert(sizeof(TwainIdentity) == 156, "TW_IDENTITY is 156 bytes");
static_assert(sizeof(TwainCapability) == 4 + sizeof(void*), "TW_CAPABILITY packs to 2 bytes");
static_assert(offsetof(TwainCapability, container) == 4, "TW_CAPABILITY's handle follows at byte 4");
static_assert(sizeof(TwainUserInterface) == 4 + sizeof(void*), "TW_USERINTERFACE packs to 2 bytes");
static_assert(sizeof(TwainEvent) == sizeof(void*) + 2, "TW_EVENT packs to 2 bytes");
static_assert(sizeof(TwainPendingTransfers) == 6, "TW_PENDINGXFERS is 6 bytes");
static_assert(sizeof(TwainImageLayout) == 28, "TW_IMAGELAYOUT is 28 bytes");
static_assert(sizeof(TwainImageInfo) == 42, "TW_IMAGEINFO is 42 bytes");

// Container blocks as a data source fills them (offsets of their fields).
const size_t kOneValueBytes = 6;       // ItemType, Item
const size_t kEnumerationHeader = 14;  // ItemType, NumItems, CurrentIndex, DefaultIndex
const size_t kArrayHeader = 6;         // ItemType, NumItems
const size_t kRangeBytes = 22;         // ItemType, Min, Max, Step, Default, Current

// Return codes.
const uint16_t TWRC_SUCCESS = 0, TWRC_FAILURE = 1, TWRC_CHECKSTATUS = 2, TWRC_CANCEL = 3, TWRC_DSEVENT = 4,
               TWRC_NOTDSEVENT = 5, TWRC_XFERDONE = 6;
// Data groups.
const uint32_t DG_CONTROL = 1, DG_IMAGE = 2;
// Data argument types.
const uint16_t DAT_CAPABILITY = 1, DAT_EVENT = 2, DAT_IDENTITY = 3, DAT_PARENT = 4, DAT_PENDINGXFERS = 5,
               DAT_USERINTERFACE = 9, DAT_IMAGEINFO = 0x0101, DAT_IMAGELAYOUT = 0x0102,
               DAT_IMAGENATIVEXFER = 0x0104;
// Messages.
const uint16_t MSG_NULL = 0, MSG_GET = 1, MSG_GETCURRENT = 2, MSG_GETDEFAULT = 3, MSG_SET = 6,
               MSG_XFERREADY = 0x0101, MSG_CLOSEDSREQ = 0x0102, MSG_CLOSEDSOK = 0x0103, MSG_OPENDSM = 0x0301,
               MSG_CLOSEDSM = 0x0302, MSG_OPENDS = 0x0401, MSG_CLOSEDS = 0x0402, MSG_USERSELECT = 0x0403,
               MSG_DISABLEDS = 0x0501, MSG_ENABLEDS = 0x0502, MSG_PROCESSEVENT = 0x0601, MSG_ENDXFER = 0x0701;
// Container types.
const uint16_t TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6,
               TWON_DONTCARE16 = 0xFFFF;
// Item types.
const uint16_t TWTY_INT8 = 0, TWTY_INT16 = 1, TWTY_INT32 = 2, TWTY_UINT8 = 3, TWTY_UINT16 = 4,
               TWTY_UINT32 = 5, TWTY_BOOL = 6, TWTY_FIX32 = 7, TWTY_FRAME = 8;
// Capabilities.
const uint16_t CAP_XFERCOUNT = 1, ICAP_COMPRESSION = 0x0100, ICAP_PIXELTYPE = 0x0101, ICAP_UNITS = 0x0102,
               ICAP_XFERMECH = 0x0103, CAP_UICONTROLLABLE = 0x100e, ICAP_PHYSICALWIDTH = 0x1111,
               ICAP_PHYSICALHEIGHT = 0x1112, ICAP_FRAMES = 0x1114, ICAP_XRESOLUTION = 0x1118,
               ICAP_YRESOLUTION = 0x1119, ICAP_BITDEPTH = 0x112b;
// Values.
const uint16_t TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2;
const uint16_t TWUN_INCHES = 0, TWUN_CENTIMETERS = 1;
const uint16_t TWSX_NATIVE = 0;
const uint16_t TWLG_USA = 13, TWCY_USA = 1;
