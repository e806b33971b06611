"""Writes the seeds of the VTK XML image data fuzz target with VTK's own writer
(vtkXMLImageDataWriter): small grids in every data mode (ascii, inline binary, appended raw
and base64), uncompressed and in zlib blocks (small blocks, so that there are several),
UInt32 and UInt64 headers, both byte orders, several pieces, and scalar arrays.

The fuzz target takes its options from a first byte below 0x20: the seeds of scalar arrays
carry 0x01 (--vars vx,vy,vz), 0x02 (--vars velocity) or 0x03 (--vars a,b) so that those paths are reached.

    /usr/bin/python3 fuzz/seeds_vti.py fuzz/corpus-vti
"""
import os
import sys
import tempfile

import numpy as np
from vtkmodules.util.numpy_support import numpy_to_vtk
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkIOXML import vtkXMLImageDataWriter

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
work = tempfile.mkdtemp()


def image(extent, arrays, vectors=None):
    data = vtkImageData()
    data.SetExtent(*extent)
    for name, values in arrays:
        array = numpy_to_vtk(values, deep=1)
        array.SetName(name)
        data.GetPointData().AddArray(array)
    if vectors:
        data.GetPointData().SetActiveVectors(vectors)
    return data


def write(name, data, mode, compressor="none", header="UInt32", pieces=1, big=False,
          prefix=b""):
    writer = vtkXMLImageDataWriter()
    writer.SetInputData(data)
    path = os.path.join(work, name)
    writer.SetFileName(path)
    if mode == "ascii":
        writer.SetDataModeToAscii()
    elif mode == "binary":
        writer.SetDataModeToBinary()
    else:
        writer.SetDataModeToAppended()
        writer.SetEncodeAppendedData(mode == "base64")
    if compressor == "zlib":
        writer.SetCompressorTypeToZLib()
        writer.SetBlockSize(32)
    else:
        writer.SetCompressorTypeToNone()
    writer.SetHeaderTypeToUInt64() if header == "UInt64" else writer.SetHeaderTypeToUInt32()
    writer.SetByteOrderToBigEndian() if big else writer.SetByteOrderToLittleEndian()
    writer.SetNumberOfPieces(pieces)
    assert writer.Write() == 1
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) < 16384, (name, len(data))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(prefix + data)


rng = np.random.default_rng(7)
extent = (1, 3, -1, 0, 0, 1)  # 3 x 2 x 2 nodes
nodes = 12
velocity = rng.standard_normal((nodes, 3)).astype(np.float32)
pressure = np.arange(nodes, dtype=np.float64)
vectors = image(extent, [("pressure", pressure), ("velocity", velocity)], "velocity")

for mode in ("ascii", "binary", "raw", "base64"):
    for compressor in ("none", "zlib"):
        for header in ("UInt32", "UInt64"):
            if mode == "ascii" and (compressor, header) != ("none", "UInt32"):
                continue
            write("vectors-%s-%s-%s.vti" % (mode, compressor, header), vectors, mode, compressor,
                  header)

write("big-endian-raw.vti", vectors, "raw", big=True)
write("big-endian-zlib.vti", vectors, "binary", "zlib", "UInt64", big=True)
write("pieces-raw-zlib.vti", image((0, 3, 0, 2, 0, 1), [("velocity", rng.standard_normal((24, 3)).astype(np.float32))]),
      "raw", "zlib", pieces=3)
write("pieces-ascii.vti", image((0, 3, 0, 2, 0, 1), [("velocity", rng.standard_normal((24, 3)).astype(np.float32))]),
      "ascii", pieces=2)

scalars = image(extent, [(name, rng.standard_normal(nodes).astype(dtype))
                         for name, dtype in (("vx", np.float32), ("vy", np.float64),
                                             ("vz", np.int16))])
write("scalars-binary.vti", scalars, "binary", prefix=b"\x01")
write("scalars-base64-zlib.vti", scalars, "base64", "zlib", prefix=b"\x01")
two = image(extent, [("a", rng.standard_normal(nodes).astype(np.float32)),
                     ("b", rng.integers(-9, 9, nodes).astype(np.int32))])
write("two-scalars-ascii.vti", two, "ascii", prefix=b"\x03")
write("two-components-raw.vti",
      image(extent, [("velocity", rng.standard_normal((nodes, 2)).astype(np.float32))]), "raw",
      prefix=b"\x02")
