// The source of a format read whole; see FieldSource.h.
#include "readers/FieldSource.h"

#include <optional>
#include <utility>

namespace {

// Holds at most one converted field together with the options it was made under. `describe` leaves
// it in place and `read` takes it away, so a description followed by a read with equal options
// runs the reader once.
class WholeFieldSource final : public FieldSource {
public:
    WholeFieldSource(FieldReader reader, std::string_view bytes) : reader_(reader), bytes_(bytes) {}

    FieldDescription describe(const ConvertOptions& options) override {
        Progress quiet;
        const ConvertedField& converted = readOnce(options, quiet);
        return describeField(converted);
    }

    ConvertedField read(const ConvertOptions& options, Progress& progress) override {
        readOnce(options, progress);
        ConvertedField converted = std::move(*kept_);
        // A moved-from value still leaves the optional filled; without the reset, the next read
        // with the same options would hand out the emptied field.
        kept_.reset();
        return converted;
    }

private:
    const ConvertedField& readOnce(const ConvertOptions& options, Progress& progress) {
        if (!kept_ || !(keptOptions_ == options)) {
            // The old field is freed before the new one is built. If the reader throws, `kept_`
            // stays empty and the next call reads again.
            kept_.reset();
            kept_ = reader_(bytes_, options, progress);
            keptOptions_ = options;
        }
        return *kept_;
    }

    FieldReader reader_;
    std::string_view bytes_;
    std::optional<ConvertedField> kept_;
    ConvertOptions keptOptions_;
};

}  // namespace

std::unique_ptr<FieldSource> wholeFieldSource(FieldReader reader, std::string_view bytes) {
    return std::make_unique<WholeFieldSource>(reader, bytes);
}

FieldDescription describeField(const ConvertedField& converted) {
    FieldDescription description;
    description.U = converted.field.U;
    description.V = converted.field.V;
    description.W = converted.field.W;
    description.names = converted.names;
    return description;
}
