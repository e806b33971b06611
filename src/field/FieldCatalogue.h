// The fixed catalogue of five fields and the switch to the next one.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "field/VectorField.h"

// The field names in catalogue order; each is read from directory + name + ".gslib".
inline constexpr const char* fieldCatalogue[] = {"u_speed", "channel", "vortex", "vortex_spiral",
                                                 "producer"};
inline constexpr int fieldCatalogueSize = static_cast<int>(std::size(fieldCatalogue));

// Releases the current samples, names and loads the entry at nextFieldIndex from
// directory + name + ".gslib", and advances the index (wrapping after the last entry).
void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::string& directory = "../data/gslib/");
