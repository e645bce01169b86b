// cryptnone.cpp: the system primitives of a build without Windows CNG: an
// encrypted file is refused with the error a failing system call gives.
#include "platform/pdf/cryptprims.h"
#include "platform/pdf/object.h"

namespace pdf {

std::string SystemHash(HashKind, const std::string&) {
    throw PdfException("The system could not compute a hash for PDF decryption");
}

std::string SystemAesCbc(const std::string&, const std::string&, const std::string&, bool) {
    throw PdfException("The system could not run AES for PDF decryption");
}

}  // namespace pdf
