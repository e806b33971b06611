// The header of a classic NetCDF file (CDF1 classic, CDF2 64-bit offset, CDF5 64-bit data),
// checked before the NetCDF library sees the bytes.
//
// The library trusts these headers: it sizes its tables by their counts, divides by the
// record size it computes from their types, and reads what lies beyond the end of a cut file
// as zeros. So every count is checked against the bytes that follow it, every type, dimension
// id and record layout against the format, and the extent of every variable against the size
// of the file (all numbers big-endian).
#pragma once

#include <cstdint>
#include <string_view>

// The format version of a classic NetCDF file: 1 (classic), 2 (64-bit offset) or 5 (CDF5);
// 0 for any other bytes (NetCDF-4/HDF5 among them).
int classicNetcdfVersion(std::string_view bytes);

// Checks the header of a classic NetCDF file, and that the file holds the data of all its
// variables. Does nothing for a file that is not classic (classicNetcdfVersion 0). Throws
// ConvertError with the cause.
void checkClassicNetcdfHeader(std::string_view bytes);
