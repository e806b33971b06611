// Reader of GSLIB-style vector-field files.
//
// Layout: line 1 "U V W", line 2 the component count, one name line per component, then one
// data row per node with x slowest and z fastest (the reverse of the memory order, so the
// reader transposes). Values the file does not supply read as 0.0.
//
// A read holds the field's samples plus a fixed working block, whatever the lines and tokens
// of the file, and takes time linear in the bytes it looks at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "field/VectorField.h"

class GslibByteSource;
class GslibReadObserver;

// Reads the file at `path`. On success writes U, V, W and components into `field`, appends
// the first token of each name line to `variableNames`, and returns the U*V*W*components
// samples. When the file is rejected it prints one line and returns nothing, and the four
// integers of `field` keep their values.
std::unique_ptr<float[]> readGslibField(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames);

// The same read of any byte source (GslibByteSource.h: a file, or bytes in memory as if
// they were a file's contents). An `observer` is told what the read came across, the
// rejection too, which it then shows (the reader prints it only without an observer); the
// read is the same without one.
std::unique_ptr<float[]> readGslibFieldFrom(GslibByteSource& source, VectorField& field,
                                            std::vector<std::string>& variableNames,
                                            GslibReadObserver* observer = nullptr);

// A name is kept up to this many bytes; the rest of a longer one is skipped.
inline constexpr size_t maxVariableNameBytes = 4096;
