"""Times `flowmote-field convert` on one 128^3 three-component float32 field written in every
format by the real writers (numpy, netCDF4, VTK), for one or more builds of the tool,
interleaved: repetition r runs every tool on every format before repetition r + 1.
Prints the minimum and median seconds and MB/s of input for each tool and format, with the
load average and the processor.

    /usr/bin/python3 bench/convert_formats.py [--size N] [--repeat R] TOOL [TOOL ...]
"""
import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import netCDF4
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkIOLegacy import vtkStructuredPointsWriter
from vtkmodules.vtkIOXML import vtkXMLImageDataWriter
from vtkmodules.util.numpy_support import numpy_to_vtk


def write_inputs(folder, n):
    rng = np.random.default_rng(7)
    field = rng.standard_normal((n, n, n, 3)).astype(np.float32)  # [x, y, z, c]
    files = {}
    files["npy"] = os.path.join(folder, "f.npy")
    np.save(files["npy"], field)
    files["npz"] = os.path.join(folder, "f.npz")
    np.savez_compressed(files["npz"], u=field[..., 0], v=field[..., 1], w=field[..., 2])
    files["nc4"] = os.path.join(folder, "f.nc")
    with netCDF4.Dataset(files["nc4"], "w") as d:
        for name in ("z", "y", "x"):
            d.createDimension(name, n)
        for c, name in enumerate("uvw"):
            d.createVariable(name, "f4", ("z", "y", "x"))[:] = np.transpose(field[..., c])
    image = vtkImageData()
    image.SetDimensions(n, n, n)
    flat = np.transpose(field, (2, 1, 0, 3)).reshape(-1, 3)  # x fastest
    array = numpy_to_vtk(flat, deep=True)
    array.SetName("velocity")
    image.GetPointData().SetVectors(array)
    files["vti"] = os.path.join(folder, "f.vti")
    writer = vtkXMLImageDataWriter()
    writer.SetFileName(files["vti"])
    writer.SetInputData(image)
    writer.SetDataModeToAppended()
    writer.EncodeAppendedDataOff()
    writer.Write()
    files["vtk"] = os.path.join(folder, "f.vtk")
    legacy = vtkStructuredPointsWriter()
    legacy.SetFileName(files["vtk"])
    legacy.SetInputData(image)
    legacy.SetFileTypeToBinary()
    legacy.Write()
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tools", nargs="+")
    parser.add_argument("--size", type=int, default=128)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="flowmote-convert-bench-")
    files = write_inputs(folder, args.size)
    output = os.path.join(folder, "out.gslib")
    times = {(t, f): [] for t in args.tools for f in files}
    for _ in range(args.repeat):
        for fmt, source in files.items():
            for tool in args.tools:
                start = time.perf_counter()
                subprocess.run([tool, "convert", source, output], check=True,
                               stdout=subprocess.DEVNULL)
                times[(tool, fmt)].append(time.perf_counter() - start)
    cpu = "unknown"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name"):
            cpu = line.split(":", 1)[1].strip()
    print("processor %s, load average %s, %d^3 x 3 float32, %d repetitions" %
          (cpu, " ".join("%.2f" % x for x in os.getloadavg()), args.size, args.repeat))
    for fmt, source in files.items():
        megabytes = os.path.getsize(source) / 1e6
        for tool in args.tools:
            t = times[(tool, fmt)]
            print("%-4s %8.1f MB  min %.3f s  median %.3f s  %6.1f MB/s  %s" %
                  (fmt, megabytes, min(t), statistics.median(t), megabytes / min(t), tool))


if __name__ == "__main__":
    sys.exit(main())
