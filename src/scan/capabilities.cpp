// capabilities.cpp: see capabilities.h.
#include "scan/capabilities.h"

#include <cstdio>
#include <cstring>

#include "foundation/messages.h"
#include "resources/resourceids.h"
#include "scan/scanlog.h"
#include "scan/twainsession.h"

// Asks the open TWAIN source what it can do and sets single values in it. Each question goes
// through QueryCapability, which passes the returned block to a CapabilityContainer that checks it
// and then owns it. GetScannerInfo runs the questions in a fixed order, since units decide how
// sizes are read and the pixel type has to be set before its depth is asked. An answer that fails
// leaves the default of its ScannerInfo field.
ScannerInfo CurrentScannerInfo;

namespace {

// One debugger line per refused capability, for whoever watches the output.
void ReportCapabilityFailure(UINT text, uint16_t cap, uint16_t code) {
    char line[160];
    // snprintf cuts a long resource text to the buffer, and the temporary string lives until the
    // call is done.
    std::snprintf(line, sizeof line, "%ls%d%s", ResourceString(text).c_str(), int(cap),
                  code == TWRC_FAILURE ? " - TWRC_FAILURE\n" : "\n");
    OutputDebugStringA(line);
}

uint16_t QueryCapability(const char* name, uint16_t message, uint16_t cap, CapabilityContainer* out) {
    // Emptied first, so after a refused call the caller does not find the previous answer in out.
    out->Release();
    WriteScanLog(3, name, "Entered");
    WriteScanLog(3, nullptr, "Getting info of type %d", int(cap));
    TwainCapability capability{cap, TWON_DONTCARE16, nullptr};
    uint16_t code = CallSourceManager(true, DG_CONTROL, DAT_CAPABILITY, message, &capability);
    if (code == TWRC_SUCCESS) {
        HGLOBAL handle = static_cast<HGLOBAL>(capability.container);
        // The type goes in as TWON_DONTCARE16, so one that is still there shows that the source
        // filled in none. This is demanded for MSG_GET; for the current value the type goes on to
        // Take as it is.
        const bool typed = capability.conType != 255 && capability.conType != 0xFFFF;
        if (!handle || (message == MSG_GET && !typed)) {
            WriteScanLog(3, nullptr, "Returned Success, but wasn't! - *hContainer:%p, *contype:%d",
                         capability.container, int(capability.conType));
            // The container has not taken this handle yet, so it is freed directly.
            if (handle) GlobalFree(handle);
            code = TWRC_FAILURE;
        } else if (!out->Take(handle, capability.conType)) {
            WriteScanLog(3, nullptr, "Container does not fit its block - *hContainer:%p, *contype:%d",
                         capability.container, int(capability.conType));
            // Take has already stored the handle, so Release must free it; a GlobalFree here as
            // well would free it twice.
            out->Release();
            code = TWRC_FAILURE;
        } else {
            WriteScanLog(3, nullptr, "Success - *hContainer:%p, *contype:%d", capability.container,
                         int(capability.conType));
        }
    }
    if (code != TWRC_SUCCESS) {
        WriteScanLog(3, nullptr, "Failure twRC = %d", int(code));
        ReportCapabilityFailure(IDS_CANNOT_GET_CAPABILITY, cap, code);
    }
    WriteScanLog(3, nullptr, "Exiting");
    return code;
}

// A source's number as an int; a value no int holds reads as 0, not as a
// wrapped one.
int ToInt(float v) { return v >= -1.0e9f && v <= 1.0e9f ? int(v) : 0; }

// True means the container is checked and its view may be read.
bool Got(uint16_t cap, CapabilityContainer* c, bool current = false) {
    return (current ? GetCurrentCapability(cap, c) : GetCapability(cap, c)) == TWRC_SUCCESS;
}

}  // namespace

bool CapabilityContainer::Take(HGLOBAL source, uint16_t conType) {
    Release();
    // Stored before the lock and the check, so that Release frees the block even when either
    // fails.
    handle = source;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(handle));
    if (!bytes) return false;
    // The block's real size is the limit for the check. The block stays locked afterwards, until
    // Release.
    checked = ReadTwainContainer(conType, bytes, GlobalSize(handle), &view);
    return checked;
}

// May be called repeatedly: with the handle null nothing is freed again, which the destructor
// relies on after an explicit Release.
void CapabilityContainer::Release() {
    if (handle) {
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
    handle = nullptr;
    checked = false;
    view = TwainContainer{};
}

uint16_t GetCapability(uint16_t cap, CapabilityContainer* out) {
    return QueryCapability("GetCapability", MSG_GET, cap, out);
}

uint16_t GetCurrentCapability(uint16_t cap, CapabilityContainer* out) {
    return QueryCapability("GetCurrentCapability", MSG_GETCURRENT, cap, out);
}

uint16_t SetCapability(uint16_t cap, HGLOBAL container) {
    WriteScanLog(3, "SetCapability", "Entered");
    WriteScanLog(3, nullptr, "Setting info of type %d", int(cap));
    // The type is fixed, so the container passed in must be a one-value one. It is not freed here,
    // whether the call succeeds or fails.
    TwainCapability capability{cap, TWON_ONEVALUE, container};
    const uint16_t code = CallSourceManager(true, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    if (code == TWRC_SUCCESS) {
        WriteScanLog(3, nullptr, "Success");
    } else {
        WriteScanLog(3, nullptr, "Failure twRC = %d", int(code));
        ReportCapabilityFailure(IDS_CANNOT_SET_CAPABILITY, cap, code);
    }
    WriteScanLog(3, nullptr, "Exiting");
    return code;
}

uint16_t SetCapabilityUint16(uint16_t cap, uint16_t value) {
    // GHND gives a zeroed block, so the bytes behind the 16-bit value are 0.
    HGLOBAL block = GlobalAlloc(GHND, 22);
    auto* bytes = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block) GlobalFree(block);
        return TWRC_FAILURE;
    }
    const uint16_t itemType = TWTY_UINT16;
    std::memcpy(bytes, &itemType, 2);
    // The item follows the 2-byte type directly: value 8 is stored as 8, 0 at offsets 2 and 3.
    std::memcpy(bytes + 2, &value, 2);
    // Unlocked before the call, because the source locks the handle itself.
    GlobalUnlock(block);
    const uint16_t code = SetCapability(cap, block);
    GlobalFree(block);
    return code;
}

// Besides reading, this changes the source: one that offers grey is switched to it, and the pixel
// type read near the end is asked after that.
void GetScannerInfo(ScannerInfo* info) {
    *info = ScannerInfo{};
    const auto log = [](const char* text) { WriteScanLog(2, "GetScannerInfo", "%s", text); };
    WriteScanLog(2, "GetScannerInfo", "Entered");
    log("See whether this driver can be used without standard TWAIN interface");
    {
        // Each container lives in its own block, so its memory is freed before the next question.
        CapabilityContainer c;
        if (Got(CAP_UICONTROLLABLE, &c)) info->uiControllable = c.view.Current() != 0.0f;
    }
    WriteScanLog(2, nullptr, "It %s", info->uiControllable ? "can" : "can't");

    log("Get units of measurement");
    {
        CapabilityContainer c;
        if (Got(ICAP_UNITS, &c, true)) info->units = uint16_t(ToInt(c.view.Current()));
    }
    WriteScanLog(2, nullptr, "Units: %d", int(info->units));
    const bool centimetres = info->units == TWUN_CENTIMETERS;
    // A fallback width in the source's own unit, replaced when the source reports one. With other
    // units it stays 0.
    if (info->units == TWUN_INCHES) info->pageWidth = 8.27f;
    if (centimetres) info->pageWidth = 21.0f;

    log("Get scanner width");
    {
        CapabilityContainer c;
        if (Got(ICAP_PHYSICALWIDTH, &c)) info->pageWidth = c.view.Current();
    }
    WriteScanLog(2, nullptr, "Width: %d", ToInt(info->pageWidth));
    // Sizes are kept in inches: both a reported width and the 21.0 fallback are divided here, 21.0
    // / 2.54 giving about 8.27.
    if (centimetres) info->pageWidth /= 2.54f;

    log("Get scanner height");
    {
        CapabilityContainer c;
        if (Got(ICAP_PHYSICALHEIGHT, &c)) {
            const float height = c.view.Current();
            // A reported height of 0 or less is taken as a document feeder. A failed question
            // leaves the height 0 too, but without the feeder flag.
            if (height > 0) {
                info->pageHeight = height;
            } else {
                info->autoDocumentFeeder = true;
                info->pageHeight = 0;
            }
        }
    }
    WriteScanLog(2, nullptr, "Height: %d", ToInt(info->pageHeight));
    if (centimetres) info->pageHeight /= 2.54f;

    log("Get greyscale capability");
    {
        CapabilityContainer c;
        // An array or range answer is not read and leaves both flags false.
        if (Got(ICAP_PIXELTYPE, &c) &&
            (c.view.conType == TWON_ENUMERATION || c.view.conType == TWON_ONEVALUE)) {
            for (uint32_t i = 0; i < c.view.count; i++) {
                const float type = c.view.Item(i);
                if (type == float(TWPT_BW)) info->canBW = true;
                if (type == float(TWPT_GRAY)) info->canGrey = true;
            }
        }
    }
    WriteScanLog(2, nullptr, "Can grey:%s, Can BW:%s", info->canGrey ? "Yes" : "No",
                 info->canBW ? "Yes" : "No");

    if (info->canGrey) {
        log("Set pixel type");
        // The depths a source offers belong to its current pixel type, so grey is set before they
        // are asked. When the source refuses, no depth is asked and canGrey stays set.
        if (SetCapabilityUint16(ICAP_PIXELTYPE, TWPT_GRAY) == TWRC_SUCCESS) {
            log("Read pixel depth");
            int depth = 0;
            {
                CapabilityContainer c;
                if (Got(ICAP_BITDEPTH, &c)) depth = GreyDepthOffered(c.view);
            }
            WriteScanLog(2, nullptr, "Pixel depth: %d", depth);
            // Depth 0, from a failed question, ends in the else branch like any other depth than 4
            // or 8, and grey is then not offered.
            if (depth == 4 || depth == 8) {
                log("Set pixel depth");
                SetCapabilityUint16(ICAP_BITDEPTH, uint16_t(depth));
            } else {
                info->canGrey = false;
            }
        }
    }

    log("Get x-resolution capability");
    CapabilityContainer x, y;
    const bool gotX = Got(ICAP_XRESOLUTION, &x);
    log("Get y-resolution capability");
    // The y answer is asked for when x succeeded, and a missing one is passed on as null.
    const bool gotY = gotX && Got(ICAP_YRESOLUTION, &y);
    const OfferedResolutions offered =
        ResolutionsOffered(gotX ? &x.view : nullptr, gotY ? &y.view : nullptr, info->units);
    // Both containers stay locked until the offered resolutions have been worked out from their
    // views.
    x.Release();
    y.Release();
    if (gotX) info->previewDpi = offered.previewDpi;
    info->nReses = int(offered.list.size());
    // The list must be no longer than the kMaxListedResolutions entries of the array.
    for (int i = 0; i < info->nReses; i++) info->resolutions[i] = offered.list[size_t(i)];

    log("Get current pixel type");
    {
        CapabilityContainer c;
        // An answer that is not a single value leaves the default 1; the resolution below keeps
        // its 300 in the same way.
        if (Got(ICAP_PIXELTYPE, &c, true) && c.view.conType == TWON_ONEVALUE)
            info->currPixType = ToInt(c.view.Current());
    }
    WriteScanLog(2, nullptr, "Current pixel type: %d", info->currPixType);
    log("Get current resolution");
    {
        CapabilityContainer c;
        if (Got(ICAP_XRESOLUTION, &c, true) && c.view.conType == TWON_ONEVALUE) {
            info->currRes = ToInt(c.view.Current());
        }
    }
    WriteScanLog(2, nullptr, "Current resolution: %d", info->currRes);
    WriteScanLog(2, nullptr, "Exiting");
}
