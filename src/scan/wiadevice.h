// wiadevice.h: the WIA scanners of the machine. DeviceManager lists them and
// opens the one the user selected; ScannerDevice holds it with its scan item;
// ScannerDeviceProperties and ScannerItemProperties read what it can do and
// write the properties of a scan. Every failure of a step is thrown as a
// ScannerError naming the step; property reads and writes never throw, they
// answer false and leave a line in the object's error text. UI thread only:
// every call blocks until WIA answers.
#pragma once

#include <windows.h>
#include <wia.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What WIA work needs of the system, replaced by tests: the device manager
// (CoCreateInstance of the local server in the program), whether Esc is held,
// a clock in centiseconds, a sleep, and whether the system is XP (NT 5.1) or
// later. Unset entries use the system's.
struct WiaSystem {
    HRESULT (*createDeviceManager)(IWiaDevMgr** out) = nullptr;
    bool (*escapeHeld)() = nullptr;
    uint32_t (*centiseconds)() = nullptr;
    void (*sleepMilliseconds)(int ms) = nullptr;
    bool (*xpOrLater)() = nullptr;
};
void SetWiaSystemForTesting(const WiaSystem& system);
HRESULT CreateWiaDevMgr(IWiaDevMgr** out);
bool WiaEscapeHeld();
uint32_t WiaCentiseconds();
void WiaSleep(int ms);
bool WiaSystemIsXpOrLater();

// A failed step: its HRESULT (0 when it has none), a fixed sentence and the
// step that failed.
struct ScannerError {
    HRESULT code;
    std::string message, where;
};

const char* WiaErrorName(HRESULT code);
const char* WiaPropertyName(PROPID id);

// Reads and writes one property at a time of a property storage, always as
// 32-bit values.
class ScannerProperties {
public:
    explicit ScannerProperties(IWiaPropertyStorage* storage);
    virtual ~ScannerProperties() = default;
    ScannerProperties(const ScannerProperties&) = delete;
    ScannerProperties& operator=(const ScannerProperties&) = delete;
    bool setProperty(PROPID id, int32_t value);
    bool setProperty(PROPID id, const GUID& format);
    // On success the value is in value().
    bool getProperty(PROPID id);
    int32_t value() const { return value_; }
    const std::wstring& errorText() const { return errors_; }

protected:
    IWiaPropertyStorage* storage_;
    HRESULT lastResult_ = 0;
    std::wstring errors_;

private:
    bool Write(PROPVARIANT* variant, PROPID id);
    int32_t value_ = 0;
};

class ScannerDeviceProperties : public ScannerProperties {
public:
    explicit ScannerDeviceProperties(IWiaPropertyStorage* storage);
    // The capability bits, 0 when unreadable.
    int32_t readDocumentHandling();
    void readBedSize();
    int pagesToScan();
    bool isReadyToScan();
    bool hasFeeder() const { return hasFeeder_; }
    int bedWidth() const { return bedWidth_; }    // thousandths of an inch; 0 unknown
    int bedHeight() const { return bedHeight_; }  // thousandths of an inch; 0 unknown

private:
    bool canDetectFeeder_ = false, hasFeeder_ = false;
    int bedHeight_ = 0, bedWidth_ = 0;
};

class ScannerItemProperties : public ScannerProperties {
public:
    explicit ScannerItemProperties(IWiaPropertyStorage* storage);
    void probeResolutions();
    void probeBitDepths();
    std::vector<int> resolutions() const { return resolutions_; }
    std::vector<int> bitDepths() const { return bitDepths_; }

private:
    std::vector<int> resolutions_, bitDepths_;
};

class DataTransferCntrl;
struct WiaImageBuffer;

class ScannerDevice {
public:
    // Takes the root item's reference, also when it throws.
    explicit ScannerDevice(IWiaItem* root);
    ~ScannerDevice();
    ScannerDevice(const ScannerDevice&) = delete;
    ScannerDevice& operator=(const ScannerDevice&) = delete;
    ScannerDeviceProperties& device() { return *deviceProperties_; }
    ScannerItemProperties& item() { return *itemProperties_; }
    // A new transfer controller for the resolution (dpi) and depth; true
    // when the scanner is ready.
    bool PrepareForScan(int resolution, int bits);
    // The same with a region in thousandths of an inch; throws when the
    // region does not fit the bed or cannot be written.
    bool PrepareForScan(int resolution, int bits, int left, int right, int top, int bottom);
    // The pages the scanner has to scan, -1 when the transfer did not succeed.
    int PerformScan(WiaImageBuffer* buffer);
    DataTransferCntrl* transfer() const { return transfer_.get(); }

private:
    void ReplaceTransfer(int resolution, int bits);
    IWiaItem* root_ = nullptr;
    IWiaItem* item_ = nullptr;
    IWiaPropertyStorage* itemStorage_ = nullptr;
    IWiaPropertyStorage* deviceStorage_ = nullptr;
    std::unique_ptr<ScannerDeviceProperties> deviceProperties_;
    std::unique_ptr<ScannerItemProperties> itemProperties_;
    std::unique_ptr<DataTransferCntrl> transfer_;
    HRESULT lastResult_ = 0;
};

class DeviceManager {
public:
    DeviceManager();
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;
    HRESULT createScannerList();
    std::vector<std::wstring> deviceNames() const;
    // The device whose name equals the selected one ignoring case, opened; null when none.
    ScannerDevice* OpenScanner(const wchar_t* selected);
    ScannerDevice* openScanner() const { return open_.get(); }
    HRESULT lastResult() const { return lastResult_; }

private:
    struct Scanner {
        std::wstring id, name;  // name: at most 255 characters
    };
    std::unique_ptr<ScannerDevice> open_;
    IWiaDevMgr* manager_ = nullptr;
    std::vector<Scanner> scanners_;
    HRESULT lastResult_ = 0;
};

// Logs a line of WIA work in the scan log, converted to ANSI.
void LogWia(const wchar_t* text);
void LogWia(const char* text);
