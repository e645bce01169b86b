// fakewia.h: in-process stand-ins for the WIA device manager and its
// scanners, put behind the device manager's factory: the device enumerator,
// the devices' and items' property storages, the items and a data transfer
// that calls back with a header, bands and the end of the transfer. A test
// describes the scanners (names, accepted resolutions and depths, bed and
// sheet-feed sizes, feeder, pages, status, warm-up, the image and how it
// arrives) and may make any call fail; the fake records what was written.
#pragma once

#include <windows.h>
#include <wia.h>
#include <wiadef.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scan/wiadevice.h"

namespace fakewia {

using Bytes = std::vector<uint8_t>;

// Offset and length are passed on as given; they may overlap, leave gaps or run past the image,
// which lets a test send irregular transfers.
struct Band {
    LONG offset, length;
};

// One scanner as the test describes it. The storages, items and transfers hold its index, not a
// copy, so a change made here during a test shows at the next call.
struct Scanner {
    std::wstring id, name;
    // A property that is absent here reads as VT_EMPTY, which is how a test describes a scanner
    // that lacks it.
    std::map<PROPID, int32_t> device;  // readable device properties
    std::map<PROPID, int32_t> item;    // readable item properties; writes land here
    std::set<int32_t> resolutions;     // accepted by WIA_IPS_XRES; empty: all
    // Unlike the resolutions, an empty set here would refuse every depth.
    std::set<int32_t> depths = {1, 8};
    // What idtGetBandedData answers before it transfers (warming up, paper empty).
    std::vector<HRESULT> answers;
    Bytes image;          // the memory bitmap sent
    // Set apart from the image so that a header can announce more or fewer bytes than really
    // arrive.
    LONG announced = -1;  // the header's size; -1: the image's
    LONG band = 0;        // bytes a band; 0: the buffer size asked for
    std::vector<Band>
        bands;  // when set, sent instead of the image's bands (bytes from the image, zeros past it)
    bool terminate = true;  // sends the end of the transfer
};

struct World {
    std::vector<Scanner> scanners;
    // Most names are those of the calls. Others are "device storage", "item storage", "no scan
    // item" and "write " followed by a property's decimal number. A failure lasts until its name
    // is taken out.
    std::set<std::string> failing;                   // names of calls that fail (see Fails)
    // Only accepted writes are logged. A GUID is logged with the value 0, since the log holds
    // integers alone.
    std::vector<std::pair<PROPID, int32_t>> writes;  // item writes, in order
    std::vector<ULONG> bufferSizes;                  // asked for by each transfer
    // Counts requests, including those that fail or answer with a status instead of an image.
    int transfers = 0;
    // The seams' state: Esc held from this many bands or sleeps on, or
    // through this transfer (-1, 0: never); the clock.
    int escAfterBands = -1, escAfterSleeps = -1, escInTransfer = 0, bandsSent = 0;
    // In centiseconds, and moved only by the fake sleep, so timeouts pass without real waiting.
    uint32_t clock = 0;
    int sleeps = 0;
    bool xp = true;
};
// All the fake COM objects reach their state through this one instance, since the code under test
// creates and releases them itself.
inline World& Wia() {
    static World world;
    return world;
}
inline bool Fails(const char* call) { return Wia().failing.count(call) != 0; }

// Shared IUnknown for the fakes: it answers for IUnknown and the one interface given, and hands
// other requests to Query, which a derived class overrides to offer more.
template <typename Interface, const IID& kIid>
class Object : public Interface {
public:
    // Release deletes through this class, so the destructor has to be virtual for ItemEnumerator
    // to let go of its child.
    virtual ~Object() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return Query(iid, out);
    }
    // A plain counter without interlocking: an object must be used from one thread at a time.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because the member no longer exists after the delete.
        const LONG left = --references_;
        if (left == 0) delete this;
        return ULONG(left);
    }

protected:
    // COM requires the output to be null when an interface is refused, and overrides keep to that.
    virtual HRESULT Query(REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Starts at 1, so the code that creates an object already holds its reference and calls no
    // AddRef before handing it out.
    LONG references_ = 1;
};

// The string belongs to whoever receives it and is released with SysFreeString or by clearing the
// variant. The explicit length keeps embedded nulls.
inline BSTR Text(const std::wstring& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

// A property storage: a device's (readable only), an item's (writes
// checked against what the scanner accepts) or an enumeration element's.
class Storage : public Object<IWiaPropertyStorage, IID_IWiaPropertyStorage> {
public:
    // The kind selects what reads return: kInfo gives the name strings, kDevice the device table
    // and kItem the item table. Writes do not look at it and always land in the item table.
    enum Kind { kInfo, kDevice, kItem };
    Storage(size_t scanner, Kind kind) : scanner_(scanner), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE ReadMultiple(ULONG count, const PROPSPEC specs[],
                                           PROPVARIANT values[]) override {
        Scanner& s = Wia().scanners[scanner_];
        if (kind_ == kInfo) {
            if (Fails("ReadDeviceInfo")) return E_FAIL;
            for (ULONG i = 0; i < count; i++) {
                values[i].vt = VT_BSTR;
                // Any property other than the device ID is answered with the name, so an
                // enumeration element carries just these two.
                values[i].bstrVal = Text(specs[i].propid == WIA_DIP_DEV_ID ? s.id : s.name);
            }
            return S_OK;
        }
        const std::map<PROPID, int32_t>& table = kind_ == kDevice ? s.device : s.item;
        HRESULT result = S_OK;
        for (ULONG i = 0; i < count; i++) {
            auto found = table.find(specs[i].propid);
            values[i].vt = VT_EMPTY;
            if (found == table.end()) {
                // One missing property does not stop the loop: it stays VT_EMPTY, the rest are
                // filled in, and the whole call returns S_FALSE. As SUCCEEDED accepts S_FALSE, a
                // reader has to look at each variant's type.
                result = S_FALSE;
                continue;
            }
            values[i].vt = VT_I4;
            values[i].lVal = found->second;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[],
                                            PROPID) override {
        Scanner& s = Wia().scanners[scanner_];
        // Properties are taken in order and the first refusal ends the call. Those before it stay
        // written and logged, so a batch is not all or nothing.
        for (ULONG i = 0; i < count; i++) {
            const PROPID id = specs[i].propid;
            if (Fails(("write " + std::to_string(id)).c_str())) return E_INVALIDARG;
            // GUID values are accepted unchecked and not stored, so a later read does not find
            // them.
            if (values[i].vt == VT_CLSID) {
                Wia().writes.push_back({id, 0});
                continue;
            }
            const int32_t v = values[i].lVal;
            // A refused resolution leaves neither a log entry nor a stored value. With only 300 in
            // the set, a write of 200 returns E_INVALIDARG and the item still reads its earlier
            // value.
            if (id == WIA_IPS_XRES && !s.resolutions.empty() && !s.resolutions.count(v)) return E_INVALIDARG;
            if (id == WIA_IPA_DEPTH && !s.depths.count(v)) return E_INVALIDARG;
            Wia().writes.push_back({id, v});
            // The buffer size is logged but not stored, so the item goes on reporting the
            // scanner's own value: a flatbed still reads 65536 after a smaller one is written.
            if (id != WIA_IPA_BUFFER_SIZE) s.item[id] = v;
        }
        return S_OK;
    }
    // Calls that the fake does not model return E_NOTIMPL, here and in the classes below, so code
    // that begins to use one sees a failure and not an empty success.
    HRESULT STDMETHODCALLTYPE DeleteMultiple(ULONG, const PROPSPEC[]) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadPropertyNames(ULONG, const PROPID[], LPOLESTR[]) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WritePropertyNames(ULONG, const PROPID[], const LPOLESTR[]) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeletePropertyNames(ULONG, const PROPID[]) override { return E_NOTIMPL; }
    // Writes take effect at once, so there is nothing left to commit or revert.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Enum(IEnumSTATPROPSTG**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTimes(const FILETIME*, const FILETIME*, const FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATPROPSETSTG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyAttributes(ULONG, PROPSPEC[], ULONG[], PROPVARIANT[]) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetCount(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyStream(GUID*, IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPropertyStream(GUID*, IStream*) override { return E_NOTIMPL; }

private:
    size_t scanner_;
    Kind kind_;
};

// The scan item's banded transfer.
inline HRESULT SendImage(Scanner& s, PWIA_DATA_TRANSFER_INFO info, IWiaDataCallback* callback) {
    // Sends the header, then the bands, then the end message, all from inside the idtGetBandedData
    // call. The callback has therefore run for the last time when that call returns.
    World& w = Wia();
    WIA_DATA_CALLBACK_HEADER header = {};
    header.lSize = sizeof header;
    header.guidFormatID = {
        0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}
    };
    // Follows the image unless the test announces another size; 0 is a valid announcement, which
    // is why the test is for -1 and not for zero.
    header.lBufferSize = s.announced >= 0 ? s.announced : LONG(s.image.size());
    callback->BandedDataCallback(IT_MSG_DATA_HEADER, IT_STATUS_TRANSFER_FROM_DEVICE, 0, 0, sizeof header, 0,
                                 0, reinterpret_cast<BYTE*>(&header));
    std::vector<Band> bands = s.bands;
    if (bands.empty()) {
        // Without a band size, each band is half the buffer size asked for. For 65536 bytes the
        // step is 32768, and an image of 70000 bytes goes out as 32768, 32768 and 4464. The buffer
        // size must be at least 2 here, or the loop would not move on.
        const LONG step = s.band ? s.band : LONG(info->ulBufferSize / 2);
        for (LONG at = 0; at < LONG(s.image.size()); at += step)
            bands.push_back({at, std::min<LONG>(step, LONG(s.image.size()) - at)});
    }
    for (const Band& b : bands) {
        // Starts as zeros and is filled only as far as the image reaches: with an image of 100
        // bytes, a band at 90 of length 20 carries 10 image bytes and 10 zeros.
        Bytes chunk(size_t(b.length), 0);
        for (LONG i = 0; i < b.length && b.offset + i < LONG(s.image.size()); i++)
            chunk[size_t(i)] = s.image[size_t(b.offset + i)];
        // Computed in 64 bits, as a product with 100 would overflow a LONG from about 21 million
        // bytes on. An empty image counts as 100 to avoid dividing by zero, and bands past the
        // image give more than 100.
        const LONG percent =
            s.image.empty() ? 100 : LONG(int64_t(b.offset + b.length) * 100 / LONG(s.image.size()));
        // Counted before the callback, so that an Esc check made inside it already sees this band.
        w.bandsSent++;
        const HRESULT answer = callback->BandedDataCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT,
                                                            percent, b.offset, b.length, 0, 0, chunk.data());
        // Only S_FALSE stops the transfer, and then no end message follows. Other answers,
        // failures included, are ignored and the next band is sent.
        if (answer == S_FALSE) return S_FALSE;  // the client cancelled
    }
    if (s.terminate)
        callback->BandedDataCallback(IT_MSG_TERMINATION, IT_STATUS_TRANSFER_TO_CLIENT, 100, 0, 0, 0, 0,
                                     nullptr);
    return S_OK;
}

class Transfer : public Object<IWiaDataTransfer, IID_IWiaDataTransfer> {
public:
    explicit Transfer(size_t scanner) : scanner_(scanner) {}
    HRESULT STDMETHODCALLTYPE idtGetData(LPSTGMEDIUM, IWiaDataCallback*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE idtGetBandedData(PWIA_DATA_TRANSFER_INFO info,
                                               IWiaDataCallback* callback) override {
        World& w = Wia();
        Scanner& s = w.scanners[scanner_];
        // Counted and logged before any failure, so refused attempts show up too and take up a
        // number for escInTransfer.
        w.transfers++;
        w.bufferSizes.push_back(info->ulBufferSize);
        if (Fails("idtGetBandedData")) return WIA_ERROR_DEVICE_COMMUNICATION;
        // Each queued answer uses up one request and sends nothing. With two answers queued, the
        // third request delivers the image, which lets a test check retries.
        if (!s.answers.empty()) {
            const HRESULT answer = s.answers.front();
            s.answers.erase(s.answers.begin());
            return answer;
        }
        return SendImage(s, info, callback);
    }
    HRESULT STDMETHODCALLTYPE idtQueryGetData(WIA_FORMAT_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE idtEnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE idtGetExtendedTransferInfo(PWIA_EXTENDED_TRANSFER_INFO) override {
        return E_NOTIMPL;
    }

private:
    size_t scanner_;
};

class Item;

class ItemEnumerator : public Object<IEnumWiaItem, IID_IEnumWiaItem> {
public:
    // Takes over the creator's reference and does not add one, so the destructor's Release
    // balances the new. A null child makes an empty enumeration.
    explicit ItemEnumerator(IWiaItem* child) : child_(child) {}
    ~ItemEnumerator() override {
        if (child_) child_->Release();
    }
    // Hands out one item at most, whatever number is asked for. It writes the fetched count
    // unconditionally, so the caller must pass a pointer for it.
    HRESULT STDMETHODCALLTYPE Next(ULONG, IWiaItem** out, ULONG* fetched) override {
        *fetched = 0;
        if (!child_ || given_) return S_FALSE;
        given_ = true;
        // The caller gets a reference of its own, and the enumerator keeps the first so that Reset
        // can offer the child again.
        child_->AddRef();
        *out = child_;
        *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        given_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWiaItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(ULONG*) override { return E_NOTIMPL; }

private:
    IWiaItem* child_;
    bool given_ = false;
};

// The root item (a device) or its one scan item.
class Item : public Object<IWiaItem, IID_IWiaItem> {
public:
    Item(size_t scanner, bool root) : scanner_(scanner), root_(root) {}
    HRESULT STDMETHODCALLTYPE GetItemType(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AnalyzeItem(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumChildItems(IEnumWiaItem** out) override {
        // "no scan item" is not an error: the call succeeds and the enumeration is empty, just as
        // it is for the scan item, which has no children.
        if (Fails("EnumChildItems")) return E_FAIL;
        *out = new ItemEnumerator(root_ && !Fails("no scan item") ? new Item(scanner_, false) : nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateChildItem(LONG, BSTR, BSTR, IWiaItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumRegisterEventInfo(LONG, const GUID*, IEnumWIA_DEV_CAPS**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindItemByName(LONG, BSTR, IWiaItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeviceDlg(HWND, LONG, LONG, LONG*, IWiaItem***) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeviceCommand(LONG, const GUID*, IWiaItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRootItem(IWiaItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDeviceCapabilities(LONG, IEnumWIA_DEV_CAPS**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DumpItemData(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DumpDrvItemData(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DumpTreeItemData(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Diagnostic(ULONG, BYTE*) override { return E_NOTIMPL; }

protected:
    // Both kinds of item give a property storage, but only the scan item offers a data transfer.
    // Each request makes a separate object with its own count, so it may outlive the item and must
    // be released on its own.
    HRESULT Query(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IWiaPropertyStorage)) {
            if (Fails(root_ ? "device storage" : "item storage")) return E_NOINTERFACE;
            *out = static_cast<IWiaPropertyStorage*>(
                new Storage(scanner_, root_ ? Storage::kDevice : Storage::kItem));
            return S_OK;
        }
        if (!root_ && IsEqualIID(iid, IID_IWiaDataTransfer)) {
            if (Fails("IWiaDataTransfer")) return E_NOINTERFACE;
            *out = static_cast<IWiaDataTransfer*>(new Transfer(scanner_));
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    size_t scanner_;
    bool root_;
};

class DeviceEnumerator : public Object<IEnumWIA_DEV_INFO, IID_IEnumWIA_DEV_INFO> {
public:
    // Compares with the live scanner list at each step. The index is passed to the storage before
    // it moves on, so the first element describes scanner 0.
    HRESULT STDMETHODCALLTYPE Next(ULONG, IWiaPropertyStorage** out, ULONG* fetched) override {
        *fetched = 0;
        if (next_ >= Wia().scanners.size()) return S_FALSE;
        *out = new Storage(next_++, Storage::kInfo);
        *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWIA_DEV_INFO**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) override {
        *count = ULONG(Wia().scanners.size());
        return S_OK;
    }

private:
    size_t next_ = 0;
};

class Manager : public Object<IWiaDevMgr, IID_IWiaDevMgr> {
public:
    HRESULT STDMETHODCALLTYPE EnumDeviceInfo(LONG flag, IEnumWIA_DEV_INFO** out) override {
        // Only an enumeration of local devices is accepted; any other flag fails in the same way
        // as a forced error.
        if (Fails("EnumDeviceInfo") || flag != WIA_DEVINFO_ENUM_LOCAL) return E_FAIL;
        *out = new DeviceEnumerator;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(BSTR id, IWiaItem** out) override {
        *out = nullptr;
        // The output is already null here, so neither a forced failure nor an unknown ID leaves
        // the caller with a stale pointer.
        if (Fails("CreateDevice")) return E_FAIL;
        // The ID must match in full, including case. If two scanners share one, the first is
        // opened.
        for (size_t i = 0; i < Wia().scanners.size(); i++)
            if (Wia().scanners[i].id == id) {
                *out = new Item(i, true);
                return S_OK;
            }
        return WIA_S_NO_DEVICE_AVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE SelectDeviceDlg(HWND, LONG, LONG, BSTR*, IWiaItem**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SelectDeviceDlgID(HWND, LONG, LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetImageDlg(HWND, LONG, LONG, LONG, IWiaItem*, BSTR, GUID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RegisterEventCallbackProgram(LONG, BSTR, const GUID*, BSTR, BSTR, BSTR,
                                                           BSTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*,
                                                             IUnknown**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RegisterEventCallbackCLSID(LONG, BSTR, const GUID*, const GUID*, BSTR, BSTR,
                                                         BSTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AddDeviceDlg(HWND, LONG) override { return E_NOTIMPL; }
};

// Takes the place of creating the device manager through COM. The output is not touched on
// failure.
inline HRESULT CreateManager(IWiaDevMgr** out) {
    if (Fails("CoCreateInstance")) return REGDB_E_CLASSNOTREG;
    *out = new Manager;
    return S_OK;
}

// A fresh world behind the seams: a clock that the sleeps move on, Esc as
// the world says.
inline void Install() {
    // Must come before the test describes its scanners, because it throws away all that was set or
    // recorded before.
    Wia() = World{};
    WiaSystem system;
    system.createDeviceManager = CreateManager;
    // The conditions are joined by "or". The band and sleep limits keep Esc held once they are
    // reached: with escAfterBands at 2 it is down from the second band's callback on. The transfer
    // condition holds only until the next transfer begins.
    system.escapeHeld = [] {
        const World& w = Wia();
        return (w.escAfterBands >= 0 && w.bandsSent >= w.escAfterBands) ||
               (w.escAfterSleeps >= 0 && w.sleeps >= w.escAfterSleeps) ||
               (w.escInTransfer > 0 && w.transfers == w.escInTransfer);
    };
    system.centiseconds = [] { return Wia().clock; };
    system.sleepMilliseconds = [](int ms) {
        Wia().sleeps++;
        // Ten milliseconds make one tick. A sleep shorter than that counts as a sleep but leaves
        // the clock where it is, so a wait that watches only the clock would not end on such
        // sleeps.
        Wia().clock += uint32_t(ms / 10);
    };
    system.xpOrLater = [] { return Wia().xp; };
    SetWiaSystemForTesting(system);
}
// Hands back a default-constructed set of functions, so that later tests do not reach this fake.
inline void Uninstall() { SetWiaSystemForTesting(WiaSystem{}); }

// Low byte first, as a bitmap header stores its fields.
inline void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A memory bitmap: 40-byte header (height as given), the colour table
// (black then white for 1 bit, a grey ramp for 8), then rows.
inline Bytes MemoryBitmap(int32_t width, int32_t height, int bits, const Bytes& rows) {
    // There is no file header: the block starts at the 40-byte information header, as a bitmap in
    // memory does. The rows begin at 40 + 2 * 4 = 48 for 1 bit and at 40 + 256 * 4 = 1064 for 8.
    Bytes b;
    Put32(&b, 40);
    Put32(&b, uint32_t(width));
    // A negative height keeps its bit pattern through the cast and so still marks a top-down
    // bitmap.
    Put32(&b, uint32_t(height));
    Put16(&b, 1);
    Put16(&b, uint32_t(bits));
    // Compression, image size, the two resolutions and the two colour counts. Zero stands for
    // uncompressed data and a full colour table, which the next loop supplies.
    for (int i = 0; i < 6; i++) Put32(&b, 0);
    for (uint32_t i = 0; i < (1u << bits); i++) {
        // Multiplying by 0x010101 copies the level into all three colours: entry 128 becomes
        // 0x808080. One bit needs its own case, as the ramp would make entry 1 nearly black.
        const uint32_t grey = bits == 1 ? (i ? 0xFFFFFFu : 0u) : i * 0x010101u;
        Put32(&b, grey);
    }
    // Rows are appended as given, so the caller has to pad each to a multiple of 4 bytes and put
    // them in the order the height's sign implies.
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A flatbed of 8.5 x 11.7 inches taking 50 to 1200 dpi, 1 and 8 bits.
inline Scanner Flatbed(const wchar_t* name, const wchar_t* id) {
    // The resolution set stays empty, so the fake itself refuses none; a test that needs a refusal
    // fills it in. The depths keep their default of 1 and 8.
    Scanner s;
    s.name = name;
    s.id = id;
    // Bed sizes are in thousandths of an inch, so 8500 is 8.5 inches; at 300 dpi that makes 2550
    // pixels across.
    s.device[WIA_DPS_HORIZONTAL_BED_SIZE] = 8500;
    s.device[WIA_DPS_VERTICAL_BED_SIZE] = 11700;
    // No capability bits are set, so the scanner reports no document feeder.
    s.device[WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES] = 0;
    s.item[WIA_IPA_BUFFER_SIZE] = 65536;
    return s;
}

}  // namespace fakewia
