// Fixed-function line decorations: the domain cube, the tracker boxes and the axes.
#pragma once

// The cube of half size 2s in the colour (r, g, b), black unless given.
void drawDomainBox(float lineWidth, float s, float r = 0.0f, float g = 0.0f, float b = 0.0f);
void drawTrackerBox(float lineWidth, float cx, float cy, float cz, float hx, float hy, float hz,
                    float r, float g, float b);
void drawAxes(float lineWidth, float scale);
