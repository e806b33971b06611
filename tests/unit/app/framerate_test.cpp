// The frame-rate meter driven by an injected tick counter.
#include <gtest/gtest.h>

#include "app/FrameRateMeter.h"

namespace {

constexpr int64_t ticksPerSecond = 1000000000;  // nanoseconds, as the steady clock counts

}  // namespace

// At a steady 4 frames per second the window closes on every tenth frame (2.5 s), and
// until the first one closes the rate reads 0.
TEST(FrameRateMeter, FourFramesPerSecondChangesEveryTenthFrame) {
    FrameRateWindow meter{ticksPerSecond, 5 * ticksPerSecond, 0, 0.0f};
    int64_t now = meter.windowStart;
    for (int frame = 1; frame <= 40; ++frame) {
        now += ticksPerSecond / 4;
        const bool closed = countFrameAt(meter, now);
        EXPECT_EQ(closed, frame % 10 == 0) << "frame " << frame;
        EXPECT_EQ(meter.fps, frame < 10 ? 0.0f : 4.0f) << "frame " << frame;
        EXPECT_EQ(meter.frameCount, frame % 10) << "frame " << frame;
        if (closed) {
            EXPECT_EQ(meter.windowStart, now);
        }
    }
}

// Above ten frames per second, a window closes after its first full second.
TEST(FrameRateMeter, FastFramesGiveOneRatePerSecond) {
    FrameRateWindow meter{ticksPerSecond, 0, 0, 0.0f};
    const int64_t frameTicks = ticksPerSecond / 50;  // 20 ms
    int closedAt = 0;
    for (int frame = 1; frame <= 100 && closedAt == 0; ++frame) {
        if (countFrameAt(meter, frame * frameTicks)) {
            closedAt = frame;
        }
    }
    EXPECT_EQ(closedAt, 50);
    EXPECT_FLOAT_EQ(meter.fps, 50.0f);
    // A long stall is averaged into the next window, not dropped.
    countFrameAt(meter, 50 * frameTicks + 3 * ticksPerSecond);
    for (int frame = 2; frame <= 10; ++frame) {
        countFrameAt(meter, 50 * frameTicks + 3 * ticksPerSecond + frame);
    }
    EXPECT_NEAR(meter.fps, 10.0f / 3.0f, 1e-5f);
}

TEST(FrameRateMeter, CounterIsMonotonicWithNanosecondTicks) {
    EXPECT_EQ(counterFrequency(), ticksPerSecond);
    const int64_t first = counterTicks();
    EXPECT_LE(first, counterTicks());
}
