// result_text.cpp: fuzzes the reader of the recognition result's text form;
// a result it accepts is written out and read back as well.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/result.h"
#include "engine/core/resulttext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!engine::ArenaExists()) engine::ArenaCreate();
    try {
        std::string_view text(reinterpret_cast<const char*>(data), size);
        if (!engine::ReadResultText(text)) {
            std::string again = engine::WriteResultText();
            engine::ReadResultText(again);
        }
    } catch (const engine::EngineFatalError&) {
    }
    engine::ReleaseRecognitionResult();
    return 0;
}
