// wiadevice.cpp: see wiadevice.h.
#include "scan/wiadevice.h"

#include <wiadef.h>

#include <cwctype>

#include "scan/scanlog.h"
#include "scan/wiatransfer.h"

namespace {

// Finds WIA scanners, opens one and runs scans on it. DeviceManager lists the local devices by id
// and name and owns at most one open ScannerDevice. That device owns the root item, its first
// child item and a property storage for each; property objects read bed size and readiness from
// the first storage and probe accepted settings on the second. PrepareForScan has to come before
// PerformScan, because it creates the transfer that PerformScan runs. Setup failures are thrown as
// ScannerError, while a refused single property returns false and adds to an error text.
WiaSystem System;

// COM must already be initialised on the calling thread. The WIA device manager runs in a service
// process, hence the local server context.
HRESULT CreateSystemDevMgr(IWiaDevMgr** out) {
    return CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IWiaDevMgr,
                            reinterpret_cast<void**>(out));
}

// Takes the pointer by reference and nulls it, so a second call on the same member does nothing.
template <typename T>
void ReleaseInterface(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Widens character by character without a code page, which is enough for the ASCII property names
// passed here.
std::wstring Widen(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Compares without regard to case and needs a non-null b. The final test demands that both strings
// end together: "Scan" against "Scanner" leaves the loop at i = 4, where b still has an 'n', so
// the result is false.
bool SameName(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; i++)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return i == a.size() && !b[i];
}

}  // namespace

// Replaces the whole set of hooks at once; a hook left null falls back to the real system call in
// the functions below.
void SetWiaSystemForTesting(const WiaSystem& system) { System = system; }

// Clears the output first, so that a caller can test the pointer as well as the result code.
HRESULT CreateWiaDevMgr(IWiaDevMgr** out) {
    *out = nullptr;
    return System.createDeviceManager ? System.createDeviceManager(out) : CreateSystemDevMgr(out);
}

bool WiaEscapeHeld() {
    // The high bit tells that the key is down at this moment; the low bit, a press since an
    // earlier call, is ignored.
    return System.escapeHeld ? System.escapeHeld() : (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

uint32_t WiaCentiseconds() {
    // The mask clears the top bit, so the count stays non-negative when held in a signed 32-bit
    // integer.
    return (System.centiseconds ? System.centiseconds() : GetTickCount() / 10) & 0x7FFFFFFF;
}

void WiaSleep(int ms) {
    if (System.sleepMilliseconds)
        System.sleepMilliseconds(ms);
    else
        Sleep(DWORD(ms));
}

bool WiaSystemIsXpOrLater() {
    if (System.xpOrLater) return System.xpOrLater();
    OSVERSIONINFOW version = {};
    // GetVersionExW refuses the structure unless its size is filled in beforehand.
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&version)) return false;
#pragma GCC diagnostic pop
    // XP is NT 5.1: version 5.0 gives false, 5.1 and 5.2 give true, and so does any major version
    // from 6 up.
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1));
}

// The text goes through "%s", so a percent sign in a device name is not read as a format.
void LogWia(const char* text) { WriteScanLog(10, "ImageAcquisition", "%s", text); }

void LogWia(const wchar_t* text) {
    char ansi[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
    // A text too long for the buffer is not terminated by the conversion, so the last byte is
    // forced to zero before the buffer is read as a string.
    ansi[sizeof ansi - 1] = '\0';
    LogWia(ansi);
}

const char* WiaErrorName(HRESULT code) {
    struct Name {
        uint32_t code;
        const char* text;
    };
    // Codes are stored unsigned because a failing HRESULT is negative as a signed number; the
    // lookup casts its argument the same way. A code not listed gives "UNKNOWN", never null.
    static const Name names[] = {
        {0,          "S_OK"                                },
        {1,          "S_FALSE"                             },
        {0x80070057, "E_INVALIDARG"                        },
        {0x8007000E, "E_OUTOFMEMORY"                       },
        {0x8000FFFF, "E_UNEXPECTED"                        },
        {0x80030070, "STG_E_MEDIUMFULL"                    },
        {0x80210001, "WIA_ERROR_GENERAL_ERROR"             },
        {0x80210002, "WIA_ERROR_PAPER_JAM"                 },
        {0x80210003, "WIA_ERROR_PAPER_EMPTY"               },
        {0x80210004, "WIA_ERROR_PAPER_PROBLEM"             },
        {0x80210005, "WIA_ERROR_OFFLINE"                   },
        {0x80210006, "WIA_ERROR_BUSY"                      },
        {0x80210007, "WIA_ERROR_WARMING_UP"                },
        {0x80210008, "WIA_ERROR_USER_INTERVENTION"         },
        {0x80210009, "WIA_ERROR_ITEM_DELETED"              },
        {0x8021000A, "WIA_ERROR_DEVICE_COMMUNICATION"      },
        {0x8021000B, "WIA_ERROR_INVALID_COMMAND"           },
        {0x8021000C, "WIA_ERROR_INCORRECT_HARDWARE_SETTING"},
        {0x8021000D, "WIA_ERROR_DEVICE_LOCKED"             },
        {0x8021000E, "WIA_ERROR_EXCEPTION_IN_DRIVER"       },
        {0x8021000F, "WIA_ERROR_INVALID_DRIVER_RESPONSE"   },
        {0x80210015, "WIA_S_NO_DEVICE_AVAILABLE"           },
    };
    for (const Name& n : names)
        if (n.code == uint32_t(code)) return n.text;
    return "UNKNOWN";
}

const char* WiaPropertyName(PROPID id) {
    switch (id) {
    case 3074: return "WIA_DPS_HORIZONTAL_BED_SIZE";
    case 3075: return "WIA_DPS_VERTICAL_BED_SIZE";
    case 3076: return "WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE";
    case 3077: return "WIA_DPS_VERTICAL_SHEET_FEED_SIZE";
    case 3086: return "WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES";
    // 3087 (document status) and 6148 (y resolution) keep the names the
    // scan logs have always given them, so that old and new logs compare.
    case 3087: return "WIA_DPS_PAGE_HEIGHT";
    case 3096: return "WIA_DPS_PAGES";
    case 3098: return "WIA_DPS_PAGE_WIDTH";
    case 3099: return "WIA_DPS_PAGE_HEIGHT";
    case 3100: return "WIA_DPS_PREVIEW";
    case 4103: return "WIA_IPA_DATATYPE";
    case 4104: return "WIA_IPA_DEPTH";
    case 4106: return "WIA_IPA_FORMAT";
    case 4108: return "WIA_IPA_TYMED";
    case 4118: return "WIA_IPA_BUFFER_SIZE";
    case 6147: return "WIA_IPS_XRES";
    case 6148: return "WIA_IPS_XRES";
    case 6149: return "WIA_IPS_XPOS";
    case 6150: return "WIA_IPS_YPOS";
    case 6151: return "WIA_IPS_XEXTENT";
    case 6152: return "WIA_IPS_YEXTENT";
    case 6161: return "WIA_IPS_WARM_UP_TIME";
    default: return "UNKNOWN";
    }
}

// Keeps the pointer without adding a reference, so the owner of the storage must outlive this
// object.
ScannerProperties::ScannerProperties(IWiaPropertyStorage* storage) : storage_(storage) {
    if (!storage)
        throw ScannerError{0, "Unable to set property.", "ScannerProperties::ScannerProperties Invalid arg"};
}

namespace {

// The storage names a property by its number here, never by its name.
PROPSPEC PropertyById(PROPID id) {
    PROPSPEC property = {};
    property.ulKind = PRSPEC_PROPID;
    property.propid = id;
    return property;
}

}  // namespace

bool ScannerProperties::Write(PROPVARIANT* variant, PROPID id) {
    PROPSPEC property = PropertyById(id);
    // WIA_IPA_FIRST is the lowest id the storage could assign to a property named by string; with
    // properties named by number it is a required argument without effect.
    lastResult_ = storage_->WriteMultiple(1, &property, variant, WIA_IPA_FIRST);
    // Only S_OK counts as written. S_FALSE is a success code to COM, but is treated as a refusal
    // here.
    if (lastResult_ == S_OK) return true;
    errors_ += L"ScannerProperties::setProperty Unable to set " + Widen(WiaPropertyName(id)) + L"\n";
    return false;
}

bool ScannerProperties::setProperty(PROPID id, int32_t value) {
    PROPVARIANT variant = {};
    variant.vt = VT_I4;
    variant.lVal = value;
    return Write(&variant, id);
}

bool ScannerProperties::setProperty(PROPID id, const GUID& format) {
    // The variant wants a non-const pointer, so it gets a local copy that lives until Write
    // returns. The variant must not be cleared afterwards: that would free stack memory.
    GUID copy = format;
    PROPVARIANT variant = {};
    variant.vt = VT_CLSID;
    variant.puuid = &copy;
    return Write(&variant, id);
}

// On failure value_ keeps the result of an earlier read, so callers must check the return before
// using value().
bool ScannerProperties::getProperty(PROPID id) {
    PROPSPEC property = PropertyById(id);
    PROPVARIANT variant = {};
    lastResult_ = storage_->ReadMultiple(1, &property, &variant);
    // A 32-bit property is read whole: a bed of 40 inches, a warm-up of
    // 40 seconds or a buffer of 64 KiB must not come out negative or 0.
    const bool read = lastResult_ == S_OK && variant.vt == VT_I4;
    if (read) value_ = variant.lVal;
    // Clearing comes after the number is copied out and runs for an unexpected type too, since a
    // string or GUID variant owns memory.
    PropVariantClear(&variant);
    if (!read)
        errors_ += L"ScannerProperties::setProperty Unable to get " + Widen(WiaPropertyName(id)) + L"\n";
    return read;
}

ScannerDeviceProperties::ScannerDeviceProperties(IWiaPropertyStorage* storage) : ScannerProperties(storage) {
    readDocumentHandling();
    readBedSize();
}

// Unreadable capabilities leave both feeder flags untouched and return 0. For example 0x23 holds
// FEED (0x01) and DETECT_FEED (0x20), so both flags become true; 0x02, a flatbed alone, clears
// both.
int32_t ScannerDeviceProperties::readDocumentHandling() {
    if (!getProperty(WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES)) return 0;
    const int32_t bits = value();
    hasFeeder_ = (bits & FEED) != 0;
    canDetectFeeder_ = (bits & DETECT_FEED) != 0;
    return bits;
}

void ScannerDeviceProperties::readBedSize() {
    // The sheet feeder's size is asked for only when the bed's cannot be read. value() then
    // belongs to whichever read succeeded; if both fail, the member keeps its initial value.
    if (getProperty(WIA_DPS_VERTICAL_BED_SIZE) || getProperty(WIA_DPS_VERTICAL_SHEET_FEED_SIZE))
        bedHeight_ = value();
    if (getProperty(WIA_DPS_HORIZONTAL_BED_SIZE) || getProperty(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE))
        bedWidth_ = value();
}

int ScannerDeviceProperties::pagesToScan() {
    // The device's page count is used only if it can detect paper in the feeder. Otherwise, or
    // when that read fails, a feeder counts as 1 page and a plain flatbed as 0.
    if (canDetectFeeder_ && getProperty(WIA_DPS_PAGES)) return value();
    return hasFeeder_ ? 1 : 0;
}

bool ScannerDeviceProperties::isReadyToScan() {
    // A device that does not report a status is taken as ready, so the scan is not blocked by a
    // missing property.
    if (!getProperty(WIA_DPS_DOCUMENT_HANDLING_STATUS)) return true;
    // Each problem is its own bit: a cover up together with a jam is still
    // not ready, whatever else the status holds.
    return (value() & (FLAT_COVER_UP | PATH_COVER_UP | PAPER_JAM)) == 0;
}

ScannerItemProperties::ScannerItemProperties(IWiaPropertyStorage* storage) : ScannerProperties(storage) {
    // Both probes write to the live item, so building this object changes the scanner's settings.
    probeResolutions();
    probeBitDepths();
}

// Tries 50, 75, 100 and so on to 1200 dpi, 47 writes in all, and keeps those accepted, in
// ascending order. The item is left at the last accepted value, and each refusal adds a line to
// the error text.
void ScannerItemProperties::probeResolutions() {
    resolutions_.clear();
    for (int r = 50; r <= 1200; r += 25)
        if (setProperty(WIA_IPS_XRES, r)) resolutions_.push_back(r);
}

void ScannerItemProperties::probeBitDepths() {
    bitDepths_.clear();
    // The data type is set before the depth, and a depth counts only when both writes succeed. The
    // order of the two blocks also puts 8 before 1 in the list.
    if (setProperty(WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE) && setProperty(WIA_IPA_DEPTH, 8))
        bitDepths_.push_back(8);
    if (setProperty(WIA_IPA_DATATYPE, WIA_DATA_THRESHOLD) && setProperty(WIA_IPA_DEPTH, 1))
        bitDepths_.push_back(1);
}

ScannerDevice::ScannerDevice(IWiaItem* root) {
    // A null root is refused before anything is owned, outside the try block, so there is nothing
    // to release.
    if (!root) throw ScannerError{0, "Invalid scanner selected.", "ScannerDevice::ScannerDevice Invalid arg"};
    root_ = root;
    try {
        lastResult_ =
            root_->QueryInterface(IID_IWiaPropertyStorage, reinterpret_cast<void**>(&deviceStorage_));
        if (FAILED(lastResult_))
            throw ScannerError{lastResult_, "Unable to retrieve device properties.",
                               "ScannerDevice::ScannerDevice QueryInterface IID_IWiaPropertyStorage device"};
        deviceProperties_ = std::make_unique<ScannerDeviceProperties>(deviceStorage_);
        IEnumWiaItem* children = nullptr;
        lastResult_ = root_->EnumChildItems(&children);
        ULONG fetched = 0;
        if (SUCCEEDED(lastResult_) && children) {
            children->Reset();
            // Only the first child is taken as the scan item. Next returns S_FALSE when it has
            // none, which SUCCEEDED would let through; the check below therefore demands S_OK and
            // a count of one.
            lastResult_ = children->Next(1, &item_, &fetched);
            children->Release();
        }
        if (lastResult_ != S_OK || fetched != 1 || !item_) {
            ReleaseInterface(item_);
            throw ScannerError{lastResult_, "Unable to retrieve item.",
                               "ScannerDevice::ScannerDevice retrieveChildItem()"};
        }
        lastResult_ = item_->QueryInterface(IID_IWiaPropertyStorage, reinterpret_cast<void**>(&itemStorage_));
        if (FAILED(lastResult_))
            throw ScannerError{lastResult_, "Unable to retrieve item properties.",
                               "ScannerDevice::ScannerDevice QueryInterface IID_IWiaPropertyStorage item"};
        itemProperties_ = std::make_unique<ScannerItemProperties>(itemStorage_);
    } catch (...) {
        // The root item was handed over: it goes with the half-built device.
        deviceProperties_.reset();
        ReleaseInterface(itemStorage_);
        ReleaseInterface(deviceStorage_);
        ReleaseInterface(item_);
        ReleaseInterface(root_);
        throw;
    }
}

ScannerDevice::~ScannerDevice() {
    // The transfer and the property objects use the raw interface pointers, so they go before the
    // releases. Left to the automatic member destruction, they would outlive them.
    transfer_.reset();
    itemProperties_.reset();
    deviceProperties_.reset();
    ReleaseInterface(itemStorage_);
    ReleaseInterface(deviceStorage_);
    ReleaseInterface(item_);
    ReleaseInterface(root_);
}

DeviceManager::DeviceManager() {
    const HRESULT created = CreateWiaDevMgr(&manager_);
    if (FAILED(created) || !manager_)
        throw ScannerError{created, "Unable load wia devices.",
                           "DeviceManager::DeviceManager CoCreateInstance"};
    try {
        lastResult_ = createScannerList();
    } catch (...) {
        // As the destructor will not run after a throw here, the manager has to be released by
        // hand.
        ReleaseInterface(manager_);
        throw;
    }
    if (scanners_.empty()) {
        LogWia("No ICA device were found.");
    } else {
        LogWia("ICA Devices found:");
        for (const Scanner& s : scanners_) LogWia(s.name.c_str());
    }
}

DeviceManager::~DeviceManager() {
    // The open device goes before the manager that created it.
    open_.reset();
    scanners_.clear();
    ReleaseInterface(manager_);
}

// Fills scanners_ in the order of enumeration. A failure to enumerate or to read a device throws,
// after releasing the enumerator if there is one; an error code from Next merely ends the list and
// is returned, with the devices found so far kept.
HRESULT DeviceManager::createScannerList() {
    IEnumWIA_DEV_INFO* devices = nullptr;
    HRESULT result = manager_->EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL, &devices);
    if (FAILED(result) || !devices)
        throw ScannerError{result, "Unable enumerate wia devices.",
                           "DeviceManager::createScannerList EnumDeviceInfo"};
    for (;;) {
        IWiaPropertyStorage* storage = nullptr;
        ULONG fetched = 0;
        result = devices->Next(1, &storage, &fetched);
        if (result != S_OK || fetched != 1) break;
        if (!storage) {
            devices->Release();
            throw ScannerError{0, "Unable to transfer information.", "Scanner::Scanner Invalid arg"};
        }
        PROPSPEC specs[2] = {};
        specs[0].ulKind = specs[1].ulKind = PRSPEC_PROPID;
        specs[0].propid = WIA_DIP_DEV_ID;
        specs[1].propid = WIA_DIP_DEV_NAME;
        PROPVARIANT values[2] = {};
        const HRESULT read = storage->ReadMultiple(2, specs, values);
        storage->Release();
        if (FAILED(read)) {
            devices->Release();
            throw ScannerError{read, "Unable to retrieve device information.",
                               "Scanner::Scanner ReadMultiple"};
        }
        Scanner scanner;
        // A property that is not a string leaves its field empty, and the device is still listed.
        // Both strings are copied before FreePropVariantArray frees the originals.
        if (values[0].vt == VT_BSTR && values[0].bstrVal) scanner.id = values[0].bstrVal;
        if (values[1].vt == VT_BSTR && values[1].bstrVal)
            scanner.name = std::wstring(values[1].bstrVal).substr(0, 255);
        FreePropVariantArray(2, values);
        scanners_.push_back(std::move(scanner));
    }
    devices->Release();
    // S_FALSE is the normal end of the enumeration and is reported as 0.
    return result == S_OK || result == S_FALSE ? 0 : result;
}

std::vector<std::wstring> DeviceManager::deviceNames() const {
    std::vector<std::wstring> names;
    for (const Scanner& s : scanners_) names.push_back(s.name);
    return names;
}

// Opens the first scanner whose name matches, so of two with equal names the later one cannot be
// reached. The manager keeps ownership: the returned pointer is valid until another open succeeds
// in creating its root item, or the manager is destroyed. Without a match the device already open,
// if any, stays open and is returned.
ScannerDevice* DeviceManager::OpenScanner(const wchar_t* selected) {
    for (const Scanner& s : scanners_) {
        if (!SameName(s.name, selected)) continue;
        BSTR id = SysAllocStringLen(s.id.data(), UINT(s.id.size()));
        IWiaItem* root = nullptr;
        lastResult_ = manager_->CreateDevice(id, &root);
        SysFreeString(id);
        if (FAILED(lastResult_) || !root)
            throw ScannerError{0, "Invalid device name.", "DeviceManager::OpenScanner NULL arg"};
        // The old device is closed only once the new root item exists, so a failed CreateDevice
        // leaves it usable. It is closed before the new ScannerDevice is built; if that
        // constructor throws, no device is open.
        open_.reset();
        open_ = std::make_unique<ScannerDevice>(root);
        LogWia("Opened: ");
        LogWia(selected);
        LogWia("\n");
        return open_.get();
    }
    LogWia("Scanner not found:");
    LogWia(selected);
    return open_.get();
}

void ScannerDevice::ReplaceTransfer(int resolution, int bits) {
    // The old transfer is destroyed first; assignment alone would build the new one while the old
    // still existed. If the constructor throws, transfer_ stays empty.
    transfer_.reset();
    transfer_ = std::make_unique<DataTransferCntrl>(item_, itemStorage_, resolution, bits);
}

// Readiness is checked after the transfer is built. A false result leaves the new transfer in
// place; it does not stop a later PerformScan.
bool ScannerDevice::PrepareForScan(int resolution, int bits) {
    ReplaceTransfer(resolution, bits);
    const bool ready = deviceProperties_->isReadyToScan();
    LogWia(ready ? "ScannerDevice::PrepareForScan Properties set, scanner prepared."
                 : "ScannerDevice::PrepareForScan Not all properties were set or scanner is not prepared.");
    return ready;
}

bool ScannerDevice::PrepareForScan(int resolution, int bits, int left, int right, int top, int bottom) {
    ReplaceTransfer(resolution, bits);
    // SetRegion takes left, right, top, bottom, unlike the common left, top, right, bottom. The
    // bed size goes along as the device reported it.
    if (!transfer_->SetRegion(uint32_t(left), uint32_t(right), uint32_t(top), uint32_t(bottom),
                              uint32_t(deviceProperties_->bedWidth()),
                              uint32_t(deviceProperties_->bedHeight())))
        throw ScannerError{0, "Unable to set scan region.", "ScannerDevice::PerformScan SetRegion()"};
    const bool ready = deviceProperties_->isReadyToScan();
    LogWia(ready ? "ScannerDevice::PrepareForScan Properties set (including scan area) scanner prepared."
                 : "ScannerDevice::PrepareForScan Not all properties were set or scanner is not prepared.");
    return ready;
}

// Returns -1 on failure, otherwise the value of pagesToScan, so 0 is a success on a device without
// a feeder. The buffer must not be null once a transfer exists.
int ScannerDevice::PerformScan(WiaImageBuffer* buffer) {
    // Any non-zero value would do: it makes a call without a prepared transfer end as a failure.
    lastResult_ = 1;
    if (transfer_) {
        // The buffer learns its resolution, depth, region and size limit before the transfer
        // starts, since PerformTransfer receives nothing else.
        buffer->resolution = transfer_->resolution();
        buffer->bits = transfer_->bits();
        buffer->regionHeight = int(transfer_->yExtent());
        buffer->regionWidth = int(transfer_->xExtent());
        buffer->limit = WiaLargestImageBytes(transfer_->resolution(), transfer_->bits(),
                                             deviceProperties_->bedWidth(), deviceProperties_->bedHeight());
        lastResult_ = transfer_->PerformTransfer(buffer);
        if (lastResult_ == 0) LogWia("ScannerDevice::PerformScan Scan Peformed.");
    }
    // The page count is asked for only after a successful transfer, so it describes the feeder as
    // this scan left it.
    const int pages = lastResult_ == 0 ? deviceProperties_->pagesToScan() : -1;
    char line[64];
    snprintf(line, sizeof line, "%d", pages);
    LogWia("ScannerDevice::PerformScan Pages to scan:");
    LogWia(line);
    return pages;
}
