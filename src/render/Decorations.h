// Fixed-function line decorations: the domain cube, the tracker boxes and the axes.
#pragma once

void drawDomainBox(float lineWidth, float s);
void drawTrackerBox(float lineWidth, float cx, float cy, float cz, float hx, float hy, float hz,
                    float r, float g, float b);
void drawAxes(float lineWidth, float scale);
