// qhw_elements.cpp: fuzzes the library's hand-over of known elements, whose
// records come from saved handwriting, and of a saved profile. Each input is
// a list of (kind, staff, length, record bytes) followed by nothing or a
// profile; whatever the library takes must come back byte for byte (a
// profile as it reads: a first version's as a fresh one), and nothing it
// refuses may appear.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniser.h"
#include "platform/qhw/writerprofile.h"

namespace {

// Labels every pixel 0xFFFF and reports success without adding an element, so whatever the getters
// return after QHW_ReadBitmap can only come from what the input handed over.
bool ReadsNothing(const RecogniserInput& in, RecogniserOutput& out) {
    out.labels.assign(size_t(in.width) * size_t(in.height), 0xFFFF);
    return true;
}

using SetFn = int32_t (*)(int32_t, const uint8_t*);
using GetFn = int32_t (*)(int32_t, int32_t, int32_t, uint8_t*);
// One row ties a setter to the getter that must return the same record, the record's size, and the
// slot of the QHW_GetCounts array that counts this kind.
struct Kind {
    SetFn set;
    GetFn get;
    int bytes;
    int slot;
};
const Kind kKinds[] = {
    {QHW_SetChord,   QHW_GetChord,   kQHWChordBytes,   kQHWCountChords  },
    {QHW_SetRest,    QHW_GetRest,    kQHWRestBytes,    kQHWCountRests   },
    {QHW_SetClef,    QHW_GetClef,    kQHWClefBytes,    kQHWCountClefs   },
    {QHW_SetKeySig,  QHW_GetKeySig,  kQHWKeySigBytes,  kQHWCountKeys    },
    {QHW_SetSlurTie, QHW_GetSlurTie, kQHWSlurTieBytes, kQHWCountSlurs   },
    {QHW_SetHairpin, QHW_GetHairpin, kQHWHairpinBytes, kQHWCountHairpins},
    {QHW_SetTuplet,  QHW_GetTuplet,  kQHWTupletBytes,  kQHWCountTuplets },
};
const int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetQHWRecogniserForTesting(ReadsNothing);
    if (!QHWSucceeded(QHW_Initialise(nullptr))) abort();
    QHWSetupParams params{};
    params.timeNumerator = params.timeDenominator = 4;
    if (!QHWSucceeded(QHW_SetupBitmap(nullptr, nullptr, 0, 64, 64, 300, params))) abort();
    struct Taken {
        int kind, staff;
        std::vector<uint8_t> record;
    };
    std::vector<Taken> taken;
    size_t at = 0;
    // at never passes size, because length is clamped below, so size - at cannot wrap. A 0xFF in
    // the kind position ends the list, as do fewer than four bytes left.
    while (size - at >= 4 && data[at] != 0xFF) {
        // Staff bytes below 252 give 0, 1 or 2; 252 to 255 give -5, -4, -3 and -5. Staves that
        // must be refused are therefore tried as well as the two valid ones.
        const int kind = data[at] % kKindCount, staff = int(data[at + 1] % 3) - (data[at + 1] >= 252 ? 5 : 0);
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        length = std::min(length, size - at);
        // The record always has its kind's full size: short input is padded with zeros, and bytes
        // beyond that size are skipped with at.
        std::vector<uint8_t> record(size_t(kKinds[kind].bytes), 0);
        std::memcpy(record.data(), data + at, std::min(length, record.size()));
        at += length;
        if (QHWSucceeded(kKinds[kind].set(staff, record.data()))) {
            if (staff < 0 || staff > 1) abort();
            taken.push_back({kind, staff, record});
        }
    }
    std::vector<uint8_t> profileTaken;  // as the library should hand it back
    if (at < size) {
        // Skips the 0xFF that ended the list, or the first leftover byte when the list ran out of
        // input.
        at++;
        std::vector<uint8_t> profile(kQHWStatsProfileBytes, 0);
        std::memcpy(profile.data(), data + at, std::min(size - at, profile.size()));
        WriterProfile read;
        const bool ours =
            ReadWriterProfile(profile.data(), profile.size(), &read) != WriterProfileRead::kForeign;
        // The setter must agree with ReadWriterProfile on which blocks are foreign. The expected
        // bytes are written from the profile as read, since a migrated block does not come back as
        // it went in.
        if (QHWSucceeded(QHWSetStatsProfile(profile.data())) != ours) abort();
        if (ours) profileTaken = WriterProfileBytes(read);
    }
    uint8_t staves[2 * kQHWStaffEntryBytes] = {};
    for (int s = 0; s < 2; s++) {
        uint8_t* e = staves + kQHWStaffEntryBytes * s;
        PutQHWInt16(e, 2, 63);
        PutQHWInt16(e, 4, int16_t(10 + 30 * s));
        PutQHWInt16(e, 6, int16_t(30 + 30 * s));
        PutQHWInt16(e, 8, 5);
    }
    if (!QHWSucceeded(QHW_SetupStaves(staves, nullptr, 2))) abort();
    const uint16_t* labels = nullptr;
    if (!QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr)) || !labels) abort();
    // Reused for every kind, so it must hold the largest record in kKinds.
    std::vector<uint8_t> out(kQHWChordBytes);
    for (int staff = 0; staff < 2; staff++) {
        int32_t counts[kQHWCountSlots];
        if (!QHWSucceeded(QHW_GetCounts(-1, staff, counts))) abort();
        for (int kind = 0; kind < kKindCount; kind++) {
            int index = 0;
            for (const Taken& t : taken) {
                if (t.kind != kind || t.staff != staff) continue;
                // index advances only for records of this kind and staff, so the library must keep
                // them in the order they were accepted.
                if (!QHWSucceeded(kKinds[kind].get(-1, staff, index++, out.data()))) abort();
                if (std::memcmp(out.data(), t.record.data(), t.record.size()) != 0) abort();
            }
            // Also catches extras: a refused record that was stored anyway makes the count exceed
            // index, even when index is 0.
            if (counts[kKinds[kind].slot] != index) abort();
        }
    }
    uint8_t profile[kQHWStatsProfileBytes];
    if (!QHWSucceeded(QHWGetStatsProfile(profile, 0))) abort();
    if (!profileTaken.empty() && std::memcmp(profile, profileTaken.data(), profileTaken.size()) != 0) abort();
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
    return 0;
}
