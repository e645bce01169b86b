// The NIFF kit's containers: byte-exact forms, lists, chunks and tags with
// their sizes and pad bytes, the chunk length table, and failed writes that
// stay failed.
#include "platform/niff/niffio.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "filebytes.h"

namespace niffio_test {

// RIFX is the big-endian kind of RIFF, which is why the sizes and numbers in the expected bytes
// have their high byte first.
const RIFFIOFOURCC kRIFX = RIFFIOMakeFOURCC("RIFX");
const RIFFIOFOURCC kNIFF = RIFFIOMakeFOURCC("NIFF");
const RIFFIOFOURCC kLIST = RIFFIOMakeFOURCC("LIST");

// A temporary file open for writing; its bytes once closed.
class NiffFile : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + L"niffio_test.nif";
        stream_ = _wfopen(path_.c_str(), L"wb");
        ASSERT_NE(nullptr, stream_);
    }
    void TearDown() override {
        // The storage goes first because its file still refers to the stream closed on the next
        // line.
        NIFFIOStorageDelete(NIFFIOStorageGetCurrent());
        if (stream_) fclose(stream_);
        DeleteFileW(path_.c_str());
    }
    // Closing flushes buffered bytes so that the read sees the whole file. Clearing the pointer
    // keeps TearDown from closing the stream twice.
    std::vector<uint8_t> Close() {
        fclose(stream_);
        stream_ = nullptr;
        return ReadBytes(path_);
    }

    std::wstring path_;
    FILE* stream_ = nullptr;
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Counts the writes and fails from the nth on, as a full disk would.
int gWritesLeft = 0;
// Returns a short count of 0 once the allowance is used up. The counter is tested before it drops,
// so a value of 4 lets exactly four writes through.
size_t FailingWrite(NIFFIOFile* f, const void* bytes, size_t n) {
    if (gWritesLeft-- <= 0) return 0;
    return fwrite(bytes, 1, n, f->stream);
}

TEST_F(NiffFile, WritesFormListChunkAndTagsWithPatchedSizesAndPads) {
    ASSERT_NE(nullptr, NIFFIOStorageNewSTDC(stream_));
    ASSERT_TRUE(NIFFIOStorageListStart(kRIFX, kNIFF));
    ASSERT_TRUE(NIFFIOStorageListStart(kLIST, RIFFIOMakeFOURCC("setp")));
    ASSERT_TRUE(NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("hrpn")));
    ASSERT_TRUE(NIFFIOWriteBYTE(2));  // odd fixed part
    ASSERT_TRUE(NIFFIOStorageTagStart(44));
    ASSERT_TRUE(NIFFIOWriteBYTE(1));  // odd tag: padded
    // Tags and chunks have no end call of their own: starting the next one, or ending the list,
    // closes what is open, patches its size and pads it.
    ASSERT_TRUE(NIFFIOStorageTagStart(18));
    ASSERT_TRUE(NIFFIOWriteSHORT(-2));
    ASSERT_TRUE(NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("tupl")));
    ASSERT_TRUE(NIFFIOStorageTagStart(45));
    ASSERT_TRUE(NIFFIOWriteRATIONAL(3, 8));
    ASSERT_TRUE(NIFFIOWriteLONG(0x01020304));
    // Closes tag 45 and the "tupl" chunk along with the list.
    ASSERT_TRUE(NIFFIOStorageListEnd());
    ASSERT_TRUE(NIFFIOStorageListEnd());

    // A tag's pad counts towards its chunk's size, but a chunk's own pad counts only towards the
    // list around it. The list is 4 + (8 + 9 + 1) + (8 + 10) = 40 bytes, and the form 4 + 8 + 40 =
    // 52.
    std::vector<uint8_t> expected = Bytes("RIFX");
    // clang-format off
    const uint8_t rest[] = {
        0, 0, 0, 52, 'N', 'I', 'F', 'F',
        'L', 'I', 'S', 'T', 0, 0, 0, 40, 's', 'e', 't', 'p',
        'h', 'r', 'p', 'n', 0, 0, 0, 9,        // 1 + (2 + 1 + pad) + (2 + 2)
        2, 44, 1, 1, 0, 18, 2, 0xFF, 0xFE, 0,  // the chunk's own pad byte
        't', 'u', 'p', 'l', 0, 0, 0, 10,
        45, 8, 0, 3, 0, 8, 1, 2, 3, 4,
    };
    // clang-format on
    expected.insert(expected.end(), rest, rest + sizeof rest);
    EXPECT_EQ(expected, Close());
}

TEST_F(NiffFile, DefaultChunkLengthTableIsWrittenAndAdopted) {
    ASSERT_NE(nullptr, NIFFIOStorageNewSTDC(stream_));
    ASSERT_TRUE(NIFFIOStorageListStart(kRIFX, kNIFF));
    ASSERT_TRUE(NIFFIOStoreDefaultCLT());
    ASSERT_TRUE(NIFFIOStorageListEnd());

    // The table belongs to the storage, not to the stream, so it can still be used after Close
    // below.
    const NIFFIOChunkLengthTable* clt = NIFFIOStorageGetFile()->clt;
    ASSERT_NE(nullptr, clt);
    struct Case {
        const char id[5];
        int32_t size;
    } cases[] = {
        {"nnfo", 14},
        {"part", 14},
        {"tmsl", 5 },
        {"note", 6 },
        {"beam", 2 },
        {"tie ", 0 },
        {"hrpn", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A value no entry has, so a lookup that succeeds without storing a size is caught, even
        // for "tie ", whose size is 0.
        int32_t size = -99;
        ASSERT_TRUE(NIFFIOCLTLookUp(clt, RIFFIOMakeFOURCC(c.id), &size));
        EXPECT_EQ(c.size, size);
    }

    std::vector<uint8_t> bytes = Close();
    size_t n = clt->entries.size();
    // 12 bytes of form header, 8 of chunk header, then 8 for each entry: a 4-byte id and a 4-byte
    // size.
    ASSERT_EQ(12 + 8 + 8 * n, bytes.size());
    EXPECT_EQ(Bytes("clt "), std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16));
    // The chunk size fills bytes 16 to 19 with the high byte first; the two low bytes are enough
    // for a table this small.
    EXPECT_EQ(8 * n, size_t(bytes[18] << 8 | bytes[19]));
    // Entries in alphabetical order, as the format lists them: "acdl" (1)
    // first, "tupl" last.
    EXPECT_EQ(Bytes("acdl"), std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 24));
    // The low byte of the first entry's size, which fills bytes 24 to 27.
    EXPECT_EQ(1, bytes[27]);
    EXPECT_EQ(Bytes("tupl"), std::vector<uint8_t>(bytes.end() - 8, bytes.end() - 4));
}

TEST_F(NiffFile, MisplacedStartsFailWithoutSpoilingTheFile) {
    ASSERT_NE(nullptr, NIFFIOStorageNewSTDC(stream_));
    // A refused start writes nothing and does not mark the storage as failed, so the form started
    // afterwards still works and the file ends up as a bare 12-byte form.
    EXPECT_FALSE(NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("note")));  // no form yet
    EXPECT_FALSE(NIFFIOStorageListStart(kLIST, RIFFIOMakeFOURCC("page")));
    EXPECT_FALSE(NIFFIOStorageListEnd());
    ASSERT_TRUE(NIFFIOStorageListStart(kRIFX, kNIFF));
    EXPECT_FALSE(NIFFIOStorageTagStart(1));  // no chunk
    EXPECT_FALSE(NIFFIOStorageChunkStart(kLIST));
    ASSERT_TRUE(NIFFIOStorageListEnd());
    std::vector<uint8_t> expected = Bytes("RIFX");
    const uint8_t rest[] = {0, 0, 0, 4, 'N', 'I', 'F', 'F'};
    expected.insert(expected.end(), rest, rest + sizeof rest);
    EXPECT_EQ(expected, Close());
}

TEST_F(NiffFile, OverlongTagFailsTheStorage) {
    ASSERT_NE(nullptr, NIFFIOStorageNewSTDC(stream_));
    ASSERT_TRUE(NIFFIOStorageListStart(kRIFX, kNIFF));
    ASSERT_TRUE(NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("text")));
    ASSERT_TRUE(NIFFIOStorageTagStart(9));
    // A tag's size is a single byte, so 255 is the most it can record. The writes themselves
    // succeed; the excess is found when ListEnd closes the tag.
    for (int i = 0; i < 256; i++) ASSERT_TRUE(NIFFIOWriteBYTE(uint8_t(i)));
    EXPECT_FALSE(NIFFIOStorageListEnd());
    // The failure sticks: nothing more can be written to this storage.
    EXPECT_FALSE(NIFFIOWriteBYTE(0));
}

TEST_F(NiffFile, AFailedWriteFailsEveryLaterStep) {
    ASSERT_NE(nullptr, NIFFIOStorageNewSTDC(stream_));
    NIFFIOStorageGetFile()->write = FailingWrite;
    // The form takes three writes and the chunk id the fourth, so writing the chunk's size is the
    // first to fail.
    gWritesLeft = 4;  // "RIFX", size, "NIFF", "note" - then the disk is full
    ASSERT_TRUE(NIFFIOStorageListStart(kRIFX, kNIFF));
    EXPECT_FALSE(NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("note")));
    gWritesLeft = 1000;  // even with room again, the file stays incomplete
    EXPECT_FALSE(NIFFIOWriteBYTE(1));
    EXPECT_FALSE(NIFFIOStorageListEnd());
}

}  // namespace niffio_test
