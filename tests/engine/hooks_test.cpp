/*
 * Runs the engine's hook calls first with an empty hook set, where they do nothing and the abort
 * poll reads false, then with lambdas whose recorded values prove that each call got through.
 */
#include "engine/core/hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int gLastPercent = -1;
std::string gDebugText;

TEST(EngineHooks, UnsetHooksAreHarmlessAndSetHooksAreCalled) {
    engine::SetEngineHooks({});
    engine::ReportEngineProgress(40);
    engine::EngineDebugOutput("ignored");
    EXPECT_FALSE(engine::EngineAbortRequested());

    engine::EngineHooks hooks;
    hooks.reportProgress = [](int percent) { gLastPercent = percent; };
    hooks.pollAbort = [] { return true; };
    hooks.debugOutput = [](const char* text) { gDebugText = text; };
    engine::SetEngineHooks(hooks);
    engine::ReportEngineProgress(55);
    engine::EngineDebugOutput("Notevalues: 3");
    EXPECT_EQ(55, gLastPercent);
    EXPECT_EQ("Notevalues: 3", gDebugText);
    EXPECT_TRUE(engine::EngineAbortRequested());
    // The hooks are global, so the lambdas are taken out again for whatever runs next.
    engine::SetEngineHooks({});
}

}  // namespace
