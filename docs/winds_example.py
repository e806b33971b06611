"""Writes winds.cdf: two years (or MONTHS) of monthly surface winds on a 2.5-degree grid
(144 x 73, latitudes north first, longitudes from 20E all the way round), UWND and VWND
(TIME, LAT, LON) in m/s, as a NetCDF-4 file through netCDF4. The
winds are made up: two jets that move with the seasons, trade winds, and a travelling wave,
enough to show playback as a map. Run with Debian's python3 (python3-netcdf4, numpy):
    /usr/bin/python3 docs/winds_example.py winds.cdf [MONTHS]"""

import sys

import netCDF4
import numpy as np


def main(path, times=24):
    ny, nx = 73, 144
    with netCDF4.Dataset(path, "w") as nc:
        nc.createDimension("TIME", None)
        nc.createDimension("LAT", ny)
        nc.createDimension("LON", nx)
        time = nc.createVariable("TIME", "f8", ("TIME",))
        time.units = "days since 1990-01-01 00:00:00"
        # North first, as many reanalyses store it; longitudes from 20E all the way round.
        latitude = nc.createVariable("LAT", "f4", ("LAT",))
        latitude[:] = np.linspace(90, -90, ny)
        latitude.units = "degrees_north"
        longitude = nc.createVariable("LON", "f4", ("LON",))
        longitude[:] = 20 + np.arange(nx) * 2.5
        longitude.units = "degrees_east"
        longitude.modulo = " "
        u = nc.createVariable("UWND", "f4", ("TIME", "LAT", "LON"))
        v = nc.createVariable("VWND", "f4", ("TIME", "LAT", "LON"))
        u.units = v.units = "M/S"
        u.long_name, v.long_name = "ZONAL WIND", "MERIDIONAL WIND"
        lat = np.linspace(90, -90, ny)[:, None]
        lon = np.radians(20 + np.arange(nx) * 2.5)[None, :]
        for month in range(times):
            season = np.cos(2 * np.pi * month / 12)
            time[month] = 15 + month * 30.4375  # mid-month, as monthly means are stamped
            jets = (20 * np.exp(-((lat - 45 - 8 * season) / 12) ** 2) +
                    15 * np.exp(-((lat + 45 + 8 * season) / 12) ** 2))
            trades = -6 * np.exp(-(lat / 15) ** 2)
            wave = 8 * np.sin(4 * lon + 0.5 * month) * np.cos(np.radians(lat)) ** 2
            u[month] = (jets + trades + 0.3 * wave).astype(np.float32)
            v[month] = (wave * np.sin(2 * np.radians(lat))).astype(np.float32)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "winds.cdf",
         int(sys.argv[2]) if len(sys.argv) > 2 else 24)
