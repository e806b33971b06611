#!/usr/bin/python3
"""Writes the seeds of the vtk-legacy fuzz target into fuzz/corpus-vtk-legacy with VTK's own
legacy writers: STRUCTURED_POINTS, RECTILINEAR_GRID and STRUCTURED_GRID, ASCII and BINARY,
the older and the newer file versions, with point and cell data of every kind of array.
A seed whose first byte is below 0x20 (not a tab, line feed or carriage return) steers the
fuzz target's --vars: 0x04 names u,v,w; 0x01 vx,vy,vz; 0x02 velocity; 0x03 a,b.

Run with Debian's /usr/bin/python3 (it has numpy and vtk)."""
import os

import numpy as np
from vtkmodules.util.numpy_support import numpy_to_vtk
from vtkmodules.vtkCommonCore import vtkLookupTable, vtkPoints
from vtkmodules.vtkCommonDataModel import vtkImageData, vtkRectilinearGrid, vtkStructuredGrid
from vtkmodules.vtkIOLegacy import (vtkRectilinearGridWriter, vtkStructuredGridWriter,
                                    vtkStructuredPointsWriter)

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus-vtk-legacy")
U, V, W = 3, 2, 2
N = U * V * W


def array(name, data, dtype=np.float32):
    values = numpy_to_vtk(np.ascontiguousarray(np.asarray(data, dtype=dtype)), deep=1)
    values.SetName(name)
    return values


def vectors(dtype=np.float32):
    return (np.arange(N * 3, dtype=np.float64).reshape(N, 3) * 0.25 - 2).astype(dtype)


def fill(dataset, kind):
    """Point data (and some cell data) of the kind named."""
    points = dataset.GetPointData()
    if kind == "vectors":
        points.SetVectors(array("velocity", vectors()))
    elif kind == "vectors-double":
        points.SetVectors(array("velocity", vectors(np.float64), np.float64))
    elif kind == "scalars":
        for c, name in enumerate(("u", "v", "w")):
            values = array(name, vectors()[:, c])
            if c == 0:
                points.SetScalars(values)
            else:
                points.AddArray(values)
    elif kind == "every-array":
        scalars = array("pressure", np.arange(N), np.int16)
        points.SetScalars(scalars)
        table = vtkLookupTable()
        table.SetNumberOfTableValues(2)
        table.Build()
        scalars.SetLookupTable(table)
        points.SetNormals(array("normal", np.tile([0.0, 0.0, 1.0], (N, 1))))
        points.SetTensors(array("stress", np.arange(N * 9).reshape(N, 9)))
        points.SetTCoords(array("uv", np.arange(N * 2).reshape(N, 2)))
        points.SetVectors(array("vx", vectors(np.int32), np.int32))
        points.AddArray(array("a", np.arange(N), np.uint8))
        points.AddArray(array("b", np.arange(N) * 2, np.float64))
        named = array("my velocity", vectors())
        for c, name in enumerate(("east", "north", "up")):
            named.SetComponentName(c, name)  # written in a METADATA section
        points.AddArray(named)
        cells = dataset.GetCellData()
        cells.SetVectors(array("cell velocity", np.ones(((U - 1) * (V - 1) * (W - 1), 3))))
        dataset.GetFieldData().AddArray(array("TIME", [1.5], np.float64))


def write(writer_type, dataset, name, binary, version=None, prefix=b""):
    path = os.path.join(OUT, name)
    writer = writer_type()
    writer.SetInputData(dataset)
    writer.SetFileName(path)
    writer.SetFileTypeToBinary() if binary else writer.SetFileTypeToASCII()
    if version is not None:
        writer.SetFileVersion(version)
    writer.Write()
    if prefix:
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(prefix + data)


def image(kind):
    dataset = vtkImageData()
    dataset.SetDimensions(U, V, W)
    dataset.SetSpacing(0.5, 1.0, 2.0)
    dataset.SetOrigin(-1.0, 0.0, 1.0)
    fill(dataset, kind)
    return dataset


def rectilinear(kind, uneven):
    dataset = vtkRectilinearGrid()
    dataset.SetDimensions(U, V, W)
    for axis, size in enumerate((U, V, W)):
        coordinates = np.arange(size, dtype=np.float64)
        if uneven:
            coordinates = coordinates ** 2
        (dataset.SetXCoordinates, dataset.SetYCoordinates,
         dataset.SetZCoordinates)[axis](array("c", coordinates, np.float64))
    fill(dataset, kind)
    return dataset


def curvilinear(kind):
    dataset = vtkStructuredGrid()
    dataset.SetDimensions(U, V, W)
    points = vtkPoints()
    for k in range(W):
        for j in range(V):
            for i in range(U):
                points.InsertNextPoint(i + 0.1 * j, j, k * k)
    dataset.SetPoints(points)
    fill(dataset, kind)
    return dataset


def main():
    os.makedirs(OUT, exist_ok=True)
    for binary in (False, True):
        mode = "binary" if binary else "ascii"
        for kind in ("vectors", "vectors-double", "every-array"):
            write(vtkStructuredPointsWriter, image(kind), "points-%s-%s.vtk" % (kind, mode),
                  binary)
        write(vtkStructuredPointsWriter, image("vectors"), "points-vectors-%s-v42.vtk" % mode,
              binary, 42)
        write(vtkStructuredPointsWriter, image("scalars"), "points-scalars-%s.vtk" % mode,
              binary, prefix=b"\x04")
        write(vtkStructuredPointsWriter, image("every-array"), "points-vars-vx-%s.vtk" % mode,
              binary, prefix=b"\x01")
        write(vtkStructuredPointsWriter, image("every-array"), "points-vars-ab-%s.vtk" % mode,
              binary, prefix=b"\x03")
        write(vtkStructuredPointsWriter, image("vectors"), "points-vars-velocity-%s.vtk" % mode,
              binary, prefix=b"\x02")
        write(vtkRectilinearGridWriter, rectilinear("vectors", True),
              "rectilinear-uneven-%s.vtk" % mode, binary)
        write(vtkRectilinearGridWriter, rectilinear("every-array", False),
              "rectilinear-even-%s.vtk" % mode, binary, 42)
        write(vtkStructuredGridWriter, curvilinear("vectors"), "curvilinear-%s.vtk" % mode,
              binary)


if __name__ == "__main__":
    main()
