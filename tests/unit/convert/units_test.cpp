// Units as CF files spell them, and step durations as a command line gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "convert/CfUnits.h"
#include "convert/GridGeometry.h"

TEST(CfUnits, SpeedsInTheirSpellings) {
    const struct {
        const char* units;
        std::optional<double> metres;
        const char* standard;  // the unit as the legend writes it
    } cases[] = {
        {"m s-1", 1.0, "m/s"},
        {"m/s", 1.0, "m/s"},
        {"M/S", 1.0, "m/s"},
        {"m s**-1", 1.0, "m/s"},
        {" m  s-1 ", 1.0, "m/s"},
        {"m.s-1", 1.0, "m/s"},
        {"ms-1", 1.0, "m/s"},
        {"meter/second", 1.0, "m/s"},
        {"metres per second", 1.0, "m/s"},
        {"cm/s", 0.01, "cm/s"},
        {"cm s-1", 0.01, "cm/s"},
        {"km/h", 1000.0 / 3600.0, "km/h"},
        {"knots", 0.514444, "kn"},
        {"kt", 0.514444, "kn"},
        {"mm/s", 0.001, "mm/s"},
        {"KM/H", 1000.0 / 3600.0, "km/h"},
        {"kts", 0.514444, "kn"},
        {"degC", std::nullopt, nullptr},
        {"psu", std::nullopt, nullptr},
        {"K", std::nullopt, nullptr},
        {"Pa", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
        {"m", std::nullopt, nullptr},
        {"m s-2", std::nullopt, nullptr},
        {"s-1", std::nullopt, nullptr},
        {"m2 s-1", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<double> metres = metresPerSecond(c.units);
        ASSERT_EQ(metres.has_value(), c.metres.has_value()) << c.units;
        if (metres) {
            EXPECT_NEAR(*metres, *c.metres, 1e-6) << c.units;
        }
        EXPECT_EQ(standardSpeedUnit(c.units).value_or("none"), c.standard ? c.standard : "none")
            << c.units;
    }
}

TEST(CfUnits, GeographicAxesAndLengths) {
    const struct {
        const char* units;
        GeographicAxis axis;
    } axes[] = {
        {"degrees_east", GeographicAxis::longitude}, {"degree_E", GeographicAxis::longitude},
        {"degreesE", GeographicAxis::longitude},     {"Degrees_East", GeographicAxis::longitude},
        {"degrees_north", GeographicAxis::latitude}, {"degree_N", GeographicAxis::latitude},
        {"degreeN", GeographicAxis::latitude},       {"degrees", GeographicAxis::none},
        {"degrees_west", GeographicAxis::none},      {"m", GeographicAxis::none},
    };
    for (const auto& c : axes) {
        EXPECT_EQ(geographicAxisOf(c.units), c.axis) << c.units;
    }
    // Without units, the standard name says it; units that say otherwise win.
    EXPECT_EQ(geographicAxisOf("", "longitude"), GeographicAxis::longitude);
    EXPECT_EQ(geographicAxisOf("", "latitude"), GeographicAxis::latitude);
    EXPECT_EQ(geographicAxisOf("m", "latitude"), GeographicAxis::none);
    EXPECT_EQ(geographicAxisOf("", "projection_x_coordinate"), GeographicAxis::none);
    EXPECT_EQ(metresPerUnit("m"), 1.0);
    EXPECT_EQ(metresPerUnit("Kilometres"), 1000.0);
    EXPECT_EQ(metresPerUnit("degrees_east"), std::nullopt);
}

TEST(CfUnits, Durations) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"900", 900.0},        {"15min", 900.0},
        {"1.5h", 5400.0},      {"6h", 21600.0},
        {"1d", 86400.0},       {"0.5s", 0.5},
        {"0", std::nullopt},   {"-6h", std::nullopt},
        {"6 h", std::nullopt}, {"6hours", std::nullopt},
        {"h", std::nullopt},   {"", std::nullopt},
        {"1e3", std::nullopt}, {".5h", std::nullopt},
        {"1.h", std::nullopt}, {"99999999999999999999d", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<double> seconds = durationSeconds(c.text, error);
        EXPECT_EQ(seconds, c.seconds) << c.text;
        EXPECT_EQ(error.empty(), c.seconds.has_value()) << c.text << ": " << error;
    }
    EXPECT_EQ(durationText(21600.0), "6 h");
    EXPECT_EQ(durationText(900.0), "15 min");
    EXPECT_EQ(durationText(86400.0), "1 d");
    EXPECT_EQ(durationText(5400.0), "90 min");
    EXPECT_EQ(durationText(5430.0), "5430 s");
    EXPECT_EQ(durationText(1.5), "1.5 s");
    EXPECT_EQ(durationText(5400.5), "1.5 h");
    EXPECT_EQ(durationText(0.5), "0.5 s");
}

// The step a loading line suggests: about 300 steps across, one significant figure, in the
// largest whole unit.
TEST(CfUnits, SuggestedStepDuration) {
    const struct {
        double metres, speed;
        const char* text;
    } cases[] = {{2.0 * M_PI * 6371000.0, 4.38, "8h"},
                 {1000.0, 1.0, "3s"},
                 {1.0e6, 1.0, "1h"},
                 {3.0e7, 1.0, "1d"},
                 {1.0, 1.0, "1s"},
                 {0.0, 1.0, ""},
                 {1.0, 0.0, ""},
                 {1e300, 1e-300, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(suggestedStepDuration(c.metres, c.speed), c.text) << c.metres << " " << c.speed;
    }
}
