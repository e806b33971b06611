// The progress line; see ProgressLine.h.
#include "ProgressLine.h"

#include <unistd.h>

ProgressLine::ProgressLine(Clock::duration delay)
    : ProgressLine(stderr, ::isatty(STDERR_FILENO) == 1, delay, Clock::now()) {}

ProgressLine::ProgressLine(std::FILE* stream, bool shown, Clock::duration delay,
                           Clock::time_point start)
    : stream_(stream), shown_(shown), delay_(delay), start_(start) {}

ProgressLine::~ProgressLine() {
    clear();
}

// The delay is checked before `last` counts, so a task that ends sooner than its delay never
// draws, not even its final step.
bool ProgressLine::due(Clock::time_point now, bool last) const {
    if (!shown_ || now - start_ < delay_) {
        return false;
    }
    // lastDrawn_ means something only once show() has run, which is why drawnBefore_ is tested
    // ahead of it.
    return last || !drawnBefore_ || now - lastDrawn_ >= interval;
}

void ProgressLine::show(const std::string& text, Clock::time_point now) {
    if (!shown_) {
        return;
    }
    // The erase follows the text, so the tail of a longer earlier text goes too.
    std::fprintf(stream_, "\r%s\x1b[K", text.c_str());
    std::fflush(stream_);
    lastDrawn_ = now;
    drawnBefore_ = true;
    onScreen_ = true;
}

void ProgressLine::clear() {
    if (onScreen_) {
        std::fputs("\r\x1b[K", stream_);
        std::fflush(stream_);
        onScreen_ = false;
    }
}
