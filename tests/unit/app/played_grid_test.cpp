// A played file replaced by one of another grid while the step reads it: every field the
// step is handed keeps the grid it started with, whatever the integrator, and the change is
// said once. Run in the sanitizer build too, where a stage read with the wrong sizes is an
// out-of-bounds read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../field/field_test_support.h"
#include "app/FieldEarth.h"
#include "series/FieldSeries.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"

namespace {

// Steps `from` .. `to` - 1 of 64 particles through the series, each step's inputs required to
// be of the grid U x V x W x components (no step is run through another), `before(step)` run
// before each; returns the problems the series said, as printed.
template <typename Before>
std::vector<std::string> playSaying(FieldSeries& series, StepInputs& inputs, Particle* particles,
                                    const int32_t (&grid)[4], int64_t from, int64_t to,
                                    Before before) {
    std::vector<std::string> said;
    for (int64_t step = from; step < to; ++step) {
        before(step);
        takeSeriesFields(series, step, std::nullopt, inputs);
        const int32_t taken[4] = {inputs.U, inputs.V, inputs.W, inputs.components};
        if (!std::equal(taken, taken + 4, grid)) {
            ADD_FAILURE() << "step " << step << " was handed a field of " << taken[0] << "x"
                          << taken[1] << "x" << taken[2] << "x" << taken[3];
            return said;
        }
        stepParticles(particles, 64, inputs);
        for (std::string& line : series.takeProblems()) {
            said.push_back(std::move(line));
        }
    }
    return said;
}

// Files of four times written by netCDF4-python, in one run: `lon` longitudes from `west` by
// 90 degrees, `lat` latitudes, two heights, and the components `names` ("U,V,W" or fewer).
struct Winds {
    std::string name;
    int lon, lat;
    double west;
    std::string names;
};

void writeWinds(const ScratchFolder& folder, const std::vector<Winds>& files) {
    const std::string script = (folder.path / "write.py").string();
    std::ofstream out(script);
    out << "import netCDF4, numpy\nfiles = [\n";
    for (const Winds& w : files) {
        out << "    (\"" << (folder.path / w.name).string() << "\", " << w.lon << ", " << w.lat
            << ", " << w.west << ", \"" << w.names << "\"),\n";
    }
    out << R"(]
for path, lon, lat, west, names in files:
    with netCDF4.Dataset(path, "w") as d:
        d.createDimension("time", None)
        d.createDimension("z", 2)
        d.createDimension("lat", lat)
        d.createDimension("lon", lon)
        t = d.createVariable("time", "f8", ("time",))
        t.units = "hours since 1990-01-01 00:00:00"
        t[:] = numpy.arange(4) * 6.0
        z = d.createVariable("z", "f4", ("z",)); z.units = "m"; z[:] = [10.0, 20.0]
        y = d.createVariable("lat", "f4", ("lat",)); y.units = "degrees_north"
        y[:] = numpy.linspace(-40, 40, lat)
        x = d.createVariable("lon", "f4", ("lon",)); x.units = "degrees_east"
        x[:] = west + numpy.arange(lon) * 90.0
        for n, name in enumerate(names.split(",")):
            v = d.createVariable(name, "f4", ("time", "z", "lat", "lon"))
            v[:] = (n + 1) * 20.0 + numpy.arange(8 * lat * lon, dtype="f4").reshape(4, 2, lat, lon)
)";
    out.close();
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script).c_str()), 0);
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

}  // namespace

TEST(PlayedFile, ReplacedByAnotherGridKeepsTheStepsGrid) {
    struct Replacement {
        Winds file;
        const char* line;  // after "PATH: "
    };
    const Replacement replacements[] = {
        {{"smaller.nc", 2, 2, 0.0, "U,V,W"},
         "its grid changed to 2x2x2 while it was played (was 4x3x2); the last good time goes on"},
        {{"larger.nc", 8, 6, 0.0, "U,V,W"},
         "its grid changed to 8x6x2 while it was played (was 4x3x2); the last good time goes on"},
        {{"fewer.nc", 4, 3, 0.0, "U,V"},
         "its components changed to 2 while it was played (was 3); the last good time goes on"},
        {{"moved.nc", 4, 3, 10.0, "U,V,W"},
         "its coordinates along x changed while it was played; the last good time goes on"},
    };
    const ScratchFolder folder;
    const auto file = [&folder](const std::string& name) { return (folder.path / name).string(); };
    std::vector<Winds> files = {{"first.nc", 4, 3, 0.0, "U,V,W"}};
    for (const Replacement& replacement : replacements) {
        files.push_back(replacement.file);
    }
    writeWinds(folder, files);
    for (const Replacement& replacement : replacements) {
        for (const Integrator integrator : {Integrator::Euler, Integrator::Rk2, Integrator::Rk4}) {
            SCOPED_TRACE(replacement.file.name + ", " + integratorName(integrator));
            const std::string path = file("winds.nc");
            copyFile(file("first.nc"), path);
            ConvertOptions options;
            options.timeSeries = true;
            options.stepsPerTime = 1;
            std::unique_ptr<FieldSeries> series;
            std::vector<std::string> lines;
            ASSERT_FALSE(FieldSeries::open(path, options, series, lines));

            StepInputs inputs;
            inputs.method = {Sampling::Linear, integrator};
            setParticleGeneratorState(1);
            std::unique_ptr<Particle[]> particles = spawnParticles(64);
            const std::vector<std::string> said = playSaying(
                *series, inputs, particles.get(), {4, 3, 2, 3}, 0, 12, [&](int64_t step) {
                    if (step == 3) {
                        const std::string other = file("other.nc");
                        copyFile(file(replacement.file.name), other);
                        ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
                    }
                });
            EXPECT_EQ(said, (std::vector<std::string>{
                                path + ": changed while it was played; its times are read as "
                                       "they are now",
                                path + ": " + replacement.line}));
            EXPECT_GT(series->stats().failedLoads, 0);
            for (int32_t n = 0; n < 64; ++n) {
                for (const float coordinate : particles[n].position) {
                    EXPECT_TRUE(std::isfinite(coordinate));
                }
            }
        }
    }
}
