// The five demo fields and their writer.
#include "DemoFields.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PendingOutput.h"
#include "common/Console.h"
#include "common/PrintableText.h"
#include "field/FieldCatalogue.h"
#include "readers/FieldWriter.h"

namespace {

// Shear flow along x whose speed grows linearly across y: 0.2 at y = -1, 1.0 at y = 1.
void uSpeed(double, double y, double, double v[3]) {
    v[0] = 0.2 + 0.8 * (y + 1.0) * 0.5;
    v[1] = 0.0;
    v[2] = 0.0;
}

// Pressure-driven flow along a square duct whose walls are the faces y = +-1 and z = +-1:
// the product of two parabolas, 1.0 on the axis and 0 at the walls (a close match of the
// laminar profile of a square duct).
void channel(double, double y, double z, double v[3]) {
    v[0] = 1.0 * (1.0 - y * y) * (1.0 - z * z);
    v[1] = 0.0;
    v[2] = 0.0;
}

// Lamb-Oseen vortex about the z axis, turning counter-clockwise seen from +z: the core of
// radius ~0.3 turns as a solid body and is calm at its centre; outside it the speed falls
// off as 1/r. Peak speed 1.0 at r ~ 0.34; 0.47 at r = 1.
constexpr double coreRadius = 0.3;

double swirlSpeed(double r) {
    if (r < 1e-12) {
        return 0.0;
    }
    // Peak of (1 - exp(-r^2/rc^2)) / r, at r = 1.1209 rc.
    const double rPeak = 1.12091 * coreRadius;
    const double peak = (1.0 - std::exp(-(rPeak * rPeak) / (coreRadius * coreRadius))) / rPeak;
    return (1.0 - std::exp(-(r * r) / (coreRadius * coreRadius))) / r / peak;
}

void vortex(double x, double y, double, double v[3]) {
    const double r = std::sqrt(x * x + y * y);
    const double speed = swirlSpeed(r);
    v[0] = r > 0.0 ? -speed * y / r : 0.0;
    v[1] = r > 0.0 ? speed * x / r : 0.0;
    v[2] = 0.0;
}

// The vortex with a slight inflow (radial speed -0.1 r) and the updraft that the inflow
// feeds: by continuity dvz/dz = 0.2, so the rise grows from 0.25 at the bottom to 0.65 at
// the top. Particles climb in tightening helices.
void vortexSpiral(double x, double y, double z, double v[3]) {
    vortex(x, y, z, v);
    const double inflow = 0.1;
    v[0] -= inflow * x;
    v[1] -= inflow * y;
    v[2] = 0.25 + 2.0 * inflow * (z + 1.0);
}

// Flow towards a vertical producing well on the z axis: a line sink, whose radial speed
// c / r grows as the flow nears the well, softened inside the well radius so that it stays
// finite (peak 1.9 at r = 0.08; 0.3 at r = 1).
void producer(double x, double y, double, double v[3]) {
    const double strength = 0.3;
    const double wellRadius = 0.08;
    const double scale = -strength / (x * x + y * y + wellRadius * wellRadius);
    v[0] = scale * x;
    v[1] = scale * y;
    v[2] = 0.0;
}

using FlowFunction = void (*)(double, double, double, double[3]);
constexpr FlowFunction flows[demoFieldCount] = {uSpeed, channel, vortex, vortexSpiral, producer};

// The float the reader makes of `value` written with six significant digits: the text read
// at double precision, then narrowed.
float atSixDigits(double value) {
    char text[32];
    const char* end =
        std::to_chars(text, text + sizeof text, value + 0.0, std::chars_format::general, 6).ptr;
    double read = 0.0;
    std::from_chars(text, end, read);
    return static_cast<float>(read);
}

}  // namespace

int demoFieldIndex(const std::string& name) {
    for (int index = 0; index < demoFieldCount; ++index) {
        if (name == fieldCatalogue[index]) {
            return index;
        }
    }
    return -1;
}

void demoFieldVelocity(int index, double x, double y, double z, double velocity[3]) {
    flows[index](x, y, z, velocity);
}

VectorField demoField(int index, int size) {
    VectorField field;
    field.U = field.V = field.W = size;
    field.components = 3;
    field.samples.reset(new float[static_cast<size_t>(size) * size * size * 3]);
    // Node i samples the centre of cell i: x = -1 + (2i + 1) / size, the point that the
    // particle update's cell lookup maps to that node.
    auto centre = [size](int i) { return -1.0 + (2.0 * i + 1.0) / size; };
    for (int k = 0; k < size; ++k) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                double v[3];
                flows[index](centre(i), centre(j), centre(k), v);
                float* node = field.samples.get() + nodeIndex(i, j, k, size, size) * 3;
                for (int c = 0; c < 3; ++c) {
                    node[c] = atSixDigits(v[c]);
                }
            }
        }
    }
    return field;
}

bool writeDemoField(int index, int size, const std::string& path) {
    // Beside the target first, in its place once whole: an interrupted build leaves the old
    // field or none.
    PendingOutput file;
    bool written = file.create(path, PendingOutput::Naming::Suffixed);
    if (written) {
        writeFieldText(demoField(index, size), {"vx", "vy", "vz"},
                       [&](const char* data, size_t bytes) {
                           written = written && file.write(data, bytes);
                       });
        written = written && file.commit();
    }
    if (!written) {
        printLine(
            "Cannot write " + printableText(path) + ": " +
            (!file.refusal().empty() ? file.refusal() : PendingOutput::describe(file.error())));
    }
    return written;
}
