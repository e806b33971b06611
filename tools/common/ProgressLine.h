// A line that shows how far a long task has come, drawn in place on standard error: only
// when standard error is a terminal, only once the task has run for a given delay, redrawn
// at most ten times a second, and cleared before the tool prints its next line.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration interval = std::chrono::milliseconds(100);

    // On standard error when it is a terminal; nothing before `delay` has passed from now.
    explicit ProgressLine(Clock::duration delay = Clock::duration::zero());
    // On `stream` when `shown`, the task begun at `start`.
    ProgressLine(std::FILE* stream, bool shown, Clock::duration delay, Clock::time_point start);
    // Clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether the line is to be drawn now: past the delay and `interval` after it was last
    // drawn, or at once when it shows the task's `last` step. Never when it is not shown.
    bool due(bool last = false) const { return due(Clock::now(), last); }
    bool due(Clock::time_point now, bool last) const;

    // Draws `text` (one line, no control characters) in place of the line.
    void show(const std::string& text) { show(text, Clock::now()); }
    void show(const std::string& text, Clock::time_point now);

    // Clears the line, if it was drawn, so that the next line starts clean.
    void clear();

private:
    std::FILE* stream_;
    bool shown_;
    Clock::duration delay_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    bool drawnBefore_ = false;
    bool onScreen_ = false;
};
