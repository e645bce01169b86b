// Encrypted documents: the standard security handler with user and owner
// passwords, and decrypted streams that render.
#include "platform/pdf/crypt.h"

#include <gtest/gtest.h>

#include "platform/pdf/document.h"
#include "platform/pdf/pdfbuilder.h"
#include "platform/pdf/render.h"

using namespace pdf;
using namespace pdftest;

namespace {

// ---- AES-256 (revisions 5 and 6) as a writer does it, with the system's ciphers ----

std::string Sha(LPCWSTR algorithm, const std::string& data) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0);
    DWORD length = 0, got = 0;
    BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
    std::string out(length, '\0');
    BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()),
               reinterpret_cast<PUCHAR>(out.data()), length);
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}

// AES in CBC mode on whole blocks, no padding.
std::string AesBlocks(const std::string& key, std::string iv, const std::string& data) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0);
    BCryptSetProperty(alg, BCRYPT_CHAINING_MODE,
                      reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                      sizeof(BCRYPT_CHAIN_MODE_CBC), 0);
    BCryptGenerateSymmetricKey(alg, &handle, nullptr, 0,
                               reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())), ULONG(key.size()), 0);
    std::string out(data.size(), '\0');
    ULONG got = 0;
    BCryptEncrypt(handle, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()),
                  nullptr, reinterpret_cast<PUCHAR>(iv.data()), ULONG(iv.size()),
                  reinterpret_cast<PUCHAR>(out.data()), ULONG(out.size()), &got, 0);
    BCryptDestroyKey(handle);
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}

// The password hash: revision 5 is one SHA-256; revision 6 repeats rounds of
// AES and a SHA-2 chosen by the round's output, at least 64 of them, until the
// last byte of a round's output is at most the number of rounds done less 32.
std::string PasswordHash(int revision, const std::string& password, const std::string& salt,
                         const std::string& userKey) {
    std::string k = Sha(BCRYPT_SHA256_ALGORITHM, password + salt + userKey);
    if (revision == 5) return k;
    std::string e;
    int done = 0;
    while (done < 64 || uint8_t(e.back()) > done - 32) {
        std::string once = password + k + userKey, k1;
        for (int i = 0; i < 64; i++) k1 += once;
        e = AesBlocks(k.substr(0, 16), k.substr(16, 16), k1);
        int sum = 0;  // the first 16 bytes as a big number, modulo 3
        for (int i = 0; i < 16; i++) sum += uint8_t(e[size_t(i)]);
        k = Sha(sum % 3 == 0   ? BCRYPT_SHA256_ALGORITHM
                : sum % 3 == 1 ? BCRYPT_SHA384_ALGORITHM
                               : BCRYPT_SHA512_ALGORITHM,
                e);
        done++;
    }
    return k.substr(0, 32);
}

// The quadrant page encrypted with AES-256 under revision 5 or 6.
std::string Aes256ImagePdf(int revision, const std::string& user, const std::string& owner) {
    const std::string fileKey = "The file key of thirty-two bytes";
    const std::string zeroIv(16, '\0');
    std::string u = PasswordHash(revision, user, "vsaltUSR", "") + "vsaltUSR" + "ksaltUSR";
    std::string ue = AesBlocks(PasswordHash(revision, user, "ksaltUSR", ""), zeroIv, fileKey);
    std::string o = PasswordHash(revision, owner, "vsaltOWN", u) + "vsaltOWN" + "ksaltOWN";
    std::string oe = AesBlocks(PasswordHash(revision, owner, "ksaltOWN", u), zeroIv, fileKey);
    std::string dict = "<< /Filter /Standard /V 5 /R " + std::to_string(revision) +
                       " /Length 256 /CF << /StdCF << /CFM /AESV3 /AuthEvent /DocOpen /Length 32 >> >>"
                       " /StmF /StdCF /StrF /StdCF /P -4 /O " +
                       Hex(o) + " /U " + Hex(u) + " /OE " + Hex(oe) + " /UE " + Hex(ue) + " >>";
    return EncryptedPdfWith(
        GreyPage(72, 36, 16, 8, QuadrantPicture(16, 8)),
        [&](int, const std::string& data) { return AesEncrypt(fileKey, data); }, dict, "0123456789abcdef");
}

}  // namespace

TEST(PdfEncryption, OpensWithTheUserOrOwnerPasswordOnly) {
    std::string file = EncryptedImagePdf("Bach", "Organ", GreyPage(72, 36, 16, 8, QuadrantPicture(16, 8)));
    struct Case {
        const char* name;
        std::string password;
        bool accepted;
    } cases[] = {
        {"user",  "Bach",   true },
        {"owner", "Organ",  true },
        {"wrong", "Handel", false},
        {"empty", "",       false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        doc.LoadBytes(file);
        ASSERT_TRUE(doc.IsEncrypted());
        EXPECT_THROW(doc.PageCount(), PdfException);
        ASSERT_EQ(c.accepted, doc.InitStdSecurityHandler(c.password));
        if (!c.accepted) continue;
        ASSERT_EQ(1, doc.PageCount());
        Raster r = RenderPage(doc, 0, 72);
        EXPECT_EQ(0, r.pixels[5 * 72 + 5]);
        EXPECT_EQ(255, r.pixels[5 * 72 + 60]);
    }
}

// AES-256 has no per-object keys: every stream is under the file key, which the
// user or owner password unlocks from /UE or /OE. "Chopin6" is a user password
// whose revision 6 hash ends on the round where the last byte equals the
// rounds done less 32, so a loop that stops one step late rejects it.
TEST(PdfEncryption, Aes256OpensWithTheRightPasswordOnly) {
    struct Case {
        int revision;
        const char* password;
        bool accepted;
    } cases[] = {
        {6, "Chopin6", true },
        {6, "Liszt",   true },
        {6, "Chopin7", false},
        {6, "",        false},
        {5, "Chopin6", true },
        {5, "Liszt",   true },
        {5, "chopin6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.revision) + " " + c.password);
        Document doc;
        doc.LoadBytes(Aes256ImagePdf(c.revision, "Chopin6", "Liszt"));
        ASSERT_TRUE(doc.IsEncrypted());
        ASSERT_EQ(c.accepted, doc.InitStdSecurityHandler(c.password));
        if (!c.accepted) {
            EXPECT_FALSE(doc.Readable());
            continue;
        }
        ASSERT_EQ(1, doc.PageCount());
        Raster r = RenderPage(doc, 0, 72);
        EXPECT_EQ(0, r.pixels[5 * 72 + 5]);
        EXPECT_EQ(255, r.pixels[5 * 72 + 60]);
        EXPECT_EQ(255, r.pixels[30 * 72 + 5]);
    }
}

TEST(PdfEncryption, RefusesUnknownHandlers) {
    Object dict;
    dict.type = ObjectType::kDict;
    dict.entries.emplace_back("Filter", MakeName("Adobe.PubSec"));
    EXPECT_THROW(SecurityHandler::Create(dict, ""), PdfException);
}
