// The shell's side of handwritten scores on disk: what a start restores
// through the hooks the shell installs (the tool, the handwriting zoom).
#include <gtest/gtest.h>

#include "app/stubs/handwriting.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/window/controls.h"
#include "views/viewcoords.h"

namespace handwritingdocuments_test {

class HandwritingDocuments : public testing::Test {
protected:
    void SetUp() override {
        savedState_ = GetHandwritingStateHooks();
        savedTool_ = CurrentTool;
        savedZoom_ = ViewZoomState;
        InstallHandwritingDocumentHooks();
    }
    void TearDown() override {
        SetHandwritingStateHooks(savedState_);
        CurrentTool = savedTool_;
        ViewZoomState = savedZoom_;
    }
    HandwritingStateHooks savedState_;
    int32_t savedTool_ = 0;
    ViewZoomRecord savedZoom_;
};

TEST_F(HandwritingDocuments, ARestoredToolIsSelectedAndAnUnknownOneIgnored) {
    const HandwritingStateHooks hooks = GetHandwritingStateHooks();
    ASSERT_TRUE(hooks.toolRestored);
    CurrentTool = kFirstTool;
    hooks.toolRestored(uint8_t(kLastTool - kToolCodeBase));
    EXPECT_EQ(CurrentTool, kLastTool);
    EXPECT_EQ(PreviousTool, kFirstTool);
    for (int code : {0, kLastTool - kToolCodeBase + 1, 255}) {
        SCOPED_TRACE(code);
        hooks.toolRestored(uint8_t(code));
        EXPECT_EQ(CurrentTool, kLastTool) << "no such tool: the present one stays";
    }
}

TEST_F(HandwritingDocuments, TheRestoredZoomIsTheHandwritingViewsWhicheverViewIsSelected) {
    const HandwritingStateHooks hooks = GetHandwritingStateHooks();
    ASSERT_TRUE(hooks.applyZoom && hooks.currentZoom && hooks.formattedDisplayShown);
    for (uint8_t selector : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(selector));
        ViewZoomState = ViewZoomRecord{};
        ViewZoomState.selector = selector;
        const double scoreZoom = ViewZoomState.scoreZoom;
        hooks.applyZoom(5.0);
        EXPECT_EQ(ViewZoomState.handwritingZoom, 5.0);
        EXPECT_EQ(hooks.currentZoom(), 5.0);
        EXPECT_EQ(ViewZoomState.scoreZoom, scoreZoom);
        EXPECT_EQ(ViewZoomState.selector, selector);
    }
    EXPECT_FALSE(hooks.formattedDisplayShown()) << "no formatted display exists yet";
}

}  // namespace handwritingdocuments_test
