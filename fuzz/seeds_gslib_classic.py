"""Writes the seeds of the classic GSLIB fuzz target with numpy's text writer: a title, the
number of variables, one name a line, then one row per node, x fastest. The fuzz target
reads them with --grid 2 2 1 or 2 2 2 (its options come from a first byte below 0x20, which
these files do not have, so the default --grid 2 2 1 applies).

    /usr/bin/python3 fuzz/seeds_gslib_classic.py fuzz/corpus-gslib-classic
"""
import os
import sys

import numpy as np

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
rng = np.random.default_rng(3)


def save(name, names, rows, fmt="%.8g", title="simulation", newline="\n"):
    header = "\n".join([title, str(len(names))] + list(names))
    np.savetxt(os.path.join(folder, name), rows, fmt=fmt, header=header, comments="",
               newline=newline)


save("three.dat", ["vx", "vy", "vz"], rng.standard_normal((4, 3)))
save("four_columns.gslib", ["Vx m/s", "pressure", "Vy", "Vz"], rng.standard_normal((4, 4)))
save("two.txt", ["u", "v"], rng.standard_normal((4, 2)), fmt="%.3e")
save("crlf.out", ["vx", "vy", "vz"], rng.standard_normal((4, 3)), newline="\r\n")
save("extremes.dat", ["vx", "vy", "vz"],
     np.array([[1e300, -1e-300, 0.0], [3.4e38, -3.4e38, 1.5], [2, 3, 4], [5, 6, 7]]), fmt="%.17g")
save("eight_rows.dat", ["vx", "vy", "vz"], rng.standard_normal((8, 3)))
