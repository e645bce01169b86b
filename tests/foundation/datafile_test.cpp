/*
 * Drives the data file functions against real files in a temporary folder and checks the bytes on
 * disk as well as the values and error records that come back. Expected bytes are mostly spelled
 * out by hand and inspected with the plain C runtime, so a writer and a reader that share the same
 * mistake still fail. Many tests loop over a table of cases, often repeating the work with
 * different buffer sizes, because unbuffered, split and roomy access have to agree. The fixture
 * replaces the message box, resets the shared counters and clears the write fault around each
 * test. Error records are read straight after the failing call, since checked operations share a
 * single record.
 */
#include "foundation/datafile.h"

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/unicode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Filled by RecordBox and reset in SetUp, so a count of 0 means that no message was shown since
// the test began.
int gBoxCount = 0;
std::wstring gBoxText;

// Takes the place of the real message box, so that a failure message can't halt the test run
// waiting for a click. Answering IDOK lets the calling code go on as if the user had confirmed.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxCount++;
    gBoxText = text;
    return IDOK;
}

// Each test gets an empty folder of its own under the temp folder; every file
// left in it is deleted afterwards.
class DataFiles : public testing::Test {
protected:
    // The recording handler goes in before anything else, and the previous one is kept for
    // TearDown to put back.
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gBoxCount = 0;
        gBoxText.clear();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The counter lives as long as the process and the name also holds the process id, so
        // neither two tests of one run nor two runs side by side share a folder. CreateDirectoryW
        // fails on a folder that exists, which makes the assertion below prove that the folder is
        // new.
        static int serial = 0;
        folder_ = std::wstring(temp) + L"datafile-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++serial) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    }
    // The files must go first, because RemoveDirectoryW removes nothing but an empty folder. The
    // directory check passes over "." and "..", and also over real subfolders, so a test that
    // makes a subfolder has to remove it itself. Read-only files are not deleted here either; a
    // test has to clear that attribute.
    void TearDown() override {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder_ + L"*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((folder_ + found.cFileName).c_str());
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        RemoveDirectoryW(folder_.c_str());
        SetMessageBoxHandler(previousBox_);
        // Clears a fault that a test left switched on, for instance because a failed assertion
        // ended it early, so that the next test's writes are not affected.
        SetWriteFault(WriteFault::kNone);
    }

    // folder_ already ends in a backslash, so the name is simply appended.
    std::wstring Path(const wchar_t* name) const { return folder_ + name; }

    // Files are made and inspected with the plain runtime, independent of the module.
    void Make(const wchar_t* name, const Bytes& bytes) const {
        // Mode "wb" empties a file that already exists, so tests can call this again to restore a
        // known state. The assertion leaves this helper alone and not the test that called it.
        FILE* f = _wfopen(Path(name).c_str(), L"wb");
        ASSERT_NE(nullptr, f);
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A missing file and an empty file both give an empty vector. Tests use this to see that a
    // file is gone after a rename or a delete.
    Bytes Contents(const wchar_t* name) const {
        Bytes bytes;
        FILE* f = _wfopen(Path(name).c_str(), L"rb");
        if (!f) return bytes;
        // The int keeps EOF, which is negative, apart from a real 0xFF byte; a byte-sized variable
        // would end the loop at the first 0xFF.
        for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
        fclose(f);
        return bytes;
    }

    std::wstring folder_;
    MessageBoxHandler previousBox_ = nullptr;
};

// Asks for zero bytes from the file's buffer, which gives null when the file has one and the
// kUnbuffered record when it has none. No bytes are consumed, so the tests can go on reading from
// where they were.
bool IsBuffered(FILE* f) {
    uint8_t probe;
    return ReadFromFileBuffer(f, &probe, 0, false) == nullptr;
}

// Each byte is the low 8 bits of i * 7 + seed + i / 251; with seed 0, byte 6 is 42. Without the
// last term the bytes would repeat every 256 places. With it, byte 0 is 0 but byte 256 is 1, so
// data that lands a multiple of 256 too early or too late is noticed even in a copy of several
// chunks.
Bytes Pattern(size_t n, unsigned seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 7 + seed + i / 251);
    return bytes;
}

// Buffer sizes every round trip runs with: none, smaller than most values (so
// values split across flushes and refills), odd, and roomy.
const size_t kBufferSizes[] = {0, 3, 5, 4096};

// One value in one stored form. The test runs write and check through function objects, so a row
// can combine several calls when a width has no single function to match.
struct NumberCase {
    const char* name;
    Bytes bytes;                       // what the writer stores
    std::function<void(FILE*)> write;  // null: there is no writer
    std::function<void(FILE*)> check;  // reads the bytes back and checks the value
    bool straight;                     // bypasses the buffer: unbuffered files only
};

// The bytes are written out literally, which pins the byte order on disk independently of the
// functions under test.
const NumberCase kNumberCases[] = {
    {"uint16 LE",           {0x34, 0x12},                             nullptr, [](FILE* f) { EXPECT_EQ(0x1234, ReadDataUInt16LE(f)); }, false},
    {"uint16 BE",
     {0x12, 0x34},
     [](FILE* f) { WriteDataUInt16BE(f, 0x1234); },
     [](FILE* f) { EXPECT_EQ(0x1234, ReadDataUInt16BE(f)); },
     false                                                                                                                                   },
    {"uint16 BE high bit",
     {0xFE, 0x01},
     [](FILE* f) { WriteDataUInt16BE(f, 0xFE01); },
     [](FILE* f) { EXPECT_EQ(0xFE01, ReadDataUInt16BE(f)); },
     false                                                                                                                                   },
    {"uint24 BE",
     {0x12, 0x34, 0x56},
     [](FILE* f) { WriteDataUInt24BE(f, 0xAB123456); },
     [](FILE* f) {
         // The writer was given 0xAB123456 and stores the low 24 bits, so the 0xAB is dropped and
         // 12 34 56 remains. The value is read back as one byte and a 16-bit number.
         EXPECT_EQ(0x12, ReadDataByte(f));
         EXPECT_EQ(0x3456, ReadDataUInt16BE(f));
     },                                                                                                                                 false},
    {"int32 LE",
     {0xFE, 0xFF, 0xFF, 0x80},
     [](FILE* f) { WriteDataInt32LE(f, int32_t(0x80FFFFFE)); },
     [](FILE* f) { EXPECT_EQ(int32_t(0x80FFFFFE), ReadDataInt32LE(f)); },
     false                                                                                                                                   },
    {"int32 BE",
     {0x01, 0x02, 0x03, 0x84},
     [](FILE* f) { WriteDataInt32BE(f, int32_t(0x01020384)); },
     [](FILE* f) {
         // The big-endian value is read back as two halves: 01 02 gives 0x0102 and 03 84 gives
         // 0x0384, high half first.
         EXPECT_EQ(0x0102, ReadDataUInt16BE(f));
         EXPECT_EQ(0x0384, ReadDataUInt16BE(f));
     },                                                                                                                                 false},
    {"float32 LE",
     {0x00, 0x00, 0xC0, 0xBF},
     nullptr,                                                                  [](FILE* f) { EXPECT_EQ(-1.5f, ReadDataFloat32LE(f)); },
     false                                                                                                                                   },
    {"float64 LE",
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},
     [](FILE* f) { WriteDataFloat64LE(f, 1.5); },
     [](FILE* f) { EXPECT_EQ(1.5, ReadDataFloat64LE(f)); },
     false                                                                                                                                   },
    {"float64 LE fraction",
     {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF},
     [](FILE* f) { WriteDataFloat64LE(f, -0.1); },
     [](FILE* f) { EXPECT_EQ(-0.1, ReadDataFloat64LE(f)); },
     false                                                                                                                                   },
    {"rect",
     {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80},
     nullptr,                                                                  [](FILE* f) {
         // Four little-endian 32-bit numbers in the order left, top, right, bottom. The bytes 0,
         // 1, 0, 0 give 256, and 0, 0, 0, 0x80 give the smallest 32-bit number, so both the order
         // of the fields and the sign are checked.
         RECT r = ReadDataRect(f);
         EXPECT_EQ(-1, r.left);
         EXPECT_EQ(2, r.top);
         EXPECT_EQ(256, r.right);
         EXPECT_EQ(INT32_MIN, r.bottom);
     },                                                                                                                    false},
    {"byte",
     {0xC3},
     [](FILE* f) { WriteDataByte(f, 0x1C3); },
     [](FILE* f) { EXPECT_EQ(0xC3, ReadDataByte(f)); },
     false                                                                                                                                   },
    {"straight int32 LE",
     {0x04, 0x03, 0x02, 0x81},
     [](FILE* f) { WriteInt32LE(f, int32_t(0x81020304)); },
     [](FILE* f) { EXPECT_EQ(int32_t(0x81020304), ReadInt32LE(f)); },
     true                                                                                                                                    },
    {"straight int32 BE",
     {0x81, 0x02, 0x03, 0x04},
     [](FILE* f) { WriteInt32BE(f, int32_t(0x81020304)); },
     [](FILE* f) { EXPECT_EQ(int32_t(0x04030281), ReadInt32LE(f)); },
     true                                                                                                                                    },
};

// Writes or builds a file, compares its raw bytes, then reads it back, for each value at each
// buffer size that suits it. Checking the bytes before reading shows whether the writer or the
// reader is at fault.
TEST_F(DataFiles, NumbersRoundTripInEveryWidthAndByteOrder) {
    for (const NumberCase& c : kNumberCases) {
        for (size_t bufferSize : kBufferSizes) {
            // Straight calls go to the stream itself. With a buffer, the first marker would still
            // be waiting in it when the value went out, and the bytes would land in the wrong
            // order.
            if (c.straight && bufferSize) continue;
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize));
            const wchar_t* name = L"numbers.bin";
            // Each value sits between two marker bytes, so a reader that takes
            // too many or too few bytes is caught.
            if (c.write) {
                // With a buffer of 3, the first fill on reading holds the marker and two bytes of
                // the value. A 16-bit value then ends exactly at the fill, while a 32-bit or
                // 64-bit one is split.
                FILE* f = OpenDataFile(Path(name).c_str(), kFileModeWrite, false, bufferSize);
                ASSERT_NE(nullptr, f);
                WriteDataByte(f, 0xA5);
                c.write(f);
                WriteDataByte(f, 0x5A);
                EXPECT_EQ(nullptr, CloseDataFile(f));
            } else {
                // With no writer to test, the same layout is made by hand, so the reading half
                // below works unchanged.
                Bytes all{0xA5};
                all.insert(all.end(), c.bytes.begin(), c.bytes.end());
                all.push_back(0x5A);
                Make(name, all);
            }
            Bytes expected{0xA5};
            expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
            expected.push_back(0x5A);
            EXPECT_EQ(expected, Contents(name));

            FILE* f = OpenDataFile(Path(name).c_str(), kFileModeRead, false, bufferSize);
            ASSERT_NE(nullptr, f);
            // Size 0 asks for no buffer, and other sizes must get one. Without this check a file
            // that silently fell back to unbuffered access would still pass the rest.
            EXPECT_EQ(bufferSize != 0, IsBuffered(f));
            EXPECT_EQ(0xA5, ReadDataByte(f));
            c.check(f);
            // Arrives as 0x5A only if the reader took exactly as many bytes as the value holds.
            EXPECT_EQ(0x5A, ReadDataByte(f));
            EXPECT_EQ(nullptr, CloseDataFile(f));
        }
    }
}

// What reading past the end gives differs between buffered and unbuffered files, and this table
// records both behaviours.
struct EndCase {
    const char* name;
    size_t bufferSize;
    int byteAtEnd;
    uint16_t halfPastEnd;  // a 16-bit LE value of which only the low byte exists
    size_t bytesNotRead;   // of 4 wanted with 1 left
};

// The file holds the single byte 0x12. A buffered read past the end gives 0, so the 16-bit value
// is 0x0012; an unbuffered one gives -1, whose low 8 bits are 0xFF, so the value is 0xFF12. Code
// that looks for -1 to find the end therefore can't rely on it with a buffered file.
TEST_F(DataFiles, ReadsAtTheEndOfTheFile) {
    const EndCase cases[] = {
        {"buffered",   16, 0,  0x0012, 3},
        {"unbuffered", 0,  -1, 0xFF12, 3},
    };
    Make(L"one.bin", {0x12});
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenDataFile(Path(L"one.bin").c_str(), kFileModeRead, false, c.bufferSize);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(c.halfPastEnd, ReadDataUInt16LE(f));
        EXPECT_EQ(c.byteAtEnd, ReadDataByte(f));
        EXPECT_EQ(c.byteAtEnd, ReadDataByte(f));  // and it stays there
        CloseDataFile(f);

        f = OpenDataFile(Path(L"one.bin").c_str(), kFileModeRead, false, c.bufferSize);
        // Filled with 9 beforehand, so that places the read did not reach can be told from places
        // set to 0.
        uint8_t got[4] = {9, 9, 9, 9};
        // The result counts the bytes that are missing, not those read: 4 wanted less 1 present is
        // 3, and 0 means complete.
        EXPECT_EQ(c.bytesNotRead, ReadDataBytes(f, got, 4));
        EXPECT_EQ(0x12, got[0]);
        EXPECT_EQ(9, got[1]);  // places not reached keep their bytes
        CloseDataFile(f);
    }
}

// An empty file still gets its buffer, and a read of either width gives 0 from the first call on,
// without an error from the close.
TEST_F(DataFiles, AnEmptyFileEndsBufferedReadingAtOnce) {
    Make(L"empty.bin", {});
    FILE* f = OpenDataFile(Path(L"empty.bin").c_str(), kFileModeRead, false, 8);
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(IsBuffered(f));
    EXPECT_EQ(0, ReadDataByte(f));
    EXPECT_EQ(0, ReadDataInt32LE(f));
    EXPECT_EQ(nullptr, CloseDataFile(f));
}

// Nine files of 64 bytes each, file i holding Pattern(64, i).
class BufferTable : public DataFiles {
protected:
    // One more file than can have a buffer at a time, so the last one opened is left without. The
    // tests name that file by its index, 8.
    static const int kFiles = kMaxBufferedFiles + 1;
    // The base class must run first, since it makes the folder the files go into. The files stay
    // open together and are opened in index order, which decides which of them get buffers.
    void SetUp() override {
        DataFiles::SetUp();
        for (int i = 0; i < kFiles; i++) {
            std::wstring name = L"f" + std::to_wstring(i);
            Make(name.c_str(), Pattern(64, i));
            files_[i] = OpenDataFile(Path(name.c_str()).c_str(), kFileModeRead, false, 16);
            ASSERT_NE(nullptr, files_[i]);
        }
    }
    // The files are closed before the base class clears the folder, because an open file would
    // resist deletion. Null entries are files that a test closed or that SetUp did not reach.
    void TearDown() override {
        for (FILE* f : files_)
            if (f) CloseDataFile(f);
        DataFiles::TearDown();
    }
    // Reads the file's next n bytes and compares them with its pattern.
    void ExpectNext(int i, size_t from, size_t n) {
        // Nothing is sought here: from must already be the file's position, and it merely picks
        // the part of the pattern to compare. After 20 bytes were read, from 20 and n 30 compare
        // bytes 20 to 49. The sum of from and n must not exceed 64.
        Bytes got(n), want = Pattern(64, i);
        EXPECT_EQ(0u, ReadDataBytes(files_[i], got.data(), n)) << "file " << i;
        EXPECT_EQ(Bytes(want.begin() + from, want.begin() + from + n), got) << "file " << i;
    }
    FILE* files_[kFiles] = {};
};

// Reading 20 bytes through a 16-byte buffer needs a second fill. Because the patterns differ by
// file, a fill that went into another file's buffer would show.
TEST_F(BufferTable, TheNinthFileWorksUnbuffered) {
    for (int i = 0; i < kMaxBufferedFiles; i++) EXPECT_TRUE(IsBuffered(files_[i])) << "file " << i;
    EXPECT_FALSE(IsBuffered(files_[8]));
    for (int i = 0; i < kFiles; i++) ExpectNext(i, 0, 20);  // past the first fill
}

TEST_F(BufferTable, ClosingOneOfEightMovesTheLaterEntriesUp) {
    // Leaves the buffered files part way through their buffers, 4 bytes into the second fill, so
    // that an entry moved without its position or its contents gives wrong bytes afterwards.
    for (int i = 0; i < kFiles; i++) ExpectNext(i, 0, 20);
    EXPECT_EQ(nullptr, CloseDataFile(files_[2]));
    // Keeps TearDown from closing the same stream twice should the test end before the file is
    // opened again.
    files_[2] = nullptr;
    // The later entries keep their buffers and positions; the ninth stays unbuffered.
    for (int i = 0; i < kFiles; i++)
        if (i != 2) ExpectNext(i, 20, 30);
    // A free place is not handed to a file that is already open; buffers are given out on opening.
    EXPECT_FALSE(IsBuffered(files_[8]));
    // The freed place goes to the next open.
    files_[2] = OpenDataFile(Path(L"f2").c_str(), kFileModeRead, false, 16);
    EXPECT_TRUE(IsBuffered(files_[2]));
    // Starts at 0 again and reads the whole file, so nothing of the closed stream's buffer or
    // position may have survived.
    ExpectNext(2, 0, 64);
}

struct ReversedCase {
    const char* name;
    size_t bufferSize;
};

// With the last argument true, the bytes 1, 2, 3 are stored as 3, 2, 1, and reading with true
// turns them back. The buffer sizes put the end of the buffer after the value, exactly at its end
// and inside it, since reversal has to carry on correctly across a flush or a refill.
TEST_F(DataFiles, ReversedBytesAreStoredLastByteFirst) {
    const ReversedCase cases[] = {
        {"roomy buffer",           64},
        {"exact buffer",           3 },
        {"split over two flushes", 2 }
    };
    const uint8_t order[3] = {1, 2, 3};
    for (const ReversedCase& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenDataFile(Path(L"r.bin").c_str(), kFileModeWrite, false, c.bufferSize);
        // These calls work on the file's buffer directly, which is why the table has no row with
        // size 0.
        ASSERT_EQ(nullptr, WriteToFileBuffer(f, order, 3, true));
        EXPECT_EQ(nullptr, CloseDataFile(f));
        EXPECT_EQ(Bytes({3, 2, 1}), Contents(L"r.bin"));

        f = OpenDataFile(Path(L"r.bin").c_str(), kFileModeRead, false, c.bufferSize);
        uint8_t back[3] = {};
        ASSERT_EQ(nullptr, ReadFromFileBuffer(f, back, 3, true));
        EXPECT_EQ(Bytes(order, order + 3), Bytes(back, back + 3));
        CloseDataFile(f);
    }
}

TEST_F(DataFiles, WritesLargerThanTheBufferArriveWhole) {
    // Small writes first, so the large one meets a part-filled buffer.
    Bytes big = Pattern(100, 3);
    // Three bytes are waiting in the 7-byte buffer when the 100 arrive. They must reach the file
    // first, or the order on disk would be wrong.
    FILE* f = OpenDataFile(Path(L"big.bin").c_str(), kFileModeWrite, false, 7);
    ASSERT_NE(nullptr, f);
    WriteDataByte(f, 0xEE);
    WriteDataUInt16BE(f, 0xDDCC);
    EXPECT_EQ(nullptr, WriteDataBytes(f, big.data(), big.size()));
    WriteDataByte(f, 0xBB);
    EXPECT_EQ(nullptr, CloseDataFile(f));

    Bytes expected{0xEE, 0xDD, 0xCC};
    expected.insert(expected.end(), big.begin(), big.end());
    expected.push_back(0xBB);
    EXPECT_EQ(expected, Contents(L"big.bin"));

    f = OpenDataFile(Path(L"big.bin").c_str(), kFileModeRead, false, 7);
    Bytes back(expected.size());
    // 10 is not a multiple of 7, so the second read starts away from a fill boundary and has to
    // continue exactly where the first stopped.
    EXPECT_EQ(0u, ReadDataBytes(f, back.data(), 10));
    EXPECT_EQ(0u, ReadDataBytes(f, back.data() + 10, back.size() - 10));
    EXPECT_EQ(expected, back);
    CloseDataFile(f);
}

// Five bytes through a 4-byte buffer need more than one trip to the file, so both a flush on the
// way and the one on closing must add at the end.
TEST_F(DataFiles, AnAppendFileKeepsItsOldBytes) {
    Make(L"log.bin", {1, 2});
    FILE* f = OpenDataFile(Path(L"log.bin").c_str(), kFileModeAppend, false, 4);
    ASSERT_NE(nullptr, f);
    const uint8_t more[] = {3, 4, 5, 6, 7};
    EXPECT_EQ(nullptr, WriteDataBytes(f, more, sizeof more));
    EXPECT_EQ(nullptr, CloseDataFile(f));
    EXPECT_EQ(Bytes({1, 2, 3, 4, 5, 6, 7}), Contents(L"log.bin"));
}

// A read between two writes must neither drop the waiting byte 2 nor disturb its order with 3. The
// -1 shows that reads of an append file behave as unbuffered ones, although a buffer size was
// given.
TEST_F(DataFiles, ReadingAnAppendFileKeepsItsWrites) {
    Make(L"log.bin", {1});
    FILE* f = OpenDataFile(Path(L"log.bin").c_str(), kFileModeAppend, false, 4);
    ASSERT_NE(nullptr, f);
    WriteDataByte(f, 2);
    EXPECT_EQ(-1, ReadDataByte(f));  // reads go to the stream, which stands at the end
    WriteDataByte(f, 3);
    EXPECT_EQ(nullptr, CloseDataFile(f));
    EXPECT_EQ(Bytes({1, 2, 3}), Contents(L"log.bin"));
}

// The requested size of 64 is ignored for this mode. The seek to 1 and the two bytes written there
// replace the 2 and the 3 and leave the bytes on both sides alone.
TEST_F(DataFiles, AnUpdateFileGetsNoBufferSoNoWriteIsLost) {
    Make(L"u.bin", {1, 2, 3, 4});
    FILE* f = OpenDataFile(Path(L"u.bin").c_str(), kFileModeUpdate, false, 64);
    ASSERT_NE(nullptr, f);
    EXPECT_FALSE(IsBuffered(f));
    EXPECT_EQ(nullptr, SeekDataFile(f, 1));
    WriteDataUInt16BE(f, 0xAABB);
    EXPECT_EQ(nullptr, CloseDataFile(f));
    EXPECT_EQ(Bytes({1, 0xAA, 0xBB, 4}), Contents(L"u.bin"));
}

// The third argument decides whether a failed open shows a message; the null result is the same
// either way. The message names the full path.
TEST_F(DataFiles, OpenFailuresAreShownOnlyWhenAsked) {
    std::wstring missing = Path(L"missing.opt");
    EXPECT_EQ(nullptr, OpenDataFile(missing.c_str(), kFileModeRead, false, 16));
    EXPECT_EQ(0, gBoxCount);
    EXPECT_EQ(nullptr, OpenDataFile(missing.c_str(), kFileModeRead, true, 16));
    EXPECT_EQ(1, gBoxCount);
    EXPECT_EQ(L"Cannot open " + missing, gBoxText);
    EXPECT_EQ(nullptr, OpenDataFile(Path(L"x").c_str(), 65, false, 0));  // no such mode
}

// Half the address range can't be allocated. The open must still succeed and do without a buffer,
// since the size affects speed and not the result.
TEST_F(DataFiles, ABufferThatCannotBeHadLeavesTheFileUnbuffered) {
    Make(L"a.bin", {7});
    FILE* f = OpenDataFile(Path(L"a.bin").c_str(), kFileModeRead, false, SIZE_MAX / 2);
    ASSERT_NE(nullptr, f);
    EXPECT_FALSE(IsBuffered(f));
    EXPECT_EQ(7, ReadDataByte(f));
    EXPECT_EQ(nullptr, CloseDataFile(f));
}

TEST_F(DataFiles, SeekAndLength) {
    Make(L"s.bin", Pattern(10, 0));
    FILE* f = OpenDataFile(Path(L"s.bin").c_str(), kFileModeRead, false, 0);
    EXPECT_EQ(nullptr, SeekDataFile(f, 6));
    EXPECT_EQ(10, GetFileLength(f));
    EXPECT_EQ(Pattern(10, 0)[6], ReadDataByte(f));  // the length leaves the position alone
    // A position before the start of the file is refused. The pointer leads to a record that later
    // checked calls reuse, so its code and message are read before the next seek.
    FileErrorRecord* error = SeekDataFile(f, -1);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(25015, error->code);
    EXPECT_EQ(std::wstring(L"File could not be seeked"), error->message);
    EXPECT_EQ(nullptr, SeekDataFile(f, 0));  // a checked operation clears the record
    // Shows through the global record that success resets the code to 0, so an old failure can't
    // be taken for a new one.
    EXPECT_EQ(0, FileErrorText.code);
    CloseDataFile(f);
}

// n is the number of bytes asked for, with -1 for all up to the end of the source. answer is 1
// when the request was met and 0 when the source ran out first, as with 301 bytes wanted of 300.
struct CopyCase {
    const char* name;
    size_t sourceBytes;
    int64_t n;
    size_t bufferSize;
    int answer;
    size_t copied;
};

// Runs the same requests with and without buffers. The large size is one chunk of 1048576 bytes
// plus 1000, so the copy has to go round at least twice and finish with a partial chunk.
TEST_F(DataFiles, CopyFileDataCopiesWhatItIsAskedFor) {
    const size_t kMore = 1048576 + 1000;  // more than one chunk
    const CopyCase cases[] = {
        {"whole source",                   300,   -1,             0,    1, 300  },
        {"whole source, buffered",         300,   -1,             64,   1, 300  },
        {"nothing",                        300,   0,              0,    1, 0    },
        {"part",                           300,   120,            0,    1, 120  },
        {"part, buffered",                 300,   120,            64,   1, 120  },
        {"more than the source",           300,   301,            0,    0, 300  },
        {"more than the source, buffered", 300,   301,            64,   0, 300  },
        {"empty source",                   0,     -1,             0,    1, 0    },
        {"several chunks",                 kMore, -1,             0,    1, kMore},
        {"several chunks, buffered",       kMore, int64_t(kMore), 4096, 1, kMore},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source = Pattern(c.sourceBytes, 5);
        Make(L"from.bin", source);
        FILE* from = OpenDataFile(Path(L"from.bin").c_str(), kFileModeRead, false, c.bufferSize);
        FILE* to = OpenDataFile(Path(L"to.bin").c_str(), kFileModeWrite, false, c.bufferSize);
        ASSERT_TRUE(from && to);
        // The destination comes first, then the source.
        EXPECT_EQ(c.answer, CopyFileData(to, from, c.n));
        CloseDataFile(from);
        // The close is checked because buffered bytes may not reach the file until then, and the
        // contents are compared only after it.
        EXPECT_EQ(nullptr, CloseDataFile(to));
        // After a short copy the answer is the sole thing checked; what the destination then holds
        // is not laid down here.
        if (c.answer) {
            EXPECT_EQ(Bytes(source.begin(), source.begin() + c.copied), Contents(L"to.bin"));
        }
    }
}

// After 11 bytes through an 8-byte buffer, the stream may already stand further on than the reader
// does. The copy has to start from the reader's position and deliver the remaining 39 bytes.
TEST_F(DataFiles, CopyFileDataStartsAtTheSourcesPosition) {
    Make(L"from.bin", Pattern(50, 1));
    FILE* from = OpenDataFile(Path(L"from.bin").c_str(), kFileModeRead, false, 8);
    FILE* to = OpenDataFile(Path(L"to.bin").c_str(), kFileModeWrite, false, 8);
    uint8_t skipped[11];
    ReadDataBytes(from, skipped, sizeof skipped);
    EXPECT_EQ(1, CopyFileData(to, from, -1));
    CloseDataFile(from);
    CloseDataFile(to);
    Bytes source = Pattern(50, 1);
    EXPECT_EQ(Bytes(source.begin() + 11, source.end()), Contents(L"to.bin"));
}

// Covers the exact fit, the empty file, the missing file and the file that is too large. An empty
// file accepts a null destination with size 0.
TEST_F(DataFiles, ReadWholeFile) {
    Make(L"w.bin", Pattern(40, 2));
    Bytes into(40);
    EXPECT_EQ(nullptr, ReadWholeFile(Path(L"w.bin").c_str(), into.data(), into.size()));
    EXPECT_EQ(Pattern(40, 2), into);

    Make(L"empty.bin", {});
    EXPECT_EQ(nullptr, ReadWholeFile(Path(L"empty.bin").c_str(), nullptr, 0));

    FileErrorRecord* error = ReadWholeFile(Path(L"missing.bin").c_str(), into.data(), into.size());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(25017, error->code);
    EXPECT_EQ(std::wstring(L"File could not be opened"), error->message);

    // A file larger than the caller's room is refused, not overrun.
    Bytes small(39, 0xCD);
    // The file has 40 bytes and the room is 39. The 0xCD filling must be intact afterwards, so the
    // refusal comes before anything is stored, not after a partial read.
    error = ReadWholeFile(Path(L"w.bin").c_str(), small.data(), small.size());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(25018, error->code);
    EXPECT_EQ(std::wstring(L"File could not be loaded"), error->message);
    EXPECT_EQ(Bytes(39, 0xCD), small);
}

struct TextCase {
    const char* name;
    size_t bufferSize;
};

// Unbuffered, odd (UTF-16 units straddle refills), 6 (a CR ends the first fill
// and its LF starts the second) and roomy.
const TextCase kTextCases[] = {
    {"unbuffered", 0   },
    {"buffer 5",   5   },
    {"buffer 6",   6   },
    {"buffer 7",   7   },
    {"roomy",      4096}
};

// Lines are stored as two-byte units, low byte first, and end in CR LF. Reading strips the ending,
// and an empty line in the middle comes back as an empty string and is not skipped.
TEST_F(DataFiles, Utf16LinesRoundTrip) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenDataFile(Path(L"lines.txt").c_str(), kFileModeWrite, false, c.bufferSize);
        WriteDataTextLineUtf16(f, L"ab");
        WriteDataTextLineUtf16(f, L"\x00e9t\x00e9 \x266B");
        WriteDataTextLineUtf16(f, L"");
        WriteDataTextLineUtf16(f, L"last");
        EXPECT_EQ(nullptr, CloseDataFile(f));
        Bytes bytes = Contents(L"lines.txt");
        ASSERT_GE(bytes.size(), 8u);
        // The first line takes 8 bytes: two letters, CR and LF. The second starts at offset 8, and
        // its fifth unit, U+266B, therefore lies at offset 16, which the next check uses.
        EXPECT_EQ(Bytes({0x61, 0, 0x62, 0, 0x0D, 0, 0x0A, 0}), Bytes(bytes.begin(), bytes.begin() + 8));
        EXPECT_EQ(Bytes({0x6B, 0x26}),
                  Bytes(bytes.begin() + 16, bytes.begin() + 18));  // U+266B, low byte first

        f = OpenDataFile(Path(L"lines.txt").c_str(), kFileModeRead, false, c.bufferSize);
        wchar_t line[16];
        ReadDataTextLineUtf16(f, line, 16);
        EXPECT_EQ(std::wstring(L"ab"), line);
        ReadDataTextLineUtf16(f, line, 16);
        EXPECT_EQ(std::wstring(L"\x00e9t\x00e9 \x266B"), line);
        ReadDataTextLineUtf16(f, line, 16);
        EXPECT_EQ(std::wstring(L""), line);
        ReadDataTextLineUtf16(f, line, 16);
        EXPECT_EQ(std::wstring(L"last"), line);
        // An empty line and the end of the file look the same to the caller, so the text alone
        // can't serve to detect the end.
        ReadDataTextLineUtf16(f, line, 16);  // at the end of the file: an empty line
        EXPECT_EQ(std::wstring(L""), line);
        CloseDataFile(f);
    }
}

// The strings and lines are read in the order they were written, mostly into room for three
// characters and a zero. A reader that stopped at the full buffer and did not move on to the
// terminator would start the next string in the middle of this one.
TEST_F(DataFiles, StringsStopAtTheirZeroAndSkipWhatDoesNotFit) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenDataFile(Path(L"s.bin").c_str(), kFileModeWrite, false, c.bufferSize);
        WriteDataWideString(f, L"Sopran");
        WriteDataWideString(f, L"Alt");
        const char ansi[] = "Tenor\0Bass\0";
        // The literal holds 11 bytes of its own, including both zeros; subtracting 1 leaves out
        // the extra zero that the compiler adds.
        WriteDataBytes(f, ansi, sizeof ansi - 1);
        WriteDataTextLineUtf16(f, L"a long line");
        WriteDataTextLineUtf16(f, L"next");
        WriteVersionLine(f);
        EXPECT_EQ(nullptr, CloseDataFile(f));
        Bytes bytes = Contents(L"s.bin");
        ASSERT_GE(bytes.size(), 14u);
        // Six letters and the closing zero at two bytes each make 14.
        EXPECT_EQ(Bytes({'S', 0, 'o', 0, 'p', 0, 'r', 0, 'a', 0, 'n', 0, 0, 0}),
                  Bytes(bytes.begin(), bytes.begin() + 14));
        const char version[] = "4.1.1.0\r\n";
        EXPECT_EQ(Bytes(version, version + 9), Bytes(bytes.end() - 9, bytes.end()));

        f = OpenDataFile(Path(L"s.bin").c_str(), kFileModeRead, false, c.bufferSize);
        wchar_t wide[4];
        ReadDataWideString(f, wide, 4);
        // "Sopran" is cut to three letters to leave room for the zero, and "ran" is passed over
        // along with its terminator, so the next read finds "Alt".
        EXPECT_EQ(std::wstring(L"Sop"), wide);
        ReadDataWideString(f, wide, 4);
        EXPECT_EQ(std::wstring(L"Alt"), wide);
        char narrow[4];
        ReadDataAnsiString(f, narrow, 4);
        EXPECT_EQ(std::string("Ten"), narrow);
        ReadDataAnsiString(f, narrow, 4);
        EXPECT_EQ(std::string("Bas"), narrow);
        ReadDataTextLineUtf16(f, wide, 4);
        EXPECT_EQ(std::wstring(L"a l"), wide);
        ReadDataTextLineUtf16(f, wide, 4);
        EXPECT_EQ(std::wstring(L"nex"), wide);
        char line[16];
        // The version line has no zero after it, so the string read runs to the end of the file
        // and keeps the CR and LF.
        ReadDataAnsiString(f, line, 16);  // up to the end of the file
        EXPECT_EQ(std::string(version), line);
        CloseDataFile(f);
    }
}

// One file ends its lines in three ways: x by a zero unit, y by CR LF and z by the end of the
// file. All three must give a single character and leave the reader at the start of the next line.
TEST_F(DataFiles, AZeroEndsALineToo) {
    Make(L"z.bin", {'x', 0, 0, 0, 'y', 0, 0x0D, 0, 0x0A, 0, 'z', 0});
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenDataFile(Path(L"z.bin").c_str(), kFileModeRead, false, c.bufferSize);
        wchar_t line[8];
        const wchar_t* expected[] = {L"x", L"y", L"z"};
        for (const wchar_t* want : expected) {
            ReadDataTextLineUtf16(f, line, 8);
            EXPECT_EQ(std::wstring(want), line);
        }
        CloseDataFile(f);
    }
}

// The last argument is the character that ends the line: 0 for a string, 13 for a text line. On an
// unbuffered file both readers answer kUnbuffered and consume nothing.
TEST_F(DataFiles, LineReadersServeOnlyBufferedFiles) {
    Make(L"l.bin", {'x', 0, 0x0D, 0, 0x0A, 0});
    char narrow[4] = "?";
    wchar_t wide[4] = L"?";
    FILE* f = OpenDataFile(Path(L"l.bin").c_str(), kFileModeRead, false, 0);
    EXPECT_EQ(kUnbuffered, ReadBufferedLineAnsi(f, narrow, 4, 0));
    EXPECT_EQ(kUnbuffered, ReadBufferedLineUtf16(f, wide, 4, 13));
    EXPECT_EQ(std::wstring(L"?"), wide);  // untouched: the caller reads the line itself
    CloseDataFile(f);
    f = OpenDataFile(Path(L"l.bin").c_str(), kFileModeRead, false, 4);
    // The 4-byte buffer holds x and CR, so the LF has to be fetched by another fill before it can
    // be dropped.
    EXPECT_EQ(nullptr, ReadBufferedLineUtf16(f, wide, 4, 13));
    EXPECT_EQ(std::wstring(L"x"), wide);
    // A 0 is what a buffered file gives at its end. Had the LF been left behind, this would read
    // 0x0A.
    EXPECT_EQ(0, ReadDataByte(f));  // the LF went with the CR
    CloseDataFile(f);
}

// The expected bytes double as a mask, so 0xEE must not appear as a real value in block.
struct InsertCase {
    const char* name;
    Bytes block;  // empty: a null block
    size_t position;
    size_t n;
    Bytes expected;  // 0xEE marks the gap
};

// The function is given the address of the pointer because growing the block may move it. Old
// bytes before the position stay, and those from it onwards move up by n; position may equal the
// size, which appends.
TEST(InsertBytesInBlock, OpensAGapAtThePosition) {
    const InsertCase cases[] = {
        {"null block", {},              0, 3, {0xEE, 0xEE, 0xEE}               },
        {"start",      {1, 2, 3},       0, 2, {0xEE, 0xEE, 1, 2, 3}            },
        {"middle",     {1, 2, 3, 4, 5}, 2, 3, {1, 2, 0xEE, 0xEE, 0xEE, 3, 4, 5}},
        {"end",        {1, 2, 3},       3, 2, {1, 2, 3, 0xEE, 0xEE}            },
        {"nothing",    {1, 2},          1, 0, {1, 2}                           },
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* block = nullptr;
        if (!c.block.empty()) {
            block = malloc(c.block.size());
            memcpy(block, c.block.data(), c.block.size());
        }
        ASSERT_TRUE(InsertBytesInBlock(&block, c.position, c.n));
        // The size is taken from the heap, so the block must have grown by exactly n. _msize must
        // not be given null, hence the separate case.
        ASSERT_EQ(c.expected.size(), block ? _msize(block) : 0);
        uint8_t* bytes = static_cast<uint8_t*>(block);
        for (size_t i = 0; i < c.expected.size(); i++) {
            // What the gap contains is left open, so the bytes marked 0xEE are not compared.
            if (c.expected[i] != 0xEE) {
                EXPECT_EQ(c.expected[i], bytes[i]) << "byte " << i;
            }
        }
        // The caller owns the block throughout and releases it with free, so it has to stay on the
        // runtime's heap.
        free(block);
    }
}

// The two sizes fail for different reasons. 4 + SIZE_MAX wraps round to 3, which the heap would
// gladly supply, so the overflow has to be noticed before allocating; SIZE_MAX / 2 doesn't wrap
// but can't be allocated. In both cases the pointer, the size and the bytes must be as before.
TEST(InsertBytesInBlock, ARequestTheHeapCannotMeetLeavesTheBlockAlone) {
    void* block = malloc(4);
    memcpy(block, "abcd", 4);
    void* before = block;
    const size_t tooMany[] = {SIZE_MAX, SIZE_MAX / 2};
    for (size_t n : tooMany) {
        EXPECT_FALSE(InsertBytesInBlock(&block, 1, n));
        EXPECT_EQ(before, block);
        EXPECT_EQ(4u, _msize(block));
        EXPECT_EQ(0, memcmp(block, "abcd", 4));
    }
    free(block);
}

// Makes every later write of the stream fail for real: its descriptor is
// replaced by a read-only one, and the runtime's own buffering is switched off
// so that each fwrite reaches the descriptor at once.
void BreakWrites(FILE* f, const std::wstring& readOnlyPath) {
    // Must come before the first write to the stream, because the runtime accepts a change of
    // buffering only then.
    setvbuf(f, nullptr, _IONBF, 0);
    int readOnly = _wopen(readOnlyPath.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(readOnly, 0);
    // The stream keeps its descriptor number, but that number now refers to the read-only file.
    // The extra descriptor can be closed afterwards, since the duplicate stays open by itself.
    ASSERT_EQ(0, _dup2(readOnly, _fileno(f)));
    _close(readOnly);
}

// Compares the address too: callers are handed the shared FileErrorText record itself, which they
// neither own nor free.
void ExpectNotStored(FileErrorRecord* error) {
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(&FileErrorText, error);
    EXPECT_EQ(25016, error->code);
    EXPECT_EQ(std::wstring(L"Bytes were not stored properly"), error->message);
}

// The streams are opened for reading with the plain runtime, so they have no buffer of the module
// and a write to them fails. CloseDataFile still accepts such a stream.
TEST_F(DataFiles, AnUnbufferedWriteThatFailsIsReported) {
    Make(L"ro.bin", {1, 2, 3});
    FILE* f = _wfopen(Path(L"ro.bin").c_str(), L"rb");
    ASSERT_NE(nullptr, f);
    ExpectNotStored(WriteDataBytes(f, "xyz", 3));
    // The failure was already reported by the write, yet the close reports it again, so a caller
    // that checks the close alone learns of it.
    ExpectNotStored(CloseDataFile(f));

    // Writes that report nothing themselves are caught by the flush and the close.
    f = _wfopen(Path(L"ro.bin").c_str(), L"rb");
    WriteDataInt32LE(f, 7);
    ExpectNotStored(FlushDataFile(f));
    ExpectNotStored(CloseDataFile(f));
    EXPECT_EQ(Bytes({1, 2, 3}), Contents(L"ro.bin"));
}

// In a 16-byte buffer, 5 bytes wait until the close. 40 bytes overflow it along the way, and the
// failure then has to be remembered until something checks for it.
struct FailedFlushCase {
    const char* name;
    size_t bytesWritten;  // through WriteDataByte, into a 16-byte buffer
};

TEST_F(DataFiles, ABufferedWriteThatFailsIsReportedByTheNextCheck) {
    const FailedFlushCase cases[] = {
        {"only the final flush fails",      5 },
        {"a flush inside the writes fails", 40},
    };
    Make(L"ro.bin", {});
    for (const FailedFlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = OpenDataFile(Path(L"out.bin").c_str(), kFileModeWrite, false, 16);
        ASSERT_NE(nullptr, f);
        // The file is opened normally first, so it has its buffer, and is broken before the first
        // byte is written.
        BreakWrites(f, Path(L"ro.bin"));
        // WriteDataByte's result isn't looked at here, so the close is the one place where the
        // failure can show.
        for (size_t i = 0; i < c.bytesWritten; i++) WriteDataByte(f, int(i));
        ExpectNotStored(CloseDataFile(f));
    }

    FILE* f = OpenDataFile(Path(L"out.bin").c_str(), kFileModeWrite, false, 16);
    BreakWrites(f, Path(L"ro.bin"));
    WriteDataByte(f, 1);
    ExpectNotStored(FlushDataFile(f));
    ExpectNotStored(FlushDataFile(f));  // the bytes are still not stored
    Bytes big(40, 0x11);
    // 40 bytes don't fit into the 16-byte buffer, so this write has to go to the stream and can
    // report the failure at once.
    ExpectNotStored(WriteDataBytes(f, big.data(), big.size()));
    ExpectNotStored(CloseDataFile(f));
}

// wide chooses between the wide and the ANSI system calls; osCode is handed to the layer together
// with it.
struct LayerMode {
    const char* name;
    bool wide;
    int osCode;
};

// Both forms of the layer: the ANSI one converts two paths in a row, so a
// rename that kept the first conversion's buffer would name the wrong file.
TEST_F(DataFiles, FilesAreCopiedDeletedAndRenamed) {
    const LayerMode modes[] = {
        {"wide calls", true,  510},
        {"ANSI calls", false, 400}
    };
    for (const LayerMode& m : modes) {
        SCOPED_TRACE(m.name);
        // The mode stays in force until it is changed, which is why the test resets it at the end.
        SetUnicodeLayerModeForTesting(m.wide, m.osCode);
        Make(L"a.bin", {1, 2, 3});
        EXPECT_EQ(nullptr, CopyFileChecked(Path(L"a.bin").c_str(), Path(L"b.bin").c_str()));
        EXPECT_EQ(Bytes({1, 2, 3}), Contents(L"b.bin"));
        EXPECT_EQ(nullptr, RenameDataFile(Path(L"b.bin").c_str(), Path(L"c.bin").c_str()));
        EXPECT_EQ(Bytes({1, 2, 3}), Contents(L"c.bin"));
        // Empty here because the file no longer exists under its old name; c.bin was just shown to
        // hold the bytes.
        EXPECT_EQ(Bytes(), Contents(L"b.bin"));
        EXPECT_EQ(nullptr, DeleteFileChecked(Path(L"c.bin").c_str()));
        EXPECT_EQ(Bytes(), Contents(L"c.bin"));
        EXPECT_EQ(nullptr, DeleteFileChecked(Path(L"a.bin").c_str()));

        // The calls are wrapped so that they run one at a time inside the loop. Run while the
        // table was being built, they would all hand back the same record, holding the last
        // failure alone.
        struct Failure {
            const char* name;
            std::function<FileErrorRecord*()> run;
            int code;
            const wchar_t* message;
        };
        const Failure failures[] = {
            {"copy",   [&] { return CopyFileChecked(Path(L"none").c_str(), Path(L"d.bin").c_str()); }, 25020,
             L"File was not copied properly"},
            {"delete", [&] { return DeleteFileChecked(Path(L"none").c_str()); },                       25012,
             L"File could not be deleted"   },
            {"rename", [&] { return RenameDataFile(Path(L"none").c_str(), Path(L"e.bin").c_str()); },  25022,
             L"File could not be renamed"   },
        };
        for (const Failure& c : failures) {
            SCOPED_TRACE(c.name);
            FileErrorRecord* error = c.run();
            ASSERT_NE(nullptr, error);
            EXPECT_EQ(c.code, error->code);
            EXPECT_EQ(std::wstring(c.message), error->message);
        }
    }
    ResetUnicodeLayerForTesting();
}

// ---- Writing a file whole ----

// The names of the files in the test's folder.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    // Folders are left out, and the order is whatever the file system gives, so a caller that
    // expects several names sorts them first.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

// Refuses each write without storing anything, which imitates a disk that fails from the first
// byte.
bool FailingWrite(FILE*, const void*, size_t) { return false; }

// The new contents go to a temporary file that takes the target's place once complete. On failure
// the old bytes must therefore be whole, and in every case the folder must hold the target and
// nothing else.
TEST_F(DataFiles, ReplacingAFileWholePutsOnlyACompleteFileInPlace) {
    const Bytes old = {'o', 'l', 'd'};
    const Bytes fresh = Pattern(5000, 3);
    struct Case {
        const char* name;
        bool oldFile;
        bool readOnly;
        bool failWrites;
        int code;  // 0: replaced
    };
    const Case cases[] = {
        {"replaces an old file",     true,  false, false, 0    },
        {"makes a missing file",     false, false, false, 0    },
        {"a write fails",            true,  false, true,  25016},
        {"a read-only file is kept", true,  true,  false, 25017},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = Path(L"target.bin");
        // The target may still be there from the previous round. A read-only file can't be
        // deleted, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        if (c.oldFile) Make(L"target.bin", old);
        if (c.readOnly) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        if (c.failWrites) SetReplaceFileWriteRoutineForTesting(FailingWrite);
        FileErrorRecord* error = ReplaceFileWithBytes(path.c_str(), fresh.data(), fresh.size());
        // Null brings back the normal write routine. This comes before the checks, so a failed
        // assertion can't leave the failing routine installed.
        SetReplaceFileWriteRoutineForTesting(nullptr);
        // Makes the file deletable again for TearDown, whatever the outcome of the checks below.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (c.code == 0) {
            EXPECT_EQ(nullptr, error);
            EXPECT_EQ(fresh, Contents(L"target.bin"));
        } else {
            ASSERT_NE(nullptr, error);
            EXPECT_EQ(c.code, error->code);
            EXPECT_EQ(old, Contents(L"target.bin"));
        }
        EXPECT_EQ(std::vector<std::wstring>{L"target.bin"}, FilesIn(folder_)) << "a temporary file was left";
        EXPECT_EQ(0, gBoxCount);  // the caller decides what to tell
    }
}

TEST_F(DataFiles, AWriterThatFailsOrATargetThatCannotBeReplacedKeepsTheOldFile) {
    const Bytes old = {'o', 'l', 'd'};
    Make(L"target.bin", old);
    const std::wstring path = Path(L"target.bin");
    // The writer's own failure, after some bytes went out.
    FileErrorRecord* error = ReplaceFileWithWriter(path.c_str(), [](FILE* file) {
        WriteDataBytes(file, "new", 3);
        return false;
    });
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(25016, error->code);
    EXPECT_EQ(old, Contents(L"target.bin"));

    // A writer that opens its file by name, into a target that is a folder.
    const std::wstring folder = Path(L"a folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring written;
    // The writer receives the temporary file's name and opens it itself. It must close the file
    // before returning, because the file is then moved into place. Here the writing succeeds and
    // the move fails, as the target is a folder, giving the code of a failed rename.
    error = ReplaceFileFromTemp(folder.c_str(), [&](const wchar_t* temp) {
        written = temp;
        FILE* f = _wfopen(temp, L"wb");
        bool ok = f && fwrite("new", 1, 3, f) == 3;
        if (f) fclose(f);
        return ok;
    });
    // Removed before the assertions, since TearDown leaves subfolders alone and would then be
    // unable to remove the test's folder.
    RemoveDirectoryW(folder.c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(25022, error->code);
    // rfind with start 0 looks at the beginning only, so a result of 0 means that the path starts
    // with the test's folder.
    EXPECT_EQ(0u, written.rfind(folder_, 0)) << "the temporary file is made beside its target";
    EXPECT_EQ(std::vector<std::wstring>{L"target.bin"}, FilesIn(folder_)) << "a temporary file was left";
}

// A full disk or a refused write, on each of the three ways a file is
// written: the old file stays whole, the record names the step and the
// system's reason, no temporary file stays, and only paths the fault names
// fail.
TEST_F(DataFiles, DiskFaultsKeepTheOldFileOnEveryWayOfWriting) {
    // Runs each route against each fault, starting from a freshly made old file every time.
    const Bytes old = {'o', 'l', 'd'};
    const Bytes fresh = Pattern(5000, 7);
    using Route = std::function<FileErrorRecord*(const std::wstring& path)>;
    const struct {
        const char* name;
        Route write;
    } routes[] = {
        {"bytes",
         [&](const std::wstring& path) {
             return ReplaceFileWithBytes(path.c_str(), fresh.data(), fresh.size());
         }},
        {"writer",
         [&](const std::wstring& path) {
             return ReplaceFileWithWriter(path.c_str(), [&](FILE* file) {
                 return WriteDataBytes(file, fresh.data(), fresh.size()) == nullptr;
             });
         }},
        {"by name",
         [&](const std::wstring& path) {
             // This route writes with plain fwrite, outside the module's own writing functions,
             // and the fault must still take effect.
             return ReplaceFileFromTemp(path.c_str(), [&](const wchar_t* temp) {
                 FILE* f = _wfopen(temp, L"wb");
                 bool ok = f && fwrite(fresh.data(), 1, fresh.size(), f) == fresh.size();
                 if (f) fclose(f);
                 return ok;
             });
         }},
    };
    // after is the number of bytes that still get through, and part limits the fault to paths
    // containing that text, with null for no limit. With 5000 bytes allowed, the 5000-byte file
    // just fits and succeeds. Refusal at 0 bytes counts as a file that can't be opened, 25017,
    // whereas a disk full at 0 is a failed write, 25016.
    const struct {
        const char* name;
        WriteFault fault;
        uint64_t after;
        const wchar_t* part;
        int code;  // 0: written
        DWORD reason;
    } faults[] = {
        {"disk full after 1000 bytes",  WriteFault::kDiskFull,     1000, nullptr,       25016, ERROR_DISK_FULL    },
        {"disk full at once",           WriteFault::kDiskFull,     0,    nullptr,       25016, ERROR_DISK_FULL    },
        {"refused after 4096 bytes",    WriteFault::kAccessDenied, 4096, nullptr,       25016, ERROR_ACCESS_DENIED},
        {"refused file",                WriteFault::kAccessDenied, 0,    nullptr,       25017, ERROR_ACCESS_DENIED},
        {"room for the whole file",     WriteFault::kDiskFull,     5000, nullptr,       0,     0                  },
        {"another file's fault",        WriteFault::kDiskFull,     0,    L"OTHER.BIN",  0,     0                  },
        {"this file's fault, any case", WriteFault::kDiskFull,     10,   L"TARGET.bin", 25016, ERROR_DISK_FULL    },
    };
    for (const auto& route : routes) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(route.name) + ": " + f.name);
            Make(L"target.bin", old);
            const std::wstring path = Path(L"target.bin");
            SetWriteFault(f.fault, f.after, f.part);
            FileErrorRecord* error = route.write(path);
            // Switched off as soon as the route returns, so a failed assertion below can't carry
            // the fault into later work.
            SetWriteFault(WriteFault::kNone);
            if (f.code == 0) {
                EXPECT_EQ(nullptr, error);
                EXPECT_EQ(fresh, Contents(L"target.bin"));
            } else {
                ASSERT_NE(nullptr, error);
                EXPECT_EQ(f.code, error->code);
                EXPECT_EQ(f.reason, error->systemError);
                EXPECT_EQ(old, Contents(L"target.bin"));
                std::wstring text = WriteFailureText(error, path.c_str());
                EXPECT_EQ(0u, text.find(error->message)) << "the step's own text first";
                EXPECT_NE(std::wstring::npos, text.find(path)) << "the file is named";
                // The 4 allows for the characters joining the parts. A text longer than message,
                // path and joints together must contain something more.
                EXPECT_GT(text.size(), wcslen(error->message) + path.size() + 4)
                    << "the system's reason follows";
            }
            EXPECT_EQ(std::vector<std::wstring>{L"target.bin"}, FilesIn(folder_))
                << "a temporary file was left";
        }
    }
    EXPECT_EQ(0, gBoxCount);
}

// The text has the form kind:bytes, optionally followed by :part. The count is required and must
// be a number, and a kind that isn't known is rejected.
TEST_F(DataFiles, TheFaultSwitchReadsKindBytesAndPathPart) {
    const Bytes fresh = Pattern(100, 1);
    const struct {
        const char* text;
        bool accepted;
        bool failsTarget;
    } cases[] = {
        {"disk-full:10",           true,  true },
        {"access-denied:0",        true,  true },
        {"disk-full:10:target",    true,  true },
        {"disk-full:10:elsewhere", true,  false},
        {"disk-full:100",          true,  false}, // the whole file fits
        {"disk-full",              false, false},
        {"disk-full:ten",          false, false},
        {"full:10",                false, false},
        {"",                       false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the previous row's fault. A rejected text must then leave no fault behind, which
        // the replacement below proves by succeeding.
        SetWriteFault(WriteFault::kNone);
        EXPECT_EQ(c.accepted, SetWriteFaultFromText(c.text));
        FileErrorRecord* error =
            ReplaceFileWithBytes(Path(L"target.bin").c_str(), fresh.data(), fresh.size());
        // 100 bytes are written, so a limit of 10 fails while a limit of 100 doesn't, and a part
        // that isn't in the path spares the file.
        EXPECT_EQ(c.failsTarget, error != nullptr);
    }
}

// A save killed half-way leaves its temporary file; the next save of that
// file removes it, and a sweep of the folder removes every one of ours, while
// files that only look alike stay.
TEST_F(DataFiles, TemporaryFilesOfAnUnfinishedSaveAreRemovedLater) {
    // The leftovers are named after their target with ".~", four characters and ".tmp" added.
    // "notes.tmp" lacks the middle part and "~longer" has six characters, so neither counts as a
    // leftover.
    const Bytes half = Pattern(300, 2);
    const Bytes fresh = Pattern(600, 5);
    Make(L"score.opt", Pattern(600, 9));
    Make(L"score.opt.~1A2B.tmp", half);
    Make(L"other.opt.~0001.tmp", half);
    Make(L"notes.tmp", half);
    Make(L"other.opt.~longer.tmp", half);
    ASSERT_EQ(nullptr, ReplaceFileWithBytes(Path(L"score.opt").c_str(), fresh.data(), fresh.size()));
    EXPECT_EQ(fresh, Contents(L"score.opt"));
    std::vector<std::wstring> names = FilesIn(folder_);
    // Sorted because the listing comes in no promised order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"notes.tmp", L"other.opt.~0001.tmp", L"other.opt.~longer.tmp",
                                         L"score.opt"}),
              names)
        << "only the saved file's leftover goes";

    // The result is the number of files removed. It is 1, since the save above already took
    // score.opt's leftover and other.opt's is the one that remains.
    EXPECT_EQ(1, RemoveStaleReplaceTemps(folder_.c_str()));
    names = FilesIn(folder_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"notes.tmp", L"other.opt.~longer.tmp", L"score.opt"}), names);
}

}  // namespace
