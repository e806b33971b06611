// The dates of time coordinates in each CF calendar against cftime's (python3-cftime), over
// leap days, year and era boundaries, negative offsets and the standard calendar's switch
// from the Julian to the Gregorian calendar in 1582. Where cftime refuses the units, they
// are refused here too (the refusals cftime does not share are in units_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geo/CfCalendar.h"

namespace {

struct Case {
    const char* units;
    double value;
};

const Case cases[] = {
    {"days since 2000-02-28", 0},
    {"days since 2000-02-28", 1},
    {"days since 2000-02-28", 2},
    {"days since 2000-02-28", 366},
    {"days since 2000-02-28", -59},
    {"days since 1900-02-28", 1},
    {"days since 2100-03-01", -1},
    {"days since 1600-02-28", 1},
    {"hours since 1999-12-31 23:00", 1},
    {"hours since 1999-12-31 23:00", -24},
    {"hours since 1999-12-31 23:00", 8784.5},
    {"minutes since 1582-10-04 12:00", 720},
    {"minutes since 1582-10-04 12:00", 2880},
    {"days since 1582-10-15", -1},
    {"days since 1582-10-15", -2},
    {"days since 1582-10-01", 20},
    {"days since 0001-01-01", -1},
    {"days since 0001-01-01", -366},
    {"days since 0001-01-01", 365},
    {"days since -0100-03-01", -1},
    {"days since -0100-03-01", 36525},
    {"seconds since 1970-01-01", 1e9},
    {"seconds since 1970-01-01", -1e9},
    {"seconds since 1970-01-01 00:00:00", 86399.5},
    {"days since 1990-01-30", 30.25},
    {"days since 1990-01-01 12:00", 1e6},
    {"days since 1990-01-01", -1e6},
    {"hours since 1-1-1 00:00:00", 17533},
};

const char* const calendars[] = {"standard", "proleptic_gregorian", "julian", "noleap", "all_leap",
                                 "360_day"};

// What cftime makes of each case in each calendar: "Y M D h m s" a line, or "refused".
std::vector<std::string> cftimeDates() {
    char folder[] = "/tmp/flowmote-calendar-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return {};
    }
    const std::string script = std::string(folder) + "/dates.py";
    std::ofstream out(script);
    out << "import cftime\ncases = [\n";
    for (const Case& c : cases) {
        out << "    (" << '"' << c.units << '"' << ", " << std::to_string(c.value) << "),\n";
    }
    out << "]\nfor calendar in [";
    for (const char* calendar : calendars) {
        out << '"' << calendar << "\", ";
    }
    out << "]:\n"
           "    for units, value in cases:\n"
           "        try:\n"
           "            d = cftime.num2date(value, units, calendar)\n"
           "            print(d.year, d.month, d.day, d.hour, d.minute,\n"
           "                  '%.6f' % (d.second + d.microsecond / 1e6))\n"
           "        except ValueError:\n"
           "            print('refused')\n";
    out.close();
    FILE* pipe = ::popen(("/usr/bin/python3 -W ignore " + script).c_str(), "r");
    std::string text;
    char chunk[4096];
    size_t got = 0;
    while (pipe != nullptr && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        text.append(chunk, got);
    }
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0) << text;
    std::system(("rm -rf " + std::string(folder)).c_str());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(CfCalendar, DatesAsCftimeReadsThem) {
    const std::vector<std::string> expected = cftimeDates();
    ASSERT_EQ(expected.size(), std::size(calendars) * std::size(cases));
    size_t n = 0;
    for (const char* name : calendars) {
        const std::optional<Calendar> calendar = calendarNamed(name);
        ASSERT_TRUE(calendar) << name;
        for (const Case& c : cases) {
            const std::string& want = expected[n++];
            const std::optional<TimeUnits> units = timeUnits(c.units, *calendar);
            const std::optional<CalendarDate> date = units ? dateAt(*units, c.value) : std::nullopt;
            SCOPED_TRACE(std::string(name) + ": " + std::to_string(c.value) + " " + c.units);
            if (want == "refused") {
                EXPECT_FALSE(date.has_value());
                continue;
            }
            ASSERT_TRUE(date.has_value()) << want;
            std::istringstream fields(want);
            CalendarDate theirs;
            fields >> theirs.year >> theirs.month >> theirs.day >> theirs.hour >> theirs.minute >>
                theirs.second;
            EXPECT_EQ(date->year, theirs.year);
            EXPECT_EQ(date->month, theirs.month);
            EXPECT_EQ(date->day, theirs.day);
            EXPECT_EQ(date->hour, theirs.hour);
            EXPECT_EQ(date->minute, theirs.minute);
            // UDUNITS decodes the standard calendar's times to some microseconds near year 1.
            EXPECT_NEAR(date->second, theirs.second, 1e-4);
        }
    }
}

// A value whose date lies beyond the years counted, or is not a number, has no date.
TEST(CfCalendar, NoDateBeyondTheYearsCounted) {
    for (const char* name : calendars) {
        const std::optional<TimeUnits> units =
            timeUnits("days since 1990-01-01", *calendarNamed(name));
        ASSERT_TRUE(units) << name;
        for (const double value : {1e300, -1e300, 1e11, double(NAN), double(INFINITY)}) {
            EXPECT_FALSE(dateAt(*units, value).has_value()) << name << " " << value;
        }
        // Found by the fuzz target: a unit of 100 weeks, a million of them back (the
        // microseconds overflowed 64 bits).
        const std::optional<TimeUnits> weeks =
            timeUnits("hweek\tsince\t-0001-12-31", *calendarNamed(name));
        ASSERT_EQ(weeks.has_value(), std::string(name) != "360_day") << name;
        if (weeks) {
            EXPECT_FALSE(dateAt(*weeks, -1e6).has_value()) << name;
            EXPECT_TRUE(dateAt(*weeks, -1.0).has_value()) << name;
        }
    }
}
