// Reader of GSLIB-style vector-field files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "field/VectorField.h"

// Reads the file at `path`. Writes U, V, W and components into `field` as the header is
// accepted, appends the first token of each name line to `variableNames`, and returns the
// U*V*W*components samples, or nothing (after a message) when the file is rejected.
std::unique_ptr<float[]> readGslibField(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames);
