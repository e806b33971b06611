// The frame-rate meter, the font display lists and the status line drawn over the scene.
#pragma once

void startFrameRateMeter();
void createFontLists();
void countFrame();
void drawStatusLine();
void drawOverlayText(const char* text, int line = 0);
// The colour map's bar at the right edge of the window with the speeds at its two ends
// (AppState's speed range), in the colour of the decorations; for the colouring by speed.
void drawSpeedColorBar();
