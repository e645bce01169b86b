// filters.h: the general stream filters (Flate and LZW with their predictors,
// ASCIIHex, ASCII85, RunLength). Image codecs (DCT, CCITT fax) live in imagedecode.h.
// Every decoder stops with a PdfException once its output would pass maxBytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pdf/object.h"

namespace pdf {

// No decoded stream may grow beyond this: a small damaged stream must not ask
// for gigabytes.
const size_t kMaxDecodedBytes = size_t(256) << 20;

// The integer entry key of a filter's parameter dictionary, fallback when it is
// missing or not an integer.
int64_t ParmInt(const Object& parms, const char* key, int64_t fallback);

std::string FlateDecode(const std::string& in, size_t maxBytes);
// earlyChange is the /EarlyChange entry: 1 (the default) widens the codes one
// table entry early, as TIFF's LZW writers do; 0 widens them on time.
std::string LzwDecode(const std::string& in, int earlyChange, size_t maxBytes);
std::string AsciiHexDecode(const std::string& in);
std::string Ascii85Decode(const std::string& in);
std::string RunLengthDecode(const std::string& in, size_t maxBytes);
// Undoes a PNG (10 and up) or TIFF (2) predictor given by direct DecodeParms
// entries /Predictor, /Colors, /BitsPerComponent, /Columns.
std::string ApplyPredictor(const std::string& in, const Object& parms);

}  // namespace pdf
