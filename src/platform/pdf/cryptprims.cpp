// cryptprims.cpp: the installed cryptography primitives, the system's by default.
#include "platform/pdf/cryptprims.h"

namespace pdf {

namespace {

// Sends each hash or AES request to the function installed in gInstalled, or to the system version
// while that pointer is null. The two pointers are tested separately on each call, so one can be
// replaced alone.
CryptPrimitives gInstalled;

}  // namespace

void SetCryptPrimitives(const CryptPrimitives& primitives) { gInstalled = primitives; }

std::string CryptHash(HashKind kind, const std::string& data) {
    return gInstalled.hash ? gInstalled.hash(kind, data) : SystemHash(kind, data);
}

std::string CryptAesCbc(const std::string& key, const std::string& iv, const std::string& data,
                        bool decrypt) {
    return gInstalled.aesCbc ? gInstalled.aesCbc(key, iv, data, decrypt)
                             : SystemAesCbc(key, iv, data, decrypt);
}

}  // namespace pdf
