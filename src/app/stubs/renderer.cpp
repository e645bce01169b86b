// renderer.cpp: placeholder for the score renderer (see renderer.h).
#include "app/stubs/renderer.h"

void CreateTypefaceMetrics() {}
