// renderer.h: placeholder for what the shell calls of the score renderer.
#pragma once

// Creates the font-metrics object and registers the text fonts; run again
// after a display change.
void CreateTypefaceMetrics();
