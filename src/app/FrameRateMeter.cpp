// The frame-rate meter and its counter, std::chrono::steady_clock (monotonic).
#include "app/FrameRateMeter.h"

#include <chrono>

// Reads the steady clock in raw ticks and turns frame counts into a rate, window by window;
// windowStart, timerFrequency and `now` must all come from the same clock.
int64_t counterTicks() {
    return static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

int64_t counterFrequency() {
    using Period = std::chrono::steady_clock::period;
    return static_cast<int64_t>(Period::den / Period::num);
}

bool countFrameAt(FrameRateWindow& meter, int64_t now) {
    meter.frameCount += 1;
    const int64_t elapsedTicks = now - meter.windowStart;
    const double elapsedSeconds =
        static_cast<double>(elapsedTicks) / static_cast<double>(meter.timerFrequency);
    // Both bounds must hold: 5 frames in 1.2 s keep the window open, 10 frames in 2 s close it at
    // 5.
    if (elapsedSeconds >= 1.0 && meter.frameCount >= 10) {
        meter.fps = static_cast<float>(meter.frameCount / elapsedSeconds);
        meter.windowStart = now;
        meter.frameCount = 0;
        return true;
    }
    return false;
}
