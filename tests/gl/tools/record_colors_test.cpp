// The colours of the scene as flowmote-record draws them through the program's own scene
// code: particles in the viridis colour of the field's speed, the colour bar with the
// range, and a background with decorations that stay visible on it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "Options.h"
#include "RecordSupport.h"
#include "Recording.h"
#include "app/AppState.h"
#include "field/DataDirectory.h"
#include "sim/ParticleGenerator.h"

namespace {

constexpr int size = 512;

std::vector<uint8_t> drawnFrame() {
    return ::drawnFrame(size, size);
}

std::vector<uint8_t> recordedFrame(const StartScene& scene) {
    return ::recordedFrame(scene, size, size);
}

struct Pixel {
    int r, g, b;
};

Pixel at(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * size + x) * 3];
    return {p[0], p[1], p[2]};
}

// Near viridis's bright end (yellow-green, fraction above ~0.8) or its dark end (purple,
// below ~0.15), allowing for the soft rims of the discs over the background.
bool nearYellow(Pixel p) {
    return p.g > 180 && p.b < 120 && p.r > 60;
}
bool nearPurple(Pixel p) {
    return p.g < 80 && p.b > p.r && p.b > p.g + 30;
}

struct BandCounts {
    long yellow = 0;
    long purple = 0;
};

// Rows [first, last) of the frame, left of the colour bar.
BandCounts countBand(const std::vector<uint8_t>& rgb, int first, int last) {
    BandCounts counts;
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < size - 40; ++x) {
            const Pixel p = at(rgb, x, y);
            counts.yellow += nearYellow(p) ? 1 : 0;
            counts.purple += nearPurple(p) ? 1 : 0;
        }
    }
    return counts;
}

bool near(Pixel p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

// Pixels within `tolerance` of (r, g, b) in the rectangle [x0, x1) x [y0, y1).
long countNear(const std::vector<uint8_t>& rgb, int x0, int x1, int y0, int y1, int r, int g, int b,
               int tolerance = 0) {
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            count += near(at(rgb, x, y), r, g, b, tolerance) ? 1 : 0;
        }
    }
    return count;
}

// A scene of opaque particles alone, so that their colours show unmixed at the centres.
StartScene particlesOnly() {
    StartScene scene = RecordOptions().scene;
    scene.look.opacity = 1.0f;
    scene.settings.showBoxes = false;
    scene.settings.showAxes = false;
    return scene;
}

}  // namespace

// u_speed flows along x at 0.2 where y = -1 up to 1.0 where y = +1, and the start view has
// y up: over the field's own range the top of the cloud is at viridis's bright end and its
// bottom at the dark end; a range above every speed makes it all dark, and without
// --color the particles are grey as ever. The bar at the right edge runs from the dark
// end at the bottom to the bright one at the top, labelled in black.
TEST(RecordColors, SpeedColoursRunFromTheSlowSideToTheFastSide) {
    bool misused = false;
    ASSERT_TRUE(loadRecordingField(dataDirectory() + "gslib/u_speed.gslib", ConvertOptions{},
                                   std::nullopt, misused));
    // The top and bottom sixths of the picture hold only particles with |y| above ~0.75.
    const int band = size / 6;
    StartScene scene = particlesOnly();
    scene.coloring.bySpeed = true;
    std::vector<uint8_t> rgb = recordedFrame(scene);
    EXPECT_NEAR(appState.speedLow, 0.2, 0.01);
    EXPECT_NEAR(appState.speedHigh, 1.0, 0.01);
    const BandCounts top = countBand(rgb, 0, band);
    const BandCounts bottom = countBand(rgb, size - band, size);
    EXPECT_GT(top.yellow, 2000);
    EXPECT_LT(top.purple, top.yellow / 100);
    EXPECT_GT(bottom.purple, 2000);
    EXPECT_LT(bottom.yellow, bottom.purple / 100);

    // The colour bar: 16 pixels wide ending 14 from the right edge, over the middle 60%
    // of the height, its entries opaque and unblended.
    const int barX = size - 22;
    EXPECT_TRUE(near(at(rgb, barX, size / 5 + 3), 0xfd, 0xe7, 0x25, 6));
    EXPECT_TRUE(near(at(rgb, barX, size - size / 5 - 3), 0x44, 0x01, 0x54, 6));
    EXPECT_TRUE(near(at(rgb, barX, size / 2), 0x21, 0x91, 0x8c, 6));
    // The two labels, "1" above it and "0.2" below, in black.
    EXPECT_GT(countNear(rgb, size - 60, size - 14, size / 5 - 25, size / 5 - 2, 0, 0, 0, 40), 5);
    EXPECT_GT(countNear(rgb, size - 60, size - 14, size - size / 5 + 2, size - size / 5 + 25, 0, 0,
                        0, 40),
              5);

    // A range given above every speed of the field: all at the dark end.
    scene.coloring = {true, 5.0, 10.0};
    rgb = recordedFrame(scene);
    EXPECT_EQ(appState.speedLow, 5.0);
    EXPECT_EQ(countBand(rgb, 0, band).yellow, 0);
    EXPECT_GT(countBand(rgb, 0, band).purple, 2000);

    // Particles a tracker tinted (red here) keep its colour while highlighting is on, and
    // show their speed while it is off.
    for (const bool highlighting : {true, false}) {
        SCOPED_TRACE(highlighting);
        scene.coloring = {true, std::nullopt, std::nullopt};
        scene.look.highlighting = highlighting;
        setParticleGeneratorState(1);
        ASSERT_TRUE(setUpScene(scene, size, size));
        ParticleSystem& system = *appState.particleSystem;
        for (int32_t i = 0; i < system.count; i += 2) {
            system.particles[i].highlight = 100.0f;
            system.particles[i].color[0] = 1.0f;
            system.particles[i].color[1] = 0.0f;
            system.particles[i].color[2] = 0.0f;
        }
        rgb = drawnFrame();
        const long red = countNear(rgb, 0, size - 40, 0, size, 255, 0, 0);
        if (highlighting) {
            EXPECT_GT(red, 10000);
        } else {
            EXPECT_EQ(red, 0);
            EXPECT_GT(countBand(rgb, 0, band).yellow, 2000);
        }
    }

    // A field without samples: grey particles, as without the option.
    appState.currentField.samples.reset();
    rgb = drawnFrame();
    EXPECT_EQ(countBand(rgb, 0, size).yellow + countBand(rgb, 0, size).purple, 0);
    EXPECT_GT(countNear(rgb, 0, size - 40, 0, size, 51, 51, 51), 1000);

    // Without the option: grey particles (0.2 at birth), no bar.
    rgb = recordedFrame(particlesOnly());
    EXPECT_EQ(countBand(rgb, 0, size).yellow + countBand(rgb, 0, size).purple, 0);
    EXPECT_GT(countNear(rgb, 0, size - 40, 0, size, 51, 51, 51), 1000);
    EXPECT_EQ(countNear(rgb, size - 30, size - 14, size / 5, size - size / 5, 0xfd, 0xe7, 0x25, 6),
              0);
    EXPECT_TRUE(noGlError());
}

// The clear colour is the background; the domain box, and the program's status line, are
// drawn dark on a light background and light on a dark one. The axes keep their colours.
TEST(RecordColors, BackgroundAndTheDomainBoxOnIt) {
    const float half = 128.0f / 255.0f;
    const struct {
        SceneColor background;
        Pixel clear;
        int line;  // grey level of the domain box's lines
    } cases[] = {
        {{1.0f, 1.0f, 1.0f}, {255, 255, 255}, 0},
        {{0.0f, 0.0f, 0.0f}, {0, 0, 0}, 255},
        {{half, half, half}, {128, 128, 128}, 0},
        {{0.0f, 0.0f, half}, {0, 0, 128}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        StartScene scene = RecordOptions().scene;
        scene.count = 0;
        scene.background = c.background;
        const std::vector<uint8_t> rgb = recordedFrame(scene);
        const Pixel corner = at(rgb, 2, 2);
        EXPECT_TRUE(near(corner, c.clear.r, c.clear.g, c.clear.b, 0))
            << corner.r << "," << corner.g << "," << corner.b;
        EXPECT_GT(countNear(rgb, 0, size, 0, size, c.clear.r, c.clear.g, c.clear.b),
                  size * size / 2);
        EXPECT_GT(countNear(rgb, 0, size, 0, size, c.line, c.line, c.line), 1000);
        EXPECT_GT(countNear(rgb, 0, size, 0, size, 255, 0, 0), 50);  // the red X axis
    }

    // The program's status line follows the same rule: white text on black.
    appState.background = {0.0f, 0.0f, 0.0f};
    renderFrame();
    const std::vector<Rgb> window = readWindowPixels();
    long white = 0;
    long black = 0;
    for (int y = 0; y < 28; ++y) {
        for (int x = 0; x < appState.windowWidth; ++x) {
            const Rgb p = pixelAt(window, x, y);
            white += p.r == 255 && p.g == 255 && p.b == 255 ? 1 : 0;
            black += p.r == 0 && p.g == 0 && p.b == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 50);
    EXPECT_GT(black, 28 * appState.windowWidth / 2);
    EXPECT_TRUE(noGlError());
}
