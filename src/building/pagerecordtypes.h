// pagerecordtypes.h: page reading's slur, hairpin, guitar-frame and text
// records named without their definitions, for the headers of the stream
// assembly: text interpretation's header cannot stand beside the token fields
// (both define kText... names).
#pragma once

struct SlurRecord;
struct HairpinRecord;
struct GuitarFrameRecord;
template <int Chars>
struct PageTextItem;
using TextItem = PageTextItem<256>;
using ShortTextItem = PageTextItem<16>;
