// Values a file marks missing (fill values, missing_value, NaN): the program's loads keep them
// as nodes without data, NaN in every component, counted and said; a conversion writes 0; a
// field without one node of data is refused. The files are written by netCDF4-python, numpy
// and VTK's own writers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loading/FieldFile.h"
#include "loading/FieldLoading.h"
#include "readers/Formats.h"
#include "series/FieldSeries.h"

namespace {

// The fields' grid: x, y, z.
constexpr int U = 4, V = 3, W = 2;
constexpr int64_t nodes = U * V * W;

// Every writer writes the same field: u = 1 + i + 10 j + 100 k, v = -u and, with three
// components, w = 0.5; u missing in the west half (i < 2), v missing at (3, 0, k) only, so
// that 14 of the 24 nodes have no velocity and 14 values are missing.
double uAt(int i, int j, int k) {
    return 1.0 + i + 10.0 * j + 100.0 * k;
}
bool missingAt(int i, int j) {
    return i < 2 || (i == 3 && j == 0);
}
constexpr int64_t missingNodes = 14;
constexpr int64_t missingValues = 14;

// Writes the files below into sys.argv[1].
const char* const writers = R"(import sys, numpy as np, netCDF4, vtk
from vtk.util import numpy_support
folder = sys.argv[1]
z, y, x = np.meshgrid(np.arange(2), np.arange(3), np.arange(4), indexing='ij')
u = 1.0 + x + 10.0 * y + 100.0 * z
v = -u
w = np.full(u.shape, 0.5)
u_gone = x < 2
v_gone = (x == 3) & (y == 0)

def netcdf(name, form, kind, components, mark):
    with netCDF4.Dataset(folder + '/' + name, 'w', format=form) as d:
        for dim, n in (('z', 2), ('y', 3), ('x', 4)):
            d.createDimension(dim, n)
        for var, data, gone in zip(('u', 'v', 'w')[:components], (u, v, w), (u_gone, v_gone, None)):
            mark(d, var, data, gone)

def fill_float(d, var, data, gone):
    out = d.createVariable(var, 'f4', ('z', 'y', 'x'), fill_value=np.float32(-9999))
    out[:] = np.ma.masked_array(data, gone if gone is not None else False)

def missing_value(d, var, data, gone):
    out = d.createVariable(var, 'f8', ('z', 'y', 'x'))
    out.set_auto_maskandscale(False)
    out.missing_value = -999.0
    out[:] = np.where(gone, -999.0, data) if gone is not None else data

def packed(d, var, data, gone):
    out = d.createVariable(var, 'i2', ('z', 'y', 'x'), fill_value=np.int16(-32767))
    out.scale_factor = 0.5
    out.add_offset = 0.0
    out[:] = np.ma.masked_array(data, gone if gone is not None else False)

netcdf('fill.nc', 'NETCDF4', 'f4', 2, fill_float)
netcdf('missing_value.nc', 'NETCDF3_CLASSIC', 'f8', 3, missing_value)
netcdf('packed.nc', 'NETCDF4_CLASSIC', 'i2', 2, packed)

def with_nan(data, gone):
    return np.where(gone, np.nan, data) if gone is not None else data
zyxc = np.stack([with_nan(u, u_gone), with_nan(v, v_gone), w], axis=-1)
np.save(folder + '/float32.npy', zyxc.transpose(2, 1, 0, 3).astype(np.float32))
np.save(folder + '/float64.npy', zyxc[..., :2].transpose(2, 1, 0, 3).astype(np.float64))
np.savez_compressed(folder + '/arrays.npz', u=with_nan(u, u_gone).transpose(2, 1, 0),
                    v=with_nan(v, v_gone).transpose(2, 1, 0))

image = vtk.vtkImageData()
image.SetDimensions(4, 3, 2)
vectors = numpy_support.numpy_to_vtk(zyxc.reshape(-1, 3).astype(np.float32), deep=1)
vectors.SetName('velocity')
image.GetPointData().SetVectors(vectors)
for writer, name in ((vtk.vtkXMLImageDataWriter(), 'image.vti'),
                     (vtk.vtkStructuredPointsWriter(), 'points.vtk')):
    if name.endswith('.vtk'):
        writer.SetFileTypeToBinary()
    writer.SetFileName(folder + '/' + name)
    writer.SetInputData(image)
    writer.Write()

# Nothing to move particles by: u missing everywhere (v is not), and NaN throughout.
with netCDF4.Dataset(folder + '/nothing.nc', 'w') as d:
    for dim, n in (('y', 3), ('x', 4)):
        d.createDimension(dim, n)
    d.createVariable('u', 'f4', ('y', 'x'), fill_value=np.float32(-9999))[:] = np.ma.masked_all((3, 4))
    d.createVariable('v', 'f4', ('y', 'x'))[:] = np.ones((3, 4))
np.save(folder + '/nothing.npy', np.full((4, 3, 1, 3), np.nan, np.float32))

# Three times of 4 x 3 nodes: time 0 with the field's west half missing, time 1 with no
# data at all, time 2 whole.
with netCDF4.Dataset(folder + '/times.nc', 'w') as d:
    for dim, n in (('time', 3), ('y', 3), ('x', 4)):
        d.createDimension(dim, n)
    gone = np.stack([u_gone[0], np.full((3, 4), True), np.full((3, 4), False)])
    for var, data in (('u', u[0]), ('v', v[0])):
        d.createVariable(var, 'f4', ('time', 'y', 'x'), fill_value=np.float32(-9999))[:] = \
            np.ma.masked_array(np.broadcast_to(data, (3, 3, 4)), gone)
)";

// The files of `writers`, written once for every test here, in a folder of their own.
class Written {
public:
    Written() {
        char name[] = "/tmp/flowmote-missing-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        folder_ = name;
        const std::string script = folder_ + "/write.py";
        std::ofstream(script) << writers;
        const std::string command = "/usr/bin/python3 " + script + " " + folder_;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    ~Written() {
        if (!folder_.empty()) {
            std::system(("rm -rf " + folder_).c_str());
        }
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

const Written& written() {
    static const Written files;
    return files;
}

struct Case {
    const char* file;
    int components;
};

const Case cases[] = {
    {"fill.nc", 2},     {"missing_value.nc", 3}, {"packed.nc", 2}, {"float32.npy", 3},
    {"float64.npy", 2}, {"arrays.npz", 2},       {"image.vti", 3}, {"points.vtk", 3},
};

// The sample the source gives for component c of node (i, j, k).
double sourceValue(int c, int i, int j, int k) {
    return c == 0 ? uAt(i, j, k) : c == 1 ? -uAt(i, j, k) : 0.5;
}

}  // namespace

// As the program loads them: each node without a velocity is NaN in all its components
// (node (3, 0, k) has a u but no v), every other node holds the file's values exactly; the
// nodes are counted and said on a line of their own, before the speed line; the speeds are
// those of the nodes with data.
TEST(MissingValues, TheProgramLoadsNodesWithoutDataAsNaN) {
    for (const Case& c : cases) {
        const std::string path = written().path(c.file);
        SCOPED_TRACE(path);
        const LoadedField load = loadFieldFile(path, {});
        ASSERT_TRUE(load.loaded()) << (load.lines.empty() ? "" : load.lines[0]);
        const VectorField& field = load.field;
        ASSERT_EQ(field.U, U);
        ASSERT_EQ(field.V, V);
        ASSERT_EQ(field.W, W);
        ASSERT_EQ(field.components, c.components);
        EXPECT_EQ(load.zeroedValues, missingValues);
        EXPECT_EQ(load.missingNodes, missingNodes);
        double slowest = INFINITY;
        for (int k = 0; k < W; ++k) {
            for (int j = 0; j < V; ++j) {
                for (int i = 0; i < U; ++i) {
                    const float* node = &field.samples[nodeIndex(i, j, k, U, V) * c.components];
                    double squared = 0.0;
                    for (int n = 0; n < c.components; ++n) {
                        if (missingAt(i, j)) {
                            EXPECT_TRUE(std::isnan(node[n])) << i << " " << j << " " << k;
                        } else {
                            EXPECT_EQ(node[n], static_cast<float>(sourceValue(n, i, j, k)))
                                << i << " " << j << " " << k;
                            squared += node[n] * static_cast<double>(node[n]);
                        }
                    }
                    if (!missingAt(i, j)) {
                        slowest = std::min(slowest, std::sqrt(squared));
                    }
                }
            }
        }
        ASSERT_GE(load.lines.size(), 2u);
        EXPECT_EQ(load.lines[load.lines.size() - 2],
                  path +
                      ": 14 of 24 nodes have no data (fill values, missing_value or NaN): "
                      "particles are not born there and are reborn on entering them");
        EXPECT_EQ(load.lines.back().rfind(path + ": speed ", 0), 0u) << load.lines.back();
        EXPECT_FLOAT_EQ(fieldSpeedRange(field).low, static_cast<float>(slowest));
    }
}

// As flowmote-field convert reads them (missing values not kept): 0 for each missing value,
// counted, and no NaN anywhere.
TEST(MissingValues, AConversionReadsThemAsZero) {
    for (const Case& c : cases) {
        const std::string path = written().path(c.file);
        SCOPED_TRACE(path);
        std::optional<Problem> problem;
        const std::unique_ptr<FieldFile> file =
            FieldFile::open(path, *formatOfPath(path), {}, problem);
        ASSERT_FALSE(problem);
        ConvertedField converted;
        Progress quiet;
        problem = file->read(0, converted, quiet);
        ASSERT_FALSE(problem) << problem->cause;
        EXPECT_EQ(converted.zeroedValues, missingValues);
        EXPECT_EQ(converted.missingNodes, 0);
        for (int k = 0; k < W; ++k) {
            for (int j = 0; j < V; ++j) {
                for (int i = 0; i < U; ++i) {
                    const float* node =
                        &converted.field.samples[nodeIndex(i, j, k, U, V) * c.components];
                    for (int n = 0; n < c.components; ++n) {
                        const bool gone = (n == 0 && i < 2) || (n == 1 && i == 3 && j == 0);
                        EXPECT_EQ(node[n],
                                  gone ? 0.0f : static_cast<float>(sourceValue(n, i, j, k)))
                            << i << " " << j << " " << k;
                    }
                }
            }
        }
    }
}

// A field without one node of data is refused as a file that cannot be read, naming its
// velocity components; a node missing only one of them counts as missing.
TEST(MissingValues, AFieldWithNoDataIsRefused) {
    const struct {
        const char* file;
        const char* names;
    } refused[] = {{"nothing.nc", "\"u\", \"v\""}, {"nothing.npy", "\"vx\", \"vy\", \"vz\""}};
    for (const auto& c : refused) {
        const std::string path = written().path(c.file);
        SCOPED_TRACE(path);
        const LoadedField load = loadFieldFile(path, {});
        EXPECT_FALSE(load.loaded());
        ASSERT_TRUE(load.problem);
        EXPECT_EQ(load.problem->status, ExitStatus::unreadableFile);
        EXPECT_EQ(load.lines, std::vector<std::string>{path + ": every node of " + c.names +
                                                       " is missing (no value to move "
                                                       "particles by)"});
    }
}

// The nodes are marked by their velocity (components 0 to 2): a NaN in any of them makes
// the whole node NaN, one in a fourth component does not; a field without samples has none.
TEST(MissingValues, MarkingTheNodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t components;
        std::vector<float> samples;  // two nodes
        std::vector<bool> missing;
    } cases[] = {
        {1, {nan, 2}, {true, false}},
        {2, {1, 2, 3, nan}, {false, true}},
        {3, {1, nan, 3, 4, 5, 6}, {true, false}},
        {3, {nan, nan, nan, 4, 5, nan}, {true, true}},
        {4, {1, 2, 3, nan, 5, 6, nan, 8}, {false, true}},
        {3, {1, 2, 3, 4, 5, 6}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.components << " components");
        VectorField field;
        field.U = 2;
        field.V = field.W = 1;
        field.components = c.components;
        field.samples = std::make_unique<float[]>(c.samples.size());
        std::copy(c.samples.begin(), c.samples.end(), field.samples.get());
        int64_t expected = 0;
        for (size_t node = 0; node < 2; ++node) {
            expected += c.missing[node];
        }
        EXPECT_EQ(markMissingNodes(field), expected);
        for (size_t n = 0; n < c.samples.size(); ++n) {
            const size_t node = n / static_cast<size_t>(c.components);
            if (c.missing[node]) {
                EXPECT_TRUE(std::isnan(field.samples[n])) << n;
            } else {
                EXPECT_EQ(std::memcmp(&field.samples[n], &c.samples[n], sizeof(float)), 0) << n;
            }
        }
    }
    VectorField empty;
    EXPECT_EQ(markMissingNodes(empty), 0);
}

// The speeds said of a field are those of its nodes with data: range, median and divisor
// over them alone, wherever the missing nodes lie (the median's sample takes the first node
// with data of each run); a field with none gives no range.
TEST(MissingValues, SpeedsOfTheNodesWithData) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VectorField field;
    field.U = 6;
    field.V = field.W = 1;
    field.components = 1;
    field.samples = std::make_unique<float[]>(6);
    const float speeds[] = {nan, 0.5f, nan, 3.6f, 17.2f, nan};
    std::copy(std::begin(speeds), std::end(speeds), field.samples.get());
    EXPECT_EQ(speedLine(field),
              "speed 0.5-17.2, median 3.6: --divisor 540 crosses the cube in ~300 steps");
    EXPECT_EQ(fieldSpeedRange(field).low, 0.5f);
    EXPECT_EQ(fieldSpeedRange(field).high, 17.2f);

    std::fill_n(field.samples.get(), 6, nan);
    EXPECT_EQ(fieldSpeedRange(field).low, 0.0f);
    EXPECT_EQ(fieldSpeedRange(field).high, 0.0f);
    EXPECT_EQ(speedLine(field), "no node has data: the particles stand still");
}

// The slices of a series played by the program's options are marked as a load marks them;
// a slice without data is a slice that cannot be read (the one before stays, and one line
// says why), and the next whole one plays.
TEST(MissingValues, TheSlicesOfASeries) {
    const std::string path = written().path("times.nc");
    ConvertOptions options;
    options.timeSeries = true;
    options.stepsPerTime = 1;
    std::unique_ptr<FieldSeries> series;
    std::vector<std::string> lines;
    ASSERT_FALSE(FieldSeries::open(path, keepingMissing(options), series, lines));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        path + ": 6 of 12 nodes have no data (fill values, missing_value or NaN): "
                               "particles are not born there and are reborn on entering them"),
              lines.end());
    const auto nanNodes = [](const VectorField& field) {
        int64_t count = 0;
        for (int64_t node = 0; node < int64_t{field.U} * field.V * field.W; ++node) {
            count += std::isnan(field.samples[node * 2]) && std::isnan(field.samples[node * 2 + 1]);
        }
        return count;
    };
    EXPECT_EQ(nanNodes(series->current().field), 6);
    EXPECT_EQ(nanNodes(series->sliceForStep(1).field), 6);  // time 0's field stays
    EXPECT_EQ(series->stats().failedLoads, 1);
    EXPECT_EQ(series->takeProblems(),
              std::vector<std::string>{path + ": every node of \"u\", \"v\" is missing (no value "
                                              "to move particles by)"});
    const FieldSeries::Slice& whole = series->sliceForStep(2);
    EXPECT_EQ(whole.time, 2);
    EXPECT_EQ(nanNodes(whole.field), 0);
}
