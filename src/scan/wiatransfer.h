// wiatransfer.h: one scanned image from a WIA scanner into memory. The
// controller writes the properties of a banded memory-bitmap transfer (and a
// region when one is asked for), runs the transfer with the progress window,
// waits while the scanner warms up and stops when Esc is held; the callback
// puts every band into the scan's WiaImageBuffer. UI thread only: WIA calls
// the callback on this thread while the transfer runs.
#pragma once

#include <windows.h>
#include <wia.h>

#include <cstdint>

#include "scan/wiadevice.h"
#include "scan/wiaimage.h"

// PerformTransfer's results besides the scanner's own.
const HRESULT kWiaTransferred = S_OK;
const HRESULT kWiaCancelled = S_FALSE;  // Esc, or the image could not be held (the user was told)
// The scanner never said the transfer had ended: its image is not trusted.
const HRESULT kWiaUnfinished = 2;
// How long the end of a transfer is waited for, in 100 ms steps.
const int kWiaTerminationWaits = 50;

class DataCallback : public IWiaDataCallback {
public:
    explicit DataCallback(WiaImageBuffer* buffer) : buffer_(buffer) {}
    virtual ~DataCallback() = default;
    void resetTransfer();
    bool isTransferComplete() const { return state_ == 2; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE BandedDataCallback(LONG message, LONG status, LONG percent, LONG offset,
                                                 LONG length, LONG reserved, LONG reservedLength,
                                                 BYTE* data) override;

private:
    int64_t announced_ = 0;
    LONG references_ = 0;
    WiaImageBuffer* buffer_;
    int percent_ = 0;
    LONG state_ = 0;  // 0 new, 1 running, 2 ended
};

class DataTransferCntrl : public ScannerProperties {
public:
    // Throws ScannerError when the item cannot transfer or a property cannot be written.
    DataTransferCntrl(IWiaItem* item, IWiaPropertyStorage* storage, int resolution, int bits);
    ~DataTransferCntrl() override;
    bool setProperties();
    // Region in thousandths of an inch within the bed; false when it does not
    // fit or cannot be written.
    bool SetRegion(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom, uint32_t bedWidth,
                   uint32_t bedHeight);
    // kWiaTransferred, kWiaCancelled, kWiaUnfinished, or WIA_ERROR_PAPER_EMPTY
    // after the user was told; any other failure throws.
    HRESULT PerformTransfer(WiaImageBuffer* buffer);
    int bufferSize() const { return bufferSize_; }
    int resolution() const { return resolution_; }
    int bits() const { return bits_; }
    uint32_t xPosition() const { return xPos_; }
    uint32_t xExtent() const { return xExtent_; }
    uint32_t yPosition() const { return yPos_; }
    uint32_t yExtent() const { return yExtent_; }

private:
    HRESULT GetBandedData(DataCallback* callback);
    IWiaDataTransfer* transfer_ = nullptr;
    int bufferSize_ = 0;
    static const int kDefaultBufferSize = 65536;
    uint32_t xPos_ = 0, xExtent_ = 0, yPos_ = 0, yExtent_ = 0;
    int bits_, resolution_;
};
