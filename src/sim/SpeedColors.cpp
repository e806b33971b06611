// The speed of a particle's cell and the viridis colour map; see SpeedColors.h.
#include "sim/SpeedColors.h"

#include <cmath>

#include "field/VectorField.h"
#include "sim/StepThreads.h"

namespace {

// viridis sampled at nine evenly spaced places, 0, 1/8, ..., 1; the table between them is
// interpolated linearly in sRGB, which stays within a few levels of the map's own entries.
constexpr uint8_t viridisAnchors[9][3] = {
    {0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
    {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c}, {0x27, 0xad, 0x81},
    {0x5e, 0xc9, 0x62}, {0xaa, 0xdc, 0x32}, {0xfd, 0xe7, 0x25},
};

constexpr std::array<std::array<uint8_t, 3>, viridisSize> makeViridis() {
    std::array<std::array<uint8_t, 3>, viridisSize> table{};
    constexpr int spans = 8;
    for (int i = 0; i < viridisSize; ++i) {
        // Entry i sits at i / 255 along the map; in eighths, span s and a share within it.
        const int scaled = i * spans;  // over 255
        const int s = scaled / (viridisSize - 1) < spans ? scaled / (viridisSize - 1) : spans - 1;
        const int within = scaled - s * (viridisSize - 1);  // over 255
        for (int c = 0; c < 3; ++c) {
            const int from = viridisAnchors[s][c];
            const int to = viridisAnchors[s + 1][c];
            const int twice = 2 * (from * (viridisSize - 1) + (to - from) * within);
            // Rounded to the nearest level (the value is never negative).
            table[i][c] =
                static_cast<uint8_t>((twice + (viridisSize - 1)) / (2 * (viridisSize - 1)));
        }
    }
    return table;
}

constexpr std::array<std::array<uint8_t, 3>, viridisSize> viridis = makeViridis();

static_assert(viridis[0][0] == 0x44 && viridis[0][1] == 0x01 && viridis[0][2] == 0x54);
static_assert(viridis[255][0] == 0xfd && viridis[255][1] == 0xe7 && viridis[255][2] == 0x25);

// The table as the 0..1 floats viridisColor gives, so that a fill divides nothing.
constexpr std::array<std::array<float, 3>, viridisSize> makeViridisFloats() {
    std::array<std::array<float, 3>, viridisSize> table{};
    for (int i = 0; i < viridisSize; ++i) {
        for (int c = 0; c < 3; ++c) {
            table[i][c] = static_cast<float>(viridis[i][c]) / 255.0f;
        }
    }
    return table;
}

constexpr std::array<std::array<float, 3>, viridisSize> viridisFloats = makeViridisFloats();

// The entry nearest to `fraction` along the map, clamped to 0..1 (a NaN to 0), a half
// rounded up as lround rounds a value that is never negative; x - trunc(x) is exact for x
// in [0, 255]. Written without branches, as the fill runs it for every particle.
int32_t viridisEntry(double fraction) {
    const double atLeast0 = fraction > 0.0 ? fraction : 0.0;
    const double clamped = atLeast0 < 1.0 ? atLeast0 : 1.0;
    const double scaled = clamped * (viridisSize - 1);
    const auto whole = static_cast<int32_t>(scaled);
    return whole + (scaled - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

// The offset of the first sample of the node the step reads for a particle at `position`:
// index trunc((x + 1) * 0.5 * U) on each axis, clamped into the grid.
int64_t cellOffset(const int32_t sizes[3], int32_t components, const float position[3]) {
    int64_t index[3];
    for (int a = 0; a < 3; ++a) {
        // The step's own arithmetic: the unit coordinate as a float, scaled in double.
        const float u = static_cast<float>((static_cast<double>(position[a]) + 1.0) * 0.5);
        index[a] = static_cast<int64_t>(
            nearestPlace(static_cast<double>(u), static_cast<double>(sizes[a]), sizes[a] - 1.0));
    }
    return nodeIndex(index[0], index[1], index[2], sizes[0], sizes[1]) * components;
}

// The length of components 0 to 2 of `node`, a missing one read as 0.
double nodeSpeed(const float* node, int32_t components) {
    double squared = 0.0;
    for (int a = 0; a < 3 && a < components; ++a) {
        squared += static_cast<double>(node[a]) * node[a];
    }
    return std::sqrt(squared);
}

// Where the trilinear blend at `position` reads and how it weighs what it reads, by the
// arithmetic of sampleVelocity: the offsets of the first samples of the eight nodes, the pair
// along x at (j, k) at corner[2 * (dj + 2 dk)] and the one after, and the three fractions.
struct Blend {
    int64_t corner[8];
    double fraction[3];
};

Blend blendAt(const StepInputs& field, const float position[3]) {
    const int32_t sizes[3] = {field.U, field.V, field.W};
    const bool wrap = field.earth.wrapX;
    int64_t low[3], high[3];
    Blend blend;
    for (int a = 0; a < 3; ++a) {
        // As the step samples: x of a grid round the globe is periodic, so within half a cell
        // of the seam the blend is of the last node and the first.
        const bool wrapAxis = wrap && a == 0;
        const double p = wrapAxis ? wrappedX(static_cast<double>(position[a])) : position[a];
        const AxisNodes nodes = linearAxis(p, sizes[a], wrapAxis);
        low[a] = nodes.low;
        high[a] = nodes.high;
        blend.fraction[a] = nodes.fraction;
    }
    for (int dk = 0; dk < 2; ++dk) {
        for (int dj = 0; dj < 2; ++dj) {
            const int64_t j = dj ? high[1] : low[1];
            const int64_t k = dk ? high[2] : low[2];
            int64_t* pair = blend.corner + 2 * (dj + 2 * dk);
            pair[0] = nodeIndex(low[0], j, k, field.U, field.V) * field.components;
            pair[1] = nodeIndex(high[0], j, k, field.U, field.V) * field.components;
        }
    }
    return blend;
}

// Whether a particle keeps its own colour, its tracker's: one a tracker tinted (highlight
// 100, against 1 from birth) while the tint is asked for.
bool keepsTrackerColor(const Particle& p, bool trackerTint) {
    return trackerTint && p.highlight > 50.0f;
}

double lerp(double a, double b, double f) {
    return a + f * (b - a);
}

// The speed of the blend: each component blended along x, then y, then z, exactly as
// sampleVelocity blends it (an axis of one node is not blended).
double blendSpeed(const StepInputs& field, const Blend& blend) {
    const int read = field.components < 3 ? field.components : 3;
    const bool alongY = field.V > 1, alongZ = field.W > 1;
    double squared = 0.0;
    for (int c = 0; c < read; ++c) {
        double alongX[4];
        for (int q = 0; q < 4; ++q) {
            const double a = field.samples[blend.corner[2 * q] + c];
            const double b = field.samples[blend.corner[2 * q + 1] + c];
            alongX[q] = lerp(a, b, blend.fraction[0]);
        }
        const double y0 = alongY ? lerp(alongX[0], alongX[1], blend.fraction[1]) : alongX[0];
        const double y1 = alongY ? lerp(alongX[2], alongX[3], blend.fraction[1]) : alongX[2];
        const double v = alongZ ? lerp(y0, y1, blend.fraction[2]) : y0;
        squared += v * v;
    }
    return std::sqrt(squared);
}

}  // namespace

const std::array<std::array<uint8_t, 3>, viridisSize>& viridisTable() {
    return viridis;
}

void viridisColor(double fraction, float rgb[3]) {
    const auto& entry = viridisFloats[viridisEntry(fraction)];
    for (int c = 0; c < 3; ++c) {
        rgb[c] = entry[c];
    }
}

double speedFraction(double speed, double low, double high) {
    if (!(high > low) || !(speed > low)) {
        return 0.0;
    }
    if (speed >= high) {
        return 1.0;
    }
    return (speed - low) / (high - low);
}

double cellSpeed(const float* samples, int32_t components, int32_t U, int32_t V, int32_t W,
                 const float position[3]) {
    const int32_t sizes[3] = {U, V, W};
    return nodeSpeed(samples + cellOffset(sizes, components, position), components);
}

void fillSpeedImage(const float* samples, int32_t components, int32_t U, int32_t V, double low,
                    double high, uint8_t* rgba) {
    const int read = components < 3 ? components : 3;
    const int64_t nodes = static_cast<int64_t>(U) * V;
    for (int64_t n = 0; n < nodes; ++n) {
        const float* node = samples + n * components;
        bool missing = false;
        for (int c = 0; c < read; ++c) {
            missing = missing || std::isnan(node[c]);
        }
        const std::array<uint8_t, 3>& color =
            missing ? noDataGrey
                    : viridis[viridisEntry(speedFraction(nodeSpeed(node, components), low, high))];
        uint8_t* texel = rgba + 4 * n;
        texel[0] = color[0];
        texel[1] = color[1];
        texel[2] = color[2];
        texel[3] = 255;
    }
}

namespace {

// fillSpeedColors on particles first..end-1.
void fillSpeedColorsRange(const Particle* particles, int32_t firstParticle, int32_t count,
                          const StepInputs& field, double low, double high, bool trackerTint,
                          float* rgb, double lowEnd) {
    const bool nearest = field.method.sampling == Sampling::Nearest;
    const int32_t sizes[3] = {field.U, field.V, field.W};
    // speedFraction without branches on the speed, which varies from one particle to the
    // next: (speed - low) / (high - low) is at least 1 wherever speed reaches high (the
    // rounding is monotonic), where speedFraction gives 1, so viridisEntry's clamp to 1
    // stands for that test.
    const bool ranged = high > low;
    const double range = high - low;
    // A block's reads are fetched ahead before any is used, so that they overlap instead of
    // waiting one after another (a field larger than the caches is read at random).
    constexpr int32_t block = 32;
    int64_t offsets[block];
    Blend blends[block];
    for (int32_t first = firstParticle; first < count; first += block) {
        const int32_t end = count - first < block ? count : first + block;
        for (int32_t n = first; n < end; ++n) {
            const float* position = particles[n].position;
            if (nearest) {
                offsets[n - first] = cellOffset(sizes, field.components, position);
                __builtin_prefetch(field.samples + offsets[n - first]);
            } else {
                blends[n - first] = blendAt(field, position);
                for (int q = 0; q < 4; ++q) {
                    __builtin_prefetch(field.samples + blends[n - first].corner[2 * q]);
                }
            }
        }
        for (int32_t n = first; n < end; ++n) {
            const Particle& p = particles[n];
            float* out = rgb + 3 * static_cast<int64_t>(n);
            if (keepsTrackerColor(p, trackerTint)) {
                out[0] = p.color[0];
                out[1] = p.color[1];
                out[2] = p.color[2];
                continue;
            }
            const double speed =
                nearest ? nodeSpeed(field.samples + offsets[n - first], field.components)
                        : blendSpeed(field, blends[n - first]);
            const double above = (speed - low) / range;  // selected only when ranged
            const double fraction = ranged && speed > low ? above : 0.0;
            const int32_t entry = viridisEntry(lowEnd + (1.0 - lowEnd) * fraction);
            out[0] = viridisFloats[entry][0];
            out[1] = viridisFloats[entry][1];
            out[2] = viridisFloats[entry][2];
        }
    }
}

}  // namespace

void fillSpeedColors(const Particle* particles, int32_t count, const StepInputs& field, double low,
                     double high, bool trackerTint, float* rgb, double lowEnd) {
    // Each particle's colour is its own: the parts fill theirs side by side.
    auto work = [&](int, int32_t first, int32_t end) {
        fillSpeedColorsRange(particles, first, end, field, low, high, trackerTint, rgb, lowEnd);
    };
    runInParts(particles, count, work);
}

void fillPlainColors(const Particle* particles, int32_t count, const float color[3],
                     bool trackerTint, float* rgb) {
    for (int32_t n = 0; n < count; ++n) {
        const Particle& p = particles[n];
        const float* from = keepsTrackerColor(p, trackerTint) ? p.color : color;
        float* out = rgb + 3 * static_cast<int64_t>(n);
        out[0] = from[0];
        out[1] = from[1];
        out[2] = from[2];
    }
}
