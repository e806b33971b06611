// A field that changes in time: the times A to B of a field file played in turn. Model time
// starts at time A and advances by a step's duration each step; a step sees the field of its
// model time, blended linearly between the two times around it (or, with --time-blend none,
// the earlier of them alone). At most three time slices are in memory whatever the number of
// times: the two around the model time and the one after them, read ahead on a thread of its
// own. A step that needs a slice before it is read waits for it, and the wait is counted. The
// program, the recorder and the bench play a file's times through here.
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
#include "field/VectorField.h"
#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"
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
        int64_t missingNodes = 0;
    };

    struct Stats {
        int64_t switches = 0;  // changes of the slice in use
        int64_t waits = 0;     // slices needed before they were read
        double waitedSeconds = 0.0;
        int32_t peakResident = 0;  // most slices held at once (the reading one counted)
        int64_t failedLoads = 0;   // slices that could not be read: the previous one stays
        int64_t readerStarts = 0;  // processes started to read the file (NetCDF; else 0)
        int64_t blends = 0;        // fields blended (one reused for the same time not counted)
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

    // Steps of `seconds` of model time each, from time A's value on the time axis, round and
    // round a cycle of the times A to B plus the spacing before B (B's field held over it).
    // Without it (the default), each step is the spacing of its two times over K. A misuse
    // problem when the axis cannot say how long a step is: its units are not seconds,
    // minutes, hours or days since a date, or its values A to B do not increase.
    std::optional<Problem> setStepSeconds(double seconds);
    // The same from step `step` on, the model time at `step` kept (a step made longer or
    // shorter while playing: time goes on from where it is).
    std::optional<Problem> changeStepSeconds(int64_t step, double seconds);
    // changeStepSeconds(step, *seconds) when the steps are not already of `seconds`; nothing
    // for none (the steps then go by the spacing of the times, or keep their duration).
    std::optional<Problem> followStepSeconds(int64_t step, const std::optional<double>& seconds);
    // Whether a slice held now has nodes without data.
    bool holdsMissingNodes() const;

    // The fields of step `step` (from 0) at `times` (1 to 3) model times: out[0] at the step's
    // time t, out[1] at t + half a step, out[2] at t + a step (the next step's t), for the
    // stages of the step's rule. Each is a slice itself or a blend of two held by the series,
    // valid until the next call. The slices needed are switched to (and waited for) when not
    // held, and the one after them read ahead; the slice of t is current() from then on.
    void fieldsForStep(int64_t step, int times, const VectorField* out[3]);

    // The model time of step `step` on the time axis (between two times' values as it goes).
    double modelTime(int64_t step) const;

    // The time index of the slice in use at step `step`: without a step duration,
    // A + floor(step / K), from A again after B; with one, the time at or before the step's.
    int64_t timeForStep(int64_t step) const;

    // fieldsForStep(step, 1, ...), then the slice in use.
    const Slice& sliceForStep(int64_t step);
    // The slice of the last step's time (the one before it, when between two times).
    const Slice& current() const { return held_[shown_].slice; }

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
    // A model time: the slice of time `time` and, when `blend` > 0, the field that far
    // towards the slice after it.
    struct Moment {
        int64_t time = 0;
        double blend = 0.0;
    };
    // A slice taken into use, and the number that tells it from every other taken.
    struct Held {
        Slice slice;
        uint64_t serial = 0;
        uint64_t used = 0;  // the call that last used it
    };
    // A blend and the moment it holds: of the slices `lower` and `upper` (serials).
    struct Blend {
        VectorField field;
        int64_t capacity = 0;  // floats allocated
        uint64_t lower = 0;
        uint64_t upper = 0;
        double blend = -1.0;
        uint64_t used = 0;
    };
    static constexpr int heldSlots = 3;

    FieldSeries();
    Moment momentOf(int64_t step, int halfSteps) const;
    int64_t following(int64_t time) const { return time == last_ ? first_ : time + 1; }
    // The slot of time `time`'s slice, taken into use (and waited for) when not held;
    // slot `keep` and the slice in use stay. The first `filled` fields of `out` stay valid.
    int take(int64_t time, int keep, const VectorField* out[3], int filled);
    int heldSlot(int64_t time) const;
    // Empties slot `slot`; a field of `out` that is its slice is copied first.
    void release(int slot, const VectorField* out[3], int filled);
    const VectorField* blendOf(int lower, int upper, double blend);
    int freeBlend();
    void wantLocked(int64_t time);
    Slice load(int64_t time);
    void requestLocked(int64_t time);
    void readAhead();
    void noteResidentLocked();
    void reportLocked(Problem problem);

    // Why a slice read as `field` on `axes` cannot be played in this series: another grid
    // (sizes, components or coordinates) than the first time's; empty when it can.
    std::string otherGridCause(const VectorField& field, const AxisCoordinate (&axes)[3]) const;

    std::string path_;
    // The grid every slice handed to the step has: the first time's, fixed at the opening.
    int32_t gridU_ = 0, gridV_ = 0, gridW_ = 0, gridComponents_ = 0;
    std::unique_ptr<FieldFile> file_;  // used by the reading thread once it runs
    TimeAxis axis_;
    AxisCoordinate axes_[3];
    std::vector<std::string> units_;
    int64_t first_ = 0;
    int64_t last_ = 0;
    int64_t timeCount_ = 0;
    int64_t stepsPerTime_ = 10;
    bool linear_ = true;
    double stepLength_ = 0.0;            // in the axis' units; 0: the spacing over K
    std::optional<double> stepSeconds_;  // what stepLength_ was made from
    double cycle_ = 0.0;  // with stepLength_: time B's value less A's, plus B's spacing
    // With stepLength_: the step from which it holds and the time into the cycle there.
    int64_t baseStep_ = 0;
    double baseOffset_ = 0.0;

    // The slices taken into use (time -1: an empty slot), read and changed by the stepping
    // thread alone; the reading thread sees their number, heldResident_.
    Held held_[heldSlots];
    int shown_ = 0;  // the slot of current()
    uint64_t serials_ = 0;
    uint64_t calls_ = 0;
    Blend blends_[3];
    uint32_t callBlends_ = 0;  // the blends this call uses

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int32_t heldResident_ = 0;    // slots whose slice has samples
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

// out[i] = float(double(lower[i]) + blend * (double(upper[i]) - double(lower[i]))) for the
// `count` values, each in double, rounded once.
void blendSamples(const float* lower, const float* upper, double blend, float* out, int64_t count);
