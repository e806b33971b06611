// A field that changes in time: the times A to B of a NetCDF file played in turn, each for
// K steps, with at most two time slices in memory whatever the number of times: the one in
// use and the one after it, read ahead on a thread of its own (the next read starts when
// the step takes that one up). A step that needs a slice before it is read waits for it,
// and the wait is counted. The program, the recorder and the bench play a file's times
// through here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConvertedField.h"
#include "field/VectorField.h"

// The short text of a time, from the loader's note on the time it took ("time 3 of 132
// (TIME = 17533 hours since 1-1-1 00:00:00)"): the date "1990-05-01" (with " 06:00" when
// not at midnight) when the units are days or hours since a Gregorian date (year 1583 on),
// else the coordinate as the note gives it ("TIME = 17533 hours since 1-1-1 00:00:00"),
// else "time 3".
std::string timeLabel(const std::string& note);

// `options` reading the one time `time`, without the playing of times.
ConvertOptions singleTimeOptions(ConvertOptions options, int64_t time);

class FieldSeries {
public:
    struct Slice {
        int64_t time = -1;  // index along the file's time dimension
        VectorField field;
        std::string label;  // see timeLabel
    };

    struct Stats {
        int64_t switches = 0;  // changes of the slice in use
        int64_t waits = 0;     // switches that found the slice not yet read
        double waitedSeconds = 0.0;
        int32_t peakResident = 0;  // most slices held at once (the reading one counted)
        int64_t failedLoads = 0;   // slices that could not be read: the previous one stays
    };

    enum class Opening { Opened, Misused, Failed };

    // Reads time A of `path` (options.time; options.timeSeries set) and learns the file's
    // number of times. Misused: the file has no time dimension, or B is beyond its times;
    // Failed: it could not be read. `lines` gets what to print: after an opening, the
    // loader's lines of time A; else the reason.
    static Opening open(const std::string& path, const ConvertOptions& options,
                        std::unique_ptr<FieldSeries>& series, std::vector<std::string>& lines);

    FieldSeries(const FieldSeries&) = delete;
    FieldSeries& operator=(const FieldSeries&) = delete;
    ~FieldSeries();

    // The time index of simulation step `step` (from 0): A + floor(step / K), from A again
    // after B.
    int64_t timeForStep(int64_t step) const;

    // The slice of step `step`, switched to (and waited for) when it is not the one in
    // use; the slice of the step after is then read ahead. The reference holds until the
    // next call.
    const Slice& sliceForStep(int64_t step);
    const Slice& current() const { return current_; }

    int64_t first() const { return first_; }
    int64_t last() const { return last_; }
    int64_t timeCount() const { return timeCount_; }
    int64_t stepsPerTime() const { return stepsPerTime_; }
    Stats stats() const;
    // The lines of slices that could not be read since the last call.
    std::vector<std::string> takeProblems();

private:
    FieldSeries() = default;
    Slice load(int64_t time);
    void requestLocked(int64_t time);
    void readAhead();
    void noteResidentLocked();

    std::string path_;
    ConvertOptions options_;
    int64_t first_ = 0;
    int64_t last_ = 0;
    int64_t timeCount_ = 0;
    int64_t stepsPerTime_ = 10;
    Slice current_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int64_t requested_ = -1;      // the time the reader is to read next; -1: none
    int64_t reading_ = -1;        // the time it reads now; -1: none
    std::optional<Slice> ahead_;  // read, not yet in use
    bool aheadFailed_ = false;    // the read of `ahead_`'s time failed
    int64_t aheadTime_ = -1;
    bool stopping_ = false;
    Stats stats_;
    std::vector<std::string> problems_;
    std::thread reader_;
};
