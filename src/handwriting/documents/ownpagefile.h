// ownpagefile.h: the program's own page file (".mri"), read from its bytes.
// Portable: the import's checks run natively under the sanitizers and the
// fuzzer.
//
// Layout: a format byte (ignored); the page's 1080-byte record as the 32-bit
// program kept it in memory (little-endian, UTF-16 texts); then three
// sections, each a 32-bit little-endian length and that many bytes: the page
// image, the page data and the handwriting data.
//
// The file comes from outside, so nothing of its record is trusted: its name
// becomes part of paths and renames and must pass the rename rule and its
// length; flags, state, the owning score and the removal marks are those of a
// fresh page; folder number and page id are the importer's to give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/pagelistrecords.h"

const size_t kOwnPageRecordBytes = 1080;
const int kOwnPageSections = 3;  // page image, page data, handwriting data
// Resolutions a stored page may claim, dots per inch.
const int kLowestPageResolution = 50;
const int kHighestPageResolution = 4800;

enum class OwnPageFileFault {
    kNone,
    kTooShort,        // ends inside the format byte or the record
    kBadName,         // empty, unterminated, too long or with characters the rename rule refuses
    kBadResolution,   // outside kLowestPageResolution .. kHighestPageResolution
    kSectionOverrun,  // a section's length field or bytes run past the end
    kTrailingBytes,   // bytes after the last section
};

struct OwnPageSection {
    size_t offset = 0;  // of its first byte in the file
    size_t length = 0;
};

struct OwnPageFile {
    PageRecord record{};  // fresh: folder number -1, page id 0, flags 0, state new
    OwnPageSection sections[kOwnPageSections];
};

// Reads and checks the whole file; on a fault *page is left as it was.
OwnPageFileFault ReadOwnPageFile(const uint8_t* data, size_t size, OwnPageFile* page);
