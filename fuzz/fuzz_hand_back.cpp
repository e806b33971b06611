// libFuzzer target of what a reading process hands back (a field, a description or a
// refusal): bytes from a process that ran a library on a hostile file are read as nothing
// vouches for them. Each is read as a field and as a description; what is accepted must hold
// together, and anything else must be refused with an exception, never read out of bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string_view>

#include "isolate/Isolated.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As a field read with missing values stored as 0, and kept as NaN: a NaN is only ever a
    // counted missing value of a field read keeping them.
    for (const bool keepMissing : {false, true}) {
        try {
            const ConvertedField converted =
                fieldFromHandBack(bytes, "the NetCDF library", keepMissing);
            const VectorField& field = converted.field;
            const int64_t values = int64_t{field.U} * field.V * field.W * field.components;
            if (values < 1 || values > maxFieldValues ||
                converted.names.size() != static_cast<size_t>(field.components) ||
                converted.keepMissing != keepMissing) {
                std::abort();
            }
            int64_t nans = 0;
            for (int64_t n = 0; n < values; ++n) {
                nans += std::isnan(field.samples[n]);
            }
            if (nans != (keepMissing ? converted.zeroedValues : 0)) {
                std::abort();
            }
        } catch (const std::bad_alloc&) {
        } catch (const std::runtime_error&) {
        }
    }
    try {
        const FieldDescription description = descriptionFromHandBack(bytes, "the NetCDF library");
        const int64_t lengths[3] = {description.U, description.V, description.W};
        for (int axis = 0; axis < 3; ++axis) {
            const size_t n = description.axes[axis].values.size();
            if (lengths[axis] < 1 || (n != 0 && static_cast<int64_t>(n) != lengths[axis])) {
                std::abort();
            }
        }
        const size_t times = description.time.values.size();
        if (description.time.count < 0 ||
            (times != 0 && static_cast<int64_t>(times) != description.time.count) ||
            description.names.empty() || description.names.size() > 3) {
            std::abort();
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
