"""Time and peak memory of `flowmote-field convert` on damaged files whose headers claim far
more than the file holds, each made from a file written by the real writer (numpy, VTK)
and then edited as damage or a crafted file would: the converter must refuse each at once,
in little memory. Prints exit status, seconds and peak resident memory per case, with the
load average and the processor.

    /usr/bin/python3 bench/convert_hostile.py TOOL [TOOL ...]
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from hostile_inputs import run
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkIOLegacy import vtkStructuredPointsWriter
from vtkmodules.vtkIOXML import vtkXMLImageDataWriter
from vtkmodules.util.numpy_support import numpy_to_vtk


def image(n):
    data = vtkImageData()
    data.SetDimensions(n, n, n)
    array = numpy_to_vtk(np.ones((n * n * n, 3), dtype=np.float32), deep=True)
    array.SetName("velocity")
    data.GetPointData().SetVectors(array)
    return data


def make_cases(folder):
    cases = []
    # An .npz whose member declares a gigabyte: the zip's size fields edited.
    npz = os.path.join(folder, "gigabyte.npz")
    np.savez_compressed(npz, u=np.zeros((4, 4, 4, 3), dtype=np.float32))
    data = bytearray(open(npz, "rb").read())
    declared = 1 << 30
    local = data.find(b"PK\x03\x04")
    struct.pack_into("<I", data, local + 22, declared)
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, declared)
    open(npz, "wb").write(data)
    cases.append(("npz member declares 1 GB", npz, []))
    # 20 bytes of classic GSLIB with a grid of 400^3.
    dat = os.path.join(folder, "tiny.dat")
    np.savetxt(dat, np.array([[1.0, 2.0, 3.0]]), fmt="%g", header="t\n3\nvx\nvy\nvz",
               comments="")
    cases.append(("GSLIB 20 bytes, --grid 400^3", dat, ["--grid", "400", "400", "400"]))
    # A .vti of 8^3 whose extents are edited to 400^3.
    vti = os.path.join(folder, "extent.vti")
    writer = vtkXMLImageDataWriter()
    writer.SetFileName(vti)
    writer.SetInputData(image(8))
    writer.Write()
    text = open(vti, "rb").read().replace(b'"0 7 0 7 0 7"', b'"0 399 0 399 0 399"')
    open(vti, "wb").write(text)
    cases.append((".vti 8^3 with extents of 400^3", vti, []))
    # A legacy .vtk of 8^3 whose DIMENSIONS and POINT_DATA are edited to 400^3.
    vtk = os.path.join(folder, "dims.vtk")
    legacy = vtkStructuredPointsWriter()
    legacy.SetFileName(vtk)
    legacy.SetInputData(image(8))
    legacy.SetFileTypeToBinary()
    legacy.Write()
    text = open(vtk, "rb").read().replace(b"DIMENSIONS 8 8 8", b"DIMENSIONS 400 400 400")
    text = text.replace(b"POINT_DATA 512", b"POINT_DATA 64000000")
    open(vtk, "wb").write(text)
    cases.append((".vtk 8^3 with DIMENSIONS of 400^3", vtk, []))
    return cases


def main():
    tools = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="flowmote-convert-hostile-")
    cases = make_cases(folder)
    cpu = "unknown"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name"):
            cpu = line.split(":", 1)[1].strip()
    print("processor %s, load average %s" % (cpu, " ".join("%.2f" % x for x in os.getloadavg())))
    for name, source, arguments in cases:
        for tool in tools:
            output = os.path.join(folder, "out.gslib")
            status, seconds, peak, how, message = run([tool, "convert", source, output,
                                                       *arguments])
            print("%-36s %7d bytes  exit %d  %6.3f s  peak %7.1f MB (%s)  %s\n    %s" % (
                name, os.path.getsize(source), status, seconds, peak / 1e6, how, tool,
                message[:150]))
            if os.path.exists(output):
                os.remove(output)


if __name__ == "__main__":
    main()
