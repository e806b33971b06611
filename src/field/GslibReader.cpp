// PLACEHOLDER: replaced by the field reader.
#include "field/GslibReader.h"
std::unique_ptr<float[]> readGslibField(const std::string&, VectorField&, std::vector<std::string>&) {
    return nullptr;
}
