// A field that changes in time: the times A to B of a field file played in turn, each for K
// steps, with at most two time slices in memory whatever the number of times: the one in use
// and the one after it, read ahead on a thread of its own (the next read starts when the step
// takes that one up). A step that needs a slice before it is read waits for it, and the wait
// is counted. The program, the recorder and the bench play a file's times through here.
//
// The file is opened once (FieldFile): its time axis says how many times there are and what
// each is called, and every slice is asked of the open file (for NetCDF, of the one process
// that reads it for the whole series).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Problem.h"
#include "convert/ConvertedField.h"
#include "convert/FieldSource.h"
#include "field/VectorField.h"
#include "series/TimeLabel.h"

class FieldFile;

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
        int64_t readerStarts = 0;  // processes started to read the file (NetCDF; else 0)
    };

    // Opens `path`, learns its times and reads time A (options.time; options.timeSeries
    // set). The problem's status is misuse when the file has no time dimension or B is
    // beyond its times, else that of a file that cannot be read. After an opening, `lines`
    // gets the loader's lines of time A.
    static std::optional<Problem> open(const std::string& path, const ConvertOptions& options,
                                       std::unique_ptr<FieldSeries>& series,
                                       std::vector<std::string>& lines, double stallSeconds = 10.0);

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
    const TimeAxis& timeAxis() const { return axis_; }
    // The file's coordinates along x, y and z (turned as its slices are) and its components'
    // units.
    const AxisCoordinate (&axes() const)[3] { return axes_; }
    const std::vector<std::string>& units() const { return units_; }
    Stats stats() const;
    // The slices that could not be read since the last call, each one problem, and a change
    // of the file under the series. Each is said once: a slice that fails again for the same
    // cause is not said again until the file changes.
    std::vector<Problem> takeFailures();
    // Their lines, as printed.
    std::vector<std::string> takeProblems();
    // The reading process's id, 0 when none runs (for the tests).
    pid_t readerPid() const;

private:
    FieldSeries();
    Slice load(int64_t time);
    void requestLocked(int64_t time);
    void readAhead();
    void noteResidentLocked();
    void reportLocked(Problem problem);

    std::unique_ptr<FieldFile> file_;  // used by the reading thread once it runs
    TimeAxis axis_;
    AxisCoordinate axes_[3];
    std::vector<std::string> units_;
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
    pid_t readerPid_ = 0;
    std::vector<Problem> problems_;
    std::vector<std::vector<std::string>> reported_;  // since the file last changed
    int64_t changesSeen_ = 0;
    std::thread reader_;
};
