"""Writes the seeds of the NetCDF fuzz target with ncgen (classic, 64-bit offset and CDF5
files from CDL text) and one NetCDF-4 file with python3-netcdf4. The fuzz target reads only
the classic formats in its own process (NetCDF-4 goes to HDF5, which the program reads in a
child process), so the NetCDF-4 seed is there for that path and is skipped by the target.

The fuzz target takes its options from a first byte below 0x20: some seeds carry one
(0x10: --time 1; 0x01: --vars vx,vy,vz; 0x03: --vars a,b) so that those paths are reached.

    /usr/bin/python3 fuzz/seeds_netcdf.py fuzz/corpus-netcdf
"""
import os
import subprocess
import sys
import tempfile

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
work = tempfile.mkdtemp()

KINDS = [("nc3", "cdf1"), ("nc6", "cdf2"), ("nc5", "cdf5")]


def ncgen(name, cdl, kinds=KINDS, prefix=b""):
    source = os.path.join(work, name + ".cdl")
    with open(source, "w") as f:
        f.write(cdl)
    for kind, suffix in kinds:
        target = os.path.join(work, "%s-%s.nc" % (name, suffix))
        subprocess.run(["ncgen", "-k", kind, "-o", target, source], check=True)
        with open(target, "rb") as f:
            data = f.read()
        with open(os.path.join(folder, "%s-%s.nc" % (name, suffix)), "wb") as f:
            f.write(prefix + data)


def numbers(n, scale=1.0):
    return ", ".join("%g" % (scale * ((i * 7) % 11 - 5)) for i in range(n))


# A (z, y, x) field of three floats with an uneven z coordinate.
ncgen("uvw", """netcdf uvw {
dimensions: x = 3 ; y = 2 ; z = 2 ;
variables: float u(z, y, x) ; float v(z, y, x) ; float w(z, y, x) ; float z(z) ;
  z:units = "m" ;
data: u = %s ; v = %s ; w = %s ; z = 0, 10 ;
}
""" % (numbers(12), numbers(12, 0.5), numbers(12, 2)))

# A (y, x) field of doubles, with a coordinate of three uneven values.
ncgen("vxvy", """netcdf vxvy {
dimensions: x = 3 ; y = 2 ;
variables: double vx(y, x) ; double vy(y, x) ; double x(x) ;
data: vx = %s ; vy = %s ; x = 0, 1, 5 ;
}
""" % (numbers(6), numbers(6, -1)))
ncgen("vxvy-vars", open(os.path.join(work, "vxvy.cdl")).read(), prefix=b"\x01")

# Packed shorts over an unlimited time, found by their standard names, with a fill value.
ncgen("packed-time", """netcdf packed {
dimensions: time = UNLIMITED ; z = 2 ; y = 2 ; x = 2 ;
variables:
 short east(time, z, y, x) ; east:standard_name = "eastward_sea_water_velocity" ;
  east:scale_factor = 0.01 ; east:add_offset = 0.5 ; east:_FillValue = -32767s ;
 short north(time, z, y, x) ; north:standard_name = "northward_sea_water_velocity" ;
  north:scale_factor = 0.01 ; north:add_offset = 0.5 ; north:missing_value = 99s ;
 double time(time) ; time:units = "days since 2000-01-01" ;
data: east = %s, -32767 ; north = %s, 99 ; time = 0, 1 ;
}
""" % (", ".join(str(i) for i in range(15)), ", ".join(str(-i) for i in range(15))))
ncgen("packed-time-1", open(os.path.join(work, "packed-time.cdl")).read(), prefix=b"\x10")

# One record variable alone (no padding between its records) and two named by --vars.
ncgen("records", """netcdf records {
dimensions: t = UNLIMITED ; y = 1 ; x = 3 ;
variables: byte a(t, y, x) ; byte b(t, y, x) ; char note(t) ;
 :title = "records" ; :count = 3 ;
data: a = 1, 2, 3, 4, 5, 6 ; b = 6, 5, 4, 3, 2, 1 ; note = "ab" ;
}
""", prefix=b"\x03")

# The types of CDF5 only, as variables and attributes.
ncgen("cdf5-types", """netcdf types {
dimensions: x = 2 ; y = 2 ;
variables: uint64 u(y, x) ; int64 v(y, x) ; ushort w(y, x) ; ubyte flag(x) ;
 u:valid = 1ul, 2ul ; v:offsets = -1ll ; w:_FillValue = 7us ;
data: u = 1, 2, 3, 4 ; v = -1, -2, -3, -4 ; w = 7, 8, 9, 10 ; flag = 0, 255 ;
}
""", kinds=[("nc5", "cdf5")])

# A coordinate named after a dimension that runs over a longer one.
ncgen("coordinate-longer", """netcdf longer {
dimensions: x = 3 ; y = 2 ; wide = 7 ;
variables: float u(y, x) ; float v(y, x) ; float x(wide) ;
data: u = %s ; v = %s ; x = 0, 1, 2, 4, 8, 16, 32 ;
}
""" % (numbers(6), numbers(6, 3)))

# NetCDF-4 (HDF5), zlib and chunks: skipped by the target, read in a child by the program.
import netCDF4  # noqa: E402

with netCDF4.Dataset(os.path.join(folder, "netcdf4-zlib.nc"), "w", format="NETCDF4") as nc:
    for name, size in [("z", 2), ("y", 2), ("x", 3)]:
        nc.createDimension(name, size)
    for n, name in enumerate(("u", "v", "w")):
        var = nc.createVariable(name, "f4", ("z", "y", "x"), zlib=True, chunksizes=(1, 2, 3))
        var[:] = [[[n + i + 10 * j + 100 * k for i in range(3)] for j in range(2)]
                  for k in range(2)]
