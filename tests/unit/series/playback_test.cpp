// A field file opened once and read by times: its description against what netCDF4-python
// reads of the same file, slices read through the one reading process against slices read
// alone, the reading process's death, a replaced file, the captions of times, and the field
// blended between two times against its value worked out by hand.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geo/GridGeometry.h"
#include "isolate/ChildIo.h"
#include "isolate/Isolated.h"
#include "isolate/ReaderProcess.h"
#include "loading/FieldFile.h"
#include "readers/Formats.h"
#include "readers/Readers.h"
#include "series/FieldSeries.h"
#include "series/TimeLabel.h"

namespace {

// A folder of its own for a test's files, removed with them.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/flowmote-series-XXXXXX";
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

// Runs /usr/bin/python3 on `script` and returns what it printed.
std::string runPython(const Folder& folder, const std::string& script) {
    const std::string source = folder.file("write.py");
    std::ofstream(source) << script;
    const std::string command = "/usr/bin/python3 " + source;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    size_t got = 0;
    while (pipe != nullptr && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, got);
    }
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0) << command << "\n" << out;
    return out;
}

// Winds over (time, z, y, x) as netCDF4-python writes them, with coordinates, units and a
// calendar; the script prints what netCDF4-python reads back, one "key values..." a line.
std::string windsScript(const std::string& path, int times, const std::string& format) {
    return R"(import netCDF4, numpy
path, times = ")" +
           path + "\", " + std::to_string(times) + R"(
with netCDF4.Dataset(path, "w", format=")" +
           format + R"(") as d:
    d.createDimension("time", None)
    d.createDimension("z", 2)
    d.createDimension("lat", 3)
    d.createDimension("lon", 4)
    t = d.createVariable("time", "f8", ("time",))
    t.units = "hours since 1990-01-01 00:00:00"
    t.calendar = "standard"
    t[:] = numpy.arange(times) * 30.0 + 6.0
    z = d.createVariable("z", "f4", ("z",)); z.units = "m"; z[:] = [10.0, 20.0]
    y = d.createVariable("lat", "f4", ("lat",)); y.units = "degrees_north"; y[:] = [-10, 0, 10]
    y.standard_name = "latitude"; y.axis = "Y"
    x = d.createVariable("lon", "f4", ("lon",)); x.units = "degrees_east"; x[:] = [0, 90, 180, 270]
    x.standard_name = "longitude"; x.axis = "X"
    for name, base in (("U", 1.0), ("V", -2.0)):
        v = d.createVariable(name, "f4", ("time", "z", "lat", "lon"))
        v[:] = base + numpy.arange(times * 24, dtype="f4").reshape(times, 2, 3, 4) / 8
with netCDF4.Dataset(path) as d:
    u = d.variables["U"]
    print("sizes", u.shape[3], u.shape[2], u.shape[1])
    for axis, name in (("x", "lon"), ("y", "lat"), ("z", "z")):
        c = d.variables[name]
        print(axis, name, c.units, " ".join(repr(float(v)) for v in c[:]))
    t = d.variables["time"]
    print("time", len(t), t.units, t.calendar, " ".join(repr(float(v)) for v in t[:]))
    for n, date in enumerate(netCDF4.num2date(t[:], t.units, t.calendar)):
        print("date", n, date.strftime("%Y-%m-%d %H:%M"))
)";
}

std::map<std::string, std::vector<std::string>> keyed(const std::string& text) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::vector<std::string>& values = lines[key == "date" ? key + line.substr(5, 2) : key];
        for (std::string word; words >> word;) {
            values.push_back(word);
        }
    }
    return lines;
}

std::vector<double> numbers(const std::vector<std::string>& words, size_t from) {
    std::vector<double> values;
    for (size_t n = from; n < words.size(); ++n) {
        values.push_back(std::stod(words[n]));
    }
    return values;
}

ConvertedField readAlone(const std::string& path, int64_t time) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ConvertOptions options;
    options.time = time;
    options.timeGiven = true;
    Progress quiet;
    return readNetcdfField(bytes, options, quiet);
}

void expectSameField(const ConvertedField& a, const ConvertedField& b) {
    ASSERT_EQ(a.field.U, b.field.U);
    ASSERT_EQ(a.field.V, b.field.V);
    ASSERT_EQ(a.field.W, b.field.W);
    ASSERT_EQ(a.field.components, b.field.components);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.notes, b.notes);
    const int64_t values = a.nodeCount() * a.field.components;
    EXPECT_EQ(std::memcmp(a.field.samples.get(), b.field.samples.get(),
                          static_cast<size_t>(values) * sizeof(float)),
              0);
}

std::unique_ptr<FieldFile> openNetcdf(const std::string& path, double stallSeconds = 10.0) {
    std::optional<Problem> problem;
    std::unique_ptr<FieldFile> file =
        FieldFile::open(path, *formatOfPath(path), {}, problem, stallSeconds);
    EXPECT_FALSE(problem) << (problem ? problem->lines()[0] : "");
    return file;
}

// The reading processes this thread started that still run (or are stopped).
std::vector<pid_t> helperChildren() {
    std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/children");
    std::vector<pid_t> children;
    for (pid_t pid = 0; in >> pid;) {
        children.push_back(pid);
    }
    return children;
}

// Whether every reading process this thread started is gone (reaped) within a few seconds: a
// killed process is reaped on a thread of its own, a moment after the read gives up.
bool helpersGoneSoon() {
    for (int wait = 0; wait < 500; ++wait) {
        if (helperChildren().empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The slices of steps `from` .. `to` - 1 taken in turn; returns the problems the series said
// meanwhile, as printed.
std::vector<std::string> slicesSaying(FieldSeries& series, int64_t from, int64_t to) {
    std::vector<std::string> said;
    for (int64_t step = from; step < to; ++step) {
        series.sliceForStep(step);
        for (std::string& line : series.takeProblems()) {
            said.push_back(std::move(line));
        }
    }
    return said;
}

}  // namespace

// What the open file says of itself is what netCDF4-python reads: sizes, names, the
// coordinates with their units, the time axis, and each time's date.
TEST(FieldFile, DescribesANetcdfFileAsNetcdf4PythonReadsIt) {
    for (const char* format : {"NETCDF4", "NETCDF3_CLASSIC"}) {
        Folder folder;
        const std::string path = folder.file("winds.nc");
        const auto read = keyed(runPython(folder, windsScript(path, 5, format)));
        const std::unique_ptr<FieldFile> file = openNetcdf(path);
        ASSERT_TRUE(file);
        FieldDescription description;
        Progress quiet;
        ASSERT_FALSE(file->describe(description, quiet));
        EXPECT_EQ(std::to_string(description.U), read.at("sizes").at(0)) << format;
        EXPECT_EQ(std::to_string(description.V), read.at("sizes").at(1));
        EXPECT_EQ(std::to_string(description.W), read.at("sizes").at(2));
        EXPECT_EQ(description.names, (std::vector<std::string>{"U", "V"}));
        const char* axes[3] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis) {
            const std::vector<std::string>& words = read.at(axes[axis]);
            EXPECT_EQ(description.axes[axis].name, words.at(0)) << axes[axis];
            EXPECT_EQ(description.axes[axis].units, words.at(1)) << axes[axis];
            EXPECT_EQ(description.axes[axis].values, numbers(words, 2)) << axes[axis];
        }
        // The attributes that say which axis is the longitude and which the latitude.
        EXPECT_EQ(description.axes[0].standardName, "longitude");
        EXPECT_EQ(description.axes[0].axis, "X");
        EXPECT_EQ(description.axes[1].standardName, "latitude");
        EXPECT_EQ(description.axes[2].standardName, "");
        EXPECT_EQ(geographicAxisOf(description.axes[0]), GeographicAxis::longitude);
        EXPECT_EQ(geographicAxisOf(description.axes[1]), GeographicAxis::latitude);
        EXPECT_EQ(geographicAxisOf(description.axes[2]), GeographicAxis::none);
        const std::vector<std::string>& time = read.at("time");
        EXPECT_EQ(std::to_string(description.time.count), time.at(0));
        EXPECT_EQ(description.time.name, "time");
        EXPECT_EQ(description.time.units, "hours since 1990-01-01 00:00:00");
        EXPECT_EQ(description.time.calendar, time.at(5));
        EXPECT_EQ(description.time.values, numbers(time, 6));
        for (int64_t n = 0; n < description.time.count; ++n) {
            const std::vector<std::string>& date = read.at("date" + std::to_string(n) + " ");
            // At midnight the caption is the day alone.
            const std::string expected =
                date.at(2) == "00:00" ? date.at(1) : date.at(1) + " " + date.at(2);
            EXPECT_EQ(timeLabel(description.time, n), expected) << n;
        }
    }
}

// Every slice through the one reading process is the slice read alone, and one process
// serves them all; killed between two reads, it is started again for the next.
TEST(FieldFile, SlicesThroughOneProcessAreThoseReadAlone) {
    Folder folder;
    const std::string path = folder.file("winds.nc");
    runPython(folder, windsScript(path, 6, "NETCDF4"));
    const std::unique_ptr<FieldFile> file = openNetcdf(path);
    ASSERT_TRUE(file);
    Progress quiet;
    pid_t reader = 0;
    for (const int64_t time : {0, 3, 1, 5, 5, 2}) {
        ConvertedField slice;
        ASSERT_FALSE(file->read(time, slice, quiet)) << time;
        expectSameField(slice, readAlone(path, time));
        reader = reader == 0 ? file->readerPid() : reader;
        EXPECT_EQ(file->readerPid(), reader);
    }
    EXPECT_EQ(file->readerStarts(), 1);

    ASSERT_EQ(::kill(reader, SIGKILL), 0);
    ConvertedField slice;
    ASSERT_FALSE(file->read(4, slice, quiet));
    expectSameField(slice, readAlone(path, 4));
    EXPECT_EQ(file->readerStarts(), 2);
    EXPECT_NE(file->readerPid(), reader);
}

// A reading process that hangs is ended, started again once, and when that one hangs too,
// the read fails with one line; the next read starts afresh.
TEST(FieldFile, AReaderThatHangsTwiceIsOneLine) {
    Folder folder;
    const std::string path = folder.file("winds.nc");
    runPython(folder, windsScript(path, 3, "NETCDF4"));
    const std::unique_ptr<FieldFile> file = openNetcdf(path, 0.5);
    ASSERT_TRUE(file);
    Progress quiet;
    ConvertedField slice;
    ASSERT_FALSE(file->read(0, slice, quiet));

    // Every reading process of this thread is stopped as soon as it is seen (once it runs
    // the helper program: the start of a process waits for that).
    std::atomic<bool> stopping{true};
    const long tid = ::syscall(SYS_gettid);
    std::thread stopper([&] {
        while (stopping) {
            std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/children");
            for (pid_t pid = 0; in >> pid;) {
                std::string name;
                std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
                if (name == std::string(readerHelperName).substr(0, 15)) {
                    ::kill(pid, SIGSTOP);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The running one is stopped before it is asked.
    const auto state = [](pid_t pid) {
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        const size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    };
    while (state(file->readerPid()) != 'T') {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::optional<Problem> problem = file->read(1, slice, quiet);
    stopping = false;
    stopper.join();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->lines(),
              std::vector<std::string>{path + ": cannot read: the NetCDF library made no progress "
                                              "for 0.5 s"});
    EXPECT_EQ(file->readerStarts(), 2);
    EXPECT_TRUE(helpersGoneSoon());

    ASSERT_FALSE(file->read(2, slice, quiet));
    expectSameField(slice, readAlone(path, 2));
    EXPECT_EQ(file->readerStarts(), 3);
}

// A reading process that only says it is busy is ended: progress that says nothing new does
// not put off the stall, and progress without an end meets the limit of the whole request.
TEST(FieldFile, AReaderThatOnlySaysItIsBusyIsEnded) {
    const struct {
        const char* name;
        std::vector<ProgressRecord> records;  // sent round and round
        std::string failure;
    } cases[] = {
        {"no name", {progressRecord("", 1, 2)}, noProgressText(0.3)},
        {"nothing of nothing", {progressRecord("reading", 0, 0)}, noProgressText(0.3)},
        {"the same record", {progressRecord("reading", 3, 7)}, noProgressText(0.3)},
        {"a name not of letters", {progressRecord("read\x01ng", 1, 7)}, noProgressText(0.3)},
        {"progress without an end",
         {progressRecord("reading", 1, 9), progressRecord("reading", 2, 9)},
         overLimitText(1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        std::atomic<bool> sending{true};
        std::thread liar([&] {
            for (size_t n = 0; sending; ++n) {
                char packet[1 + sizeof(ProgressRecord)] = {progressAnswer};
                std::memcpy(packet + 1, &c.records[n % c.records.size()], sizeof(ProgressRecord));
                ::send(ends[1], packet, sizeof packet, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        Progress quiet;
        const AnswerWait answer = awaitAnswer(ends[0], 0.3, 1.0, quiet);
        sending = false;
        liar.join();
        ::close(ends[0]);
        ::close(ends[1]);
        EXPECT_EQ(answer.result, -1);
        EXPECT_EQ(answer.failure, c.failure);
    }
    // The limit grows with the file: a small file's read ends within two stalls and two
    // seconds each (the process is started again once); a large one has time to be read.
    EXPECT_EQ(readLimitSeconds(10.0, 0), 12.0);  // a small file: twice that within 25 s
    EXPECT_EQ(readLimitSeconds(10.0, int64_t{8} << 30), 12.0 + 1024.0);
}

// A series plays on through a slice that cannot be read (the last good one stays, one line
// says why, once), and reads a replaced file afresh, saying so once.
TEST(FieldSeries, GoesOnThroughAFailedSliceAndReadsAReplacedFile) {
    Folder folder;
    const std::string path = folder.file("winds.nc");
    runPython(folder, windsScript(path, 4, "NETCDF4"));
    ConvertOptions options;
    options.timeSeries = true;
    options.stepsPerTime = 1;
    std::unique_ptr<FieldSeries> series;
    std::vector<std::string> lines;
    ASSERT_FALSE(FieldSeries::open(path, options, series, lines));
    EXPECT_EQ(series->timeCount(), 4);
    EXPECT_EQ(series->current().label, "1990-01-01 06:00");
    EXPECT_EQ(series->sliceForStep(1).label, "1990-01-02 12:00");
    const float atTime1 = series->current().field.samples[0];

    // Replaced by a file of two times: time 3 (not the one read ahead) is beyond it.
    const std::string other = folder.file("other.nc");
    runPython(folder, windsScript(other, 2, "NETCDF4"));
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    const FieldSeries::Slice& kept = series->sliceForStep(3);
    EXPECT_EQ(kept.field.samples[0], atTime1);
    EXPECT_EQ(kept.label, "1990-01-02 12:00");
    const std::vector<std::string> problems = series->takeProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0],
              path + ": changed while it was played; its times are read as they are now");
    EXPECT_EQ(problems[1], path + ": --time 3 is beyond the 2 times of \"U\"");
    EXPECT_EQ(series->stats().failedLoads, 1);
    // Time 0 of the new file; the step after time 3 wraps round to the first time.
    const FieldSeries::Slice& fresh = series->sliceForStep(4);
    EXPECT_EQ(fresh.label, "1990-01-01 06:00");
    EXPECT_EQ(fresh.field.samples[0], readAlone(path, 0).field.samples[0]);
    EXPECT_EQ(series->stats().readerStarts, 2);
    // Times 1 to 3: time 2 fails for a cause of its own, time 3 as before, not said again.
    for (int64_t step = 5; step <= 7; ++step) {
        series->sliceForStep(step);
    }
    EXPECT_EQ(series->stats().failedLoads, 3);
    EXPECT_EQ(series->takeProblems(),
              std::vector<std::string>{path + ": --time 2 is beyond the 2 times of \"U\""});
}

// A played file that is removed, or replaced by a named pipe, is said once however many
// steps go on without it, and its return is said once too.
TEST(FieldSeries, AFileGoneWhilePlayedIsSaidOnce) {
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "removed");
        Folder folder;
        const std::string path = folder.file("winds.nc");
        runPython(folder, windsScript(path, 4, "NETCDF4"));
        ConvertOptions options;
        options.timeSeries = true;
        options.stepsPerTime = 1;
        std::unique_ptr<FieldSeries> series;
        std::vector<std::string> lines;
        ASSERT_FALSE(FieldSeries::open(path, options, series, lines));
        series->sliceForStep(1);
        const std::string kept = folder.file("kept.nc");
        ASSERT_EQ(std::rename(path.c_str(), kept.c_str()), 0);
        if (pipe) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        std::vector<std::string> said = slicesSaying(*series, 2, 102);
        ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
        EXPECT_EQ(said[0],
                  path + ": changed while it was played; its times are read as they are now");
        EXPECT_EQ(said[1].rfind(path + ": ", 0), 0u) << said[1];
        EXPECT_NE(said[1].find(pipe ? "pipe" : "No such file"), std::string::npos) << said[1];
        EXPECT_GE(series->stats().failedLoads, 90);

        // Back again: said once, and its times read.
        std::remove(path.c_str());
        ASSERT_EQ(std::rename(kept.c_str(), path.c_str()), 0);
        const int64_t failed = series->stats().failedLoads;
        said = slicesSaying(*series, 102, 110);
        EXPECT_EQ(said, std::vector<std::string>{path + ": changed while it was played; its "
                                                        "times are read as they are now"});
        EXPECT_LE(series->stats().failedLoads, failed + 1);  // the one read ahead at most
    }
}

// The caption of a time: the date when the units say days or hours since a Gregorian date,
// else the coordinate as the file gives it, else the index.
TEST(FieldSeries, TimeLabels) {
    struct Case {
        const char* name;
        double value;
        const char* units;
        const char* calendar;
        const char* label;
    };
    const Case cases[] = {
        {"time", 120, "days since 1990-01-01", "", "1990-05-01"},
        {"time", 36.5, "hours since 2000-02-28 12:00:00", "standard", "2000-03-01 00:30"},
        {"T", 59, "day since 1900-1-1T06:00", "gregorian", "1900-03-01 06:00"},
        {"TIME", 17533, "hours since 1-1-1 00:00:00", "",
         "TIME = 17533 hours since 1-1-1 00:00:00"},
        {"time", 3, "months since 1990-01-01", "", "time = 3 months since 1990-01-01"},
        {"time", 3, "days since yesterday", "", "time = 3 days since yesterday"},
        {"time", 7, "", "", "time = 7"},
        {"time", NAN, "days since 1990-01-01", "", "time 3"},
        // Another calendar's days are not the Gregorian calendar's: no date.
        {"time", 59, "days since 1990-01-01", "noleap", "time = 59 days since 1990-01-01"},
        // What a hostile file's coordinate and units can make of it: no date, the text as
        // given, never a wrapped or out-of-range one.
        {"time", 1e300, "days since 1990-01-01", "", "time = 1e+300 days since 1990-01-01"},
        {"time", -1e9, "days since 1583-01-01", "", "time = -1e+09 days since 1583-01-01"},
        {"time", 1, "days since 99999999999999999999-01-01", "",
         "time = 1 days since 99999999999999999999-01-01"},
        {"time", 1, "days since 1990-13-01", "", "time = 1 days since 1990-13-01"},
        {"time", 1, "days since 1990-01-01 24:00", "", "time = 1 days since 1990-01-01 24:00"},
        {"t\x1b[2J", 1, "days\nsince", "", "t\\x1b[2J = 1 days\\x0asince"},
    };
    for (const Case& c : cases) {
        TimeAxis axis;
        axis.count = 9;
        axis.name = c.name;
        axis.values.assign(9, c.value);
        axis.units = c.units;
        axis.calendar = c.calendar;
        const int64_t index = std::isnan(c.value) ? 3 : 4;
        EXPECT_EQ(timeLabel(axis, index), c.label) << c.name << " " << c.units;
    }
    TimeAxis none;
    none.count = 9;
    EXPECT_EQ(timeLabel(none, 3), "time 3");
    EXPECT_EQ(timeLabel(none, 12), "time 12");
    // Dates to the axis' own step: the month of monthly times, the day of times whole days
    // apart (at noon too), all of it otherwise.
    const struct {
        std::vector<double> values;
        const char* units;
        const char* label;  // of time 1
    } steps[] = {
        {{0.0, 30.4, 60.8}, "days since 1982-05-18 00:30", "1982-06"},
        {{0.0, 30.0, 60.0}, "days since 1990-01-01", "1990-01-31"},  // two in January
        {{0.5, 1.5, 2.5}, "days since 1990-01-01", "1990-01-02"},
        {{0.0, 24.0, 48.0}, "hours since 1990-01-01 06:00", "1990-01-02"},
        {{0.25, 1.5, 2.75}, "days since 1990-01-01", "1990-01-02 12:00"},
        {{6.0, 12.0, 18.0}, "hours since 1990-01-01", "1990-01-01 12:00"},
    };
    for (const auto& c : steps) {
        TimeAxis axis;
        axis.count = 3;
        axis.values = c.values;
        axis.units = c.units;
        EXPECT_EQ(timeLabel(axis, 1), c.label) << c.units;
    }
    // A model time between two times, to the hour.
    TimeAxis days;
    days.name = "TIME";
    days.units = "days since 1990-01-01 00:00:00";
    EXPECT_EQ(hourLabel(days, 60.8), "1990-03-02 19:00");
    EXPECT_EQ(hourLabel(days, 31.0), "1990-02-01 00:00");
    days.units = "hours since 1990-01-01";
    EXPECT_EQ(hourLabel(days, 30.6), "1990-01-02 07:00");
    days.units = "seconds since 1990-01-01";
    EXPECT_EQ(hourLabel(days, 30.5), "TIME = 30.5 seconds since 1990-01-01");
}

// A description handed back is taken only whole and consistent: every cut of a good one,
// and each count made to disagree, is refused as the library's damaged result.
TEST(FieldFile, ADamagedDescriptionIsRefused) {
    FieldDescription description;
    description.U = 4;
    description.V = 3;
    description.W = 1;
    description.names = {"U", "V"};
    description.axes[0] = {"lon", "degrees_east", "longitude", "X", {0, 90, 180, 270}};
    description.axes[1] = {"lat", "degrees_north", "", "", {-10, 0, 10}};
    description.time = {2, "time", {6, NAN}, "hours since 1990-01-01", "standard"};
    const std::string good = descriptionHandBack(description);
    const FieldDescription back = descriptionFromHandBack(good, "the NetCDF library");
    EXPECT_EQ(back.axes[0], description.axes[0]);
    EXPECT_EQ(back.time.values[0], 6);
    EXPECT_TRUE(std::isnan(back.time.values[1]));

    const std::string damaged =
        "cannot read: the NetCDF library crashed on this file (its result "
        "is damaged)";
    const auto refusal = [](const std::string& bytes) {
        try {
            descriptionFromHandBack(bytes, "the NetCDF library");
        } catch (const ConvertError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    for (size_t cut = 0; cut < good.size(); ++cut) {
        ASSERT_EQ(refusal(good.substr(0, cut)), damaged) << cut;
    }
    EXPECT_EQ(refusal(good + '\0'), damaged);
    const auto with = [&](auto change) {
        FieldDescription changed = description;
        change(changed);
        return refusal(descriptionHandBack(changed));
    };
    const std::pair<const char*, std::string> cases[] = {
        {"x values for another U", with([](FieldDescription& d) { d.axes[0].values.pop_back(); })},
        {"time values for another count", with([](FieldDescription& d) { d.time.count = 3; })},
        {"no components", with([](FieldDescription& d) { d.names.clear(); })},
        {"four components", with([](FieldDescription& d) { d.names.assign(4, "u"); })},
        {"a size of 0", with([](FieldDescription& d) { d.W = 0; })},
        {"beyond the field's limit", with([](FieldDescription& d) { d.U = d.V = d.W = 1 << 20; })},
        {"a name with a line end", with([](FieldDescription& d) { d.names[0] = "u\nv"; })},
    };
    for (const auto& [what, message] : cases) {
        EXPECT_EQ(message, damaged) << what;
    }
    EXPECT_EQ(refusal(refusalHandBack(Refusal::convertError, "no velocity variables found")),
              "no velocity variables found");
}

namespace {

const float flow[3] = {0.3f, -1.7f, 0.1f};

// A (time, z, y, x) field of u, v, w on 4 x 3 x 2 nodes as netCDF4-python writes it: time 0
// calm, every later time the uniform `flow`; the time coordinate `values` in `units`.
std::string flowScript(const std::string& path, const std::string& units,
                       const std::string& values) {
    return R"(import netCDF4, numpy
values = )" +
           values +
           R"(
with netCDF4.Dataset(")" +
           path + R"(", "w", format="NETCDF4") as d:
    for name, size in (("time", None), ("z", 2), ("y", 3), ("x", 4)):
        d.createDimension(name, size)
    t = d.createVariable("time", "f8", ("time",))
    t.units = ")" +
           units +
           R"("
    t[:] = values
    for name, speed in zip("uvw", (0.3, -1.7, 0.1)):
        v = d.createVariable(name, "f4", ("time", "z", "y", "x"))
        v[:] = numpy.full((len(values), 2, 3, 4), speed, "f4")
        v[0] = 0
)";
}

std::unique_ptr<FieldSeries> openFlow(const std::string& path, bool linear) {
    ConvertOptions options;
    options.timeSeries = true;
    options.stepsPerTime = 4;
    options.timeBlendLinear = linear;
    std::unique_ptr<FieldSeries> series;
    std::vector<std::string> lines;
    const std::optional<Problem> problem = FieldSeries::open(path, options, series, lines);
    EXPECT_FALSE(problem) << (problem ? problem->lines()[0] : "");
    return series;
}

// Whether every node of `field` holds float(0 + a * (flow - 0)), worked out in double: the
// calm time blended a of the way towards the flow.
::testing::AssertionResult flowsAt(const VectorField* field, double a) {
    if (field == nullptr || !field->samples || field->components != 3) {
        return ::testing::AssertionFailure() << "no field of three components";
    }
    const int64_t nodes = static_cast<int64_t>(field->U) * field->V * field->W;
    for (int64_t n = 0; n < nodes * 3; ++n) {
        const float expected =
            static_cast<float>(0.0 + a * (static_cast<double>(flow[n % 3]) - 0.0));
        if (std::memcmp(&field->samples[n], &expected, sizeof expected) != 0) {
            return ::testing::AssertionFailure()
                   << "value " << n << " is " << field->samples[n] << ", not " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

struct StageCase {
    int64_t step;
    int stage;  // 0: the step's time t; 1: t + half a step; 2: t + a step
    double a;   // of the way from calm to the flow
};

void expectStages(FieldSeries& series, const std::vector<StageCase>& cases, const char* what) {
    for (const StageCase& c : cases) {
        const VectorField* out[3] = {nullptr, nullptr, nullptr};
        series.fieldsForStep(c.step, 3, out);
        EXPECT_TRUE(flowsAt(out[c.stage], c.a))
            << what << ": step " << c.step << " stage " << c.stage;
    }
}

}  // namespace

// Between two times the field is blended linearly, step by step and stage by stage: time 0
// calm, times 1 and 2 the same flow, four steps a time. Time 2 (B) is held for its steps,
// then the series jumps back to time 0; none keeps each time alone.
TEST(FieldSeries, BlendsLinearlyBetweenTimes) {
    Folder folder;
    const std::string path = folder.file("flow.nc");
    runPython(folder, flowScript(path, "days since 1990-01-01", "[0, 30, 60]"));
    const std::unique_ptr<FieldSeries> linear = openFlow(path, true);
    ASSERT_TRUE(linear);
    expectStages(*linear,
                 {{0, 0, 0.0},
                  {1, 0, 0.25},
                  {3, 0, 0.75},
                  {3, 1, 0.875},
                  {3, 2, 1.0},  // t + a step is time 1 itself
                  {4, 0, 1.0},
                  {5, 1, 1.0},  // between two equal times: their bytes
                  {8, 0, 1.0},
                  {11, 1, 1.0},  // B held, no blend back towards A
                  {11, 2, 0.0},  // the next step's time: A again
                  {12, 0, 0.0},
                  {13, 0, 0.25},
                  {13, 1, 0.375}},
                 "linear");
    EXPECT_EQ(linear->timeForStep(3), 0);
    EXPECT_EQ(linear->sliceForStep(3).label, "1990-01-01");  // the earlier of the two
    EXPECT_EQ(linear->timeForStep(11), 2);

    const std::unique_ptr<FieldSeries> none = openFlow(path, false);
    ASSERT_TRUE(none);
    expectStages(*none, {{1, 0, 0.0}, {3, 1, 0.0}, {3, 2, 1.0}, {5, 0, 1.0}, {11, 2, 0.0}}, "none");
}

// With a step duration, model time runs from time A's value round a cycle of B - A plus B's
// spacing (fmod), each stage at its own time: 7 days a step over times 0, 30, 60 days.
TEST(FieldSeries, StepsOfADurationCycleThroughTheTimes) {
    Folder folder;
    const std::string path = folder.file("flow.nc");
    runPython(folder, flowScript(path, "days since 1990-01-01", "[0, 30, 60]"));
    for (const bool blend : {true, false}) {
        const std::unique_ptr<FieldSeries> series = openFlow(path, blend);
        ASSERT_TRUE(series);
        ASSERT_FALSE(series->setStepSeconds(7 * 86400.0));
        const auto a = [blend](double t) { return t < 30 && blend ? t / 30.0 : t < 30 ? 0 : 1; };
        expectStages(*series,
                     {{0, 0, 0.0},
                      {4, 0, a(28)},
                      {4, 1, a(31.5)},
                      {4, 2, a(35)},
                      {9, 0, a(63)},  // B held from 60 to 90
                      {12, 2, a(1)},  // 91: round the cycle
                      {13, 0, a(1)},
                      {25, 0, a(85)},
                      {26, 0, a(2)}},
                     blend ? "linear" : "none");
        EXPECT_EQ(series->timeForStep(4), 0);
        EXPECT_EQ(series->timeForStep(5), 1);
    }
    // Steps longer than the times' spacing, and than the whole cycle, pass over slices: each
    // stage still sees its own time, with three slices at most held of five.
    const std::string five = folder.file("five.nc");
    runPython(folder, flowScript(five, "days since 1990-01-01", "[0, 30, 60, 90, 120]"));
    for (const double days : {80.0, 200.0}) {
        const std::unique_ptr<FieldSeries> series = openFlow(five, true);
        ASSERT_TRUE(series);
        ASSERT_FALSE(series->setStepSeconds(days * 86400.0));
        std::vector<StageCase> cases;
        for (int64_t step = 0; step < 30; ++step) {
            for (int stage = 0; stage < 3; ++stage) {
                const double t = std::fmod(static_cast<double>(2 * step + stage) * (days / 2), 150);
                cases.push_back({step, stage, t < 30 ? t / 30.0 : 1.0});
            }
        }
        expectStages(*series, cases, "long steps");
        EXPECT_LE(series->stats().peakResident, 3);
    }
    // Units and values a step's duration cannot be counted in are the caller's misuse.
    const struct {
        const char* units;
        const char* values;
        const char* cause;
    } refusals[] = {
        {"months since 1990-01-01", "[0, 1, 2]", "its times are in \"months since 1990-01-01\""},
        {"days since 1990-01-01", "[0, 30, 30]", "its times 0 to 2 have no values that increase"},
    };
    for (const auto& r : refusals) {
        const std::string other = folder.file("other.nc");
        runPython(folder, flowScript(other, r.units, r.values));
        const std::unique_ptr<FieldSeries> series = openFlow(other, true);
        ASSERT_TRUE(series);
        const std::optional<Problem> problem = series->setStepSeconds(3600.0);
        ASSERT_TRUE(problem) << r.units;
        EXPECT_EQ(problem->status, ExitStatus::misuse);
        EXPECT_EQ(problem->lines(),
                  std::vector<std::string>{other + ": " + r.cause +
                                           "; a step duration needs them in seconds, minutes, "
                                           "hours or days since a date, in order"});
    }
}

// The units of a time axis a step's seconds are counted in, as CF writes them.
TEST(FieldSeries, SecondsPerTimeUnit) {
    const std::pair<const char*, double> cases[] = {
        {"days since 1990-01-01", 86400},
        {"HOURS since 1-1-1 00:00:00", 3600},
        {"  min Since 2000-01-01T00:00", 60},
        {"s since 1970-1-1", 1},
        {"seconds\tsince 1970-01-01", 1},
        {"hrs since 1990-1-1", 3600},
        {"d since 1990-1-1", 86400},
        {"months since 1990-01-01", 0},
        {"days", 0},
        {"days since", 0},
        {"days since   ", 0},
        {"", 0},
        {"dayssince 1990", 0},
        {"hours after 1990-01-01", 0},
    };
    for (const auto& [units, seconds] : cases) {
        EXPECT_EQ(secondsPerTimeUnit(units), seconds) << units;
    }
}

// A blend made for a model time is used again for the same time (a step's t + a step is the
// next step's t); at most three slices are held, two with none.
TEST(FieldSeries, BlendsAreReusedAndSlicesBounded) {
    Folder folder;
    const std::string path = folder.file("flow.nc");
    runPython(folder, flowScript(path, "days since 1990-01-01", "[0, 30, 60]"));
    const std::unique_ptr<FieldSeries> series = openFlow(path, true);
    ASSERT_TRUE(series);
    const VectorField* before = nullptr;
    for (int64_t step = 0; step < 24; ++step) {
        const VectorField* out[3];
        series->fieldsForStep(step, 3, out);
        if (before != nullptr) {
            EXPECT_EQ(out[0], before) << step;
        }
        before = out[2];
        if (step == 11) {
            // Half steps 1 to 7 and 9 to 15 of a cycle's 24 lie between two times.
            EXPECT_EQ(series->stats().blends, 14);
        }
    }
    EXPECT_EQ(series->stats().blends, 28);
    EXPECT_LE(series->stats().peakResident, 3);
    EXPECT_EQ(series->stats().switches, 5);

    const std::unique_ptr<FieldSeries> none = openFlow(path, false);
    ASSERT_TRUE(none);
    for (int64_t step = 0; step < 24; ++step) {
        none->sliceForStep(step);
    }
    EXPECT_EQ(none->stats().blends, 0);
    EXPECT_EQ(none->stats().peakResident, 2);
}

// The blend of whole runs of values is the blend of each alone, to the bit, whatever the
// count and wherever the run starts.
TEST(FieldSeries, BlendSamplesAsEachValueAlone) {
    std::vector<float> lower(40), upper(40);
    uint32_t state = 7;
    for (size_t n = 0; n < lower.size(); ++n) {
        state = state * 1664525u + 1013904223u;
        lower[n] = static_cast<float>(static_cast<int32_t>(state)) * 1e-6f;
        state = state * 1664525u + 1013904223u;
        upper[n] = static_cast<float>(static_cast<int32_t>(state)) * 3e-9f;
    }
    for (const double a : {0.0, 0.25, 1.0 / 3.0, 0.999}) {
        for (int64_t count = 0; count <= 11; ++count) {
            for (int64_t from = 0; from < 3; ++from) {
                std::vector<float> out(static_cast<size_t>(count) + 1, -1.0f);
                blendSamples(&lower[from], &upper[from], a, out.data(), count);
                for (int64_t n = 0; n < count; ++n) {
                    const double l = lower[from + n];
                    const float alone = static_cast<float>(l + a * (upper[from + n] - l));
                    ASSERT_EQ(std::memcmp(&out[n], &alone, sizeof alone), 0) << a << " " << n;
                }
                EXPECT_EQ(out[count], -1.0f);  // nothing beyond
            }
        }
    }
}
