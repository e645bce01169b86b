// imagedecode.h: image XObjects and inline images as 8-bit grey samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdf/document.h"

namespace pdf {

// Larger images are refused: a damaged dictionary must not size a huge buffer.
const int64_t kMaxImageSide = 1 << 16;
const int64_t kMaxImagePixels = int64_t(1) << 28;

// How colours of a colour space become grey.
enum class Space { kGray, kRgb, kCmyk, kIndexed };
struct ColourSpace {
    Space space = Space::kGray;
    int components = 1;
    bool inverted = false;      // Separation and DeviceN: tint 1 is full ink
    Space base = Space::kGray;  // of an indexed space
    std::string lookup;         // indexed: components(base) bytes per entry
    int hival = 0;
};

// The colour space cs names or describes (a null object is DeviceGray).
// Throws PdfException for one it does not know.
ColourSpace ReadColourSpace(Document& doc, const Object* cs, int depth = 0);

// The grey of a colour given by its components, each from 0 to 1 (an
// indexed space's one component is the index itself).
uint8_t ColourGrey(const ColourSpace& cs, const double* components, size_t count);

// The colour a space starts with when chosen for painting: black.
std::vector<double> InitialColour(const ColourSpace& cs);

// Rows top first, 0 black to 255 white. A stencil mask (ImageMask) has no
// grey of its own: paint[i] is 1 where the current fill colour is painted.
// An image with a soft mask (/SMask) or a mask (/Mask: an image mask or colour
// key ranges) carries its opacity in alpha, 0 transparent to 255 opaque.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    bool stencil = false;
    std::vector<uint8_t> grey;   // width x height, unless stencil
    std::vector<uint8_t> paint;  // width x height, stencil only
    std::vector<uint8_t> alpha;  // width x height, or empty when opaque
};

// The image whose dictionary is dict and whose stream data has been through the
// general filters (codec names the image codec still to apply, or is empty).
// Throws PdfException for what it cannot decode.
GreyImage DecodeImage(Document& doc, const Object& dict, const std::string& data, const std::string& codec,
                      const Object& codecParms);

// The codecs alone, exposed for their tests. Rows top first, 8-bit grey.
void DecodeDct(const std::string& data, int32_t* width, int32_t* height, std::vector<uint8_t>* grey);
// 1 bit per pixel, packed rows, 1 = white unless the parameters say BlackIs1.
std::string DecodeCcittFax(const std::string& data, const Object& parms, int32_t width, int32_t height);
// JBIG2 (embedded stream; globals holds the /JBIG2Globals stream's data, or
// nothing) as 1 bit per pixel, packed rows of width, 1 = white.
std::string DecodeJbig2(const std::string& data, const std::string& globals, int32_t width, int32_t height);

}  // namespace pdf
