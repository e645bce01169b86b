// cryptprims.h: the hashes and the block cipher the security handler needs.
//
// The program takes them from the system (Windows CNG, cryptcng.cpp). A build
// without them (the native one) has system versions that throw PdfException;
// its tests and fuzzers install their own through SetCryptPrimitives.
#pragma once

#include <string>

namespace pdf {

enum class HashKind { kMd5, kSha256, kSha384, kSha512 };

// The digest of data; throws PdfException when it cannot be computed.
using HashFn = std::string (*)(HashKind kind, const std::string& data);
// AES in CBC mode without padding (data is a whole number of 16-byte blocks);
// throws PdfException when it cannot run.
using AesCbcFn = std::string (*)(const std::string& key, const std::string& iv, const std::string& data,
                                 bool decrypt);

struct CryptPrimitives {
    HashFn hash = nullptr;
    AesCbcFn aesCbc = nullptr;
};

// Null members fall back to the system versions; {} restores them all.
void SetCryptPrimitives(const CryptPrimitives& primitives);

std::string CryptHash(HashKind kind, const std::string& data);
std::string CryptAesCbc(const std::string& key, const std::string& iv, const std::string& data, bool decrypt);

// The system's own, defined by cryptcng.cpp or cryptnone.cpp.
std::string SystemHash(HashKind kind, const std::string& data);
std::string SystemAesCbc(const std::string& key, const std::string& iv, const std::string& data,
                         bool decrypt);

}  // namespace pdf
