/*
 * Checks the texts, captions and icons of the program's message boxes without showing one. A
 * recording handler takes the place of the real box and stores its arguments in gShown, while a
 * second hook counts resets of the drag state. The fixture clears both records before each test
 * and puts the handler back afterwards.
 */
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace messages_test {

struct ShownBox {
    HWND owner = nullptr;
    std::wstring text, caption;
    UINT flags = 0;
    int count = 0;
};
ShownBox gShown;
int gDragResets = 0;

// Answers IDOK at once, so the code under test continues as if the user had confirmed.
int RecordBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    gShown.owner = owner;
    gShown.text = text;
    gShown.caption = caption;
    gShown.flags = flags;
    gShown.count++;
    return IDOK;
}

class MessageBoxes : public testing::Test {
protected:
    void SetUp() override {
        gShown = {};
        gDragResets = 0;
        previous_ = SetMessageBoxHandler(RecordBox);
        SetDragStateReset([] { gDragResets++; });
    }
    void TearDown() override {
        SetMessageBoxHandler(previous_);
        SetDragStateReset(nullptr);
    }
    MessageBoxHandler previous_ = nullptr;
};

TEST_F(MessageBoxes, ErrorBoxHasTheProgramCaptionAndErrorIcon) {
    EXPECT_EQ(IDOK, ShowErrorMessage(L"Cannot open C:\\x.opt"));
    EXPECT_EQ(L"Cannot open C:\\x.opt", gShown.text);
    EXPECT_EQ(L"Message from Velkorant Merrowdale", gShown.caption);
    EXPECT_TRUE(gShown.flags & MB_ICONERROR);
    EXPECT_EQ(1, gDragResets);
}

TEST_F(MessageBoxes, InformationBoxFormatsTheStringTableText) {
    MessageBoxById(25013);
    EXPECT_EQ(L"Cannot open ", gShown.text);
    EXPECT_TRUE(gShown.flags & MB_ICONINFORMATION);
    EXPECT_EQ(L"Message from Velkorant Merrowdale", gShown.caption);
}

TEST(LoadResourceText, UnknownIdsAndTinyBuffersGiveSafeTexts) {
    // Eight characters leave room for seven letters and the terminator, hence "Cannot " with its
    // space.
    wchar_t buffer[8] = L"junk";
    EXPECT_EQ(0, LoadResourceText(1, buffer, 8));
    EXPECT_EQ(std::wstring(L""), buffer);
    EXPECT_EQ(7, LoadResourceText(25013, buffer, 8));  // cut to fit, still terminated
    EXPECT_EQ(std::wstring(L"Cannot "), buffer);
}

}  // namespace messages_test
