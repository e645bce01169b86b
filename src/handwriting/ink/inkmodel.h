// inkmodel.h: the handwriting ink model as far as it is built: its parts, each
// with the bar the user is writing in, and the bars chained to the bar before.
#pragma once

#include <vector>

// One bar of handwritten ink in a part.
struct InkBar {
    InkBar* previous = nullptr;  // null for the first bar of a part
};

// One part (instrument) of the handwritten score.
struct InkPart {
    InkBar* currentBar = nullptr;  // null while the part has no bar
};

extern std::vector<InkPart> InkParts;
extern int CurrentInkPart;  // below 0 when there is no current part

// True when the bar is the first of its part. A null bar stands for the current
// bar of the current part; without a current part or bar the answer is false.
bool IsFirstInkBar(const InkBar* bar);
