// The fixed catalogue of five fields and the switch to the next one.
#pragma once

#include <cstdint>
#include <string>

#include "field/VectorField.h"

inline constexpr int fieldCatalogueSize = 5;
extern const char* const fieldCatalogue[fieldCatalogueSize];

// Releases the current samples, names and loads the entry at nextFieldIndex from
// directory + name + ".gslib", and advances the index (wrapping after the last entry).
void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::string& directory = "../data/gslib/");
