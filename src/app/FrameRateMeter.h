// The frame-rate meter over a tick counter: a rate is the mean over a window of at least
// one second and at least ten frames. The counter is read by the caller, so tests can
// drive the meter with ticks of their own.
#pragma once

#include <cstdint>

// The steady clock's current tick count and its ticks per second.
int64_t counterTicks();
int64_t counterFrequency();

// The meter's state; the program keeps these four values in AppState.
struct FrameRateWindow {
    int64_t timerFrequency = 0;  // ticks per second
    int64_t windowStart = 0;     // ticks at which the current window began
    int32_t frameCount = 0;      // frames since windowStart, this one included
    float fps = 0.0f;            // last measured rate; 0 until the first window closes
};

// Counts one frame at `now` (ticks). When the window has lasted at least 1 s and holds
// at least 10 frames, stores the new rate, starts the next window at `now` and returns true.
bool countFrameAt(FrameRateWindow& meter, int64_t now);
