// The converted field's sizes and names, and the progress line.
#include "ConvertedField.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "Checked.h"

namespace {

// The steady clock does not jump when the system time is set; only differences between two of its
// values mean anything.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string count(int64_t value) {
    return std::to_string(value);
}

}  // namespace

Progress::Progress(bool enabled) : enabled_(enabled), start_(nowSeconds()) {}

// With an observer nothing is printed: update() hands it the numbers and returns before the
// terminal part, so finish() has no line to clear.
Progress::Progress(ProgressObserver observer)
    : enabled_(false), observer_(std::move(observer)), start_(nowSeconds()) {}

// Clears the line also when an exception ends the conversion, so that an error message does not
// land behind a percentage.
Progress::~Progress() {
    finish();
}

void Progress::update(const char* what, int64_t done, int64_t total) {
    // The observer gets each call, without the time limits that hold for the printed line.
    if (observer_) {
        observer_(what, done, total);
        return;
    }
    if (!enabled_) {
        return;
    }
    const double now = nowSeconds();
    // Nothing is shown in the first second, so short conversions stay silent; after that the line
    // is renewed at most ten times a second.
    if (now - start_ < 1.0 || now - lastShown_ < 0.1) {
        return;
    }
    lastShown_ = now;
    // The product is formed in double, so a large `done` cannot overflow; a total of 0 shows 0%
    // instead of dividing by it.
    const int percent =
        total > 0 ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total))
                  : 0;
    std::fprintf(stderr, "\r%s %3d%%", what, percent);
    std::fflush(stderr);
    shown_ = true;
}

// Only a request: where the system offers no large pages, nothing changes.
void preferLargePages(void* data, size_t bytes) {
    // The start is rounded up and the end down, so only pages wholly inside the block are named.
    // With data at 4100 and 10000 bytes, that is 8192 to 12288, one page; a small block may hold
    // none, and then no call is made.
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

void Progress::finish() {
    // `shown_` makes a second call, such as the destructor's after an explicit finish(), do
    // nothing.
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

// Checks everything before touching `field`, so a refused size leaves it as it was. Unless
// `zeroed` is set the samples are uninitialised, and the caller must write each one.
void ConvertedField::allocate(int64_t U, int64_t V, int64_t W,
                              const std::vector<std::string>& componentNames, bool zeroed) {
    const int64_t components = static_cast<int64_t>(componentNames.size());
    if (U < 1 || V < 1 || W < 1) {
        throw ConvertError("grid of " + count(U) + " x " + count(V) + " x " + count(W) +
                           " nodes: every size must be at least 1");
    }
    // Checked in steps so that no product overflows.
    const bool tooLarge = U > maxFieldValues || V > maxFieldValues || W > maxFieldValues ||
                          U * V > maxFieldValues || U * V * W > maxFieldValues ||
                          U * V * W * components > maxFieldValues;
    if (tooLarge) {
        throw ConvertError("field of " + count(U) + " x " + count(V) + " x " + count(W) +
                           " nodes and " + count(components) +
                           " components exceeds the program's limit of " + count(maxFieldValues) +
                           " values");
    }
    field.U = static_cast<int32_t>(U);
    field.V = static_cast<int32_t>(V);
    field.W = static_cast<int32_t>(W);
    field.components = static_cast<int32_t>(components);
    const size_t values = static_cast<size_t>(U * V * W * components);
    field.samples.reset(new float[values]);
    // Must come before the samples are first written: the request is meant for pages that have not
    // been touched yet.
    preferLargePages(field.samples.get(), values * sizeof(float));
    if (zeroed) {
        std::fill_n(field.samples.get(), values, 0.0f);
    }
    names = componentNames;
}

// Replaces blanks and control characters by '_' so that a name stays one word: "wind speed" gives
// "wind_speed". Bytes above 0x7f pass, which keeps UTF-8 names. The fallback is returned as given.
std::string fieldName(const std::string& name, const std::string& fallback) {
    std::string result;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        result += (u <= ' ' || u == 0x7f) ? '_' : c;
    }
    return result.empty() ? fallback : result;
}

