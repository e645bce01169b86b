// jbig2none.cpp: JBIG2 in a build without libjbig2dec (the native one): the
// image is refused as an undecodable one is.
#include "platform/pdf/imagedecode.h"

namespace pdf {

std::string DecodeJbig2(const std::string&, const std::string&, int32_t, int32_t) {
    throw PdfException("JBIG2 images cannot be decoded in this build");
}

}  // namespace pdf
