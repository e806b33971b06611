"""Writes the seeds of the shapefile fuzz target: each shapefile of the tests' fixtures
(written by pyshp, tests/fixtures/shapefile/make_shapefiles.py) as the target takes it, the
length of the .shp file (4 bytes, little-endian), the .shp file, then the .shx file.

    /usr/bin/python3 fuzz/seeds_shapefile.py tests/fixtures/shapefile fuzz/corpus-shapefile
"""
import os
import struct
import sys

fixtures, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".shp"):
        continue
    base = os.path.join(fixtures, name[:-4])
    with open(base + ".shp", "rb") as f:
        shp = f.read()
    with open(base + ".shx", "rb") as f:
        shx = f.read()
    with open(os.path.join(folder, name[:-4]), "wb") as f:
        f.write(struct.pack("<I", len(shp)) + shp + shx)
