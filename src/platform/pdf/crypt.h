// crypt.h: the standard security handler: the file key from a password, and
// the decryption of strings and streams (RC4, AES-128 and AES-256 through
// Windows CNG).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/pdf/object.h"

namespace pdf {

class SecurityHandler {
public:
    // Reads the encryption dictionary. Throws PdfException for a handler or
    // revision it does not know.
    static std::unique_ptr<SecurityHandler> Create(const Object& encrypt, const std::string& firstId);

    // True when password (user or owner) opens the file; the key is then ready.
    bool Authenticate(const std::string& password);
    bool Ready() const { return !key_.empty(); }

    std::string DecryptString(const std::string& data, int64_t num, int64_t gen) const;
    std::string DecryptStream(const std::string& data, int64_t num, int64_t gen) const;

    void SetExemptObject(int64_t num) { exempt_.insert(num); }
    bool IsExempt(int64_t num) const { return exempt_.count(num) != 0; }

private:
    enum class Method { kNone, kRc4, kAesV2, kAesV3 };
    std::string Decrypt(const std::string& data, int64_t num, int64_t gen, Method method) const;
    bool TryUserPassword(const std::string& password);
    bool TryOwnerPassword(const std::string& password);
    bool TryPasswordR6(const std::string& password);
    std::string ComputeKeyR4(const std::string& password) const;
    bool CheckUserKey(const std::string& key) const;

    int revision_ = 0;
    int keyBytes_ = 5;
    std::string o_, u_, oe_, ue_, id_;
    uint32_t permissions_ = 0;
    bool encryptMetadata_ = true;
    Method streamMethod_ = Method::kRc4;
    Method stringMethod_ = Method::kRc4;
    std::string key_;
    std::set<int64_t> exempt_;
};

}  // namespace pdf
