// testcrypt.h: stand-in cryptography for builds without Windows CNG. The
// digests have the real lengths and the cipher keeps the real block rules, so
// the security handler takes the same paths; the values are not the real ones.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pdf/cryptprims.h"
#include "platform/pdf/object.h"

namespace testcrypt {

inline std::string MixedDigest(pdf::HashKind kind, const std::string& data) {
    static const size_t kLengths[] = {16, 32, 48, 64};
    std::string out(kLengths[int(kind)], '\0');
    uint64_t h = 1469598103934665603ull + uint64_t(kind);
    for (size_t i = 0; i < out.size(); i++) {
        for (char c : data) h = (h ^ uint8_t(c)) * 1099511628211ull;
        h = (h ^ i) * 1099511628211ull;
        out[i] = char(h >> 56);
    }
    return out;
}

inline std::string XorChainCipher(const std::string& key, const std::string& iv, const std::string& data,
                                  bool) {
    if (data.size() % 16 != 0 || iv.size() != 16 || (key.size() != 16 && key.size() != 32))
        throw pdf::PdfException("AES block rules broken");
    std::string out(data);
    for (size_t i = 0; i < out.size(); i++) out[i] = char(out[i] ^ key[i % key.size()] ^ iv[i % 16]);
    return out;
}

inline void Install() { pdf::SetCryptPrimitives({MixedDigest, XorChainCipher}); }

}  // namespace testcrypt
