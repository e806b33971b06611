"""Writes the seeds of the GSHHG fuzz target (fuzz_gshhg.cpp): the arrays of Debian's crude
binned shorelines as netCDF4-python reads them ('A'), and what the reading process hands back
for a few lines ('H').

    /usr/bin/python3 fuzz/seeds_gshhg.py /usr/share/gmt-gshhg/binned_GSHHS_c.nc fuzz/corpus-gshhg
"""
import os
import struct
import sys

import netCDF4
import numpy

source, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
with netCDF4.Dataset(source) as d:
    d.set_auto_mask(False)
    scalars = [int(d[name][0]) for name in (
        "Bin_size_in_minutes", "N_bins_in_360_longitude_range",
        "N_bins_in_180_degree_latitude_range", "N_bins_in_file", "N_segments_in_file",
        "N_points_in_file")]
    arrays = [
        d["Id_of_first_segment_in_a_bin"][:].astype("<i4"),
        d["N_segments_in_a_bin"][:].astype("<i2"),
        d["Embedded_npts_levels_exit_entry_for_a_segment"][:].astype("<i4"),
        d["Id_of_first_point_in_a_segment"][:].astype("<i4"),
        d["Relative_longitude_from_SW_corner_of_bin"][:].astype("<i2"),
        d["Relative_latitude_from_SW_corner_of_bin"][:].astype("<i2"),
    ]
with open(os.path.join(folder, "crude-arrays"), "wb") as f:
    f.write(b"A" + struct.pack("<6i", *scalars) + b"".join(a.tobytes() for a in arrays))

# One bin of 90 degrees on a 4 x 2 globe holding a coast of two points and a lake.
tiny = struct.pack("<6i", 5400, 4, 2, 8, 2, 4)
tiny += numpy.array([0, 0, 0, 0, 0, 2, 2, 2], "<i4").tobytes()
tiny += numpy.array([0, 0, 0, 0, 2, 0, 0, 0], "<i2").tobytes()
tiny += numpy.array([(2 << 9) | (1 << 6), (2 << 9) | (2 << 6)], "<i4").tobytes()
tiny += numpy.array([0, 2], "<i4").tobytes()
tiny += numpy.array([0, -1, 100, 200], "<i2").tobytes()
tiny += numpy.array([-32768, 0, 100, 200], "<i2").tobytes()
with open(os.path.join(folder, "tiny-arrays"), "wb") as f:
    f.write(b"A" + tiny)

lines = [[(10.0, 0.0), (20.0, 0.0), (20.0, 10.0)], [(-170.0, 5.0), (170.0, 5.0)]]
hand_back = struct.pack("<Q", len(lines))
for line in lines:
    hand_back += struct.pack("<Q", len(line)) + numpy.array(line, "<f8").tobytes()
with open(os.path.join(folder, "two-lines-hand-back"), "wb") as f:
    f.write(b"H" + hand_back)
