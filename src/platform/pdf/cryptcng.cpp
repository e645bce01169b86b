// cryptcng.cpp: the cryptography primitives from Windows CNG (bcrypt).
#include <windows.h>

#include <bcrypt.h>

#include "platform/pdf/cryptprims.h"
#include "platform/pdf/object.h"

namespace pdf {

namespace {

// Computes digests and runs AES in CBC mode by calling Windows CNG. Each request opens its own
// provider, does one complete operation and closes its handles again, so no state is shared
// between calls. In both functions the setup steps are chained with &&: the first one that fails
// skips the rest, the handles made so far are still released, and only then is the failure thrown
// as PdfException.
LPCWSTR AlgorithmName(HashKind kind) {
    switch (kind) {
    case HashKind::kMd5: return BCRYPT_MD5_ALGORITHM;
    case HashKind::kSha256: return BCRYPT_SHA256_ALGORITHM;
    case HashKind::kSha384: return BCRYPT_SHA384_ALGORITHM;
    case HashKind::kSha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return BCRYPT_MD5_ALGORITHM;
}

}  // namespace

std::string SystemHash(HashKind kind, const std::string& data) {
    LPCWSTR algorithm = AlgorithmName(kind);
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    DWORD length = 0, got = 0;
    std::string out;
    if (BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0) == 0 &&
        BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got,
                          0) == 0 &&
        BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()),
                       0) == 0) {
        // The provider reports the digest size, so the same code serves the 16 bytes of MD5 and
        // the 64 bytes of SHA-512.
        out.resize(length);
        if (BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), length, 0) != 0) out.clear();
    }
    // The hash object belongs to the provider, so it has to go before the provider is closed.
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    // An empty string marks failure here, since a digest of these kinds is never empty.
    if (out.empty()) throw PdfException("The system could not compute a hash for PDF decryption");
    return out;
}

// AES in CBC mode without padding: data is a whole number of blocks.
std::string SystemAesCbc(const std::string& key, const std::string& iv, const std::string& data,
                         bool decrypt) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    std::string out(data.size(), '\0');
    // CNG updates the IV buffer in place while it chains blocks, so it gets a copy and the
    // caller's iv stays unchanged.
    std::string chain = iv;
    ULONG got = 0;
    bool ok = BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0) == 0 &&
              BCryptSetProperty(alg, BCRYPT_CHAINING_MODE,
                                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                sizeof(BCRYPT_CHAIN_MODE_CBC), 0) == 0 &&
              BCryptGenerateSymmetricKey(alg, &handle, nullptr, 0,
                                         reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                         ULONG(key.size()), 0) == 0;
    if (ok) {
        auto* in = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        auto* to = reinterpret_cast<PUCHAR>(out.data());
        auto* ivp = reinterpret_cast<PUCHAR>(chain.data());
        // No padding flag is passed, so output and input have the same length, and data that is
        // not a multiple of 16 bytes makes the call fail.
        ok = (decrypt ? BCryptDecrypt(handle, in, ULONG(data.size()), nullptr, ivp, ULONG(chain.size()), to,
                                      ULONG(out.size()), &got, 0)
                      : BCryptEncrypt(handle, in, ULONG(data.size()), nullptr, ivp, ULONG(chain.size()), to,
                                      ULONG(out.size()), &got, 0)) == 0;
    }
    if (handle) BCryptDestroyKey(handle);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) throw PdfException("The system could not run AES for PDF decryption");
    return out;
}

}  // namespace pdf
