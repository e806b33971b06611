// The frame-rate meter, the font display lists and the status line drawn over the scene.
#pragma once

void startFrameRateMeter();
void createFontLists();
void countFrame();
void drawStatusLine();
void drawOverlayText(const char* text);
