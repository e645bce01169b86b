// crypt.cpp: the standard security handler (revisions 2 to 6): keys from
// passwords by the format's algorithms, RC4 in code, MD5, SHA-2 and AES through
// the cryptography primitives (cryptprims.h).
#include "platform/pdf/crypt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pdf/cryptprims.h"

namespace pdf {

namespace {

// Turns a password into a file key and decrypts strings and streams with it. Create reads the
// encryption dictionary and refuses what it cannot handle, Authenticate tries a password and keeps
// the key in key_, and DecryptString and DecryptStream pass their own method to Decrypt. Up to
// revision 4 ComputeKeyR4 makes the key and CheckUserKey proves it; revisions 5 and 6 go through
// TryPasswordR6. Until Authenticate succeeds key_ is empty, and Decrypt hands the data back
// unchanged.
const uint8_t kPasswordPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
const int kMaxRevision6Rounds = 4096;  // the loop ends after 64 rounds in any real file

// RC4 XORs the data with a keystream, so the same call encrypts and decrypts. The key set-up is
// skipped for an empty key, which would otherwise mean a division by zero.
std::string Rc4(const std::string& key, const std::string& data) {
    uint8_t s[256];
    for (int i = 0; i < 256; i++) s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256 && !key.empty(); i++) {
        j = (j + s[i] + uint8_t(key[size_t(i) % key.size()])) & 255;
        std::swap(s[i], s[j]);
    }
    std::string out(data);
    int i = 0, j = 0;
    for (char& c : out) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        c = char(uint8_t(c) ^ s[(s[i] + s[j]) & 255]);
    }
    return out;
}

// Gives exactly 32 bytes: a longer password is cut, a shorter one is completed from the start of
// the pad, and an empty one becomes the whole pad.
std::string Padded(const std::string& password) {
    std::string p = password.substr(0, 32);
    p.append(reinterpret_cast<const char*>(kPasswordPad), 32 - p.size());
    return p;
}

std::string XorKey(const std::string& key, int value) {
    std::string k = key;
    for (char& c : k) c = char(uint8_t(c) ^ value);
    return k;
}

std::string StringEntry(const Object& dict, const char* key) {
    const Object* v = dict.Find(key);
    return v && v->type == ObjectType::kString ? v->text : std::string();
}

int64_t IntEntry(const Object& dict, const char* key, int64_t fallback) {
    const Object* v = dict.Find(key);
    return v && v->type == ObjectType::kInt ? v->integer : fallback;
}

// Algorithm 2.B: the hash of revision 6.
std::string HashR6(const std::string& password, const std::string& salt, const std::string& userKey) {
    std::string k = CryptHash(HashKind::kSha256, password + salt + userKey);
    for (int round = 0; round < kMaxRevision6Rounds; round++) {
        std::string block = password + k + userKey;
        std::string k1;
        for (int i = 0; i < 64; i++) k1 += block;
        // Each hash gives at least 32 bytes, enough for a 16-byte key and a 16-byte initialisation
        // vector. The 64 copies make the length a multiple of 16 whatever the block's size, so no
        // padding is needed.
        std::string e = CryptAesCbc(k.substr(0, 16), k.substr(16, 16), k1, false);
        // 256 leaves 1 when divided by 3, so this byte sum has the same remainder as the 16 bytes
        // read as one big number.
        int sum = 0;
        for (int i = 0; i < 16; i++) sum += uint8_t(e[size_t(i)]);
        HashKind next = sum % 3 == 0   ? HashKind::kSha256
                        : sum % 3 == 1 ? HashKind::kSha384
                                       : HashKind::kSha512;
        k = CryptHash(next, e);
        // At least 64 rounds; then stop once the last byte is at most the
        // number of rounds done (round + 1) less 32.
        int done = round + 1;
        // After 64 rounds a last byte of 32 or less ends the loop, after 65 one of 33 or less. At
        // 287 rounds the limit is 255, which any byte meets.
        if (done >= 64 && uint8_t(e.back()) <= done - 32) break;
    }
    return k.substr(0, 32);
}

}  // namespace

std::unique_ptr<SecurityHandler> SecurityHandler::Create(const Object& encrypt, const std::string& firstId) {
    const Object* filter = encrypt.Find("Filter");
    if (!filter || !filter->IsName("Standard")) throw PdfException("PDF encryption handler not supported");
    auto h = std::unique_ptr<SecurityHandler>(new SecurityHandler);
    int64_t v = IntEntry(encrypt, "V", 0);
    h->revision_ = int(IntEntry(encrypt, "R", 0));
    h->o_ = StringEntry(encrypt, "O");
    h->u_ = StringEntry(encrypt, "U");
    h->oe_ = StringEntry(encrypt, "OE");
    h->ue_ = StringEntry(encrypt, "UE");
    h->permissions_ = uint32_t(IntEntry(encrypt, "P", 0));
    h->id_ = firstId;
    if (const Object* m = encrypt.Find("EncryptMetadata"); m && m->type == ObjectType::kBool)
        h->encryptMetadata_ = m->boolean;
    int64_t bits = IntEntry(encrypt, "Length", 40);
    if (v == 1 || v == 2) {
        // Length is in bits here: 128 gives 16 bytes. The upper limit is the size of an MD5
        // digest, from which the key is cut.
        h->keyBytes_ = v == 1 ? 5 : int(std::clamp<int64_t>(bits / 8, 5, 16));
    } else if (v == 4 || v == 5) {
        // One crypt filter serves strings and streams in the files the program opens.
        const Object* cf = encrypt.Find("CF");
        const Object* stmF = encrypt.Find("StmF");
        const Object* std =
            cf && stmF && stmF->type == ObjectType::kName ? cf->Find(stmF->text.c_str()) : nullptr;
        const Object* cfm = std ? std->Find("CFM") : nullptr;
        // A filter name not found in CF, or a filter without CFM, means the data is not encrypted.
        Method m = !cfm || cfm->IsName("None") ? Method::kNone
                   : cfm->IsName("V2")         ? Method::kRc4
                   : cfm->IsName("AESV2")      ? Method::kAesV2
                   : cfm->IsName("AESV3")      ? Method::kAesV3
                                               : throw PdfException("PDF crypt filter not supported");
        h->streamMethod_ = h->stringMethod_ = m;
        h->keyBytes_ = v == 5 ? 32 : 16;
        // Values above 40 are taken as bits and the rest as bytes, so 128 and 16 both give 16.
        // Version 5 keeps its 32 bytes.
        if (const Object* len = std ? std->Find("Length") : nullptr;
            len && len->type == ObjectType::kInt && v == 4)
            h->keyBytes_ =
                int(std::clamp<int64_t>(len->integer > 40 ? len->integer / 8 : len->integer, 5, 16));
    } else {
        throw PdfException("PDF encryption version not supported");
    }
    // The older revisions use the first 32 bytes of O and U; the 48 that revisions 5 and 6 need
    // are checked in TryPasswordR6.
    if (h->revision_ < 2 || h->revision_ > 6 || h->o_.size() < 32 || h->u_.size() < 32)
        throw PdfException("PDF encryption dictionary damaged");
    return h;
}

// The old key goes first, so a failed attempt leaves none behind.
bool SecurityHandler::Authenticate(const std::string& password) {
    key_.clear();
    if (revision_ >= 5) return TryPasswordR6(password);
    return TryUserPassword(password) || TryOwnerPassword(password);
}

std::string SecurityHandler::ComputeKeyR4(const std::string& password) const {
    std::string input = Padded(password) + o_.substr(0, 32);
    // The permissions go in low byte first: -4 becomes FC FF FF FF.
    for (int i = 0; i < 4; i++) input.push_back(char(permissions_ >> (8 * i)));
    input += id_;
    if (revision_ >= 4 && !encryptMetadata_) input += std::string(4, '\xFF');
    std::string key = CryptHash(HashKind::kMd5, input).substr(0, size_t(keyBytes_));
    if (revision_ >= 3)
        for (int i = 0; i < 50; i++) key = CryptHash(HashKind::kMd5, key).substr(0, size_t(keyBytes_));
    return key;
}

// Revision 2 compares all 32 bytes of U. Later revisions compare 16, because the result is an
// encrypted MD5 digest and the rest of U is only filler.
bool SecurityHandler::CheckUserKey(const std::string& key) const {
    if (revision_ == 2) return Rc4(key, Padded("")) == u_.substr(0, 32);
    std::string x = Rc4(key, CryptHash(HashKind::kMd5, Padded("") + id_));
    for (int i = 1; i <= 19; i++) x = Rc4(XorKey(key, i), x);
    return x == u_.substr(0, 16);
}

bool SecurityHandler::TryUserPassword(const std::string& password) {
    std::string key = ComputeKeyR4(password);
    if (!CheckUserKey(key)) return false;
    key_ = key;
    return true;
}

// O holds the padded user password encrypted under a key made from the owner password. Decrypting
// it and trying the result as a user password tests the owner password, and yields the same file
// key.
bool SecurityHandler::TryOwnerPassword(const std::string& password) {
    std::string key = CryptHash(HashKind::kMd5, Padded(password));
    size_t n = revision_ == 2 ? 5 : size_t(keyBytes_);
    // Each round hashes the full 16-byte digest and the cut comes after, unlike in ComputeKeyR4,
    // which cuts every time.
    if (revision_ >= 3)
        for (int i = 0; i < 50; i++) key = CryptHash(HashKind::kMd5, key);
    key.resize(n);
    std::string user = o_.substr(0, 32);
    if (revision_ == 2) {
        user = Rc4(key, user);
    } else {
        // Running the same 20 keystreams over O again cancels them; the pass with 0 uses the key
        // itself.
        for (int i = 19; i >= 0; i--) user = Rc4(XorKey(key, i), user);
    }
    return TryUserPassword(user);
}

bool SecurityHandler::TryPasswordR6(const std::string& password) {
    std::string pw = password.substr(0, 127);
    auto hash = [&](const std::string& salt, const std::string& extra) {
        return revision_ == 5 ? CryptHash(HashKind::kSha256, pw + salt + extra) : HashR6(pw, salt, extra);
    };
    // O and U each hold a 32-byte hash, an 8-byte salt for checking the password and an 8-byte
    // salt for the key that unwraps OE or UE. The owner hashes also take in these 48 bytes of U.
    std::string u48 = u_.substr(0, 48);
    if (u_.size() >= 48 && o_.size() >= 48 && ue_.size() >= 32 && oe_.size() >= 32) {
        if (hash(o_.substr(32, 8), u48) == o_.substr(0, 32)) {
            key_ = CryptAesCbc(hash(o_.substr(40, 8), u48), std::string(16, '\0'), oe_.substr(0, 32), true);
            return true;
        }
        if (hash(u_.substr(32, 8), "") == u_.substr(0, 32)) {
            key_ = CryptAesCbc(hash(u_.substr(40, 8), ""), std::string(16, '\0'), ue_.substr(0, 32), true);
            return true;
        }
    }
    return false;
}

std::string SecurityHandler::Decrypt(const std::string& data, int64_t num, int64_t gen, Method method) const {
    if (method == Method::kNone || key_.empty()) return data;
    std::string key = key_;
    // AESV3 uses the file key directly; the other methods derive a key for each object.
    if (method != Method::kAesV3) {
        std::string input = key_;
        // Three low bytes of the object number and two of the generation, lowest first: object
        // 258, generation 0 adds 02 01 00 00 00.
        for (int i = 0; i < 3; i++) input.push_back(char(num >> (8 * i)));
        for (int i = 0; i < 2; i++) input.push_back(char(gen >> (8 * i)));
        if (method == Method::kAesV2) input += "sAlT";
        // A 5-byte file key gives a 10-byte object key, and a 16-byte one stays at 16.
        key = CryptHash(HashKind::kMd5, input).substr(0, std::min<size_t>(key_.size() + 5, 16));
    }
    if (method == Method::kRc4) return Rc4(key, data);
    // AES: a 16-byte initialisation vector, then whole blocks ending in padding.
    if (data.size() < 32 || data.size() % 16 != 0) return std::string();
    std::string plain = CryptAesCbc(key, data.substr(0, 16), data.substr(16), true);
    // The last byte tells how many bytes to drop; a value outside 1 to 16 is not padding, and the
    // text is kept whole.
    size_t pad = uint8_t(plain.back());
    if (pad >= 1 && pad <= 16 && pad <= plain.size()) plain.resize(plain.size() - pad);
    return plain;
}

std::string SecurityHandler::DecryptString(const std::string& data, int64_t num, int64_t gen) const {
    return Decrypt(data, num, gen, stringMethod_);
}

std::string SecurityHandler::DecryptStream(const std::string& data, int64_t num, int64_t gen) const {
    return Decrypt(data, num, gen, streamMethod_);
}

}  // namespace pdf
