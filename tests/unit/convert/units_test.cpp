// Units as CF files spell them, and step durations as a command line gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "geo/CfUnits.h"
#include "geo/GridGeometry.h"

// Each test feeds a table of spellings to the unit functions and checks both what is accepted and
// what is refused. Speeds and lengths come back as optional factors to metres, durations through
// an output parameter beside an optional problem, time axes as seconds where 0 means refused, and
// their origins as calendar dates. A row whose expected value is absent says that the text must be
// refused. The tests share no state, so they can run in any order, and a new spelling normally
// needs just a new row.
TEST(CfUnits, SpeedsInTheirSpellings) {
    // Near misses stand beside the speeds: m, s-1, m s-2 and m2 s-1 share a speed's letters but
    // not its dimension, so a match on part of the text would let them through.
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
        // Both sides must agree on acceptance before either is dereferenced. ASSERT leaves the
        // test at the first mismatch, so the rows after it do not run.
        ASSERT_EQ(metres.has_value(), c.metres.has_value()) << c.units;
        if (metres) {
            // The tolerance allows for the rounded knot in the table: 1852 / 3600 = 0.5144444...,
            // which is 4.4e-7 away from 0.514444 and so passes at 1e-6 but would fail at 1e-7.
            EXPECT_NEAR(*metres, *c.metres, 1e-6) << c.units;
        }
        // A missing unit becomes "none" on both sides, so a refused row also checks that there is
        // no legend spelling, and the table's null pointer is never used as text.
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
    // Plain degrees cannot tell one axis from the other, and degrees_west counts as no axis rather
    // than as a longitude whose sign would have to be turned.
    for (const auto& c : axes) {
        EXPECT_EQ(geographicAxisOf(c.units), c.axis) << c.units;
    }
    // Without units, the standard name says it; units that say otherwise win.
    EXPECT_EQ(geographicAxisOf("", "longitude"), GeographicAxis::longitude);
    EXPECT_EQ(geographicAxisOf("", "latitude"), GeographicAxis::latitude);
    EXPECT_EQ(geographicAxisOf("m", "latitude"), GeographicAxis::none);
    // The standard name of a projected axis is not taken for a longitude, although that axis too
    // runs along x.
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
    // The rows fix the grammar: digits, a fraction only with digits on both sides of the point,
    // then s, min, h or d without a space; a bare number is in seconds. So .5h, 1.h, 1e3 and 6 h
    // are refused, as are zero and a twenty-digit number of days whose form is right.
    for (const auto& c : cases) {
        // No accepted row yields -1, since negative durations are refused, so finding it
        // afterwards shows that durationSeconds did not write to its output.
        double parsed = -1.0;
        const std::optional<Problem> problem = durationSeconds(c.text, parsed);
        // The function returns the problem, not the duration, so the presence of one is the
        // opposite of the presence of the other.
        EXPECT_EQ(problem.has_value(), !c.seconds.has_value())
            << c.text << ": " << (problem ? problem->cause : "");
        EXPECT_EQ(parsed, c.seconds.value_or(-1.0)) << c.text;  // untouched when refused
        if (problem) {
            EXPECT_FALSE(problem->cause.empty()) << c.text;
        }
    }
    // The largest unit that divides the value is used: 21600 / 3600 = 6 gives hours, 5400 / 3600 =
    // 1.5 does not, so 5400 / 60 = 90 gives minutes, and 5430, being 90.5 minutes, stays in
    // seconds. The space makes this a text for reading: durationSeconds refuses "6 h".
    EXPECT_EQ(durationText(21600.0), "6 h");
    EXPECT_EQ(durationText(900.0), "15 min");
    EXPECT_EQ(durationText(86400.0), "1 d");
    EXPECT_EQ(durationText(5400.0), "90 min");
    EXPECT_EQ(durationText(5430.0), "5430 s");
    EXPECT_EQ(durationText(1.5), "1.5 s");
    // A duration that is not whole in seconds may be rounded: 5400.5 / 3600 = 1.50014 is written
    // 1.5 h, half a second short, so the text does not give the duration back.
    EXPECT_EQ(durationText(5400.5), "1.5 h");
    EXPECT_EQ(durationText(0.5), "0.5 s");
}

// The step a loading line suggests: about 300 steps across, one significant figure, in the
// largest whole unit.
TEST(CfUnits, SuggestedStepDuration) {
    // Metres / speed / 300, row by row: 40030174 / 4.38 / 300 = 30464 s = 8.46 h gives 8h; 1000 /
    // 300 = 3.3 gives 3s; 1.0e6 / 300 = 3333 s = 55.6 min rounds to 60 min, so 1h; 3.0e7 / 300 =
    // 100000 s = 1.16 d gives 1d. 1 / 300 s is raised to 1s. In the last row the quotient
    // overflows a double.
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

// Spellings UDUNITS-2 reads beside the table's: the factor to m/s; a unit that is not a speed
// is told apart by its conversion, whatever its spelling.
TEST(CfUnits, SpeedsThroughUdunits) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"meter second-1", 1.0},
        {"m s**-1", 1.0},
        {"m.s-1", 1.0},
        {"knot", 1852.0 / 3600.0},
        {"cm/s", 0.01},
        {"M/S", 1.0},  // UDUNITS refuses it; the table reads it
        {"km/h", 1000.0 / 3600.0},
        {"m/s", 1.0},
        {"mm s-1", 0.001},
        {"ms-1", 1.0},  // a millisecond to UDUNITS: the table's m/s wins
        {"ft/s", 0.3048},
        {"kilometre hour-1", 1000.0 / 3600.0},
        {"mm/day", 0.001 / 86400.0},
        {"K", std::nullopt},
        {"Pa", std::nullopt},
        {"m", std::nullopt},
        {"kg m-2", std::nullopt},
        {"degrees_north", std::nullopt},
        {"s m-1", std::nullopt},  // a pace, the reciprocal of a speed
        {"days since 1990-01-01", std::nullopt},
        {"0 m/s", std::nullopt},
        {"-1 m/s", std::nullopt},
    };
    for (const auto& [units, factor] : cases) {
        const std::optional<double> metres = metresPerSecond(units);
        ASSERT_EQ(metres.has_value(), factor.has_value()) << units;
        if (metres) {
            // The ratio is compared, not the difference: factors go down to 0.001 / 86400 =
            // 1.2e-8, where an absolute 1e-6 would accept any tiny number. 1e-15 leaves room for a
            // few rounding steps of a double near 1.
            EXPECT_NEAR(*metres / *factor, 1.0, 1e-15) << units;
        }
    }
    // The table's spellings keep its constants to the bit.
    EXPECT_EQ(metresPerSecond("knots"), 1852.0 / 3600.0);
    EXPECT_EQ(metresPerSecond("km/h"), 1000.0 / 3600.0);
    EXPECT_EQ(standardSpeedUnit("meter second-1"), "m/s");
    // ft/s has a factor, 0.3048, yet no legend spelling: a caller can get a number from
    // metresPerSecond and nothing from standardSpeedUnit for the same text.
    EXPECT_EQ(standardSpeedUnit("ft/s"), std::nullopt);
    EXPECT_EQ(metresPerUnit("ft"), 0.3048);
    EXPECT_EQ(metresPerUnit("cm"), 0.01);
    EXPECT_EQ(metresPerUnit("m s-1"), std::nullopt);
}

// Units from a hostile file: refused, whole and at once, never handed on in part.
TEST(CfUnits, HostileUnitsAreRefused) {
    // The length is given because a string made from the bare literal would stop at the NUL and
    // leave m/s, a good unit. 11 counts three characters, the NUL and seven more.
    const std::string nul("m/s\0garbage", 11);
    const std::string cases[] = {
        std::string(100000, 'm'),
        "m/s" + std::string(300, ' ') + "x",
        "m " + std::string(300, '(') + "s" + std::string(300, ')') + "-1",
        nul,
        std::string("m\0/s", 4),
        "m/s\x1b[2J",
        "m/\xc3\xa9",
        "1e999 m/s",
        "1e300 m/s",
        "m/s since",
        "m/s since 1990-01-01",
        "lg(re 1 m/s)",
        "m/s @ 10",
    };
    for (const std::string& units : cases) {
        // The size stands for the string in the message, since the rows hold control bytes and up
        // to 100000 characters.
        EXPECT_EQ(metresPerSecond(units), std::nullopt) << units.size();
        EXPECT_EQ(metresPerUnit(units), std::nullopt) << units.size();
        EXPECT_EQ(secondsPerDurationUnit(units), std::nullopt) << units.size();
        // No optional here: 0 is this function's refusal, so a caller has to test for it before
        // using the number as a scale.
        EXPECT_EQ(secondsPerTimeUnit(units), 0.0) << units.size();
        for (const Calendar calendar : {Calendar::standard, Calendar::noleap}) {
            EXPECT_EQ(timeUnits(units, calendar).has_value(), false) << units.size();
        }
    }
    // A length of 256 bytes is read; one more is not.
    EXPECT_EQ(metresPerSecond("meter/" + std::string(250, ' ') + "s"), std::nullopt);
    // 6 + 249 + 1 = 256 bytes, against 257 with 250 spaces.
    EXPECT_EQ(metresPerSecond("meter/" + std::string(249, ' ') + "s").value_or(0.0), 1.0);
}

// A time axis' units: the table's words in any case, UDUNITS' other durations, never a month
// or a year; the origin as the calendar reads it.
TEST(CfUnits, TimeUnits) {
    const std::pair<const char*, double> seconds[] = {
        {"days since 1990-01-01", 86400}, {"Hours since 1990-01-01", 3600},
        {"msec since 1970-01-01", 0.001}, {"weeks since 2000-01-01", 604800},
        {"months since 1990-01-01", 0},   {"years since 1990-01-01", 0},
        {"decades since 1990-01-01", 0},  {"s-1 since 1990-01-01", 0},
        {"m since 1990-01-01", 0},        {"days since", 0},
        {"days after 1990-01-01", 0},
    };
    // A zero in the table marks a refusal. Besides months and years it covers s-1 and m, which are
    // not durations, a missing origin, and a word other than since.
    for (const auto& [units, expected] : seconds) {
        EXPECT_EQ(secondsPerTimeUnit(units), expected) << units;
    }
    const struct {
        const char* units;
        Calendar calendar;
        std::optional<CalendarDate> origin;
    } origins[] = {
        {"days since 1990-01-01", Calendar::standard, CalendarDate{1990, 1, 1, 0, 0, 0.0}},
        {"hours since 1990-1-1T06:30Z", Calendar::standard, CalendarDate{1990, 1, 1, 6, 30, 0.0}},
        {"seconds since 2000-02-29 23:59:59.5 UTC", Calendar::standard,
         CalendarDate{2000, 2, 29, 23, 59, 59.5}},
        {"days since -0001-12-31", Calendar::standard, CalendarDate{-1, 12, 31, 0, 0, 0.0}},
        {"days since 0000-01-01", Calendar::standard, std::nullopt},  // no year 0
        {"days since 0000-01-01", Calendar::julian, std::nullopt},
        {"days since 0000-01-01", Calendar::proleptic_gregorian, CalendarDate{0, 1, 1, 0, 0, 0}},
        {"days since 1582-10-10", Calendar::standard, std::nullopt},  // the ten days left out
        {"days since 1582-10-10", Calendar::julian, CalendarDate{1582, 10, 10, 0, 0, 0.0}},
        {"days since 1990-02-30", Calendar::standard, std::nullopt},  // UDUNITS takes it
        {"days since 1990-02-30", Calendar::day360, CalendarDate{1990, 2, 30, 0, 0, 0.0}},
        {"days since 1990-02-29", Calendar::noleap, std::nullopt},
        {"days since 1990-02-29", Calendar::all_leap, CalendarDate{1990, 2, 29, 0, 0, 0.0}},
        {"days since 1900-02-29", Calendar::julian, CalendarDate{1900, 2, 29, 0, 0, 0.0}},
        {"days since 1900-02-29", Calendar::standard, std::nullopt},
        {"days since 1990-13-01", Calendar::standard, std::nullopt},
        {"days since 1990-01-01 24:00", Calendar::standard, std::nullopt},
        {"days since 1990-01-01 12:00 +3", Calendar::standard, std::nullopt},
        {"days since yesterday", Calendar::standard, std::nullopt},
    };
    for (const auto& c : origins) {
        // The same text can be good or bad by its calendar: 1900-02-29 exists in the julian one,
        // which leaps every fourth year, but not in standard, where 1900 is no leap year.
        const std::optional<TimeUnits> units = timeUnits(c.units, c.calendar);
        ASSERT_EQ(units.has_value(), c.origin.has_value()) << c.units;
        if (units) {
            EXPECT_EQ(units->origin, *c.origin) << c.units;
        }
    }
    // One calendar can have several names: 365_day gives noleap and 366_day all_leap. The name
    // none yields no calendar at all.
    EXPECT_EQ(calendarNamed("365_day"), Calendar::noleap);
    EXPECT_EQ(calendarNamed("GREGORIAN"), Calendar::standard);
    EXPECT_EQ(calendarNamed(""), Calendar::standard);
    EXPECT_EQ(calendarNamed("366_day"), Calendar::all_leap);
    EXPECT_EQ(calendarNamed("none"), std::nullopt);
}
