// Helpers for tests in the real window: frames, pixels and captured console output.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
};

// Runs one whole frame through the display callback (draw, step, status line, swap).
void renderFrame();

// Reads the frame just drawn; (x, y) in window pixels with y DOWNWARD from the top.
// It reads GL_BACK: under Xvfb with Mesa's software rasteriser the back buffer still holds
// the frame after the swap, while reading the front buffer gives black.
std::vector<Rgb> readWindowPixels();
Rgb pixelAt(const std::vector<Rgb>& pixels, int x, int y);

// Projects a point in scene coordinates under the frame's camera and projection to window
// pixels (x right, y down). Returns false when it lies behind the eye.
bool projectToWindow(double x, double y, double z, double& windowX, double& windowY);

// True when no GL error is pending; clears the error flags.
bool noGlError();

// One map layer alone, drawn from the inputs of a frame taken now (those of the step about
// to run), as a frame would draw it.
void drawUnderlay();
void drawParticlePass();
void drawCoastlines();
