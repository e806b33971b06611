// The speed of a particle's cell and the viridis colour map; see SpeedColors.h.
#include "sim/SpeedColors.h"

#include <cmath>

#include "field/VectorField.h"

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

// The entry viridisColor takes for `fraction`: the nearest to it, a half rounded up (as
// lround rounds a value that is never negative). x - trunc(x) is exact for x in [0, 255].
size_t viridisEntry(double fraction) {
    const double clamped = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    const double scaled = clamped * (viridisSize - 1);
    const auto whole = static_cast<size_t>(scaled);
    return scaled - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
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
    int64_t index[3];
    for (int a = 0; a < 3; ++a) {
        // The step's own arithmetic: the unit coordinate as a float, scaled in double.
        const float u = static_cast<float>((static_cast<double>(position[a]) + 1.0) * 0.5);
        const double scaled = static_cast<double>(u) * sizes[a];
        index[a] = scaled > 0.0 ? static_cast<int64_t>(scaled) : 0;
        if (index[a] >= sizes[a]) {
            index[a] = sizes[a] - 1;
        }
    }
    const float* node = samples + nodeIndex(index[0], index[1], index[2], U, V) * components;
    double squared = 0.0;
    for (int a = 0; a < 3 && a < components; ++a) {
        squared += static_cast<double>(node[a]) * node[a];
    }
    return std::sqrt(squared);
}

void fillSpeedColors(const Particle* particles, int32_t count, const StepInputs& field, double low,
                     double high, bool trackerTint, float* rgb) {
    const bool nearest = field.method.sampling == Sampling::Nearest;
    for (int32_t n = 0; n < count; ++n) {
        const Particle& p = particles[n];
        float* out = rgb + 3 * static_cast<int64_t>(n);
        if (trackerTint && p.highlight > 50.0f) {
            out[0] = p.color[0];
            out[1] = p.color[1];
            out[2] = p.color[2];
            continue;
        }
        double speed = 0.0;
        if (nearest) {
            speed =
                cellSpeed(field.samples, field.components, field.U, field.V, field.W, p.position);
        } else {
            const double at[3] = {p.position[0], p.position[1], p.position[2]};
            double v[3];
            sampleVelocity(field, at, v);
            speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        }
        const auto& entry = viridisFloats[viridisEntry(speedFraction(speed, low, high))];
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
    }
}
