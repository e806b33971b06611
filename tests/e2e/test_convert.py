"""flowmote-field convert as a user runs it, on files written by the writers Debian ships:
ncgen (classic, 64-bit offset and CDF5 NetCDF from CDL text), python3-netcdf4 (NetCDF-4 with zlib
and chunks), VTK's legacy and XML image data writers, numpy's save and savez, and a classic
GSLIB file. Every source holds a field whose values encode their node (i, j, k) and
component; the program's reader (flowmote-field-dump) must give every node its source value,
as the nearest float, bit for bit. Then the inputs that cannot be converted, and the output
that a failed conversion must leave as it was.

Needs no display; FLOWMOTE_BUILD points at the build. The writers run under Debian's
/usr/bin/python3, which has numpy, netCDF4 and vtk."""

import io
import os
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import warnings
import zipfile

try:
    import numpy as np
    import netCDF4
    from vtkmodules.vtkCommonCore import vtkPoints
    from vtkmodules.vtkCommonDataModel import vtkImageData, vtkRectilinearGrid, vtkStructuredGrid
    from vtkmodules.vtkIOLegacy import (vtkRectilinearGridWriter, vtkStructuredGridWriter,
                                        vtkStructuredPointsWriter)
    from vtkmodules.vtkIOXML import vtkXMLImageDataWriter
    from vtkmodules.util.numpy_support import numpy_to_vtk
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from harness import run_cases

BUILD = os.environ.get("FLOWMOTE_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
TOOL = os.path.join(BUILD, "bin", "flowmote-field")
DUMP = os.path.join(BUILD, "bin", "flowmote-field-dump")
FOLDER = tempfile.mkdtemp(prefix="flowmote-convert-e2e-")

# Sizes along x, y, z: all different, so that a swap of two axes cannot go unnoticed.
U, V, W = 5, 4, 3


def source_values(dtype=np.float64, components=3):
    """values[c, k, j, i] of node (i, j, k): a number that names the node and component,
    times 1.1 so that most are no short decimal, with alternating signs."""
    c, k, j, i = np.meshgrid(np.arange(components), np.arange(W), np.arange(V), np.arange(U),
                             indexing="ij")
    code = (c + 1) * 1000 + i * 100 + j * 10 + k
    sign = np.where((i + j + k) % 2 == 0, 1.0, -1.0)
    return (code * 1.1 * sign).astype(dtype)


def path(name):
    return os.path.join(FOLDER, name)


def convert(*arguments):
    result = subprocess.run([TOOL, "convert", *arguments], capture_output=True, text=True,
                            timeout=120)
    return result.returncode, result.stdout


def read_back(output):
    """The sizes and samples[c, k, j, i] as the program's reader holds them."""
    blob = subprocess.run([DUMP, output], capture_output=True, check=True).stdout
    header, data = blob.split(b"\n", 1)
    u, v, w, components = map(int, header.split())
    samples = np.frombuffer(data, dtype="<f4").reshape(w, v, u, components)
    return (u, v, w, components), np.moveaxis(samples, 3, 0)


def assert_exact(output, expected, u=U, v=V, w=W):
    """Every node of `output` holds the float nearest its source value, bit for bit."""
    expected = np.asarray(expected, dtype=np.float64).astype(np.float32)
    sizes, samples = read_back(output)
    assert sizes == (u, v, w, expected.shape[0]), (sizes, expected.shape)
    same = samples.view(np.uint32) == expected.view(np.uint32)
    assert same.all(), "node (c, k, j, i) %s: read %r, source %r" % (
        tuple(np.argwhere(~same)[0]), samples[~same][0], expected[~same][0])


def check_case(source, arguments, expected, summary=None, **sizes):
    output = path(os.path.basename(source) + "." + "-".join(a.strip("-") for a in arguments) + ".gslib")
    status, text = convert(source, output, *arguments)
    assert status == 0, (source, arguments, text)
    assert text.rstrip("\n").split("\n")[-1].startswith("wrote " + output + ": "), text
    if summary is not None:
        assert summary in text, (summary, text)
    assert_exact(output, expected, **sizes)


# --- NetCDF

def cdl_numbers(values):
    return ", ".join(repr(float(x)) for x in np.ravel(values))


def ncgen(name, cdl, kind):
    cdl_path = path(name + ".cdl")
    with open(cdl_path, "w") as f:
        f.write(cdl)
    subprocess.run(["ncgen", "-k", kind, "-o", path(name), cdl_path], check=True)
    return path(name)


def netcdf_from_ncgen():
    values = source_values(np.float32)
    for kind, name in [("nc3", "classic.nc"), ("nc6", "offset64.cdf"), ("nc5", "cdf5.nc")]:
        source = ncgen(name, """netcdf field {
dimensions: x = %d ; y = %d ; z = %d ;
variables: float u(z, y, x) ; float v(z, y, x) ; float w(z, y, x) ; float z(z) ;
data:
 u = %s ;
 v = %s ;
 w = %s ;
 z = 0, 10, 30 ;
}
""" % (U, V, W, cdl_numbers(values[0]), cdl_numbers(values[1]), cdl_numbers(values[2])), kind)
        check_case(source, [], values, "3 components (u v w), 0 values set to 0")
        status, text = convert(source, path("uneven.gslib"))
        assert "warning: " + source + ": the coordinates of z are not evenly spaced" in text, text


def netcdf_packed_time_and_two_dimensional():
    """Shorts with scale_factor, add_offset and _FillValue at time 1; a (y, x) field."""
    raw = np.arange(2 * W * V * U * 2).reshape(2, 2, W, V, U) - 100  # time, var, z, y, x
    raw[1, 0, 2, 3, 4] = -32767
    source = ncgen("packed.nc", """netcdf packed {
dimensions: time = UNLIMITED ; z = %d ; y = %d ; x = %d ;
variables:
 short east(time, z, y, x) ; east:standard_name = "eastward_sea_water_velocity" ;
  east:scale_factor = 0.01 ; east:add_offset = 0.5 ; east:_FillValue = -32767s ;
 short north(time, z, y, x) ; north:standard_name = "northward_sea_water_velocity" ;
  north:scale_factor = 0.01 ; north:add_offset = 0.5 ; north:_FillValue = -32767s ;
data:
 east = %s ;
 north = %s ;
}
""" % (W, V, U, ", ".join(str(x) for x in raw[:, 0].ravel()),
       ", ".join(str(x) for x in raw[:, 1].ravel())), "nc6")
    expected = raw[1] * 0.01 + 0.5
    expected[0, 2, 3, 4] = 0.0
    check_case(source, ["--time", "1"], expected, "2 components (east north), 1 values set to 0")

    flat = source_values(np.float32, 2)[:, 0]  # (c, y, x)
    source = ncgen("surface.nc", """netcdf surface {
dimensions: y = %d ; x = %d ;
variables: float vx(y, x) ; float vy(y, x) ;
data:
 vx = %s ;
 vy = %s ;
}
""" % (V, U, cdl_numbers(flat[0]), cdl_numbers(flat[1])), "nc3")
    check_case(source, [], flat[:, np.newaxis], w=1)

    # (time, y, x): the leading unlimited dimension is time, not z.
    source = ncgen("surface-series.nc", """netcdf series {
dimensions: time = UNLIMITED ; y = %d ; x = %d ;
variables: double vx(time, y, x) ; double vy(time, y, x) ;
data:
 vx = %s, %s ;
 vy = %s, %s ;
}
""" % (V, U, cdl_numbers(-flat[0]), cdl_numbers(flat[0]), cdl_numbers(-flat[1]),
       cdl_numbers(flat[1])), "nc3")
    check_case(source, ["--time", "1"], flat[:, np.newaxis], w=1)


def netcdf4_from_python():
    """NetCDF-4/HDF5, zlib and chunks, doubles, CF standard names, a NaN and a fill value."""
    values = source_values(np.float64)
    values[0, 1, 2, 3] = np.nan
    source = path("ocean.nc4")
    with netCDF4.Dataset(source, "w", format="NETCDF4") as nc:
        nc.createDimension("time", None)
        for name, size in [("depth", W), ("lat", V), ("lon", U)]:
            nc.createDimension(name, size)
        names = [("uo", "eastward_sea_water_velocity"), ("vo", "northward_sea_water_velocity"),
                 ("wo", "upward_sea_water_velocity")]
        for c, (name, standard) in enumerate(names):
            var = nc.createVariable(name, "f8", ("time", "depth", "lat", "lon"), zlib=True,
                                    complevel=4, chunksizes=(1, 2, 2, 3), fill_value=-9999.0)
            var.standard_name = standard
            var.set_auto_mask(False)
            data = values[c].copy()
            if c == 2:
                data[2, 0, 0] = -9999.0
            var[0] = data * 0.5
            var[1] = data
    expected = values.copy()
    expected[0, 1, 2, 3] = 0.0
    expected[2, 2, 0, 0] = 0.0
    check_case(source, ["--time", "1"], expected, "3 components (uo vo wo), 2 values set to 0")
    check_case(source, ["--vars", "vo,uo"], np.nan_to_num(values[[1, 0]] * 0.5))


def help_with_variables_and_the_time_taken():
    """Monthly winds as a user's file holds them (capitals, an unlimited TIME whose coordinate
    has units): without --vars the refusal lists the variables, a name in the wrong case is
    answered with the file's, and a conversion says which time it took; hostile text in
    names and attributes comes out escaped. The same help for .npz arrays and VTK arrays."""
    values = source_values(np.float32, 2)[:, 0]  # (c, y, x): a flat field at each time
    source = ncgen("winds.nc", """netcdf winds {
dimensions: TIME = UNLIMITED ; FNOCY = %d ; FNOCX = %d ;
variables:
 double TIME(TIME) ; TIME:units = "hours since 1-1-1 00:00:00" ;
 float FNOCY(FNOCY) ; FNOCY:units = "degrees_north" ;
 float UWND(TIME, FNOCY, FNOCX) ; UWND:long_name = "ZONAL WIND" ; UWND:units = "M/S" ;
 float VWND(TIME, FNOCY, FNOCX) ; VWND:long_name = "MERIDIONAL WIND" ; VWND:units = "M/S" ;
data:
 TIME = 8760, 9504, 10176 ;
 FNOCY = %s ;
 UWND = %s, %s, %s ;
 VWND = %s, %s, %s ;
}
""" % (V, U, cdl_numbers(np.arange(V)),
       cdl_numbers(-values[0]), cdl_numbers(2 * values[0]), cdl_numbers(values[0]),
       cdl_numbers(-values[1]), cdl_numbers(2 * values[1]), cdl_numbers(values[1])), "nc3")

    def refused(source, *arguments):
        status, text = convert(source, path("refused.gslib"), *arguments)
        assert status == 2 and not os.path.exists(path("refused.gslib")), (status, text)
        lines = text.rstrip("\n").split("\n")
        assert lines[0].startswith(source + ": "), text
        assert all(" " <= c != "\x7f" for line in lines for c in line), text
        return [lines[0][len(source) + 2:]] + lines[1:]

    assert refused(source) == [
        "no velocity variables found (u/v/w, U/V/W, vx/vy/vz or the CF standard names of "
        "eastward, northward and upward velocity); name them with --vars",
        "  TIME (TIME) hours since 1-1-1 00:00:00",
        "  FNOCY (FNOCY) degrees_north",
        "  UWND (TIME, FNOCY, FNOCX) \"ZONAL WIND\" M/S",
        "  VWND (TIME, FNOCY, FNOCX) \"MERIDIONAL WIND\" M/S"]
    assert refused(source, "--vars", "uwnd,vwnd") == [
        'no variable "uwnd" (the file has "UWND": names are case-sensitive)']
    for arguments, note, expected in (
            (["--vars", "UWND,VWND"], "time 0 of 3 (TIME = 8760 hours since 1-1-1 00:00:00)",
             -values),
            (["--vars", "UWND,VWND", "--time", "2"],
             "time 2 of 3 (TIME = 10176 hours since 1-1-1 00:00:00)", values)):
        output = path("winds.gslib")
        status, text = convert(source, output, *arguments)
        assert status == 0, (arguments, text)
        lines = text.rstrip("\n").split("\n")
        # The time taken, the speeds (with the divisor that suits them), then the summary.
        assert lines[-3] == source + ": " + note and lines[-1].startswith("wrote "), text
        assert lines[-2].startswith(source + ": speed ") and ": --divisor " in lines[-2], text
        assert_exact(output, expected[:, np.newaxis], w=1)

    # Hostile text: escape sequences and control bytes in attributes, a backslash in a name.
    hostile = ncgen("hostile.nc", r"""netcdf hostile {
dimensions: x = 2 ;
variables:
 float p(x) ; p:long_name = "\033]0;owned\007 title" ; p:units = "m\033[2J/s\n" ;
 float back\\slash(x) ;
}
""", "nc3")
    assert refused(hostile)[1:] == ['  p (x) "\\x1b]0;owned\\x07 title" m\\x1b[2J/s\\x0a',
                                    "  back\\x5cslash (x)"]
    assert refused(hostile, "--vars", "P,q") == [
        'no variable "P" (the file has "p": names are case-sensitive)']

    # NumPy archives: the arrays with shape and type, hostile names escaped; the case hint.
    np.savez_compressed(path("arrays.npz"), UWND=values[0], VWND=values[1].astype(np.float64),
                        **{"\x1b[2J\x07": np.arange(3)})
    assert refused(path("arrays.npz")) == [
        "holds 3 arrays, none named u/v/w, U/V/W or vx/vy/vz; name the field's with --vars",
        "  UWND (%d, %d) float32" % (V, U), "  VWND (%d, %d) float64" % (V, U),
        "  \\x1b[2J\\x07 (3,) int64"]
    assert refused(path("arrays.npz"), "--vars", "uwnd,VWND") == [
        'no array "uwnd" in the archive (the file has "UWND": names are case-sensitive)']

    # VTK: the point data array named in another case.
    writer = vtkXMLImageDataWriter()
    writer.SetInputData(image_data(source_values(np.float32)))
    writer.SetFileName(path("case.vti"))
    assert writer.Write() == 1
    assert refused(path("case.vti"), "--vars", "Velocity") == [
        'no point data array "Velocity" (the file has "velocity": names are case-sensitive)']


# --- VTK

def image_data(values, vectors=True, extra=()):
    """vtkImageData of U x V x W points; `values[c, k, j, i]` as one vector array or as
    scalar arrays (points run x fastest)."""
    image = vtkImageData()
    image.SetDimensions(U, V, W)
    if vectors:
        array = numpy_to_vtk(np.ascontiguousarray(np.moveaxis(values, 0, 3).reshape(-1, 3)), deep=1)
        array.SetName("velocity")
        image.GetPointData().SetVectors(array)
    else:
        for c, name in enumerate(["ux", "uy", "uz"]):
            array = numpy_to_vtk(np.ascontiguousarray(values[c].ravel()), deep=1)
            array.SetName(name)
            if c == 0:
                image.GetPointData().SetScalars(array)
            else:
                image.GetPointData().AddArray(array)
    for name, data in extra:
        array = numpy_to_vtk(np.ascontiguousarray(data), deep=1)
        array.SetName(name)
        image.GetPointData().AddArray(array)
    return image


def vtk_legacy():
    for dtype in (np.float32, np.float64):
        values = source_values(dtype)
        for binary in (False, True):
            stem = "legacy-%s-%s" % (np.dtype(dtype).name, "binary" if binary else "ascii")
            writer = vtkStructuredPointsWriter()
            writer.SetInputData(image_data(values))
            writer.SetFileName(path(stem + ".vtk"))
            writer.SetFileTypeToBinary() if binary else writer.SetFileTypeToASCII()
            writer.Write()
            check_case(path(stem + ".vtk"), [], values,
                       "3 components (velocity_X velocity_Y velocity_Z)")
            writer.SetInputData(image_data(values, vectors=False))
            writer.SetFileName(path(stem + "-scalars.vtk"))
            writer.Write()
            check_case(path(stem + "-scalars.vtk"), ["--vars", "ux,uy,uz"], values,
                       "3 components (ux uy uz)")


def vtk_legacy_grids_that_are_not_uniform():
    """Rectilinear and curvilinear grids: converted in index order, with one warning."""
    values = source_values(np.float32)
    vectors = numpy_to_vtk(np.ascontiguousarray(np.moveaxis(values, 0, 3).reshape(-1, 3)), deep=1)
    vectors.SetName("velocity")
    rectilinear = vtkRectilinearGrid()
    rectilinear.SetDimensions(U, V, W)
    for axis, size in enumerate((U, V, W)):
        coordinates = numpy_to_vtk(np.arange(size, dtype=np.float64) ** 2, deep=1)
        (rectilinear.SetXCoordinates, rectilinear.SetYCoordinates,
         rectilinear.SetZCoordinates)[axis](coordinates)
    rectilinear.GetPointData().SetVectors(vectors)
    writer = vtkRectilinearGridWriter()
    writer.SetInputData(rectilinear)
    writer.SetFileName(path("rectilinear.vtk"))
    writer.SetFileTypeToBinary()
    writer.Write()
    check_case(path("rectilinear.vtk"), [], values,
               "the X, Y, Z coordinates are not evenly spaced; converted as if they were")

    curvilinear = vtkStructuredGrid()
    curvilinear.SetDimensions(U, V, W)
    points = vtkPoints()
    for k in range(W):
        for j in range(V):
            for i in range(U):
                points.InsertNextPoint(i + 0.1 * j, j, k * k)
    curvilinear.SetPoints(points)
    curvilinear.GetPointData().SetVectors(vectors)
    writer = vtkStructuredGridWriter()
    writer.SetInputData(curvilinear)
    writer.SetFileName(path("curvilinear.vtk"))
    writer.Write()
    check_case(path("curvilinear.vtk"), [], values, "STRUCTURED_GRID (curvilinear)")


def vtk_xml_image_data():
    cases = []
    for mode in ("ascii", "binary", "appended-raw", "appended-base64"):
        for compressor in ("none", "zlib"):
            for header in ("UInt32", "UInt64"):
                if mode == "ascii" and (compressor, header) != ("none", "UInt32"):
                    continue
                cases.append((mode, compressor, header))
    for dtype in (np.float32, np.float64):
        values = source_values(dtype)
        for mode, compressor, header in cases:
            for vectors in (True, False):
                stem = "image-%s-%s-%s-%s-%s" % (np.dtype(dtype).name, mode, compressor, header,
                                                 "vectors" if vectors else "scalars")
                writer = vtkXMLImageDataWriter()
                writer.SetInputData(image_data(values, vectors,
                                               extra=[("pressure", np.arange(U * V * W, dtype=np.float64))]))
                writer.SetFileName(path(stem + ".vti"))
                if mode == "ascii":
                    writer.SetDataModeToAscii()
                elif mode == "binary":
                    writer.SetDataModeToBinary()
                else:
                    writer.SetDataModeToAppended()
                    writer.SetEncodeAppendedData(mode == "appended-base64")
                writer.SetCompressorTypeToZLib() if compressor == "zlib" else writer.SetCompressorTypeToNone()
                writer.SetHeaderTypeToUInt64() if header == "UInt64" else writer.SetHeaderTypeToUInt32()
                writer.SetBlockSize(64)  # several zlib blocks even for a small field
                assert writer.Write() == 1
                check_case(path(stem + ".vti"), [] if vectors else ["--vars", "ux,uy,uz"], values)
    # Several pieces in one file.
    values = source_values(np.float32)
    writer = vtkXMLImageDataWriter()
    writer.SetInputData(image_data(values))
    writer.SetFileName(path("pieces.vti"))
    writer.SetNumberOfPieces(3)
    writer.SetCompressorTypeToZLib()
    assert writer.Write() == 1
    with open(path("pieces.vti"), "rb") as f:
        assert f.read().count(b"<Piece ") == 3
    check_case(path("pieces.vti"), [], values)


# --- NumPy

def numpy_arrays():
    layouts = {"xyzc": (3, 2, 1, 0), "zyxc": (1, 2, 3, 0), "cxyz": (0, 3, 2, 1), "czyx": (0, 1, 2, 3)}
    for dtype in (np.float32, np.float64):
        values = source_values(dtype)  # axes c, z, y, x
        for layout, axes in layouts.items():
            array = np.transpose(values, axes)
            for order in ("C", "F"):
                name = "array-%s-%s-%s.npy" % (np.dtype(dtype).name, layout, order)
                np.save(path(name), np.asarray(array, order=order))
                check_case(path(name), [] if layout == "xyzc" else ["--layout", layout], values)
    values = source_values(np.float32)
    big_endian = np.transpose(values, layouts["xyzc"]).astype(">f4")
    np.save(path("big-endian.npy"), big_endian)
    check_case(path("big-endian.npy"), [], values)

    components = {"u": values[0], "v": values[1], "w": values[2]}
    for save, stem in ((np.savez, "stored"), (np.savez_compressed, "deflated")):
        save(path(stem + "-zyx.npz"), **components)  # arrays [k, j, i]
        check_case(path(stem + "-zyx.npz"), ["--layout", "zyx"], values, "3 components (u v w)")
        save(path(stem + "-xyz.npz"), a=np.transpose(values[2]), b=np.transpose(values[0]),
             extra=np.zeros(3))
        check_case(path(stem + "-xyz.npz"), ["--vars", "b,a"], values[[0, 2]],
                   "2 components (b a)")
        save(path(stem + "-one.npz"), field=np.transpose(values, layouts["cxyz"]))
        check_case(path(stem + "-one.npz"), ["--layout", "cxyz"], values)


def classic_gslib():
    values = source_values(np.float64)
    lines = ["velocity from a geostatistical simulation", "4", "Vx", "pressure", "Vy", "Vz"]
    for k in range(W):
        for j in range(V):
            for i in range(U):  # x fastest
                lines.append("%r %d %r %r" % (values[0, k, j, i], i, values[1, k, j, i],
                                              values[2, k, j, i]))
    with open(path("simulation.dat"), "w") as f:
        f.write("\n".join(lines) + "\n")
    check_case(path("simulation.dat"), ["--grid", str(U), str(V), str(W), "--vars", "Vx,Vy,Vz"],
               values, "3 components (Vx Vy Vz)")

    # Numbers beyond the double range are infinite, numbers below it zero with their sign,
    # as the program's reader takes them (not an infinity for 1e-400).
    with open(path("extremes.dat"), "w") as f:
        f.write("extremes\n3\nvx\nvy\nvz\n1e-400 -1e400 2.5\n-1e-400 1e400 0\n")
    check_case(path("extremes.dat"), ["--grid", "2", "1", "1"],
               [[[[0.0, -0.0]]], [[[-np.inf, np.inf]]], [[[2.5, 0.0]]]], u=2, v=1, w=1)


# --- Inputs that cannot be converted, and the output they leave alone

def write_bytes(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def truncated(name, source, keep):
    with open(source, "rb") as f:
        data = f.read()
    return write_bytes(name, data[:int(len(data) * keep)])


def error_inputs_exit_2_and_leave_the_output():
    values = source_values(np.float32)
    np.save(path("flat.npy"), values[0])
    np.save(path("ok.npy"), np.transpose(values, (3, 2, 1, 0)))
    with open(path("ok.npy"), "rb") as f:
        header = f.read(128)
    huge = header.replace(b"(5, 4, 3, 3)", b"(1024, 1024, 1024, 3)")
    lz4 = vtkXMLImageDataWriter()
    lz4.SetInputData(image_data(values))
    lz4.SetFileName(path("lz4.vti"))
    lz4.SetCompressorTypeToLZ4()
    lz4.Write()
    legacy = vtkStructuredPointsWriter()
    legacy.SetInputData(image_data(values))
    legacy.SetFileName(path("whole.vtk"))
    legacy.SetFileTypeToBinary()
    legacy.Write()
    appended = vtkXMLImageDataWriter()
    appended.SetInputData(image_data(values))
    appended.SetFileName(path("appended.vti"))
    appended.SetDataModeToAppended()
    appended.SetEncodeAppendedData(False)
    appended.Write()
    np.savez_compressed(path("whole.npz"), u=values[0], v=values[1], w=values[2])
    ncgen("pressure.nc", "netcdf p {\ndimensions: x = 2 ;\nvariables: float p(x) ;\n"
          "data:\n p = 1, 2 ;\n}\n", "nc3")
    ncgen("line.nc", "netcdf l {\ndimensions: x = 2 ;\nvariables: float u(x) ; float v(x) ;\n"
          "data:\n u = 1, 2 ;\n v = 3, 4 ;\n}\n", "nc3")
    with netCDF4.Dataset(path("cap.nc"), "w", format="NETCDF4") as nc:
        for name in ("z", "y", "x"):
            nc.createDimension(name, 1100)
        for name in ("u", "v", "w"):  # never written: the chunks take no room
            nc.createVariable(name, "f4", ("z", "y", "x"), chunksizes=(64, 64, 64))

    cases = [  # input, words the one line must hold
        (write_bytes("field.xyz", b"1 2 3\n"), "unknown extension"),
        (path("flat.npy"), "four-dimensional"),
        (path("line.nc"), "dimensions"),
        (path("pressure.nc"), "no velocity variables"),
        (path("lz4.vti"), "vtkLZ4DataCompressor"),
        (write_bytes("huge.npy", huge), "limit of 1073741823 values"),
        (path("cap.nc"), "limit of 1073741823 values"),
        (write_bytes("huge.vtk", b"# vtk DataFile Version 3.0\nhuge\nASCII\nDATASET STRUCTURED_POINTS\n"
                     b"DIMENSIONS 1024 1024 1024\nPOINT_DATA 1073741824\nVECTORS v float\n1 2 3\n"),
         "limit of 1073741823 values"),
        (truncated("cut.npy", path("ok.npy"), 0.7), "truncated"),
        (truncated("cut.vtk", path("whole.vtk"), 0.8), "truncated"),
        (truncated("cut.vti", path("appended.vti"), 0.9), "truncated"),
        (truncated("cut.npz", path("whole.npz"), 0.9), "zip"),
        (truncated("cut.nc", path("classic.nc"), 0.5), "truncated"),
        (write_bytes("short.nc", open(path("packed.nc"), "rb").read()[:-2]), "truncated"),
        (write_bytes("empty.vtk", b""), "not a VTK legacy file"),
        (path("no-such-file.nc"), "No such file"),
    ]
    np.savez(path("three.npz"), u=values[0], v=values[1], w=values[2])
    cases.append((path("three.npz"), "no array \"q\""))
    previous = b"1 1 1\n3\nvx\nvy\nvz\n1 2 3\n"
    for source, words in cases:
        output = path("kept.gslib")
        write_bytes("kept.gslib", previous)
        arguments = ["--vars", "u,v,q"] if source.endswith("three.npz") else []
        before = set(os.listdir(FOLDER))
        status, text = convert(source, output, *arguments)
        assert status == 2, (source, status, text)
        lines = text.rstrip("\n").split("\n")
        assert lines[0].startswith(source + ": ") and words in lines[0], (source, words, text)
        # One line, but for the listing of the variables of a file without velocity.
        assert lines[1:] == (["  p (x)"] if source.endswith("pressure.nc") else []), (source, text)
        with open(output, "rb") as f:
            assert f.read() == previous, source
        assert set(os.listdir(FOLDER)) == before, (source, set(os.listdir(FOLDER)) ^ before)


def crafted_files_exit_2_and_leave_nothing():
    """Files of a few hundred bytes whose counts overflow or whose bytes would reach the
    terminal: one printable line each, exit 2, and no file left behind in the folder."""
    legacy = (b"# vtk DataFile Version 3.0\ncrafted\nASCII\nDATASET STRUCTURED_POINTS\n"
              b"DIMENSIONS 2 1 1\nPOINT_DATA 2\n")
    cases = [  # name, bytes, options, words the one line must hold
        ("field.vtk", legacy + b"FIELD f 1\nbig 2305843009213693952 2 float\n1 2 3\n",
         ["--vars", "big"], "too large"),
        ("components.vti",
         b'<VTKFile type="ImageData" version="1.0"><ImageData WholeExtent="0 0 0 0 0 0">'
         b'<Piece Extent="0 0 0 0 0 0"><PointData><DataArray type="Float32" Name="v" '
         b'NumberOfComponents="2305843009213693952" format="ascii">1 2 3</DataArray>'
         b'</PointData></Piece></ImageData></VTKFile>\n', [], "NumberOfComponents"),
        ("coordinates.vtk",
         b"# vtk DataFile Version 3.0\ncrafted\nASCII\nDATASET RECTILINEAR_GRID\n"
         b"DIMENSIONS 2 1 1\nX_COORDINATES 4000000000000000000 float\n0 1\n", [],
         "X_COORDINATES"),
        ("escape.vtk", legacy + b"\x1b[2J\x1b]0;owned\x07 1 2\n", [], "\\x1b[2J"),
    ]
    for name, data, arguments, words in cases:
        source = write_bytes(name, data)
        output = path("crafted.gslib")
        before = set(os.listdir(FOLDER))
        status, text = convert(source, output, *arguments)
        lines = text.rstrip("\n").split("\n")
        assert status == 2 and len(lines) == 1 and lines[0].startswith(source + ": "), (
            name, status, text)
        assert words in lines[0], (name, words, text)
        assert all(" " <= c != "\x7f" for c in lines[0]), (name, text)
        assert set(os.listdir(FOLDER)) == before, (name, set(os.listdir(FOLDER)) ^ before)

    # An OUTPUT that is the INPUT, by any path, is refused and the input kept.
    np.save(path("self.npy"), np.zeros((2, 2, 2, 3), dtype=np.float32))
    with open(path("self.npy"), "rb") as f:
        original = f.read()
    for output in (path("self.npy"), os.path.join(FOLDER, ".", "self.npy")):
        status, text = convert(path("self.npy"), output)
        assert status == 3 and "is the INPUT" in text, (status, text)
        with open(path("self.npy"), "rb") as f:
            assert f.read() == original


def tool_with_peak_memory(*arguments):
    """Runs flowmote-field; returns its status, its output and its peak resident memory in
    kB (its own, from wait4)."""
    with tempfile.TemporaryFile(mode="w+") as out:
        process = subprocess.Popen([TOOL, *arguments], stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        return process.returncode, out.read(), usage.ru_maxrss


def ambiguous_and_oversized_files_are_refused_at_once():
    """Files no reader may guess at, from the real writers (numpy and zipfile; by hand where
    VTK cannot write them): two members or arrays of one name, refused naming both places; a
    zip member whose array header says 120 values while its data inflate to 256 MiB; a
    100 GB sparse .npy whose header declares 64 x 64 x 64 x 3 values. check and convert
    refuse each with exit 2 and one line, under 300 MB of peak memory, nothing inflated or
    read beyond the header's needs."""
    values = source_values(np.float32)
    np.savez(path("twins.npz"), u=values[0], v=values[1], w=values[2])
    with warnings.catch_warnings(), zipfile.ZipFile(path("twins.npz"), "a") as archive:
        warnings.simplefilter("ignore")  # zipfile warns of the duplicate name, and writes it
        archive.writestr("v.npy", b"")
    head = io.BytesIO()
    np.lib.format.write_array_header_1_0(
        head, {"descr": "<f4", "fortran_order": False, "shape": (2, 4, 5, 3)})
    with zipfile.ZipFile(path("bomb.npz"), "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        with archive.open("u.npy", "w", force_zip64=True) as member:
            member.write(head.getvalue() + bytes(480))
            for _ in range(16):
                member.write(bytes(1 << 24))
    np.save(path("sparse.npy"), np.ones((64, 64, 64, 3), np.float32))
    os.truncate(path("sparse.npy"), 100 << 30)
    legacy = (b"# vtk DataFile Version 3.0\ntwins\nASCII\nDATASET STRUCTURED_POINTS\n"
              b"DIMENSIONS 2 1 1\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 2\n"
              b"VECTORS v float\n1 2 3 4 5 6\nFIELD f 1\nv 3 2 float\n6 5 4 3 2 1\n")
    image = (b'<VTKFile type="ImageData" version="1.0">\n<ImageData WholeExtent="0 1 0 0 0 0">\n'
             b'<Piece Extent="0 1 0 0 0 0"><PointData Vectors="v">\n'
             b'<DataArray type="Float32" Name="v" NumberOfComponents="3">1 2 3 4 5 6</DataArray>\n'
             b'<DataArray type="Float32" Name="v" NumberOfComponents="3">6 5 4 3 2 1</DataArray>\n'
             b"</PointData></Piece>\n</ImageData>\n</VTKFile>\n")
    cases = [  # input, words its line must hold
        (path("twins.npz"), 'two members named "v.npy" (entries 2 and 4)'),
        (path("bomb.npz"), 'zip member "u.npy" declares 268436064 bytes inflated, more than the '
                           "608 its array header needs (120 values of 4 bytes)"),
        (path("sparse.npy"), "the array holds 26843545568 values, the grid needs only 786432"),
        (write_bytes("twins.vtk", legacy), 'two arrays named "v" (lines 9 and 12)'),
        (write_bytes("twins.vti", image), 'two arrays named "v" (lines 4 and 5)'),
    ]
    for source, words in cases:
        for command in ("check", "convert"):
            arguments = [command, source] + ([path("never.gslib")] if command == "convert" else [])
            status, text, peak = tool_with_peak_memory(*arguments)
            assert status == 2 and source + ": " + words + "\n" in text, (command, status, text)
            assert peak < 300 * 1024, (command, source, peak)
            assert not os.path.exists(path("never.gslib"))
    os.remove(path("sparse.npy"))


def a_file_shrunk_while_it_is_read_is_refused_as_truncated():
    """A 192 MB .npy (sparse: its data read as zeros) cut to its header while check or
    convert reads it: exit 2, "shrank while it was read", never a signal, no output. The cut
    comes as soon as the file is mapped (it shows in /proc/PID/maps), before its data are
    read into the field; a run that ends before the cut, or meets the cut file at its
    opening, is tried again, at most eight times."""
    source = path("shrinking.npy")
    head = io.BytesIO()
    np.lib.format.write_array_header_1_0(
        head, {"descr": "<f4", "fortran_order": False, "shape": (256, 256, 64, 3)})
    for command in (["check", source], ["convert", source, path("never.gslib")]):
        outcomes = []
        for _ in range(8):
            with open(source, "wb") as f:
                f.write(head.getvalue())
                f.truncate(len(head.getvalue()) + 256 * 256 * 64 * 3 * 4)
            process = subprocess.Popen([TOOL, *command], stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, text=True)
            while process.poll() is None:
                try:
                    with open("/proc/%d/maps" % process.pid) as maps:
                        mapped = source in maps.read()
                except OSError:
                    break
                if mapped:
                    os.truncate(source, len(head.getvalue()))
                    break
                time.sleep(0.001)
            text = process.communicate(timeout=120)[0]
            assert process.returncode >= 0, (command, "signal %d" % -process.returncode, text)
            outcomes.append((process.returncode, text))
            if "truncated: the file shrank while it was read" in text:
                assert process.returncode == 2, (command, text)
                break
        else:
            raise AssertionError("the cut never met the read: %r" % outcomes)
        assert not os.path.exists(path("never.gslib"))
    os.remove(source)


def command_line_misuse_exits_3_with_usage():
    np.save(path("usage.npy"), np.zeros((2, 2, 2, 3), dtype=np.float32))
    for arguments in ([], [path("usage.npy")], [path("usage.npy"), path("o.gslib"), "--layout", "xzyc"],
                      [path("usage.npy"), path("o.gslib"), "--time", "1"],
                      [path("usage.npy"), path("o.gslib"), "--bogus"],
                      [path("simulation.dat"), path("o.gslib")],
                      [path("usage.npy"), path("o.gslib"), "--vars", "a,b,c,d"]):
        status, text = convert(*arguments)
        assert status == 3 and "usage: flowmote-field" in text, (arguments, status, text)
        assert not os.path.exists(path("o.gslib"))


# --- Outputs

def small_npy():
    np.save(path("small.npy"), np.transpose(source_values(np.float32), (3, 2, 1, 0)))
    return path("small.npy")


def partial_files(*folders):
    return [name for folder in folders for name in os.listdir(folder) if ".partial-" in name]


def outputs_of_another_kind_are_refused_and_links_written_through():
    """An OUTPUT that is not a regular file is refused with status 1 before anything is
    opened (a named pipe without a reader must not block); a symbolic link is written
    through to the file it leads to and stays a link; a replaced file keeps its mode."""
    source = small_npy()
    outputs = tempfile.mkdtemp(dir=FOLDER)
    other = tempfile.mkdtemp(dir=FOLDER)  # where the links lead

    def at(name):
        return os.path.join(outputs, name)

    os.mkdir(at("folder"))
    os.mkfifo(at("pipe"))
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(at("socket"))
    os.symlink(at("pipe"), at("to-pipe"))
    os.symlink("loop-b", at("loop-a"))
    os.symlink("loop-a", at("loop-b"))
    refused = [  # output, words of the one line, the test that it is still what it was
        (at("folder"), "is a folder, not a regular file", os.path.isdir),
        (at("pipe"), "is a named pipe, not a regular file", lambda p: stat.S_ISFIFO(os.stat(p).st_mode)),
        (at("socket"), "is a socket, not a regular file", lambda p: stat.S_ISSOCK(os.stat(p).st_mode)),
        (at("to-pipe"), "leads to %s, a named pipe, not a regular file" % at("pipe"), os.path.islink),
        (at("loop-a"), "is a symbolic link that cannot be followed: Too many levels of symbolic links",
         os.path.islink),
    ]
    if os.geteuid() == 0:  # only root could replace the system's node
        refused.append(("/dev/null", "is a character device, not a regular file",
                        lambda p: stat.S_ISCHR(os.stat(p).st_mode)))
    for output, words, still in refused:
        before = sorted(os.listdir(outputs))
        status, text = convert(source, output)
        assert status == 1 and text == "%s: %s; nothing written\n" % (output, words), (output, status, text)
        assert still(output), output
        assert sorted(os.listdir(outputs)) == before, (output, os.listdir(outputs))
    listener.close()

    # Links to a file in another folder, relative and absolute, a chain, a dangling link:
    # the file they lead to gets the new contents, made beside it; the links stay.
    with open(os.path.join(other, "kept.gslib"), "w") as f:
        f.write("old\n")
    os.symlink(os.path.join(other, "kept.gslib"), at("absolute"))
    os.symlink(os.path.relpath(os.path.join(other, "kept.gslib"), outputs), at("relative"))
    os.symlink("relative", at("chain"))
    os.symlink(os.path.join(other, "new.gslib"), at("dangling"))
    for link, file in (("absolute", "kept.gslib"), ("relative", "kept.gslib"),
                       ("chain", "kept.gslib"), ("dangling", "new.gslib")):
        link_text = os.readlink(at(link))
        if os.path.exists(os.path.join(other, "kept.gslib")):
            with open(os.path.join(other, "kept.gslib"), "w") as f:
                f.write("old\n")
        status, text = convert(source, at(link))
        assert status == 0, (link, text)
        assert os.path.islink(at(link)) and os.readlink(at(link)) == link_text, link
        assert_exact(os.path.join(other, file), source_values())
        assert partial_files(outputs, other) == [], (link, partial_files(outputs, other))

    # A replaced file keeps its mode, and its owner and group where the user may give them
    # (root may: another user's file stays that user's); a new one has the umask's mode.
    owner = (4321, 4321) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
    for mode in (0o600, 0o640, 0o755):
        kept = path("private.gslib")
        with open(kept, "w") as f:
            f.write("old\n")
        os.chmod(kept, mode)
        os.chown(kept, *owner)
        status, text = convert(source, kept)
        assert status == 0, text
        assert stat.S_IMODE(os.stat(kept).st_mode) == mode, (oct(mode), oct(os.stat(kept).st_mode))
        assert (os.stat(kept).st_uid, os.stat(kept).st_gid) == owner, os.stat(kept)
        assert_exact(kept, source_values())
    fresh = path("fresh.gslib")
    status, text = convert(source, fresh)
    mask = os.umask(0)
    os.umask(mask)
    assert status == 0 and stat.S_IMODE(os.stat(fresh).st_mode) == 0o666 & ~mask, text


def size_of(name):
    try:
        return os.path.getsize(name)
    except FileNotFoundError:
        return 0


def large_source():
    """A field whose text takes long enough to write that a signal finds it half written."""
    large = path("large.npy")
    if not os.path.exists(large):
        values = np.random.default_rng(1).standard_normal((192, 192, 192, 3), dtype=np.float32)
        np.save(large, values * 1e3)
    return large


def signals_during_the_write_leave_no_partial_file():
    """Every signal that ends the tool by default, sent while the output is half written:
    the tool ends by that signal, the old output is kept and no partial file is left."""
    source = large_source()
    output = path("signalled.gslib")
    ending = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE,
              signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGVTALRM,
              signal.SIGPROF, signal.SIGABRT, signal.SIGIO, signal.SIGPWR, signal.SIGSYS,
              signal.SIGTRAP, signal.SIGRTMIN, signal.SIGRTMAX]
    no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for sent in ending:
        with open(output, "w") as f:
            f.write("old\n")
        process = subprocess.Popen([TOOL, "convert", source, output], stdout=subprocess.DEVNULL,
                                   preexec_fn=no_core)
        # The partial file appears once the input is read, and grows while it is written.
        while not any(size_of(path(name)) > 0 for name in partial_files(FOLDER)):
            assert process.poll() is None, (sent, "ended before the write", process.returncode)
            time.sleep(0.01)
        process.send_signal(sent)
        assert process.wait(timeout=120) == -sent, (sent, process.returncode)
        assert partial_files(FOLDER) == [], (sent, partial_files(FOLDER))
        with open(output) as f:
            assert f.read() == "old\n", sent


def the_file_size_limit_is_a_message_and_keeps_the_output():
    """ulimit -f: the write fails (no SIGXFSZ end), "file size limit reached", status 1,
    the old output kept and no partial file left."""
    source = small_npy()
    output = path("limited.gslib")
    with open(output, "w") as f:
        f.write("old\n")
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
    result = subprocess.run([TOOL, "convert", source, output], capture_output=True, text=True,
                            timeout=120, preexec_fn=limit)
    assert result.returncode == 1, (result.returncode, result.stdout, result.stderr)
    assert result.stdout == output + ": cannot write: file size limit reached\n", result.stdout
    with open(output) as f:
        assert f.read() == "old\n"
    assert partial_files(FOLDER) == [], partial_files(FOLDER)


try:
    run_cases([
        ("NetCDF classic and 64-bit offset from ncgen", netcdf_from_ncgen),
        ("NetCDF packed shorts, --time, fill; a (y, x) field", netcdf_packed_time_and_two_dimensional),
        ("NetCDF-4 from python3-netcdf4: zlib, chunks, NaN", netcdf4_from_python),
        ("variables listed, case hinted, the time taken noted", help_with_variables_and_the_time_taken),
        ("VTK legacy ASCII and BINARY, vectors and scalars", vtk_legacy),
        ("VTK legacy rectilinear and curvilinear grids", vtk_legacy_grids_that_are_not_uniform),
        ("VTK XML image data: every mode, zlib, headers, pieces", vtk_xml_image_data),
        ("NumPy .npy in every layout and order, .npz", numpy_arrays),
        ("classic GSLIB with --grid and --vars", classic_gslib),
        ("unconvertible inputs: exit 2, output untouched", error_inputs_exit_2_and_leave_the_output),
        ("crafted counts and bytes: exit 2, nothing left behind", crafted_files_exit_2_and_leave_nothing),
        ("twin names, a zip bomb, a sparse file: exit 2 at once",
         ambiguous_and_oversized_files_are_refused_at_once),
        ("a file shrunk while it is read: truncated, no signal",
         a_file_shrunk_while_it_is_read_is_refused_as_truncated),
        ("command line misuse: exit 3 with usage", command_line_misuse_exits_3_with_usage),
        ("outputs of another kind refused, links written through, mode kept",
         outputs_of_another_kind_are_refused_and_links_written_through),
        ("signals during the write: no partial file", signals_during_the_write_leave_no_partial_file),
        ("file size limit: a message, the output kept", the_file_size_limit_is_a_message_and_keeps_the_output),
    ])
finally:
    shutil.rmtree(FOLDER, ignore_errors=True)
