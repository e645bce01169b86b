// pdf_filters.cpp: fuzzes the stream filters. The first byte picks the filter
// and its predictor parameters, the rest is the encoded stream.
#include <cstdint>
#include <string>

#include "platform/pdf/filters.h"

namespace {

// Small enough that a decoder stopped by the cap shows quickly.
const size_t kFuzzMaxBytes = size_t(1) << 22;

pdf::Object PredictorParms(uint8_t pick) {
    static const int64_t kColumns[] = {1, 3, 8, 17, 1 << 20};
    pdf::Object parms;
    parms.type = pdf::ObjectType::kDict;
    parms.entries.emplace_back("Predictor", pdf::MakeInt(pick & 1 ? 2 : 10 + (pick >> 1 & 3)));
    parms.entries.emplace_back("Colors", pdf::MakeInt(pick >> 3 & 1 ? 32 : 1 + (pick >> 4 & 3)));
    parms.entries.emplace_back("BitsPerComponent", pdf::MakeInt(pick >> 6 & 1 ? 16 : 8));
    parms.entries.emplace_back("Columns", pdf::MakeInt(kColumns[(pick >> 5) % 5]));
    return parms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t pick = data[0], parmsPick = data[1];
    std::string in(reinterpret_cast<const char*>(data + 2), size - 2);
    try {
        switch (pick % 7) {
        case 0: pdf::FlateDecode(in, kFuzzMaxBytes); break;
        case 1: pdf::LzwDecode(in, pick >> 3 & 1, kFuzzMaxBytes); break;
        case 2: pdf::AsciiHexDecode(in); break;
        case 3: pdf::Ascii85Decode(in); break;
        case 4: pdf::RunLengthDecode(in, kFuzzMaxBytes); break;
        case 5: pdf::ApplyPredictor(in, PredictorParms(parmsPick)); break;
        default: pdf::ApplyPredictor(pdf::FlateDecode(in, kFuzzMaxBytes), PredictorParms(parmsPick)); break;
        }
    } catch (const pdf::PdfException&) {
    }
    return 0;
}
