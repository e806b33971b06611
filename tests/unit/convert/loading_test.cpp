// Loading a named file into the program's field: which reader takes it, which options fit
// which files, what a failed load says, and the speed line.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "loading/FieldFile.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"
#include "readers/MappedFile.h"

namespace {

ConvertOptions withGrid() {
    ConvertOptions options;
    options.gridGiven = true;
    options.grid[0] = options.grid[1] = options.grid[2] = 2;
    return options;
}

// A field of `nodes` nodes of three components, node n moving at speeds[n] along x.
VectorField fieldOfSpeeds(const std::vector<float>& speeds, int32_t components = 3) {
    VectorField field;
    field.U = static_cast<int32_t>(speeds.size());
    field.V = field.W = 1;
    field.components = components;
    field.samples.reset(new float[speeds.size() * static_cast<size_t>(components)]());
    for (size_t n = 0; n < speeds.size(); ++n) {
        field.samples[n * static_cast<size_t>(components)] = speeds[n];
    }
    return field;
}

class TempFile {
public:
    TempFile(const std::string& name, const std::string& content)
        : path_(::testing::TempDir() + name) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// The program's own reader keeps .gslib and every extension no converter knows; a classic
// GSLIB extension goes to its converter only with --grid.
TEST(FieldLoading, WhichReaderTakesAFile) {
    const struct {
        const char* path;
        bool grid;
        const char* format;  // nullptr: the program's reader
    } cases[] = {
        {"a.gslib", false, nullptr},
        {"a.gslib", true, "classic GSLIB"},
        {"a.dat", false, nullptr},
        {"a.field", false, nullptr},
        {"dir.nc/a", false, nullptr},
        {"winds.CDF", false, "NetCDF"},
        {"a.nc4", false, "NetCDF"},
        {"a.vtk", false, "VTK legacy"},
        {"a.vti", false, "VTK XML image data"},
        {"a.npy", false, "NumPy array"},
        {"a.npz", false, "NumPy archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FieldFormat* format = converterFor(c.path, c.grid ? withGrid() : ConvertOptions{});
        EXPECT_EQ(format == nullptr ? std::string("program") : std::string(format->name),
                  c.format == nullptr ? std::string("program") : std::string(c.format));
    }
}

// An option is refused only when no file given takes it.
TEST(FieldLoading, AnOptionMustFitOneOfTheFiles) {
    ConvertOptions time;
    time.timeGiven = true;
    ConvertOptions layout;
    layout.layout = "zyxc";
    ConvertOptions vars;
    vars.vars = {"u", "v"};
    EXPECT_EQ(unusedFieldOption({"a.gslib", "b.npy"}, time), "--time applies to NetCDF files only");
    EXPECT_EQ(unusedFieldOption({"a.gslib", "b.nc"}, time), "");
    EXPECT_EQ(unusedFieldOption({}, layout),
              "--layout applies to NumPy array and NumPy archive files only");
    EXPECT_EQ(unusedFieldOption({"b.npy"}, layout), "");
    EXPECT_EQ(unusedFieldOption({"b.npy"}, vars).rfind("--vars applies to NetCDF, ", 0), 0u);
    EXPECT_EQ(unusedFieldOption({"a.gslib"}, withGrid()), "");  // then a classic GSLIB file
    EXPECT_EQ(unusedFieldOption({"a.nc"}, withGrid()),
              "--grid applies to classic GSLIB files only");
}

// A failed load names the file and its cause on one line; no control byte of the file's
// name or of a message reaches the console raw; later lines of a message are indented.
TEST(FieldLoading, AFailedLoadSaysWhichFileAndWhy) {
    const LoadedField missing = loadFieldFile("/nonexistent/winds.nc", {});
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.lines, std::vector<std::string>{
                                 "/nonexistent/winds.nc: cannot open: No such file or directory"});
    EXPECT_EQ(loadFieldFile(::testing::TempDir(), {}).lines.at(0),
              ::testing::TempDir() + ": not a regular file (a folder)");

    const TempFile truncated("truncated.npy", std::string("\x93NUMPY\x01\x00", 8));
    const LoadedField broken = loadFieldFile(truncated.path(), {});
    EXPECT_FALSE(broken.loaded());
    ASSERT_EQ(broken.lines.size(), 1u);
    EXPECT_EQ(broken.lines[0].rfind(truncated.path() + ": ", 0), 0u) << broken.lines[0];

    EXPECT_EQ(printableLine("a\x1b[2Jb\nc\x7f"), "a\\x1b[2Jb c\\x7f");
}

TEST(FieldLoading, AGoodFileLoadsWithItsSpeedLine) {
    // A classic GSLIB file of 2 x 1 x 1 nodes: speeds 3 and 4.
    const TempFile classic("two.dat", "title\n3\nvx\nvy\nvz\n3 0 0\n0 4 0\n");
    ConvertOptions options = withGrid();
    options.grid[1] = options.grid[2] = 1;
    const LoadedField load = loadFieldFile(classic.path(), options);
    ASSERT_TRUE(load.loaded()) << (load.lines.empty() ? "" : load.lines[0]);
    EXPECT_EQ(load.field.U, 2);
    EXPECT_EQ(load.field.components, 3);
    EXPECT_EQ(load.names, (std::vector<std::string>{"vx", "vy", "vz"}));
    EXPECT_EQ(load.lines.back(), classic.path() +
                                     ": speed 3-4, median 4: --divisor 600 crosses the "
                                     "cube in ~300 steps");
}

// The divisor that crosses the cube (2 units) in about 300 steps at the median speed, to
// two significant digits; a still field and a field of one or two components.
TEST(FieldLoading, SpeedLine) {
    EXPECT_EQ(crossingDivisor(3.6), 540);
    EXPECT_EQ(crossingDivisor(3.58), 540);  // 537 to two digits
    EXPECT_EQ(crossingDivisor(0.001), 1);
    EXPECT_EQ(crossingDivisor(1e12), 2147483647);
    EXPECT_EQ(speedLine(fieldOfSpeeds({0.02f, 3.6f, 17.2f})),
              "speed 0.02-17.2, median 3.6: --divisor 540 crosses the cube in ~300 steps");
    EXPECT_EQ(speedLine(fieldOfSpeeds({0.0f, 0.0f, 2.0f})),
              "speed 0-2, median 0: the particles at the median stand still");
    EXPECT_EQ(speedLine(fieldOfSpeeds({-2.0f, 1.0f, 1.0f}, 1)),
              "speed 1-2, median 1: --divisor 150 crosses the cube in ~300 steps");
    EXPECT_EQ(speedLine(VectorField{}), "no samples: the particles stand still");
}

// The field options parse the same on every command line, in both spellings.
TEST(FieldLoading, FieldOptionsParse) {
    const std::vector<std::string> arguments = {"--time=3", "--grid", "4",        "5", "6",
                                                "--vars",   "U,V",    "--grid=1", "x"};
    ConvertOptions options;
    // How many arguments the option at `at` takes, -1 when it is refused.
    const auto taken = [&options](const std::vector<std::string>& arguments, size_t at) {
        size_t count = 0;
        return takeFieldOption(arguments, at, options, count) ? -1 : static_cast<int>(count);
    };
    EXPECT_EQ(taken(arguments, 0), 1);
    EXPECT_EQ(taken(arguments, 1), 4);
    EXPECT_EQ(taken(arguments, 5), 2);
    EXPECT_EQ(taken(arguments, 7), 0);  // three values, not joined
    EXPECT_EQ(taken(arguments, 8), 0);
    EXPECT_EQ(options.time, 3);
    EXPECT_EQ(options.grid[2], 6);
    EXPECT_EQ(options.vars, (std::vector<std::string>{"U", "V"}));
    size_t count = 0;
    const std::optional<Problem> layout = takeFieldOption({"--layout", "yxz"}, 0, options, count);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->cause.rfind("--layout takes xyzc, ", 0), 0u);
    const std::optional<Problem> time = takeFieldOption({"--time", "-1"}, 0, options, count);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->cause, "--time takes an index from 0");
}

// --time T, all and A:B, --steps-per-time and --time-blend, as every command line takes
// them.
TEST(FieldLoading, TimePlaybackOptions) {
    struct Case {
        std::vector<std::string> arguments;
        bool series;
        int64_t first;
        int64_t last;
        int64_t stepsPerTime;
        std::string error;  // of the parse, else of unusedFieldOption on a NetCDF file
    };
    const Case cases[] = {
        {{"--time", "4"}, false, 4, -1, 10, ""},
        {{"--time", "all"}, true, 0, -1, 10, ""},
        {{"--time=2:5", "--steps-per-time", "1"}, true, 2, 5, 1, ""},
        {{"--steps-per-time=1000000", "--time", "3:3"}, true, 3, 3, 1000000, ""},
        {{"--time", "all", "--time", "7"}, false, 7, -1, 10, ""},  // the last one given
        {{"--time", "5:2"}, false, 0, -1, 10, "--time A:B needs A <= B, not 5:2"},
        {{"--time", "2:"}, false, 0, -1, 10, "--time A:B takes two indices from 0"},
        {{"--time", ":4"}, false, 0, -1, 10, "--time A:B takes two indices from 0"},
        {{"--time", "All"}, false, 0, -1, 10, "--time takes an index from 0"},
        {{"--time", "all", "--steps-per-time", "0"},
         true,
         0,
         -1,
         10,
         "--steps-per-time takes 1 to 1000000 steps"},
        {{"--time", "all", "--steps-per-time", "1000001"},
         true,
         0,
         -1,
         10,
         "--steps-per-time takes 1 to 1000000 steps"},
        {{"--steps-per-time", "5"},
         false,
         0,
         -1,
         5,
         "--steps-per-time goes with --time all or --time A:B"},
        {{"--time", "4", "--steps-per-time", "5"},
         false,
         4,
         -1,
         5,
         "--steps-per-time goes with --time all or --time A:B"},
    };
    for (const Case& c : cases) {
        ConvertOptions options;
        std::vector<std::string> rest;
        const std::optional<Problem> problem = takeFieldOptions(c.arguments, options, rest);
        const std::string error =
            problem ? problem->cause : unusedFieldOption({"winds.cdf"}, options);
        EXPECT_EQ(error, c.error) << c.arguments[1];
        if (!c.error.empty() && error.rfind("--steps-per-time goes", 0) != 0) {
            continue;
        }
        EXPECT_EQ(options.timeSeries, c.series) << c.arguments[1];
        EXPECT_EQ(options.time, c.first) << c.arguments[1];
        EXPECT_EQ(options.timeLast, c.last) << c.arguments[1];
        EXPECT_EQ(options.stepsPerTime, c.stepsPerTime) << c.arguments[1];
        EXPECT_TRUE(rest.empty());
    }
    // How the field goes from one time to the next: linear or none, with a range only.
    const std::tuple<std::vector<std::string>, bool, std::string> blends[] = {
        {{"--time", "all", "--time-blend", "none"}, false, ""},
        {{"--time-blend=linear", "--time", "0:3"}, true, ""},
        {{"--time", "all", "--time-blend", "Linear"},
         true,
         "--time-blend takes linear or none, not 'Linear'"},
        {{"--time-blend", "none"}, false, "--time-blend goes with --time all or --time A:B"},
        {{"--time", "2", "--time-blend", "linear"},
         true,
         "--time-blend goes with --time all or --time A:B"},
    };
    for (const auto& [arguments, linear, reason] : blends) {
        ConvertOptions options;
        std::vector<std::string> rest;
        const std::optional<Problem> problem = takeFieldOptions(arguments, options, rest);
        const std::string error =
            problem ? problem->cause : unusedFieldOption({"winds.cdf"}, options);
        EXPECT_EQ(error, reason) << arguments[1];
        EXPECT_EQ(options.timeBlendLinear, linear) << arguments[1];
    }
    ConvertOptions blend;
    const std::optional<Problem> near = setFieldOption("--time-blend", {"lienar"}, blend);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->details, std::vector<std::string>{"did you mean --time-blend linear?"});

    // A file of another format takes no time at all, played or not.
    ConvertOptions all;
    std::vector<std::string> rest;
    ASSERT_EQ(takeFieldOptions({"--time", "all"}, all, rest), std::nullopt);
    EXPECT_EQ(unusedFieldOption({"a.npy"}, all), "--time applies to NetCDF files only");
}

// A file shrunk while it is read is refused as truncated, never ends the process with
// SIGBUS: the mapping alone, and each reader that reads from it (an .npy's data; the BINARY
// values of a VTK legacy file) through both doors, the converter's (readFieldFile) and the
// program's (FieldFile). The file is cut to its first 100 bytes at the reader's first
// progress update, when its data are still to be read.
TEST(FieldLoading, AFileShrunkWhileItIsReadIsTruncated) {
    const std::string shrank = "truncated: the file shrank while it was read";
    // Twice: the second time behind a SIGBUS handler installed since the first (as a tool's
    // cleanup on signals would be), which the guard must put itself in front of.
    struct sigaction before {};
    for (const bool otherHandler : {false, true}) {
        SCOPED_TRACE(otherHandler ? "behind another handler" : "alone");
        if (otherHandler) {
            struct sigaction other {};
            other.sa_handler = [](int) { std::_Exit(99); };
            sigemptyset(&other.sa_mask);
            ASSERT_EQ(::sigaction(SIGBUS, &other, &before), 0);
        }
        const TempFile file("shrinking.bin", std::string(1 << 20, 'x'));
        const MappedFile mapped(file.path(), false, true);
        ASSERT_EQ(::truncate(file.path().c_str(), 100), 0);
        try {
            mapped.whileReading([&] {
                size_t ones = 0;
                for (const char c : mapped.view()) {
                    ones += c == 'x';
                }
                EXPECT_EQ(ones, 100u);  // the rest reads as zeros
            });
            ADD_FAILURE() << "a shrunk file read whole";
        } catch (const ConvertError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(shrank, 0), 0u) << error.what();
        }
    }
    ::sigaction(SIGBUS, &before, nullptr);

    // 32 x 32 x 16 nodes of three float32 components, 192 KiB of values.
    const int64_t nodes = 32 * 32 * 16;
    const std::string values(static_cast<size_t>(nodes) * 3 * 4, '\0');
    std::string npyHeader = "{'descr': '<f4', 'fortran_order': False, 'shape': (32, 32, 16, 3), }";
    npyHeader += std::string(117 - npyHeader.size(), ' ') + "\n";
    const std::string npy = std::string("\x93NUMPY\x01\x00", 8) + "v" + '\0' + npyHeader + values;
    const std::string vtk =
        "# vtk DataFile Version 3.0\nshrinking\nBINARY\nDATASET STRUCTURED_POINTS\n"
        "DIMENSIONS 32 32 16\nPOINT_DATA " +
        std::to_string(nodes) + "\nVECTORS v float\n" + values;
    for (const auto& [name, content] :
         {std::pair{"shrinking.npy", npy}, std::pair{"shrinking.vtk", vtk}}) {
        SCOPED_TRACE(name);
        const TempFile file(name, content);
        const FieldFormat& format = *formatOfPath(file.path());
        bool cut = false;
        Progress cutting([&](const char*, int64_t, int64_t) {
            if (!cut) {
                cut = true;
                EXPECT_EQ(::truncate(file.path().c_str(), 100), 0);
            }
        });
        try {
            readFieldFile(format, file.path(), {}, cutting);
            ADD_FAILURE() << "read whole";
        } catch (const ConvertError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(shrank, 0), 0u) << error.what();
        }
        EXPECT_TRUE(cut);

        std::ofstream(file.path(), std::ios::binary) << content;
        cut = false;
        std::optional<Problem> problem;
        const std::unique_ptr<FieldFile> opened = FieldFile::open(file.path(), format, {}, problem);
        ASSERT_TRUE(opened) << problem->cause;
        ConvertedField slice;
        problem = opened->read(0, slice, cutting);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->cause.rfind(shrank, 0), 0u) << problem->cause;
        EXPECT_TRUE(cut);
    }
}

// A grid stored north first or west going is turned round: each node's velocity moves with
// its place, so that node (i, j) holds what the file gives at the i-th longitude from the
// west and the j-th latitude from the south; a grid of no known axis, or already ascending,
// stays as it is.
TEST(FieldLoading, GeographicAxesAreTurnedEastAndNorth) {
    // u holds the node's longitude, v its latitude, as stored: 3 longitudes, 2 latitudes, 2
    // levels.
    const struct {
        std::vector<double> longitudes, latitudes;
        const char* lonUnits;
        bool turned;
    } cases[] = {
        {{0, 120, 240}, {60, -60}, "degrees_east", true},   // north first
        {{240, 120, 0}, {-60, 60}, "degrees_east", true},   // west going
        {{240, 120, 0}, {60, -60}, "degrees_east", true},   // both
        {{0, 120, 240}, {-60, 60}, "degrees_east", false},  // already east and north
        {{240, 120, 0}, {-60, 60}, "m", false},             // x is no longitude
    };
    for (const auto& c : cases) {
        VectorField field;
        field.U = 3;
        field.V = 2;
        field.W = 2;
        field.components = 2;
        field.samples = std::make_unique<float[]>(3 * 2 * 2 * 2);
        for (int k = 0; k < 2; ++k) {
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 3; ++i) {
                    float* node = &field.samples[nodeIndex(i, j, k, 3, 2) * 2];
                    node[0] = static_cast<float>(c.longitudes[i] + k);
                    node[1] = static_cast<float>(c.latitudes[j]);
                }
            }
        }
        AxisCoordinate axes[3] = {{"lon", c.lonUnits, "", "", c.longitudes},
                                  {"lat", "degrees_north", "", "", c.latitudes},
                                  {"level", "m", "", "", {10, 20}}};
        EXPECT_EQ(orientGeographicAxes(field, axes), c.turned) << c.lonUnits;
        for (int k = 0; k < 2; ++k) {
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 3; ++i) {
                    const float* node = &field.samples[nodeIndex(i, j, k, 3, 2) * 2];
                    EXPECT_EQ(node[0], axes[0].values[i] + k) << i << " " << j << " " << k;
                    EXPECT_EQ(node[1], axes[1].values[j]) << i << " " << j << " " << k;
                }
            }
        }
        if (std::string(c.lonUnits) == "degrees_east") {
            EXPECT_LT(axes[0].values.front(), axes[0].values.back());
            EXPECT_LT(axes[1].values.front(), axes[1].values.back());
        }
        EXPECT_EQ(axes[2].values, (std::vector<double>{10, 20}));
    }
}
