// A played file replaced by one of another grid while the step reads it: every field the
// step is handed keeps the grid it started with, whatever the integrator, and the change is
// said once. Run in the sanitizer build too, where a stage read with the wrong sizes is an
// out-of-bounds read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/FieldEarth.h"
#include "series/FieldSeries.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"

namespace {

class Folder {
public:
    Folder() {
        char name[] = "/tmp/flowmote-grid-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        }
        path_ = name;
    }
    ~Folder() { std::system(("rm -rf " + path_).c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Files of four times written by netCDF4-python, in one run: `lon` longitudes from `west` by
// 90 degrees, `lat` latitudes, two heights, and the components `names` ("U,V,W" or fewer).
struct Winds {
    std::string name;
    int lon, lat;
    double west;
    std::string names;
};

void writeWinds(const Folder& folder, const std::vector<Winds>& files) {
    const std::string script = folder.file("write.py");
    std::ofstream out(script);
    out << "import netCDF4, numpy\nfiles = [\n";
    for (const Winds& w : files) {
        out << "    (\"" << folder.file(w.name) << "\", " << w.lon << ", " << w.lat << ", "
            << w.west << ", \"" << w.names << "\"),\n";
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
    Folder folder;
    std::vector<Winds> files = {{"first.nc", 4, 3, 0.0, "U,V,W"}};
    for (const Replacement& replacement : replacements) {
        files.push_back(replacement.file);
    }
    writeWinds(folder, files);
    for (const Replacement& replacement : replacements) {
        for (const Integrator integrator : {Integrator::Euler, Integrator::Rk2, Integrator::Rk4}) {
            SCOPED_TRACE(replacement.file.name + ", " + integratorName(integrator));
            const std::string path = folder.file("winds.nc");
            copyFile(folder.file("first.nc"), path);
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
            std::vector<std::string> said;
            for (int64_t step = 0; step < 12; ++step) {
                if (step == 3) {
                    const std::string other = folder.file("other.nc");
                    copyFile(folder.file(replacement.file.name), other);
                    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
                }
                takeSeriesFields(*series, step, inputs);
                ASSERT_EQ(inputs.U, 4);
                ASSERT_EQ(inputs.V, 3);
                ASSERT_EQ(inputs.W, 2);
                ASSERT_EQ(inputs.components, 3);
                stepParticles(particles.get(), 64, inputs);
                for (std::string& line : series->takeProblems()) {
                    said.push_back(std::move(line));
                }
            }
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
