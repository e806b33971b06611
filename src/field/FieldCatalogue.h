// The fixed catalogue of five fields, the field files given on the command line in its
// place, and the switch to the next field.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "field/DataDirectory.h"
#include "field/VectorField.h"

// The field names in catalogue order; each is read from directory + name + ".gslib".
inline constexpr const char* fieldCatalogue[] = {"u_speed", "channel", "vortex", "vortex_spiral",
                                                 "producer"};
inline constexpr int fieldCatalogueSize = static_cast<int>(std::size(fieldCatalogue));

// Releases the current samples, names and loads the entry at nextFieldIndex from
// directory + name + ".gslib", and advances the index (wrapping after the last entry).
void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex,
                       const std::string& directory = dataDirectory() + "gslib/");

// With field files (the program's arguments) they replace the catalogue: releases the
// current samples, names the field by the base name of fieldFiles[nextFieldIndex], reads
// that path as given, and advances the index, wrapping after the last file (so with one
// file every switch reads it again). With no files: the catalogue, as above.
void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::vector<std::string>& fieldFiles,
                       const std::string& directory = dataDirectory() + "gslib/");

// Reads the field file at `path` into `field` as readGslibField does: on success the
// samples, with U, V, W and components set; on failure nothing, the field's sizes kept.
using FieldFileLoader =
    std::function<std::unique_ptr<float[]>(const std::string& path, VectorField& field)>;

// The same switch through the field files, each read by `load` (the program hands the
// files of other formats to the converters).
void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::vector<std::string>& fieldFiles,
                       const FieldFileLoader& load);

// The index of the first field to load: 0 for the field files; for the catalogue the
// index it starts at (the caller's own, vortex_spiral).
int32_t firstFieldIndex(const std::vector<std::string>& fieldFiles, int32_t catalogueStart);

// What the status line shows after the field's name: ".gslib" after a catalogue name,
// nothing after a file's own base name, which already ends as the file does.
const char* fieldNameSuffix(const std::vector<std::string>& fieldFiles);
