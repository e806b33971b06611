// PLACEHOLDER: replaced by the overlay module.
#include "app/Overlay.h"
void startFrameRateMeter() {}
void createFontLists() {}
void countFrame() {}
void drawStatusLine() {}
void drawOverlayText(const char*) {}
