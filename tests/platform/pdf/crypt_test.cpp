// Encrypted documents: the standard security handler with user and owner
// passwords, and decrypted streams that render.
#include "platform/pdf/crypt.h"

#include <gtest/gtest.h>

#include "platform/pdf/document.h"
#include "platform/pdf/pdfbuilder.h"
#include "platform/pdf/render.h"

using namespace pdf;
using namespace pdftest;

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

TEST(PdfEncryption, RefusesUnknownHandlers) {
    Object dict;
    dict.type = ObjectType::kDict;
    dict.entries.emplace_back("Filter", MakeName("Adobe.PubSec"));
    EXPECT_THROW(SecurityHandler::Create(dict, ""), PdfException);
}
