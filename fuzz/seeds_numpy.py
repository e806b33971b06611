#!/usr/bin/python3
"""Writes the seeds of the npy and npz fuzz targets with numpy's own writers (np.save,
np.lib.format.write_array, np.savez, np.savez_compressed): small arrays in every order,
layout, type and format version, and archives of stored and deflated members, one of them
in Fortran order. Run from anywhere: /usr/bin/python3 fuzz/seeds_numpy.py"""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
NPY = os.path.join(HERE, "corpus-npy")
NPZ = os.path.join(HERE, "corpus-npz")


def values(shape, dtype=np.float32):
    return (np.arange(int(np.prod(shape)), dtype=np.float64).reshape(shape) * 0.5 - 3).astype(dtype)


def save(name, array):
    np.save(os.path.join(NPY, name), array)


def write(name, array, version):
    with open(os.path.join(NPY, name), "wb") as f:
        np.lib.format.write_array(f, array, version=version)


def main():
    os.makedirs(NPY, exist_ok=True)
    os.makedirs(NPZ, exist_ok=True)

    field = values((3, 2, 2, 3))  # x, y, z, c
    save("xyzc-c-f4.npy", field)
    save("xyzc-fortran-f8.npy", np.asfortranarray(field.astype(np.float64)))
    save("zyxc-big-endian.npy", np.ascontiguousarray(np.transpose(field, (2, 1, 0, 3))).astype(">f4"))
    save("cxyz-fortran.npy", np.asfortranarray(np.transpose(field, (3, 0, 1, 2))))
    save("czyx-c-f8.npy", np.ascontiguousarray(np.transpose(field, (3, 2, 1, 0))).astype(np.float64))
    save("two-components.npy", values((2, 2, 1, 2)))
    save("one-node.npy", values((1, 1, 1, 3)))
    write("version-2.npy", field, (2, 0))
    write("version-3.npy", np.asfortranarray(field), (3, 0))
    save("three-axes.npy", values((3, 2, 2)))  # refused: not a field
    save("integers.npy", np.arange(24, dtype=np.int32).reshape(2, 2, 2, 3))  # refused: type
    save("nan.npy", np.full((2, 1, 1, 3), np.nan, dtype=np.float32))

    u, v, w = (values((3, 2, 2)) + 10 * c for c in range(3))
    np.savez(os.path.join(NPZ, "stored-uvw-fortran-v.npz"), u=u, v=np.asfortranarray(v), w=w)
    np.savez_compressed(os.path.join(NPZ, "deflated-uvw-fortran-v.npz"), u=u,
                        v=np.asfortranarray(v), w=w)
    np.savez(os.path.join(NPZ, "stored-vx-vy.npz"), vx=u.astype(">f8"), vy=v)
    np.savez_compressed(os.path.join(NPZ, "deflated-one-field.npz"), field=field)
    np.savez(os.path.join(NPZ, "stored-one-field-fortran.npz"), velocity=np.asfortranarray(field))
    np.savez_compressed(os.path.join(NPZ, "deflated-a-b-extra.npz"), a=u, b=w, extra=np.zeros(3))
    np.savez(os.path.join(NPZ, "stored-mixed-shapes.npz"), u=u, v=values((2, 2, 3)))
    hostile_archives()


def hostile_archives():
    """Archives to refuse, as python's zipfile writes them: two members of one name (with a
    warning), and a member whose array header says 120 values while its deflated data
    inflate to 1 MiB of zeros."""
    import io
    import warnings
    import zipfile
    twins = os.path.join(NPZ, "twin-members.npz")
    np.savez(twins, u=values((3, 2, 2)), v=values((3, 2, 2)))
    with warnings.catch_warnings(), zipfile.ZipFile(twins, "a") as archive:
        warnings.simplefilter("ignore")
        archive.writestr("u.npy", b"")
    head = io.BytesIO()
    np.lib.format.write_array_header_1_0(
        head, {"descr": "<f4", "fortran_order": False, "shape": (2, 4, 5, 3)})
    with zipfile.ZipFile(os.path.join(NPZ, "member-beyond-its-header.npz"), "w",
                         zipfile.ZIP_DEFLATED) as archive:
        with archive.open("u.npy", "w") as member:
            member.write(head.getvalue())
            member.write(bytes(480 + (1 << 20)))


if __name__ == "__main__":
    main()
