// capabilities.h: what an open TWAIN data source can do. The capability calls
// hand back the source's container, checked against the block it came in
// before anything is read of it, and GetScannerInfo fills ScannerInfo, from
// which the own scan dialog and the automatic scan choose.
#pragma once

#include <windows.h>

#include <cstdint>

#include "scan/twaindata.h"

struct ScannerInfo {
    bool uiControllable = true;  // the source scans without its own user interface
    bool canGrey = false, canBW = false;
    int resolutions[kMaxListedResolutions] = {};
    int nReses = 0;
    int previewDpi = 300;
    float pageWidth = 0, pageHeight = 0;  // inches; height 0 with a document feeder
    uint16_t units = TWUN_INCHES;
    bool autoDocumentFeeder = false;
    int currRes = 300, currPixType = 1;
};
extern ScannerInfo CurrentScannerInfo;

// A container a source returned, locked while this lives, unlocked and freed
// with it. view is valid only when checked is set.
class CapabilityContainer {
public:
    CapabilityContainer() = default;
    CapabilityContainer(const CapabilityContainer&) = delete;
    CapabilityContainer& operator=(const CapabilityContainer&) = delete;
    ~CapabilityContainer() { Release(); }
    // Takes a source's handle: locks it and checks the container in it.
    bool Take(HGLOBAL handle, uint16_t conType);
    void Release();
    HGLOBAL handle = nullptr;
    bool checked = false;
    TwainContainer view;
};

// MSG_GET and MSG_GETCURRENT of a capability into out; the TWRC_ code. A
// container that does not fit its block, or a success without a container,
// is a failure.
uint16_t GetCapability(uint16_t cap, CapabilityContainer* out);
uint16_t GetCurrentCapability(uint16_t cap, CapabilityContainer* out);
// MSG_SET with a one-value container the caller owns.
uint16_t SetCapability(uint16_t cap, HGLOBAL container);
// Sets a 16-bit one-value (pixel type, depth, transfer mechanism).
uint16_t SetCapabilityUint16(uint16_t cap, uint16_t value);

// Fills info from the open source.
void GetScannerInfo(ScannerInfo* info);
