// exporttesting.h: helpers of the export tests: temporary files, a disk that
// fills up, and message boxes that never show.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "export/musicxmloutput.h"
#include "filebytes.h"

// A path in the temporary folder, deleted at the end.
class TempExportFile {
public:
    explicit TempExportFile(const wchar_t* name) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + name;
        DeleteFileW(path_.c_str());
    }
    ~TempExportFile() { DeleteFileW(path_.c_str()); }
    const wchar_t* path() const { return path_.c_str(); }
    std::string Text() const {
        std::vector<uint8_t> bytes = ReadBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::wstring path_;
};

// While it lives, the MusicXML output accepts `bytes` more bytes, then every
// write comes back short, as on a full disk.
class FailingDiskAfter {
public:
    explicit FailingDiskAfter(size_t bytes) {
        left_ = bytes;
        MusicXmlOutput::SetWriteRoutineForTesting(Write);
    }
    ~FailingDiskAfter() { MusicXmlOutput::SetWriteRoutineForTesting(nullptr); }

private:
    static size_t Write(FILE* file, const void* bytes, size_t n) {
        if (n > left_) return 0;
        left_ -= n;
        return fwrite(bytes, 1, n, file);
    }
    static inline size_t left_ = 0;
};

#include "testscores.h"

// The export tests' name for the shared score fixture.
using ExportScore = TestScore;

// How often `part` occurs in `text`.
inline int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

#ifdef MERROWDALE_MUSICXML_SAMPLES
#include <gtest/gtest.h>

#include "export/musicxmlwriter.h"

// Exports the main score as `name` in the samples folder (where the DTD check
// reads it) and returns the whole document; a failed export fails the test.
inline std::string ExportSampleText(const char* name) {
    std::string folder = MERROWDALE_MUSICXML_SAMPLES;
    std::wstring path(folder.begin(), folder.end());
    CreateDirectoryW(path.c_str(), nullptr);
    std::string file = std::string(name) + ".xml";
    path += L"\\" + std::wstring(file.begin(), file.end());
    DeleteFileW(path.c_str());
    EXPECT_TRUE(WriteMusicXmlFile(path.c_str()))
        << name << " boxes " << ExportScore::boxes << " "
        << std::string(ExportScore::lastBox.begin(), ExportScore::lastBox.end());
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Exports as ExportSampleText does and returns the part of the stave, without
// its CRs.
inline std::string ExportPartText(const char* name, int stave = 1) {
    std::string xml = ExportSampleText(name);
    std::string open = "<part id=\"P" + std::to_string(stave) + "\">";
    size_t start = xml.find(open);
    size_t end = xml.find("</part>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    std::string part;
    for (size_t i = start; i < end + 7; i++)
        if (xml[i] != '\r') part += xml[i];
    return part + "\n";
}

// The text from the n-th (0 first) `from` to the end of the `to` after it.
inline std::string NthBetween(const std::string& text, const std::string& from, const std::string& to,
                              int n) {
    size_t at = 0;
    for (int i = 0; i <= n; i++) {
        at = text.find(from, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return "";
    }
    size_t end = text.find(to, at);
    return end == std::string::npos ? "" : text.substr(at, end + to.size() - at);
}
#endif
