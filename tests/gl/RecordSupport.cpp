// The recorder's frames for the gl tests; see RecordSupport.h.
#include "RecordSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "Recording.h"
#include "sim/ParticleGenerator.h"

std::vector<uint8_t> drawnFrame(int width, int height) {
    OffscreenTarget target;
    const std::optional<Problem> problem = target.create(width, height);
    // The cause is read only when the expectation fails, that is, when a problem exists.
    EXPECT_FALSE(problem) << problem->cause;
    target.drawFrame();
    std::vector<uint8_t> rgb;
    target.read(rgb);
    target.release();
    return rgb;
}

std::vector<uint8_t> recordedFrame(const StartScene& scene, int width, int height, double orbit) {
    // Set before the scene is built, since building a particle system draws from the generator;
    // each call thus starts from the same state.
    setParticleGeneratorState(1);
    EXPECT_TRUE(setUpScene(scene, width, height));
    turnView(orbit);
    return drawnFrame(width, height);
}
