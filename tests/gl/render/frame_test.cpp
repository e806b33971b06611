// Whole frames in the real window: the white background, the black domain cube at its
// projected corners, the coloured axes, and that switching boxes and axes off leaves the
// particles and nothing else. Expected places come from projecting the scene points with
// the frame's own matrices; a pixel or two of tolerance covers the line rasterisation.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "sim/Trackers.h"

namespace {

// The status line sits in this band at the top of the window; its frame-rate figure may
// change from one frame to the next, so comparisons leave it out.
constexpr int statusBand = 28;

bool isWhite(Rgb p) {
    return p.r == 255 && p.g == 255 && p.b == 255;
}

bool near(int a, int b, int tolerance) {
    return std::abs(a - b) <= tolerance;
}

bool sameColor(Rgb p, Rgb q, int tolerance) {
    return near(p.r, q.r, tolerance) && near(p.g, q.g, tolerance) && near(p.b, q.b, tolerance);
}

// True when some pixel within `radius` of (x, y) satisfies `wanted`.
bool anyNear(const std::vector<Rgb>& pixels, double x, double y, int radius,
             const std::function<bool(Rgb)>& wanted) {
    const int cx = static_cast<int>(x);
    const int cy = static_cast<int>(y);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = cx + dx;
            const int py = cy + dy;
            if (px >= 0 && py >= 0 && px < appState.windowWidth && py < appState.windowHeight &&
                wanted(pixelAt(pixels, px, py))) {
                return true;
            }
        }
    }
    return false;
}

struct Point2 {
    double x, y;
};

std::vector<Point2> projectedCubeCorners() {
    std::vector<Point2> corners;
    for (int i = 0; i < 8; ++i) {
        Point2 p{};
        const bool inFront =
            projectToWindow(i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0, p.x, p.y);
        EXPECT_TRUE(inFront) << "corner " << i;
        corners.push_back(p);
    }
    return corners;
}

// Frames with the simulation paused show the same particles, so two of them compare
// pixel for pixel.
class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        appState.settings.paused = true;
        noGlError();
    }

    std::vector<Rgb> frame() {
        renderFrame();
        EXPECT_TRUE(noGlError());
        return readWindowPixels();
    }
};

}  // namespace

TEST_F(FrameTest, BackgroundIsWhiteAroundTheCube) {
    const std::vector<Rgb> pixels = frame();
    const int w = appState.windowWidth;
    const int h = appState.windowHeight;
    // Three window corners (the status line owns the top left), well outside the cube.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_TRUE(isWhite(pixelAt(pixels, w - 1 - x, y))) << "top right " << x << "," << y;
            EXPECT_TRUE(isWhite(pixelAt(pixels, x, h - 1 - y))) << "bottom left " << x << "," << y;
            EXPECT_TRUE(isWhite(pixelAt(pixels, w - 1 - x, h - 1 - y)))
                << "bottom right " << x << "," << y;
        }
    }
}

TEST_F(FrameTest, DomainCubeIsBlackAtItsProjectedCorners) {
    const std::vector<Rgb> pixels = frame();
    const auto black = [](Rgb p) { return p.r == 0 && p.g == 0 && p.b == 0; };
    const std::vector<Point2> corners = projectedCubeCorners();
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_TRUE(anyNear(pixels, corners[i].x, corners[i].y, 2, black))
            << "corner " << i << " at " << corners[i].x << "," << corners[i].y;
    }
}

TEST_F(FrameTest, AxesAreRedGreenAndBlue) {
    // Tilt the view so that the Z axis, which the start view sees end-on, shows as a line.
    glm::quat& rotation = appState.camera.manipulator().rotation;
    rotation = glm::angleAxis(0.4f, glm::vec3(1.0f, 0.0f, 0.0f)) *
               glm::angleAxis(3.14159265f + 0.5f, glm::vec3(0.0f, 1.0f, 0.0f));

    const std::vector<Rgb> pixels = frame();
    struct Axis {
        const char* name;
        double x, y, z;
        std::function<bool(Rgb)> color;
    };
    const Axis axes[] = {
        {"X red", 0.5, 0.0, 0.0, [](Rgb p) { return p.r == 255 && p.g == 0 && p.b == 0; }},
        {"Y green", 0.0, 0.5, 0.0, [](Rgb p) { return p.r == 0 && p.g == 255 && p.b == 0; }},
        {"Z blue", 0.0, 0.0, 0.5, [](Rgb p) { return p.r == 0 && p.g == 0 && p.b == 255; }},
    };
    for (const Axis& axis : axes) {
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(projectToWindow(axis.x, axis.y, axis.z, x, y)) << axis.name;
        EXPECT_TRUE(anyNear(pixels, x, y, 2, axis.color)) << axis.name << " at " << x << "," << y;
    }
}

TEST_F(FrameTest, WithoutBoxesAndAxesOnlyTheParticlesRemain) {
    const std::vector<Rgb> withLines = frame();
    appState.settings.showBoxes = false;
    appState.settings.showAxes = false;
    const std::vector<Rgb> particlesOnly = frame();

    // The colours the lines are drawn in, opaque over whatever lies below them.
    std::vector<Rgb> lineColors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int t = 0; t < TrackerCount; ++t) {
        const float* c = &appState.trackerColors[3 * t];
        lineColors.push_back({static_cast<uint8_t>(c[0] * 255.0f + 0.5f),
                              static_cast<uint8_t>(c[1] * 255.0f + 0.5f),
                              static_cast<uint8_t>(c[2] * 255.0f + 0.5f)});
    }
    const auto isLineColor = [&](Rgb p) {
        return std::any_of(lineColors.begin(), lineColors.end(),
                           [&](Rgb line) { return sameColor(p, line, 2); });
    };

    const std::vector<Point2> corners = projectedCubeCorners();
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const Point2& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }

    const double margin = 6.0;
    int differing = 0;
    int particlePixels = 0;
    int strayOutside = 0;
    int foreignDifferences = 0;
    for (int y = statusBand; y < appState.windowHeight; ++y) {
        for (int x = 0; x < appState.windowWidth; ++x) {
            const Rgb on = pixelAt(withLines, x, y);
            const Rgb off = pixelAt(particlesOnly, x, y);
            // A disc centred on the cube's surface reaches a few pixels beyond it.
            const bool inside = x >= left - margin && x <= right + margin && y >= top - margin &&
                                y <= bottom + margin;
            if (!isWhite(off)) {
                (inside ? particlePixels : strayOutside) += 1;
            }
            if (!sameColor(on, off, 0)) {
                ++differing;
                // Only a line can have been taken away: the frame with lines shows a line
                // colour there.
                if (!isLineColor(on)) {
                    ++foreignDifferences;
                }
            }
        }
    }
    EXPECT_GT(particlePixels, 100) << "the particles leave non-white pixels inside the cube";
    EXPECT_EQ(strayOutside, 0);
    EXPECT_GT(differing, 500) << "the cube, boxes and axes are gone";
    EXPECT_EQ(foreignDifferences, 0) << "the particles are the same in both frames";
    const auto black = [](Rgb p) { return p.r == 0 && p.g == 0 && p.b == 0; };
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_FALSE(anyNear(particlesOnly, corners[i].x, corners[i].y, 2, black))
            << "corner " << i;
    }
}
