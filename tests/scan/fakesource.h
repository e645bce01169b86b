// fakesource.h: an in-process stand-in for the TWAIN source manager and one
// data source, installed as the session's entry point: it answers the
// triplets from a table the test fills and records every call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scan/twaindata.h"
#include "scan/twainsession.h"

namespace fakesource {

using Bytes = std::vector<uint8_t>;

// Entry appends one for each call it answers, in order, so a test can check both the triplets and
// their sequence.
struct Call {
    uint32_t group;
    uint16_t argumentType, message;
    uint16_t cap;  // DAT_CAPABILITY only
    Bytes sent;    // MSG_SET: the container or structure sent
};

struct Transfer {
    uint16_t code = TWRC_XFERDONE;
    Bytes dib;
    TwainImageInfo info = {};
};

struct Source {
    // A capability that is not listed here answers a query with TWRC_FAILURE, as if the source did
    // not support it.
    std::map<uint16_t, std::pair<uint16_t, Bytes>> capabilities;  // cap -> container type, block
    std::map<uint16_t, uint16_t> setAnswers;                      // cap -> code for MSG_SET (default success)
    uint16_t layoutAnswer = TWRC_SUCCESS;
    uint16_t openManagerAnswer = TWRC_SUCCESS;
    uint16_t openSourceAnswer = TWRC_SUCCESS;
    uint16_t enableAnswer = TWRC_SUCCESS;
    uint16_t userSelectAnswer = TWRC_SUCCESS;
    std::vector<uint16_t> events;  // twMessages answered to MSG_PROCESSEVENT, in turn
    std::vector<Transfer> transfers;
    std::vector<Call> calls;
    // Moved on only by DAT_PENDINGXFERS, so the image information and the native transfer before
    // it refer to the same entry.
    size_t nextTransfer = 0;
};
// An inline function's static is one object for the whole program, so the entry point and the
// tests share it even across source files.
inline Source& Fake() {
    static Source source;
    return source;
}

// Low byte first, as the containers lie in memory: 0x1234 is stored as 34 12.
inline void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Item type in 2 bytes, then the value widened to 4, making 6 bytes.
inline Bytes OneValue16(uint16_t v) {
    Bytes b;
    Put16(&b, TWTY_UINT16);
    Put32(&b, v);
    return b;
}
// The layout is item type, count, current index, default index, then the items packed without
// gaps. Both indexes are 0, so the first item is current and default.
inline Bytes Enumeration(uint16_t type, const std::vector<uint32_t>& items) {
    Bytes b;
    Put16(&b, type);
    Put32(&b, uint32_t(items.size()));
    Put32(&b, 0);
    Put32(&b, 0);
    // The item width follows the type: 2 bytes for TWTY_UINT16, 4 for other types. Passing a
    // different 16-bit type would therefore misplace the items after the first.
    for (uint32_t v : items) type == TWTY_UINT16 ? Put16(&b, v) : Put32(&b, v);
    return b;
}
inline Bytes Range(uint16_t type, uint32_t low, uint32_t high, uint32_t step) {
    Bytes b;
    Put16(&b, type);
    // After the limits and the step come the default and the current value, both set to the low
    // end. The block is 2 + 5 * 4 = 22 bytes.
    for (uint32_t v : {low, high, step, low, low}) Put32(&b, v);
    return b;
}
// Packs the whole part into the low half, so Put32 writes it first, as in the structure. The cast
// to uint16_t matters for negative values: without it the sign bits would spill into the fraction.
// 1.5 becomes 0x80000001.
inline uint32_t Fix(float v) {
    const TwainFix32 f = ToTwainFix32(v);
    return uint32_t(uint16_t(f.whole)) | uint32_t(f.frac) << 16;
}

inline HGLOBAL GlobalCopy(const Bytes& bytes) {
    // At least one byte is allocated because a movable block of size zero has no memory to lock.
    // The receiver owns the block.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    void* p = GlobalLock(block);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

inline Bytes GlobalBytes(HGLOBAL block, size_t size) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    Bytes copy(p, p + size);
    GlobalUnlock(block);
    return copy;
}

// Triplets without a branch of their own are recorded and succeed. The two identities are ignored,
// so the fake does not check who is calling.
inline uint16_t WINAPI Entry(TwainIdentity*, TwainIdentity*, uint32_t group, uint16_t dat, uint16_t msg,
                             void* data) {
    Source& s = Fake();
    Call call{group, dat, msg, 0, {}};
    uint16_t code = TWRC_SUCCESS;
    if (group == DG_CONTROL && dat == DAT_PARENT) {
        code = msg == MSG_OPENDSM ? s.openManagerAnswer : TWRC_SUCCESS;
    } else if (group == DG_CONTROL && dat == DAT_IDENTITY) {
        code = msg == MSG_OPENDS       ? s.openSourceAnswer
               : msg == MSG_USERSELECT ? s.userSelectAnswer
                                       : TWRC_SUCCESS;
        if (msg == MSG_USERSELECT && code == TWRC_SUCCESS)
            std::strcpy(static_cast<TwainIdentity*>(data)->productName, "Fake scanner");
    } else if (group == DG_CONTROL && dat == DAT_USERINTERFACE) {
        code = msg == MSG_ENABLEDS ? s.enableAnswer : TWRC_SUCCESS;
    } else if (group == DG_CONTROL && dat == DAT_CAPABILITY) {
        auto* capability = static_cast<TwainCapability*>(data);
        call.cap = capability->cap;
        if (msg == MSG_SET) {
            call.sent = GlobalBytes(static_cast<HGLOBAL>(capability->container), 22);
            auto answer = s.setAnswers.find(capability->cap);
            code = answer == s.setAnswers.end() ? TWRC_SUCCESS : answer->second;
        } else {
            auto found = s.capabilities.find(capability->cap);
            if (found == s.capabilities.end()) {
                code = TWRC_FAILURE;
            } else {
                capability->conType = found->second.first;
                // A fresh copy for each query, since under TWAIN the application frees the
                // container it receives; the table's bytes remain for the next query.
                capability->container = GlobalCopy(found->second.second);
            }
        }
    } else if (group == DG_CONTROL && dat == DAT_EVENT) {
        auto* event = static_cast<TwainEvent*>(data);
        // With no queued event the message is reported as not the source's, so the caller must
        // dispatch it itself. Each queued event is used up by one call.
        event->twMessage = MSG_NULL;
        code = TWRC_NOTDSEVENT;
        if (!s.events.empty()) {
            event->twMessage = s.events.front();
            s.events.erase(s.events.begin());
            code = TWRC_DSEVENT;
        }
    } else if (group == DG_IMAGE && dat == DAT_IMAGELAYOUT) {
        const auto* layout = static_cast<const uint8_t*>(data);
        call.sent.assign(layout, layout + sizeof(TwainImageLayout));
        code = s.layoutAnswer;
    } else if (group == DG_IMAGE && dat == DAT_IMAGEINFO) {
        // Beyond the last transfer the structure is left untouched although the call still
        // succeeds.
        if (s.nextTransfer < s.transfers.size())
            *static_cast<TwainImageInfo*>(data) = s.transfers[s.nextTransfer].info;
    } else if (group == DG_IMAGE && dat == DAT_IMAGENATIVEXFER) {
        // Uses at(), so asking for an image beyond the list throws instead of reading past it.
        const Transfer& t = s.transfers.at(s.nextTransfer);
        code = t.code;
        // The handle is written only for a finished transfer; for a cancelled or failed one the
        // caller's variable keeps its value.
        if (code == TWRC_XFERDONE) *static_cast<HGLOBAL*>(data) = GlobalCopy(t.dib);
    } else if (group == DG_CONTROL && dat == DAT_PENDINGXFERS) {
        // Moves on first, then counts what is left: with three transfers the answers are 2, 1 and
        // 0.
        s.nextTransfer++;
        static_cast<TwainPendingTransfers*>(data)->count = uint16_t(s.transfers.size() - s.nextTransfer);
    }
    // Stored last because the branches above fill in the capability and the bytes sent.
    s.calls.push_back(call);
    return code;
}

// A fresh fake installed, the session closed.
inline void Install() {
    // Fake and session state are both reset, so neither recorded calls nor an open source carry
    // over from an earlier test.
    Fake() = Source{};
    TwainSession = TwainSessionState{};
    TwainSourceIdentity = TwainIdentity{};
    SetDsmEntryForTesting(Entry);
}

// The pointers lead into the call list, so they hold only until the next call is recorded or
// Install runs.
inline std::vector<const Call*> SetsOf(uint16_t cap) {
    std::vector<const Call*> sets;
    for (const Call& c : Fake().calls)
        if (c.argumentType == DAT_CAPABILITY && c.message == MSG_SET && c.cap == cap) sets.push_back(&c);
    return sets;
}

}  // namespace fakesource
