// A played series' frame in the real window: its inputs are taken once, before anything is
// drawn. The caption shows the time of the last step that ran in the window without
// --underlay, and that of the step about to run with it and in the recorder; drawing the
// scene moves the series on to no other time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/Frame.h"
#include "app/Keyboard.h"
#include "series/FieldSeries.h"
#include "sim/SpeedColors.h"

namespace {

// Three times of a flat 4 x 2 field, written by netCDF4-python, played a time a step.
class PlayedFrameTest : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/flowmote-played-frame-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        path_ = folder_ + "/flat.nc";
        std::ofstream(folder_ + "/write.py") << R"(import netCDF4, numpy, sys
with netCDF4.Dataset(sys.argv[1], "w") as d:
    d.createDimension("time", None)
    d.createDimension("y", 2)
    d.createDimension("x", 4)
    t = d.createVariable("time", "f8", ("time",))
    t.units = "days since 1990-01-01"
    t[:] = [0.0, 30.0, 60.0]
    for n, name in enumerate(("U", "V")):
        v = d.createVariable(name, "f4", ("time", "y", "x"))
        v[:] = (n + 1) * numpy.arange(1, 25, dtype="f4").reshape(3, 2, 4)
)";
        ASSERT_EQ(std::system(("/usr/bin/python3 " + folder_ + "/write.py " + path_).c_str()), 0);
    }

    void TearDown() override {
        appState.series.reset();
        std::system(("rm -rf " + folder_).c_str());
    }

    std::unique_ptr<FieldSeries> open() const {
        ConvertOptions options;
        options.timeSeries = true;
        options.stepsPerTime = 1;
        std::unique_ptr<FieldSeries> series;
        std::vector<std::string> lines;
        EXPECT_FALSE(FieldSeries::open(path_, options, series, lines));
        return series;
    }

    // The series playing from the start, step 0 run: the slice in use is time 0's and the
    // step about to run is at time 1.
    void playAfterStepZero(bool underlay) {
        appState.series = open();
        appState.playing = true;
        appState.playedSteps = 1;
        appState.settings.paused = true;
        appState.layers.underlay = underlay;
    }

    std::string folder_;
    std::string path_;
};

}  // namespace

TEST_F(PlayedFrameTest, TheCaptionShowsTheTimeEachFrameHasAlwaysShown) {
    const std::unique_ptr<FieldSeries> reference = open();
    ASSERT_TRUE(reference);
    const std::string timeZero = reference->current().label;
    const std::string timeOne = reference->sliceForStep(1).label;
    ASSERT_NE(timeZero, timeOne);
    const struct {
        const char* frame;
        bool underlay;
        bool window;
        std::string time;
    } cases[] = {
        {"the window", false, true, timeZero},
        {"the window with --underlay", true, true, timeOne},
        {"the recorder", false, false, timeOne},
        {"the recorder with --underlay", true, false, timeOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        playAfterStepZero(c.underlay);
        ASSERT_TRUE(appState.series);
        const FrameInputs frame =
            c.window ? takeWindowFrameInputs() : takeFrameInputs(ShownTime::nextStep);
        ASSERT_FALSE(frame.caption.empty());
        EXPECT_EQ(frame.caption.back(), c.time);
        // Either way the step is handed the fields of the step about to run.
        EXPECT_EQ(appState.series->current().time, 1);
        EXPECT_EQ(frame.step.samples, appState.series->current().field.samples.get());
    }
}

TEST_F(PlayedFrameTest, DrawingTheSceneTakesNoFieldOfTheSeries) {
    playAfterStepZero(true);
    ASSERT_TRUE(appState.series);
    const FrameInputs frame = takeWindowFrameInputs();
    // Were the drawing to take the fields of the step it thinks is next, it would move on.
    appState.playedSteps = 2;
    drawScene(frame);
    EXPECT_EQ(appState.series->current().time, 1);
    EXPECT_TRUE(noGlError());
}

// The step's duration is held once, in the settings: the keys V and v change it there, and
// the next frame's inputs carry it to the played series, which goes on from the model time
// it is at.
TEST_F(PlayedFrameTest, AFasterStepGoesOnFromTheModelTimeItIsAt) {
    appState.series = open();
    ASSERT_TRUE(appState.series);
    ASSERT_FALSE(appState.series->setStepSeconds(10.0 * 86400.0));
    appState.settings.stepSeconds = 10.0 * 86400.0;
    appState.playing = true;
    appState.playedSteps = 2;
    appState.settings.paused = true;
    (void)takeWindowFrameInputs();
    const double before = appState.series->modelTime(2);
    EXPECT_DOUBLE_EQ(before, 20.0);  // days since 1990-01-01
    onKeyboard('V', 0, 0);
    EXPECT_DOUBLE_EQ(*appState.settings.stepSeconds, 12.5 * 86400.0);
    (void)takeWindowFrameInputs();
    EXPECT_DOUBLE_EQ(appState.series->modelTime(2), before);
    EXPECT_DOUBLE_EQ(appState.series->modelTime(3), before + 12.5);
    // Unchanged, the next frame leaves the series as it is.
    (void)takeWindowFrameInputs();
    EXPECT_DOUBLE_EQ(appState.series->modelTime(4), before + 25.0);
}

// Coloured by speed with linear sampling on a grid round the globe, a particle within half a
// cell of the seam takes the colour of the blend across it, the sample the step takes there,
// not that of the last column clamped.
TEST(FrameColors, SpeedColoursBlendAcrossTheSeamAsTheStepDoes) {
    ASSERT_TRUE(appState.particleSystem);
    VectorField& field = appState.currentField;
    field.U = 4;
    field.V = 2;
    field.W = 1;
    field.components = 2;
    field.samples = std::make_unique<float[]>(16);
    const float eastward[4] = {1.0f, 2.0f, 3.0f, 8.0f};  // along x, the same on both rows
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 4; ++i) {
            field.samples[2 * (i + 4 * j)] = eastward[i];
            field.samples[2 * (i + 4 * j) + 1] = 0.0f;
        }
    }
    appState.playing = false;
    FieldPlace place;
    place.geometry.longitudeLatitude = true;
    place.geometry.wraps = true;
    place.geometry.longitudeStep = 90.0;
    place.geometry.latitudeStep = 90.0;
    place.geometry.westEdge = 0.0;
    place.geometry.southEdge = -90.0;
    place.U = 4;
    place.V = 2;
    place.W = 1;
    place.components = 2;
    appState.fieldPlace = place;
    appState.stepMethod.sampling = Sampling::Linear;
    appState.coloring.bySpeed = true;
    appState.layers.underlay = false;
    appState.speedLow = 0.0;
    appState.speedHigh = 8.0;
    ParticleSystem& system = *appState.particleSystem;
    system.particles[0].position[0] = -0.99f;  // an eighth of a cell east of the seam
    system.particles[0].position[1] = 0.0f;
    system.particles[0].position[2] = 0.0f;
    (void)takeWindowFrameInputs();

    const auto firstColor = [&](bool wrap) {
        StepInputs at;
        takeField(at, field);
        at.method.sampling = Sampling::Linear;
        at.earth.wrapX = wrap;
        std::vector<float> rgb(3 * static_cast<size_t>(system.count));
        fillSpeedColors(system.particles.get(), system.count, at, 0.0, 8.0, system.highlighting,
                        rgb.data());
        return std::vector<float>(rgb.begin(), rgb.begin() + 3);
    };
    const std::vector<float> shown(system.pointColors.begin(), system.pointColors.begin() + 3);
    ASSERT_NE(firstColor(true), firstColor(false));
    EXPECT_EQ(shown, firstColor(true));
}
