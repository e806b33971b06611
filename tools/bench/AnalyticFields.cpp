// Closed-form fields for the bench, and the accuracy table of the step's methods.
#include "AnalyticFields.h"

#include <algorithm>
#include <cmath>

#include "common/PrintableText.h"
#include "loading/FieldOptions.h"

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

// Each name here needs its own branch in analyticVelocity: parseAnalyticField accepts whatever is
// listed, and analyticField ignores a false return, so a name without a branch would sample as
// zero velocity.
const std::vector<std::string>& analyticFieldNames() {
    static const std::vector<std::string> names = {"rotation", "double-gyre"};
    return names;
}

bool analyticVelocity(const std::string& name, double x, double y, double z, double v[3]) {
    (void)z;
    v[2] = 0.0;
    if (name == "rotation") {
        v[0] = -y;
        v[1] = x;
        return true;
    }
    if (name == "double-gyre") {
        // The cube's [-1, 1] becomes X in [0, 2] and Y in [0, 1]. Since Y changes half as fast as
        // y, v[1] carries a factor 2, which makes the two derivatives cancel and keeps the flow
        // free of divergence.
        const double amplitude = 0.25, X = x + 1.0, Y = (y + 1.0) * 0.5;
        v[0] = -pi * amplitude * std::sin(pi * X) * std::cos(pi * Y);
        v[1] = 2.0 * pi * amplitude * std::cos(pi * X) * std::sin(pi * Y);
        return true;
    }
    return false;
}

std::optional<Problem> parseAnalyticField(const std::string& text, std::string& name,
                                          int32_t& size) {
    const size_t colon = text.find(':');
    // For "@rotation:128" the colon is at 9, so 8 characters from index 1 give "rotation". Empty
    // text is handled apart because substr(1) would throw on it.
    const std::string named =
        text.empty() ? ""
                     : text.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    int64_t nodes = 64;
    const auto& names = analyticFieldNames();
    const bool known = std::find(names.begin(), names.end(), named) != names.end();
    // "@rotation:" is refused too, as parseInteger rejects the empty count. Both outputs stay
    // untouched on refusal.
    if (text.empty() || text[0] != '@' || !known ||
        (colon != std::string::npos && !parseInteger(text.substr(colon + 1), 2, 512, nodes))) {
        return misuse(
            "--field @NAME[:N] takes rotation or double-gyre, and 2 to 512 nodes per axis, "
            "not '" +
            printableText(text) + "'");
    }
    name = named;
    size = static_cast<int32_t>(nodes);
    return std::nullopt;
}

VectorField analyticField(const std::string& name, int32_t size, double scale) {
    VectorField field;
    field.U = field.V = field.W = size;
    field.components = 3;
    const int64_t nodes = int64_t{size} * size * size;
    field.samples.reset(new float[static_cast<size_t>(nodes * 3)]);
    for (int32_t k = 0; k < size; ++k) {
        for (int32_t j = 0; j < size; ++j) {
            for (int32_t i = 0; i < size; ++i) {
                double v[3] = {0.0, 0.0, 0.0};
                // Cell centres stay half a cell inside the cube: with size 2 they are -0.5 and
                // 0.5.
                analyticVelocity(name, -1.0 + (2.0 * i + 1.0) / size, -1.0 + (2.0 * j + 1.0) / size,
                                 -1.0 + (2.0 * k + 1.0) / size, v);
                float* node = field.samples.get() + nodeIndex(i, j, k, size, size) * 3;
                // Scaled in double, so only the final product is rounded to float.
                for (int c = 0; c < 3; ++c) node[c] = static_cast<float>(scale * v[c]);
            }
        }
    }
    return field;
}
