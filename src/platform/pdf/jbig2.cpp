// jbig2.cpp: JBIG2 images through libjbig2dec (embedded streams, with the
// shared segments of /JBIG2Globals).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/pdf/imagedecode.h"

// Last, and undone at once: for C compilers without inline the header defines
// inline as nothing, which in C++ would turn every later inline function into
// a duplicate definition.
#include <jbig2.h>
#undef inline

namespace pdf {

namespace {

// The decoder sizes its buffers from the stream's own page and region
// headers; a damaged header must not ask for gigabytes. Every block carries
// its size in front so that the total can be kept.
const size_t kMaxJbig2Bytes = size_t(256) << 20;

struct CappedAllocator {
    Jbig2Allocator base;  // first member: the library only sees a Jbig2Allocator*
    size_t used;
    char message[160];
};

const size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                  : sizeof(size_t);

void* CappedAlloc(Jbig2Allocator* a, size_t size) {
    CappedAllocator* cap = reinterpret_cast<CappedAllocator*>(a);
    if (size > kMaxJbig2Bytes - cap->used) return nullptr;
    char* block = static_cast<char*>(malloc(size + kHeader));
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    cap->used += size;
    return block + kHeader;
}

void CappedFree(Jbig2Allocator* a, void* p) {
    if (!p) return;
    CappedAllocator* cap = reinterpret_cast<CappedAllocator*>(a);
    char* block = static_cast<char*>(p) - kHeader;
    size_t size;
    memcpy(&size, block, sizeof size);
    cap->used -= size;
    free(block);
}

void* CappedRealloc(Jbig2Allocator* a, void* p, size_t size) {
    if (!p) return CappedAlloc(a, size);
    CappedAllocator* cap = reinterpret_cast<CappedAllocator*>(a);
    char* block = static_cast<char*>(p) - kHeader;
    size_t old;
    memcpy(&old, block, sizeof old);
    if (size > old && size - old > kMaxJbig2Bytes - cap->used) return nullptr;
    char* grown = static_cast<char*>(realloc(block, size + kHeader));
    if (!grown) return nullptr;
    memcpy(grown, &size, sizeof size);
    cap->used = cap->used - old + size;
    return grown + kHeader;
}

// Keeps the first fatal message for the exception's text.
void OnJbig2Error(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
    CappedAllocator* cap = static_cast<CappedAllocator*>(data);
    if (severity != JBIG2_SEVERITY_FATAL || cap->message[0] || !msg) return;
    strncpy(cap->message, msg, sizeof cap->message - 1);
    cap->message[sizeof cap->message - 1] = '\0';
}

}  // namespace

std::string DecodeJbig2(const std::string& data, const std::string& globals, int32_t width, int32_t height) {
    CappedAllocator cap{
        {CappedAlloc, CappedFree, CappedRealloc},
        0, ""
    };
    Jbig2GlobalCtx* shared = nullptr;
    bool ok = true;
    if (!globals.empty()) {
        Jbig2Ctx* g = jbig2_ctx_new(&cap.base, JBIG2_OPTIONS_EMBEDDED, nullptr, OnJbig2Error, &cap);
        ok = g &&
             jbig2_data_in(g, reinterpret_cast<const unsigned char*>(globals.data()), globals.size()) >= 0;
        if (g) shared = jbig2_make_global_ctx(g);  // takes g over, also after an error
    }
    Jbig2Ctx* ctx =
        ok ? jbig2_ctx_new(&cap.base, JBIG2_OPTIONS_EMBEDDED, shared, OnJbig2Error, &cap) : nullptr;
    Jbig2Image* page = nullptr;
    if (ctx && jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) >= 0 &&
        jbig2_complete_page(ctx) >= 0)
        page = jbig2_page_out(ctx);
    // The image's own size rules: the page may be smaller (the rest is white)
    // or larger (cut). Rows are packed as DeviceGray samples: 0 is black, while
    // JBIG2 writes 1 for black.
    size_t rowBytes = (size_t(width) + 7) / 8;
    std::string out;
    if (page) {
        out.assign(rowBytes * size_t(height), '\xFF');
        size_t copyBytes = std::min<size_t>(rowBytes, (size_t(page->width) + 7) / 8);
        uint32_t rows = std::min<uint32_t>(page->height, uint32_t(height));
        for (uint32_t y = 0; y < rows; y++)
            for (size_t i = 0; i < copyBytes; i++)
                out[y * rowBytes + i] = char(~page->data[size_t(y) * page->stride + i]);
        // Bits past the page's right edge came from the padding of its rows.
        if (page->width < uint32_t(width) && page->width % 8)
            for (uint32_t y = 0; y < rows; y++)
                out[y * rowBytes + copyBytes - 1] |= char(0xFF >> (page->width % 8));
        jbig2_release_page(ctx, page);
    }
    if (ctx) jbig2_ctx_free(ctx);
    if (shared) jbig2_global_ctx_free(shared);
    if (!page) {
        std::string reason = cap.message[0] ? cap.message : "no page in the data";
        throw PdfException("JBIG2 image could not be decoded: " + reason);
    }
    return out;
}

}  // namespace pdf
