// The plate carrée between the Earth and the scene: nodes at the centres of their cells, the
// inverse of the forward mapping, and the shorelines placed through it to the last bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geo/GridGeometry.h"
#include "geo/Projection.h"
#include "geo/Shorelines.h"

namespace {

// A grid of U longitudes from `lon0` and V latitudes from `lat0`, `step` degrees apart, as
// the loader hands its coordinates over.
struct Grid {
    // Streamed into the failure messages, since each test loops over several grids and a bare
    // mismatch would not say which one failed.
    const char* name;
    // Degrees, at the centre of the first cell and not at its edge: with lon0 = 0 and step = 2.5
    // the first cell runs from -1.25 to 1.25.
    double lon0, lat0, step;
    int32_t U, V;
};

// The first grid has nodes on both poles, so its outer cells reach to latitudes -91.25 and 91.25.
// The second ends exactly at -90 and 90. The third spans 10 by 3.7 degrees and so does not close
// around the Earth.
const Grid grids[] = {
    {"global 2.5 degrees from 0", 0.0, -90.0, 2.5, 144, 73},
    {"global 1 degree from -180", -180.0, -89.5, 1.0, 360, 180},
    {"regional 0.1 degree", 5.05, 40.025, 0.1, 100, 37},
};

// Builds the geometry from per-node coordinates. Each one is computed as start + index * step, not
// by repeated addition, so rounding does not pile up and the tests can recompute the same doubles.
// The third axis stays empty, to go with a depth of 1.
GridGeometry geometryOf(const Grid& grid) {
    AxisCoordinate axes[3];
    for (int32_t i = 0; i < grid.U; ++i) axes[0].values.push_back(grid.lon0 + i * grid.step);
    for (int32_t j = 0; j < grid.V; ++j) axes[1].values.push_back(grid.lat0 + j * grid.step);
    axes[0].units = "degrees_east";
    axes[1].units = "degrees_north";
    return gridGeometry(axes, grid.U, grid.V, 1);
}

}  // namespace

// Checks the forward mapping node by node along each axis, then the inverse at two opposite
// corners, which fixes the outer edges as well as the centres.
TEST(Projection, NodesAtTheCentresOfTheirCells) {
    for (const Grid& grid : grids) {
        const GridGeometry geometry = geometryOf(grid);
        // Fatal, because the projection checks below mean nothing for a geometry not recognised as
        // longitude and latitude.
        ASSERT_TRUE(geometry.longitudeLatitude) << grid.name;
        const Projection projection = projectionOf(geometry, grid.U, grid.V);
        EXPECT_EQ(projection.kind(), ProjectionKind::plateCarree);
        // The exact comparison of doubles holds here: 144 * 2.5 and 360 * 1.0 are 360 without
        // rounding, while the regional grid gives about 10.
        EXPECT_EQ(projection.wraps(), grid.U * grid.step == 360.0) << grid.name;
        EXPECT_NEAR(projection.seamLongitude(), grid.lon0 - grid.step / 2, 1e-9) << grid.name;
        for (int32_t i = 0; i < grid.U; ++i) {
            const ScenePoint p = projection.forward(grid.lon0 + i * grid.step, grid.lat0);
            // The scene's width of 2 is split into U cells, and node i sits in the middle of its
            // own: with U = 144, node 0 lies at -1 + 1/144 and node 143 at -1 + 287/144, half a
            // cell short of 1.
            EXPECT_NEAR(p.x, -1.0 + (2.0 * i + 1.0) / grid.U, 1e-12) << grid.name << ", i " << i;
        }
        for (int32_t j = 0; j < grid.V; ++j) {
            const ScenePoint p = projection.forward(grid.lon0, grid.lat0 + j * grid.step);
            EXPECT_NEAR(p.y, -1.0 + (2.0 * j + 1.0) / grid.V, 1e-12) << grid.name << ", j " << j;
        }
        // The cube's faces are the outer edges of the first and last cells.
        const GeoPoint southWest = projection.inverse(-1.0, -1.0);
        // On a grid that wraps, x = 1 must give the east edge and not fold back to the west one:
        // 143.5 * 2.5 = 358.75 for the first grid, a full turn from its seam at -1.25.
        const GeoPoint northEast = projection.inverse(1.0, 1.0);
        EXPECT_NEAR(southWest.lon, grid.lon0 - grid.step / 2, 1e-9) << grid.name;
        EXPECT_NEAR(southWest.lat, grid.lat0 - grid.step / 2, 1e-9) << grid.name;
        EXPECT_NEAR(northEast.lon, grid.lon0 + (grid.U - 0.5) * grid.step, 1e-9) << grid.name;
        // Latitude is not clamped at the poles: the first grid expects 72.5 * 2.5 - 90 = 91.25
        // here.
        EXPECT_NEAR(northEast.lat, grid.lat0 + (grid.V - 0.5) * grid.step, 1e-9) << grid.name;
    }
}

TEST(Projection, InverseUndoesForward) {
    for (const Grid& grid : grids) {
        const Projection projection = projectionOf(geometryOf(grid), grid.U, grid.V);
        // x stops at 0.999 because on a wrapping grid -1 and 1 are the same meridian, so a round
        // trip from 1 could come back on the other face. Latitude has no such seam, so y includes
        // both ends.
        for (const double x : {-1.0, -0.731, 0.0, 0.2468, 0.999}) {
            for (const double y : {-1.0, -0.05, 0.5, 1.0}) {
                const GeoPoint g = projection.inverse(x, y);
                // For x = -1 the inverse yields the seam longitude itself, and the forward mapping
                // has to put it back on the west face.
                const ScenePoint back = projection.forward(g.lon, g.lat);
                EXPECT_NEAR(back.x, x, 1e-13) << grid.name << " at " << x << ", " << y;
                EXPECT_NEAR(back.y, y, 1e-13) << grid.name << " at " << x << ", " << y;
                const ScenePoint s = projection.forward(g.lon, g.lat);
                const GeoPoint again = projection.inverse(s.x, s.y);
                // The tolerance is in degrees, so it is wider than the one in scene units: on a
                // global grid one unit of x is 180 degrees, which turns 1e-13 into 1.8e-11.
                EXPECT_NEAR(again.lon, g.lon, 1e-10) << grid.name;
                EXPECT_NEAR(again.lat, g.lat, 1e-10) << grid.name;
            }
        }
    }
}

// Lines placed through the projection give the floats the placement gave before it went
// through one, to the bit: seams at several west edges, lines cut at a region's edges and
// past the poles. The expected floats were placed by that earlier code.
TEST(Projection, PlacesLinesAsBefore) {
    // The second line writes its longitudes in two ranges, 358.1 and then 1.7, so it must be
    // joined the short way round. The third does the same across 180 degrees.
    const GeoLines lines = {
        {{10.3, 5.7}, {20.9, -3.1}, {25.05, 12.345}},
        {{358.1, 10.2}, {1.7, 20.9}, {-3.3, 30.3}},
        {{-179.3, 1.1}, {179.2, -4.4}, {17.9, 40.1}, {19.6, 41.7}},
        {{-20.1, 40.0}, {0.3, 44.4}, {40.0, 50.2}, {30.1, 60.0}, {-5.5, 36.6}},
        {{100.0, 85.0}, {101.0, 95.0}, {102.5, -95.0}},
    };
    // A line cut at the seam ends at x = 1 and resumes at x = -1 with the same y. In the first
    // case the second line crosses -1.25 twice and becomes pieces of 2, 3 and 2 points. In the
    // region only the third and fourth lines leave anything, as one piece and three.
    const struct {
        const char* name;
        Projection projection;
        // Piece k takes count[k] points from point first[k] on, so first is the running sum of
        // count: 3, 2, 3 gives 0, 3, 5.
        std::vector<int32_t> first, count;
        // x and y alternate, two floats to a point: the first case has 27 points and 54 floats.
        // Hexadecimal literals state each float exactly, with no decimal rounding.
        std::vector<float> xy;
    } cases[] = {
        {"global 2.5 degrees from 0",
         Projection::plateCarree(-1.25, 360.0, -91.25, 182.5, true),
         {0, 3, 5, 8, 10, 14, 16, 21, 23, 25},
         {3, 2, 3, 2, 4, 2, 5, 2, 2, 2},
         {-0x1.df258cp-1f, 0x1.ffb82ep-5f,  -0x1.c0fedcp-1f, -0x1.164db6p-5f, -0x1.b530ecp-1f,
          0x1.1511b4p-3f,  0x1.fe26bp-1f,   0x1.c9dabp-4f,   0x1p+0f,         0x1.10499p-3f,
          -0x1p+0f,        0x1.10499p-3f,   -0x1.f79bep-1f,  0x1.d5138p-3f,   -0x1p+0f,
          0x1.28c65cp-2f,  0x1p+0f,         0x1.28c65cp-2f,  0x1.fa2b3cp-1f,  0x1.54062cp-2f,
          0x1.62fc96p-7f,  0x1.8b02f2p-7f,  0x1.47ae14p-9f,  -0x1.8b02f2p-5f, -0x1.c98766p-1f,
          0x1.c1ffb8p-2f,  -0x1.c4b17ep-1f, 0x1.d3f438p-2f,  0x1.ca61dap-1f,  0x1.c0e07p-2f,
          0x1p+0f,         0x1.ee8062p-2f,  -0x1p+0f,        0x1.ee8062p-2f,  -0x1.fb9754p-1f,
          0x1.f240cep-2f,  -0x1.8aaaaap-1f, 0x1.19ab8ep-1f,  -0x1.a6d3ap-1f,  0x1.50a854p-1f,
          -0x1p+0f,        0x1.ba1232p-2f,  0x1p+0f,         0x1.ba1232p-2f,  0x1.f3e93ep-1f,
          0x1.9ab8e2p-2f,  -0x1.cp-2f,      0x1.dcee78p-1f,  -0x1.bc71c8p-2f, 0x1p+0f,
          -0x1.ba2488p-2f, 0x1p+0f,         -0x1.b1f23ap-2f, -0x1p+0f}},
        {"global 2.5 degrees from 18.75 east",
         Projection::plateCarree(18.75, 360.0, -91.25, 182.5, true),
         {0, 2, 5, 8, 11, 14, 16, 19, 23, 25, 27},
         {2, 3, 3, 3, 3, 2, 3, 4, 2, 2, 2},
         {0x1.e7f6e6p-1f,  0x1.ffb82ep-5f,  0x1p+0f,         -0x1.d8408ep-7f, -0x1p+0f,
          -0x1.d8408ep-7f, -0x1.f9e26ap-1f, -0x1.164db6p-5f, -0x1.ee147ap-1f, 0x1.1511b4p-3f,
          0x1.c5432p-1f,   0x1.c9dabp-4f,   0x1.cf8092p-1f,  0x1.d5138p-3f,   0x1.c147aep-1f,
          0x1.54062cp-2f,  -0x1.9abcep-4f,  0x1.8b02f2p-7f,  -0x1.bcdf02p-4f, -0x1.8b02f2p-5f,
          -0x1p+0f,        0x1.bf5e0ap-2f,  0x1p+0f,         0x1.bf5e0ap-2f,  0x1.fd950cp-1f,
          0x1.c1ffb8p-2f,  0x1p+0f,         0x1.caf9f8p-2f,  -0x1p+0f,        0x1.caf9f8p-2f,
          -0x1.fd950cp-1f, 0x1.d3f438p-2f,  0x1.917e4cp-1f,  0x1.c0e07p-2f,   0x1.cb851ep-1f,
          0x1.f240cep-2f,  0x1p+0f,         0x1.08403p-1f,   -0x1p+0f,        0x1.08403p-1f,
          -0x1.c38e38p-1f, 0x1.19ab8ep-1f,  -0x1.dfb72ep-1f, 0x1.50a854p-1f,  -0x1p+0f,
          0x1.26cc2ep-1f,  0x1p+0f,         0x1.26cc2ep-1f,  0x1.bb05bp-1f,   0x1.9ab8e2p-2f,
          -0x1.18e38ep-1f, 0x1.dcee78p-1f,  -0x1.171c72p-1f, 0x1p+0f,         -0x1.15f5d2p-1f,
          0x1p+0f,         -0x1.11dcacp-1f, -0x1p+0f}},
        {"global 1 degree from 180.5 west",
         Projection::plateCarree(-180.5, 360.0, -90.5, 181.0, true),
         {0, 3, 6, 8, 12, 17, 19},
         {3, 3, 2, 4, 5, 2, 2},
         {0x1.eb851ep-5f,  0x1.01fae8p-4f,  0x1.e6f80ap-4f,  -0x1.189c26p-5f, 0x1.22b3c4p-3f,
          0x1.175d84p-3f,  -0x1.fdb976p-8f, 0x1.cda60cp-4f,  0x1.907f6ep-7f,  0x1.d8f6aap-3f,
          -0x1.fdb976p-7f, 0x1.56d78cp-2f,  -0x1.fc963p-1f,  0x1.8e48fcp-7f,  -0x1p+0f,
          -0x1.2ab6bcp-5f, 0x1p+0f,         -0x1.2ab6bcp-5f, 0x1.ff258cp-1f,  -0x1.8e48fcp-5f,
          0x1.a2b3c4p-4f,  0x1.c5ba6ap-2f,  0x1.c962fcp-4f,  0x1.d7d5p-2f,    -0x1.be0246p-4f,
          0x1.c498cp-2f,   0x1.234568p-8f,  0x1.f661ep-2f,   0x1.ccccccp-3f,  0x1.1c0122p-1f,
          0x1.5c28f6p-3f,  0x1.53729p-1f,   -0x1.c71c72p-6f, 0x1.9e204p-2f,   0x1.1ddddep-1f,
          0x1.e0e24cp-1f,  0x1.1f6e5ep-1f,  0x1p+0f,         0x1.20cfeap-1f,  0x1p+0f,
          0x1.24e072p-1f,  -0x1p+0f}},
        {"a region",
         Projection::plateCarree(-12.3, 47.1, 33.7, 21.9, false),
         {0, 3, 6, 8},
         {3, 3, 2, 2},
         {0x1p+0f,         -0x1.aec136p-1f, 0x1.2127aep-2f,  -0x1.a97f6ap-2f, 0x1.6b1306p-2f,
          -0x1.13df44p-2f, -0x1p+0f,        -0x1.1585bep-2f, -0x1.dc209cp-2f, -0x1.76105ep-6f,
          0x1p+0f,         0x1.bff846p-2f,  0x1p+0f,         0x1.f43142p-1f,  0x1.fa742ep-1f,
          0x1p+0f,         0x1.08486ep-1f,  0x1p+0f,         -0x1.6c294ep-1f, -0x1.7866dep-1f}},
    };
    for (const auto& c : cases) {
        const SceneLines placed = placeLines(lines, c.projection);
        EXPECT_EQ(placed.first, c.first) << c.name;
        EXPECT_EQ(placed.count, c.count) << c.name;
        // Compared without a tolerance, so even a reordering of the arithmetic that changes the
        // last bit of one coordinate fails here.
        EXPECT_EQ(placed.xy, c.xy) << c.name;
    }
}
