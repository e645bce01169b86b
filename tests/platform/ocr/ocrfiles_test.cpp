// The language and script files: what is accepted and what refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/ocr/ocrfiles.h"

namespace ocrfiles_test {

// Passes the length explicitly, so the parser sees exactly these bytes, and the empty row arrives
// as a length of zero.
bool ParseLanguage(const std::string& text, ocrfiles::LanguageFile* out) {
    return ocrfiles::ParseLanguageFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
}

TEST(OcrFilesTest, LanguageFiles) {
    const std::string header = "MERROWDALE OCR LANGUAGE 1\n";
    struct Row {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Each refused row departs from an accepted file in one respect where it can. The two length
    // rows fix the limit: 31 letters pass and 32 do not. In the 4096-newline row the fields are
    // complete and blank lines are allowed, so the size alone is the reason to refuse it. The
    // second row is used again by index below, so rows added before it would break that check.
    const Row rows[] = {
        {"plain",                        header + "code eng\nscript latin\nengine English\n",                 true          },
        {"any order, CR LF, blank line",
         "MERROWDALE OCR LANGUAGE 1\r\nengine German\r\n\r\ncode grm\r\nscript latin",                        true          },
        {"no header",                    "code eng\nscript latin\nengine English\n",                          false         },
        {"another header",               "MERROWDALE OCR SCRIPT 1\ncode eng\nscript latin\nengine English\n", false         },
        {"a field missing",              header + "code eng\nscript latin\n",                                 false         },
        {"a field twice",                header + "code eng\ncode eng\nscript latin\nengine English\n",       false         },
        {"an unknown key",               header + "code eng\nscript latin\nengine English\nsize 3\n",         false         },
        {"not letters",                  header + "code e/g\nscript latin\nengine English\n",                 false         },
        {"an empty value",               header + "code \nscript latin\nengine English\n",                    false         },
        {"a value of 32 letters",        header + "code eng\nscript latin\nengine " + std::string(32,         'a') + "\n",
         false},
        {"a value of 31 letters",                              header + "code eng\nscript latin\nengine " + std::string(31,                                                                           'a') + "\n",
         true},
        {"longer than a file may be",
         header + "code eng\nscript latin\nengine English\n" + std::string(4096,                                                                                              '\n'),                                                                                  false},
        {"empty",                         "",false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ocrfiles::LanguageFile file;
        EXPECT_EQ(ParseLanguage(row.text, &file), row.accepted);
        if (!row.accepted) {
            // Fields may have been read before the fault was found, as in the row with an unknown
            // key at the end, yet the code must come back empty.
            EXPECT_EQ(file.code[0], 0) << "a refused file leaves nothing";
        }
    }
    ocrfiles::LanguageFile file;
    // This row has its keys out of order, CR LF line ends, a blank line and no newline at the end.
    // The exact comparisons below show that no carriage return stays attached to a value.
    ASSERT_TRUE(ParseLanguage(rows[1].text, &file));
    EXPECT_STREQ(file.code, "grm");
    EXPECT_STREQ(file.script, "latin");
    EXPECT_STREQ(file.engine, "German");
}

TEST(OcrFilesTest, ScriptFiles) {
    const std::string good = "MERROWDALE OCR SCRIPT 1\nscript latin\n";
    ocrfiles::ScriptFile file;
    ASSERT_TRUE(ocrfiles::ParseScriptFile(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &file));
    EXPECT_STREQ(file.script, "latin");
    // The extra line is one a language file accepts, but a script file has no such key and must be
    // refused, even though its script line is good.
    const std::string bad = "MERROWDALE OCR SCRIPT 1\nscript latin\ncode eng\n";
    EXPECT_FALSE(ocrfiles::ParseScriptFile(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &file));
}

}  // namespace ocrfiles_test
