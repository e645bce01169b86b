// wiatransfer.cpp: see wiatransfer.h.
#include "scan/wiatransfer.h"

#include <wiadef.h>

#include <cstdlib>
#include <string>

#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"
#include "scan/scanflow.h"
#include "scan/scanmessages.h"

namespace {

// B96B3CAA-0728-11D3-9D7B-0000F81EF32E: WIA's memory bitmap.
const GUID kMemoryBitmap = {
    0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}
};

void ShowProgress(UINT text) {
    const std::wstring line = ResourceString(text);
    ShowProgressWindow(line.c_str(), false, true);
}

}  // namespace

// GetBandedData calls this before each attempt, so a retry after warming up does not add its bands
// to those of the failed one. The buffer's limit survives the reset.
void DataCallback::resetTransfer() {
    state_ = 1;
    announced_ = 0;
    percent_ = 0;
    buffer_->Reset();
}

HRESULT DataCallback::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWiaDataCallback)) {
        // The caller receives a reference of its own and must release it.
        AddRef();
        *out = static_cast<IWiaDataCallback*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG DataCallback::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG DataCallback::Release() {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    // The count comes from the local copy, since the object may already be deleted here.
    return ULONG(count);
}

// WIA calls this for each step of a transfer. S_OK lets it go on and S_FALSE asks it to stop.
HRESULT DataCallback::BandedDataCallback(LONG message, LONG, LONG percent, LONG offset, LONG length, LONG,
                                         LONG, BYTE* data) {
    switch (message) {
    case IT_MSG_DATA_HEADER:
        // The header is read only when as many bytes as it has arrived.
        if (data && length >= LONG(sizeof(WIA_DATA_CALLBACK_HEADER))) {
            const auto* header = reinterpret_cast<const WIA_DATA_CALLBACK_HEADER*>(data);
            if (header->lBufferSize != 0) {
                announced_ = header->lBufferSize;
                // The result can be ignored: a failed allocation sets allocationFailed, which
                // PerformTransfer checks afterwards. Without an announced size the block simply
                // grows band by band.
                buffer_->TakeHeader(announced_);
            }
        }
        break;
    case IT_MSG_DATA:
        if (length == 0) break;
        // A band that cannot be held ends the transfer: no later band can
        // make the image whole again.
        if (!buffer_->TakeBand(offset, data, length)) return S_FALSE;
        percent_ = percent;
        SetProgressPercent(percent);
        // Esc is looked at once per non-empty band, after the band has been stored.
        if (WiaEscapeHeld()) return S_FALSE;
        break;
    case IT_MSG_TERMINATION: InterlockedIncrement(&state_); break;
    default: break;
    }
    return S_OK;
}

DataTransferCntrl::DataTransferCntrl(IWiaItem* item, IWiaPropertyStorage* storage, int resolution, int bits)
    : ScannerProperties(storage), bits_(bits), resolution_(resolution) {
    if (!item)
        throw ScannerError{0, "Unable to transfer information.",
                           "DataTransferCntrl::DataTransferCntrl Invalid arg(s)"};
    bufferSize_ = kDefaultBufferSize;
    lastResult_ = item->QueryInterface(IID_IWiaDataTransfer, reinterpret_cast<void**>(&transfer_));
    if (FAILED(lastResult_) || !transfer_)
        throw ScannerError{lastResult_, "Unable to transfer information.",
                           "DataTransferCntrl::DataTransferCntrl QueryInterface() IID_IWiaDataTransfer"};
    if (!setProperties()) {
        std::string where = "DataTransferCntrl::DataTransferCntrl setProperties() ";
        // The error text is wide and the exception's string narrow, so characters outside ASCII
        // become question marks.
        for (wchar_t c : errorText()) where += c < 128 ? char(c) : '?';
        const HRESULT code = lastResult_;
        // A destructor does not run for an object whose constructor throws, so the interface must
        // be released here.
        transfer_->Release();
        transfer_ = nullptr;
        throw ScannerError{code, "Unable to set image properties.", where};
    }
}

DataTransferCntrl::~DataTransferCntrl() {
    if (transfer_) transfer_->Release();
}

// Each write stands before "&& ok", so all are attempted after a failure and the error text can
// name every refused property. One failure still makes the result false.
bool DataTransferCntrl::setProperties() {
    const int dpi = resolution_ ? resolution_ : 200;
    bool ok = setProperty(WIA_IPA_TYMED, TYMED_CALLBACK);
    const bool sized = getProperty(WIA_IPA_BUFFER_SIZE);
    // The scanner's size counts only when the callback mode was accepted and the size is positive.
    bufferSize_ = ok && sized && value() > 0 ? value() : kDefaultBufferSize;
    ok = sized && ok;
    ok = setProperty(WIA_IPA_FORMAT, kMemoryBitmap) && ok;
    ok = setProperty(WIA_IPS_XRES, dpi) && ok;
    ok = setProperty(WIA_IPS_YRES, dpi) && ok;
    ok = setProperty(WIA_IPA_DATATYPE, bits_ == 8 ? WIA_DATA_GRAYSCALE : WIA_DATA_THRESHOLD) && ok;
    ok = setProperty(WIA_IPA_DEPTH, bits_) && ok;
    return ok;
}

// Takes thousandths of an inch. A bedHeight of 0 means unknown and skips the check of the bottom
// edge, but a bedWidth of 0 rejects every region. The resolution must be nonzero, although
// setProperties replaces 0 by 200.
bool DataTransferCntrl::SetRegion(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom,
                                  uint32_t bedWidth, uint32_t bedHeight) {
    const bool valid = left < right && right <= bedWidth && top < bottom && resolution_ != 0 &&
                       (bedHeight == 0 || bottom <= bedHeight);
    if (!valid) return false;
    const float r = float(uint32_t(resolution_));
    const auto pixels = [r](uint32_t thousandths) { return uint32_t(r * (float(thousandths) / 1000.0f)); };
    xPos_ = pixels(left);
    // The extent is the difference of the truncated edges, not the truncated width, so the right
    // edge stays in place. At 300 dpi, 1003 to 2007 gives pixels 300 to 602, an extent of 302,
    // while the width alone would give 301.
    xExtent_ = pixels(right) - xPos_;
    yPos_ = pixels(top);
    yExtent_ = pixels(bottom) - yPos_;
    // The chain stops at the first refused write; those before it stay written.
    return setProperty(WIA_IPS_XPOS, int32_t(xPos_)) && setProperty(WIA_IPS_XEXTENT, int32_t(xExtent_)) &&
           setProperty(WIA_IPS_YPOS, int32_t(yPos_)) && setProperty(WIA_IPS_YEXTENT, int32_t(yExtent_));
}

HRESULT DataTransferCntrl::GetBandedData(DataCallback* callback) {
    WIA_DATA_TRANSFER_INFO info = {};
    info.ulSize = sizeof info;
    info.ulSection = 0;
    // Multiplied in 64 bits so that a large size does not overflow a signed 32-bit product; 65536
    // gives 131072.
    info.ulBufferSize = ULONG(2 * int64_t(bufferSize_));
    info.bDoubleBuffer = TRUE;
    callback->resetTransfer();
    return transfer_->idtGetBandedData(&info, callback);
}

HRESULT DataTransferCntrl::PerformTransfer(WiaImageBuffer* buffer) {
    auto* made = new DataCallback(buffer);
    IWiaDataCallback* callback = nullptr;
    const HRESULT queried = made->QueryInterface(IID_IWiaDataCallback, reinterpret_cast<void**>(&callback));
    if (FAILED(queried)) {
        // The failed query took no reference, so there is none whose release would delete the
        // object.
        delete made;
        throw ScannerError{queried, "Unable to set data callback.",
                           "DataTransferCntrl::PerformTransfer QueryInterface() IID_IWiaDataCallback"};
    }
    // Closes the window and gives back the reference on every way out, throws included. Until then
    // the callback stays alive for the wait at the end.
    struct Held {
        IWiaDataCallback* callback;
        ~Held() {
            CloseProgressWindow();
            callback->Release();
        }
    } held{callback};
    ShowProgress(IDS_SCANNING_PAGE);
    HRESULT result = GetBandedData(made);
    // At most ten retries follow the first attempt; a scanner still warming up after them ends in
    // the throw below.
    for (int attempt = 0; result == WIA_ERROR_WARMING_UP && attempt < 10; attempt++) {
        ShowProgress(IDS_SCANNER_WARMING_UP);
        // Milliseconds, capped at ten seconds, and 0 when unreadable. A value of 5000 gives a
        // duration of 500 centiseconds, so 250 elapsed shows 50 percent.
        const int wait = getProperty(WIA_IPS_WARM_UP_TIME) ? std::min(std::abs(value()), 10000) : 0;
        const uint32_t duration = uint32_t(wait / 10), start = WiaCentiseconds();
        bool cancelled = false;
        do {
            // Sleeping before the test leaves a pause between attempts even when the duration is
            // 0.
            WiaSleep(100);
            // Unsigned subtraction and the mask keep the difference right when the clock wraps, at
            // 31 or 32 bits: from 0x7FFFFFFE to 1 is 3.
            const uint32_t elapsed = (WiaCentiseconds() - start) & 0x7FFFFFFF;
            SetProgressPercent(duration ? int(std::min<uint32_t>(elapsed, duration) * 100 / duration) : 100);
            if (WiaEscapeHeld()) cancelled = true;
            if (cancelled || elapsed >= duration) break;
        } while (true);
        if (cancelled) {
            result = kWiaCancelled;
            break;
        }
        ShowProgress(IDS_SCANNING_PAGE);
        result = GetBandedData(made);
    }
    CloseProgressWindow();
    // Tested before the result, because a failed allocation at the header does not itself stop the
    // transfer, which may still report success.
    if (buffer->allocationFailed) {
        // Bands were refused: what arrived is not a whole page.
        MessageBoxById(IDS_SCAN_NO_MEMORY);
        return kWiaCancelled;
    }
    if (result == WIA_ERROR_PAPER_EMPTY) {
        if (ScanState.namePrompt)
            MessageBoxById(IDS_NO_PAGE_IN_SCANNER);
        else
            PostMessageW(MainFrameWindow, PM_READNEXTPAGE, 0, 0);
        return result;
    }
    if (result == kWiaTransferred) {
        // The call can return before the termination message has been seen, so the callback is
        // polled every 100 ms, up to kWiaTerminationWaits times.
        for (int waits = 0; !made->isTransferComplete(); waits++) {
            if (waits == kWiaTerminationWaits) {
                LogWia("DataTransferCntrl::PerformTransfer No end of transfer from the scanner.");
                return kWiaUnfinished;
            }
            WiaSleep(100);
        }
        return result;
    }
    if (result == kWiaCancelled) return result;
    throw ScannerError{
        result, "Unable to start data transfer.",
        std::string("DataTransferCntrl::PerformTransfer idtGetBandedData ") + WiaErrorName(result)};
}
