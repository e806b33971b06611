// libFuzzer target of the GSHHG shorelines, the part that is ours: the checks and the
// building of lines from the file's arrays, and the parent's reading of what the reading
// process hands back (the NetCDF library itself runs in that process, and is not fuzzed
// here). An input's first byte chooses:
//   'A': the arrays. Six little-endian 32-bit counts (bin minutes, bins across, bins down,
//        bins, segments, points), then the arrays in the file's order, each as long as its
//        count or as the input still holds: first segment of each bin (32-bit), segments of
//        each bin (16-bit), each segment's word and first point (32-bit), each point's
//        longitude and latitude fractions (16-bit).
//   'H': a hand-back of lines.
// Besides crashes, leaks, undefined behaviour and timeouts, it traps on a broken promise:
//   - a refused input has a cause of one printable line;
//   - accepted lines have two points or more, in degrees, and from arrays no more points in
//     all than the file's count.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "LinePromises.h"

namespace {

class Input {
public:
    explicit Input(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool take(T& value) {
        if (bytes_.size() < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    // `count` values, or as many as are left; never more than the input holds.
    template <typename T>
    std::vector<T> values(int64_t count) {
        std::vector<T> taken;
        const int64_t fit = static_cast<int64_t>(bytes_.size() / sizeof(T));
        taken.resize(static_cast<size_t>(count < 0 ? 0 : count < fit ? count : fit));
        if (!taken.empty()) {
            std::memcpy(taken.data(), bytes_.data(), taken.size() * sizeof(T));
        }
        bytes_.remove_prefix(taken.size() * sizeof(T));
        return taken;
    }

private:
    std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    GeoLines lines;
    std::optional<Problem> refused;
    int64_t pointCount = -1;
    if (data[0] == 'A') {
        Input in(rest);
        GshhgArrays a;
        for (int* count : {&a.binMinutes, &a.binsAcross, &a.binsDown, &a.binCount, &a.segmentCount,
                           &a.pointCount}) {
            if (!in.take(*count)) {
                return 0;
            }
        }
        a.firstSegment = in.values<int>(a.binCount);
        a.binSegments = in.values<short>(a.binCount);
        a.segmentWord = in.values<int>(a.segmentCount);
        a.firstPoint = in.values<int>(a.segmentCount);
        a.lonFraction = in.values<short>(a.pointCount);
        a.latFraction = in.values<short>(a.pointCount);
        pointCount = a.pointCount;
        refused = gshhgLinesOf(a, lines);
    } else if (data[0] == 'H') {
        refused = linesOfHandBack(rest, static_cast<int64_t>(rest.size()), lines);
    } else {
        return 0;
    }
    if (refused) {
        requireCause(refused->cause);
        return 0;
    }
    requireLines(lines);
    if (pointCount >= 0) {
        int64_t points = 0;
        for (const GeoLine& line : lines) {
            points += static_cast<int64_t>(line.size());
        }
        require(points <= pointCount, "more points than the file holds");
    }
    return 0;
}
