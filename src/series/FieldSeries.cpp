// Playing the times of a field file in turn; see FieldSeries.h.
#include "series/FieldSeries.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/PrintableText.h"
#include "geo/CfUnits.h"
#include "loading/FieldFile.h"
#include "loading/FieldLoading.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Quotes the time option as the user could have typed it, for the refusals in open: a negative
// last time reads "--time all", times 2 to 5 read "--time 2:5".
std::string rangeText(const ConvertOptions& options) {
    return options.timeLast < 0
               ? "--time all"
               : "--time " + std::to_string(options.time) + ":" + std::to_string(options.timeLast);
}

}  // namespace

// Works on its own copy of the options, so the caller's stay as they were. Everything that belongs
// to playing is cleared along with the range, leaving one explicitly given time.
ConvertOptions singleTimeOptions(ConvertOptions options, int64_t time) {
    options.timeSeries = false;
    options.timeLast = -1;
    options.stepsPerTimeGiven = false;
    options.timeBlendGiven = false;
    options.timeGiven = true;
    options.time = time;
    return options;
}

FieldSeries::FieldSeries() = default;

// Does all the fallible work before the object exists: `series` and `lines` are written only at
// the end, so a refused file leaves both untouched. Time A is read here on the calling thread; the
// later times come from the reading thread through load.
std::optional<Problem> FieldSeries::open(const std::string& path, const ConvertOptions& options,
                                         std::unique_ptr<FieldSeries>& series,
                                         std::vector<std::string>& lines, double stallSeconds) {
    const std::string unreadable = unreadableFile(path);
    if (!unreadable.empty()) {
        return fileProblem(path, unreadable);
    }
    // One refusal for two cases: a format that takes no time at all, and a file whose description
    // counts no times.
    const auto noTimes = [&] {
        return fileProblem(path, rangeText(options) + " needs a time dimension; the file has none",
                           ExitStatus::misuse);
    };
    const FieldFormat* format = converterFor(path, options);
    if (format == nullptr || (format->options & takesTime) == 0) {
        return noTimes();
    }
    std::optional<Problem> problem;
    std::unique_ptr<FieldFile> file =
        FieldFile::open(path, *format, options, problem, stallSeconds);
    FieldDescription description;
    Progress quiet;
    if (!problem) {
        problem = file->describe(description, quiet);
    }
    if (problem) {
        return problem;
    }
    const int64_t count = description.time.count;
    if (count <= 0) {
        return noTimes();
    }
    // A negative last time stands for the end of the file: with 12 times it becomes 11. Both ends
    // are then checked against the count, as indices from 0.
    const int64_t last = options.timeLast < 0 ? count - 1 : options.timeLast;
    if (options.time >= count || last >= count) {
        return fileProblem(path,
                           rangeText(options) + " is beyond the " + std::to_string(count) +
                               " times of the file (0 to " + std::to_string(count - 1) + ")",
                           ExitStatus::misuse);
    }
    ConvertedField converted;
    problem = file->read(options.time, converted, quiet);
    if (problem) {
        return problem;
    }
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<FieldSeries> made(new FieldSeries());
    made->axis_ = description.time;
    made->first_ = options.time;
    made->last_ = last;
    made->timeCount_ = count;
    made->stepsPerTime_ = options.stepsPerTime;
    made->linear_ = options.timeBlendLinear;
    made->path_ = path;
    Held& first = made->held_[0];
    first.slice.time = options.time;
    first.slice.label = timeLabel(description.time, options.time);
    // Serials start at 1, which leaves 0 free to mean "no slice" in the blends' `upper`.
    first.serial = ++made->serials_;
    LoadedField load = loadedField(path, std::move(converted));
    // The field and its coordinates are turned together before the axes are kept. load turns each
    // later slice in the same way, so otherGridCause compares like with like.
    orientGeographicAxes(load.field, description.axes);
    std::copy(std::begin(description.axes), std::end(description.axes), load.axes);
    load.units = description.units;
    const std::string step = stepDurationLine(load);
    if (!step.empty()) {
        load.lines.push_back(printableText(path) + ": " + step);
    }
    std::move(std::begin(load.axes), std::end(load.axes), made->axes_);
    made->units_ = std::move(load.units);
    first.slice.missingNodes = load.missingNodes;
    first.slice.field = std::move(load.field);
    // Fixed here for the life of the series; load refuses a slice that differs in size, components
    // or coordinates.
    made->gridU_ = first.slice.field.U;
    made->gridV_ = first.slice.field.V;
    made->gridW_ = first.slice.field.W;
    made->gridComponents_ = first.slice.field.components;
    made->heldResident_ = first.slice.field.samples ? 1 : 0;
    made->stats_.peakResident = 1;
    made->stats_.readerStarts = file->readerStarts();
    made->readerPid_ = file->readerPid();
    made->file_ = std::move(file);
    lines = std::move(load.lines);
    // The thread starts last, once the file and the first slice are in place, because from here on
    // the file is used by that thread. A series of one time starts none: its only slice is already
    // held, and momentOf gives no other time.
    if (made->last_ > made->first_) {
        made->reader_ = std::thread(&FieldSeries::readAhead, made.get());
        std::lock_guard<std::mutex> lock(made->mutex_);
        made->requestLocked(made->first_ + 1);
    }
    series = std::move(made);
    return std::nullopt;
}

// The flag is set under the mutex so that the reader cannot miss it between testing its condition
// and going to sleep. The lock is let go before the join, since the reader needs it to finish; a
// read under way is waited for.
FieldSeries::~FieldSeries() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Turns a step and a number of half steps (0, 1 or 2) into a time index and a fraction towards the
// next one. The fraction is 0 at the last time and when blending is off, so a caller that sees a
// fraction above 0 may use time + 1 without a bounds check.
FieldSeries::Moment FieldSeries::momentOf(int64_t step, int halfSteps) const {
    if (stepLength_ > 0.0) {
        if (last_ == first_) {
            return {first_, 0.0};
        }
        // t = t_A + fmod(n * step, cycle), n counted in half steps (so that t + step of one
        // step is exactly the next step's t).
        const double* values = axis_.values.data();
        // With values 0, 6 and 12 the cycle is 18. Steps of 4 put step 4 at t = 16, which is held
        // at the last time, and step 5 at 20 - 18 = 2, a third of the way from the first time to
        // the second.
        const double t =
            values[first_] +
            std::fmod(baseOffset_ + static_cast<double>(2 * (step - baseStep_) + halfSteps) *
                                        (stepLength_ * 0.5),
                      cycle_);
        // The first value greater than t lies just after the wanted time, so a t equal to a value
        // selects that value's own time with fraction 0. The lower bound keeps the index from
        // falling before time A.
        const double* after = std::upper_bound(values + first_, values + last_ + 1, t);
        const int64_t time = std::max(first_, static_cast<int64_t>(after - values) - 1);
        if (time == last_ || !linear_) {
            return {time, 0.0};
        }
        return {time, (t - values[time]) / (values[time + 1] - values[time])};
    }
    // Half steps into the cycle of K steps a time: time A + floor(q / 2K), 2K half steps
    // between one time and the next, B held for its K steps.
    const int64_t period = stepsPerTime_ * (last_ - first_ + 1);
    // The step is reduced before it is doubled, which keeps the product small however long the
    // run. With K = 10 and three times from 0, step 13 plus one half step gives q = 27: time 1,
    // fraction 7 / 20 = 0.35. Step 29 plus two gives 60, which wraps to 0 and time A.
    const int64_t q = ((step % period) * 2 + halfSteps) % (2 * period);
    const int64_t time = first_ + q / (2 * stepsPerTime_);
    if (time == last_ || !linear_) {
        return {time, 0.0};
    }
    return {time,
            static_cast<double>(q % (2 * stepsPerTime_)) / static_cast<double>(2 * stepsPerTime_)};
}

double FieldSeries::modelTime(int64_t step) const {
    const Moment moment = momentOf(step, 0);
    const std::vector<double>& values = axis_.values;
    // A file may count its times without giving them values; the model time is then 0 instead of a
    // read past the end.
    if (moment.time < 0 || static_cast<size_t>(moment.time) >= values.size()) {
        return 0.0;
    }
    // With a step duration the time is taken from the cycle directly, so it keeps advancing
    // through the spacing after time B, where momentOf reports a fraction of 0.
    if (stepLength_ > 0.0 && last_ > first_) {
        return values[first_] +
               std::fmod(baseOffset_ +
                             static_cast<double>(2 * (step - baseStep_)) * (stepLength_ * 0.5),
                         cycle_);
    }
    const double at = values[moment.time];
    // The exact test for 0 also keeps the last time from reading a value after it. For values 0
    // and 6 and a fraction of 0.3 the result is 1.8.
    return moment.blend == 0.0 ? at : at + moment.blend * (values[moment.time + 1] - at);
}

int64_t FieldSeries::timeForStep(int64_t step) const {
    return momentOf(step, 0).time;
}

// Every check comes before the first assignment, so a refused duration leaves the previous one in
// force. The base step and offset are left alone here; changeStepSeconds moves them.
std::optional<Problem> FieldSeries::setStepSeconds(double seconds) {
    const auto refused = [this](const std::string& cause) {
        return fileProblem(path_,
                           cause +
                               "; a step duration needs them in seconds, minutes, "
                               "hours or days since a date, in order",
                           ExitStatus::misuse);
    };
    const double unit = secondsPerTimeUnit(axis_.units);
    if (unit == 0.0) {
        return refused(axis_.units.empty()
                           ? std::string("its times have no units")
                           : "its times are in \"" + printableText(axis_.units) + "\"");
    }
    const double length = seconds / unit;
    // Written as a negated comparison so that NaN is refused as well as zero and negative lengths.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return fileProblem(path_, "a step of " + shortNumber(seconds) + " s is no duration",
                           ExitStatus::misuse);
    }
    double cycle = 0.0;
    // A single time needs no values on the axis: there is nothing to move between, and the cycle
    // stays 0.
    if (last_ > first_) {
        const std::vector<double>& values = axis_.values;
        // The size is tested first, since the loop and the cycle index up to the last time.
        // Strictly increasing values are needed by the binary search in momentOf and keep its
        // division by the spacing from being by zero.
        bool ordered = static_cast<int64_t>(values.size()) > last_;
        for (int64_t time = first_; ordered && time <= last_; ++time) {
            ordered =
                std::isfinite(values[time]) && (time == first_ || values[time] > values[time - 1]);
        }
        if (ordered) {
            // The last time has no successor to give its length, so it borrows the spacing before
            // it: 0, 6, 12 gives 12 + 6 = 18.
            cycle = (values[last_] - values[first_]) + (values[last_] - values[last_ - 1]);
        }
        if (!ordered || !std::isfinite(cycle)) {
            return refused("its times " + std::to_string(first_) + " to " + std::to_string(last_) +
                           " have no values that increase");
        }
    }
    stepLength_ = length;
    stepSeconds_ = seconds;
    cycle_ = cycle;
    return std::nullopt;
}

// The comparison is exact, and a series with no duration yet differs from any given one. It can
// therefore be called at every step: a repeated value costs nothing and does not move the base.
std::optional<Problem> FieldSeries::followStepSeconds(int64_t step,
                                                      const std::optional<double>& seconds) {
    if (!seconds || seconds == stepSeconds_) {
        return std::nullopt;
    }
    return changeStepSeconds(step, *seconds);
}

std::optional<Problem> FieldSeries::changeStepSeconds(int64_t step, double seconds) {
    if (!(stepLength_ > 0.0) || last_ == first_) {
        return setStepSeconds(seconds);
    }
    // Into the cycle at `step` by the old length; from there on by the new one.
    const double into = std::fmod(
        baseOffset_ + static_cast<double>(2 * (step - baseStep_)) * (stepLength_ * 0.5), cycle_);
    // The base moves only if the new length was accepted; otherwise the old length goes on from
    // its old base.
    std::optional<Problem> problem = setStepSeconds(seconds);
    if (!problem) {
        baseStep_ = step;
        baseOffset_ = into;
    }
    return problem;
}

// Empty slots count no missing nodes, so they need no test. The slots are read without the mutex,
// which is right only on the stepping thread.
bool FieldSeries::holdsMissingNodes() const {
    for (const Held& held : held_) {
        if (held.slice.missingNodes > 0) {
            return true;
        }
    }
    return false;
}

// Runs on the reading thread, with the mutex free during the slow file work so that stepping goes
// on. A failure is reported here and returned as a slice without samples, which is how readAhead
// recognises it.
FieldSeries::Slice FieldSeries::load(int64_t time) {
    ConvertedField converted;
    Progress quiet;
    FieldDescription description;
    std::optional<Problem> problem;
    // The slice and the description of the file it came from: the file may have been replaced
    // since the last read (its axis and grid then), or between the read and the description,
    // when both are asked again of the file as it is now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The change counter is taken between the read and the description; if it still holds
        // after the description, both came from the same state of the file. A problem ends the
        // attempts at once.
        problem = file_->read(time, converted, quiet);
        const int64_t changesRead = file_->changes();
        if (!problem) {
            problem = file_->describe(description, quiet);
        }
        if (problem || file_->changes() == changesRead) {
            break;
        }
    }
    Slice slice;
    slice.time = time;
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.readerStarts = file_->readerStarts();
    readerPid_ = file_->readerPid();
    // Forgetting what was reported lets causes already named for the old file be named again for
    // the new one. The notice of the change is added after the clearing, so it is not lost with
    // it.
    if (file_->changes() != changesSeen_) {
        changesSeen_ = file_->changes();
        reported_.clear();
        reportLocked(fileProblem(
            file_->path(), "changed while it was played; its times are read as they are now"));
    }
    if (!problem) {
        orientGeographicAxes(converted.field, description.axes);
        const std::string otherGrid = otherGridCause(converted.field, description.axes);
        if (!otherGrid.empty()) {
            // The step's fields must share one grid: the slice is refused and the last good
            // time goes on in its place (take's failed read).
            problem = fileProblem(file_->path(), otherGrid + "; the last good time goes on");
        }
    }
    if (problem) {
        reportLocked(std::move(*problem));
    } else {
        slice.label = timeLabel(description.time, time);
        slice.missingNodes = converted.missingNodes;
        slice.field = std::move(converted.field);
    }
    return slice;
}

namespace {

// The same coordinate, value by value to the bit (a NaN value equals itself).
bool sameCoordinate(const AxisCoordinate& a, const AxisCoordinate& b) {
    // The bytes are compared, so 0.0 and -0.0 count as different while equal NaN patterns match.
    // The empty case is split off because the data pointer of an empty vector may be null.
    return a.name == b.name && a.units == b.units && a.standardName == b.standardName &&
           a.axis == b.axis && a.values.size() == b.values.size() &&
           (a.values.empty() ||
            std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

std::string gridText(int64_t U, int64_t V, int64_t W) {
    return std::to_string(U) + "x" + std::to_string(V) + "x" + std::to_string(W);
}

}  // namespace

// Sizes are compared first, then components, then coordinates, and only the first difference is
// named. It reads fields fixed at the opening, so the reading thread needs no lock for them.
std::string FieldSeries::otherGridCause(const VectorField& field,
                                        const AxisCoordinate (&axes)[3]) const {
    if (field.U != gridU_ || field.V != gridV_ || field.W != gridW_) {
        return "its grid changed to " + gridText(field.U, field.V, field.W) +
               " while it was played (was " + gridText(gridU_, gridV_, gridW_) + ")";
    }
    if (field.components != gridComponents_) {
        return "its components changed to " + std::to_string(field.components) +
               " while it was played (was " + std::to_string(gridComponents_) + ")";
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (!sameCoordinate(axes[axis], axes_[axis])) {
            const char* names[] = {"x", "y", "z"};
            return std::string("its coordinates along ") + names[axis] +
                   " changed while it was played";
        }
    }
    return {};
}

// Problems are told apart by their printed lines. The list of reported ones is separate from the
// queue that takeFailures empties, so collecting a problem does not make it news again.
void FieldSeries::reportLocked(Problem problem) {
    std::vector<std::string> lines = problem.lines();
    if (std::find(reported_.begin(), reported_.end(), lines) == reported_.end()) {
        reported_.push_back(std::move(lines));
        problems_.push_back(std::move(problem));
    }
}

void FieldSeries::requestLocked(int64_t time) {
    requested_ = time;
    changed_.notify_all();
}

// Counts the slices in slots, the one read ahead and the one being read, as the last already takes
// memory. To be called after a change that can raise the sum, with the mutex held.
void FieldSeries::noteResidentLocked() {
    const int32_t resident =
        heldResident_ + (ahead_ && ahead_->field.samples ? 1 : 0) + (reading_ >= 0 ? 1 : 0);
    stats_.peakResident = std::max(stats_.peakResident, resident);
}

// The reader's loop: it takes one request, reads with the mutex released, and publishes the result
// through `ahead_` and `aheadTime_`. The condition is tested before sleeping, so a request made
// before the thread got here is not missed.
void FieldSeries::readAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || requested_ >= 0; });
        if (stopping_) {
            return;
        }
        const int64_t time = requested_;
        requested_ = -1;
        reading_ = time;
        noteResidentLocked();
        lock.unlock();
        Slice slice = load(time);
        lock.lock();
        reading_ = -1;
        // No notice is needed for a discarded slice: the new request makes the wait at the top of
        // the loop return at once.
        if (requested_ >= 0 || stopping_) {
            continue;  // asked for another time meanwhile: this one is not wanted
        }
        aheadFailed_ = !slice.field.samples;
        ahead_ = std::move(slice);
        // Set for a failed read too; take waits for this time alone and would otherwise never
        // wake.
        aheadTime_ = time;
        changed_.notify_all();
    }
}

int FieldSeries::heldSlot(int64_t time) const {
    for (int slot = 0; slot < heldSlots; ++slot) {
        if (held_[slot].slice.time == time) {
            return slot;
        }
    }
    return -1;
}

namespace {

// `buffer` sized for a field like `like` (reallocated only to grow), its samples returned.
float* sizeLike(VectorField& buffer, int64_t& capacity, const VectorField& like) {
    // Widened before multiplying, so that the product is formed in 64 bits. The samples of a new
    // buffer are not initialised: the caller must write all of them.
    const int64_t values = static_cast<int64_t>(like.U) * like.V * like.W * like.components;
    if (!buffer.samples || capacity < values) {
        // The old buffer is freed before the larger one is allocated, so the two are never in
        // memory together.
        buffer.samples.reset();
        buffer.samples.reset(new float[static_cast<size_t>(std::max<int64_t>(values, 1))]);
        capacity = values;
    }
    buffer.U = like.U;
    buffer.V = like.V;
    buffer.W = like.W;
    buffer.components = like.components;
    return buffer.samples.get();
}

int64_t valuesOf(const VectorField& field) {
    return static_cast<int64_t>(field.U) * field.V * field.W * field.components;
}

}  // namespace

int FieldSeries::freeBlend() {
    // One this call has not used; of those, one already large enough, then the least
    // recently used, so that a blend of the call before (the next step's time) stays.
    int chosen = -1;
    // The bits in `callBlends_` mark blends that this call's results may point to. With bits 0 and
    // 2 set only blend 1 is left. A call has at most three results, each needing one buffer, which
    // is why three are enough.
    for (int b = 0; b < 3; ++b) {
        if ((callBlends_ & (1u << b)) != 0) {
            continue;
        }
        if (chosen < 0 || (blends_[b].capacity > 0) > (blends_[chosen].capacity > 0) ||
            ((blends_[b].capacity > 0) == (blends_[chosen].capacity > 0) &&
             blends_[b].used < blends_[chosen].used)) {
            chosen = b;
        }
    }
    callBlends_ |= 1u << chosen;
    blends_[chosen].used = calls_;
    return chosen;
}

// Called by the stepping thread. Only the first `filled` pointers are looked at, as the later ones
// may not be set yet.
void FieldSeries::release(int slot, const VectorField* out[3], int filled) {
    Held& held = held_[slot];
    for (int k = 0; k < filled; ++k) {
        if (out[k] == &held.slice.field) {
            // A field of this call is the slice itself: it goes on as a copy.
            Blend& copy = blends_[freeBlend()];
            float* samples = sizeLike(copy.field, copy.capacity, held.slice.field);
            std::copy_n(held.slice.field.samples.get(), valuesOf(held.slice.field), samples);
            // Labelled as a blend that no lookup can match: the serial 0 belongs to no slice.
            copy.lower = held.serial;
            copy.upper = 0;
            copy.blend = 0.0;
            out[k] = &copy.field;
        }
    }
    // The slot itself belongs to the stepping thread; the mutex is for the resident count, which
    // the reader also uses.
    std::lock_guard<std::mutex> lock(mutex_);
    heldResident_ -= held.slice.field.samples ? 1 : 0;
    held = Held{};
}

// Three stages: find the slice among the slots, or free a slot, then wait for the reader to
// deliver it. The slot number returned stays good for the call's later takes only if it is the
// slice in use or passed as `keep`.
int FieldSeries::take(int64_t time, int keep, const VectorField* out[3], int filled) {
    int slot = heldSlot(time);
    if (slot >= 0) {
        held_[slot].used = calls_;
        return slot;
    }
    // Room for it beside the one being read: the least recently used slice goes, but never
    // the one in use or `keep`.
    int occupied = 0;
    int oldest = -1;
    for (int s = 0; s < heldSlots; ++s) {
        if (held_[s].slice.time < 0) {
            continue;
        }
        ++occupied;
        if (s != shown_ && s != keep && (oldest < 0 || held_[s].used < held_[oldest].used)) {
            oldest = s;
        }
    }
    if (occupied >= heldSlots) {
        release(oldest, out, filled);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // A slice read ahead in time skips all of this; only a real wait is counted and timed.
    if (aheadTime_ != time) {
        ++stats_.waits;
        wantLocked(time);
        const auto start = std::chrono::steady_clock::now();
        changed_.wait(lock, [&] { return aheadTime_ == time; });
        stats_.waitedSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const bool failed = aheadFailed_;
    if (failed) {
        ++stats_.failedLoads;
    }
    // Empty slots carry time -1, so the ordinary lookup finds one. There is one by now, because a
    // full set had a slice released above.
    slot = heldSlot(-1);
    Held& held = held_[slot];
    if (!failed) {
        held.slice = std::move(*ahead_);
    }
    ahead_.reset();
    aheadTime_ = -1;
    aheadFailed_ = false;
    // Copying a whole field below can take long, and the reader should not be held up by it.
    lock.unlock();
    if (failed) {
        // The slice in use goes on in its place.
        const Slice& before = held_[shown_].slice;
        // The slot is filed under the time that was asked for, though it shows the samples in use.
        // Later steps then find it held and do not wait for the same failing read again.
        held.slice.time = time;
        held.slice.label = before.label;
        if (before.field.samples) {
            Blend copy;  // sized as the slice in use, its samples then copied
            std::copy_n(before.field.samples.get(), valuesOf(before.field),
                        sizeLike(copy.field, copy.capacity, before.field));
            held.slice.field = std::move(copy.field);
        }
    }
    held.serial = ++serials_;
    held.used = calls_;
    lock.lock();
    heldResident_ += held.slice.field.samples ? 1 : 0;
    noteResidentLocked();
    return slot;
}

// Leaves matters alone when the time is already read or requested. Otherwise a slice read ahead
// for another time is dropped before the new request, which also replaces any earlier one.
void FieldSeries::wantLocked(int64_t time) {
    if (aheadTime_ == time || requested_ == time) {
        return;
    }
    if (reading_ == time) {
        // A pending request would make readAhead throw away the slice it is just finishing.
        requested_ = -1;  // keep the one being read
        return;
    }
    ahead_.reset();
    aheadTime_ = -1;
    aheadFailed_ = false;
    requestLocked(time);
}

// Looks for the blend by the slices' serials, not their slots, since a slot is refilled with other
// times. When the two slices do not match it returns the earlier slice itself, which release
// copies if that slot is emptied during the call.
const VectorField* FieldSeries::blendOf(int lower, int upper, double blend) {
    const Held& from = held_[lower];
    const Held& to = held_[upper];
    const VectorField& f0 = from.slice.field;
    const VectorField& f1 = to.slice.field;
    if (!f0.samples || !f1.samples || f0.U != f1.U || f0.V != f1.V || f0.W != f1.W ||
        f0.components != f1.components) {
        return &f0;  // nothing to blend with: the earlier time alone
    }
    for (int b = 0; b < 3; ++b) {
        Blend& made = blends_[b];
        // The exact comparison of fractions works because momentOf counts half steps as integers:
        // the end of one step and the start of the next come out as the same number, and the field
        // is reused.
        if (made.capacity > 0 && made.lower == from.serial && made.upper == to.serial &&
            made.blend == blend) {
            // Marked as used so that freeBlend does not hand the same buffer out for a later field
            // of this call.
            callBlends_ |= 1u << b;
            made.used = calls_;
            return &made.field;
        }
    }
    Blend& made = blends_[freeBlend()];
    float* samples = sizeLike(made.field, made.capacity, f0);
    blendSamples(f0.samples.get(), f1.samples.get(), blend, samples, valuesOf(f0));
    made.lower = from.serial;
    made.upper = to.serial;
    made.blend = blend;
    std::lock_guard<std::mutex> lock(mutex_);
    ++stats_.blends;
    return &made.field;
}

// Gathers the fields first, then prunes the slots and arranges the read ahead. For stepping from
// one thread only: the slots and blends have no lock.
void FieldSeries::fieldsForStep(int64_t step, int times, const VectorField* out[3]) {
    times = std::clamp(times, 1, 3);
    ++calls_;
    callBlends_ = 0;
    const int64_t before = held_[shown_].slice.time;
    for (int k = 0; k < times; ++k) {
        const Moment moment = momentOf(step, k);
        const int lower = take(moment.time, -1, out, k);
        // Set as soon as the step's own slice is held, so the takes for the later half steps
        // cannot evict it.
        if (k == 0) {
            shown_ = lower;
        }
        // A fraction of 0 hands out the slice without a copy. Otherwise the next time is taken
        // with the lower slot protected, since making room could evict it.
        out[k] = moment.blend == 0.0
                     ? &held_[lower].slice.field
                     : blendOf(lower, take(moment.time + 1, lower, out, k), moment.blend);
    }
    // What the next step needs stays: its time, the one after it (and the one in use);
    // the first of them not held, else the one after those, is read ahead.
    const int64_t next = momentOf(step + 1, 0).time;
    const int64_t chain[3] = {next, following(next), following(following(next))};
    int occupied = 0;
    for (int slot = 0; slot < heldSlots; ++slot) {
        const Held& held = held_[slot];
        if (held.slice.time < 0) {
            continue;
        }
        // Pointers already handed out keep their slices in place, so nothing has to be copied when
        // the others are released.
        const bool wanted = slot == shown_ || held.slice.time == chain[0] ||
                            held.slice.time == chain[1] ||
                            std::find(out, out + times, &held.slice.field) != out + times;
        if (wanted) {
            ++occupied;
        } else {
            release(slot, out, times);
        }
    }
    int64_t ahead = -1;
    for (const int64_t time : chain) {
        if (heldSlot(time) >= 0) {
            continue;
        }
        // When blending, a slice already read ahead is taken into use while there is room
        // for the one after it, which is then read with every step until it is needed.
        bool ready = false;
        // Example with blending: only time 3 is held and time 4 has been read. Taking 4 makes two
        // slots, and time 5 becomes the one to read ahead. With two slots already occupied the
        // third is left for the read itself.
        if (linear_ && occupied + 1 < heldSlots) {
            std::lock_guard<std::mutex> lock(mutex_);
            ready = aheadTime_ == time;
        }
        if (!ready) {
            ahead = time;
            break;
        }
        take(time, -1, out, times);
        ++occupied;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Times are compared, not slots, so a slice that merely sits in another slot is no switch.
    if (held_[shown_].slice.time != before) {
        ++stats_.switches;
    }
    // With every slot occupied, nothing is read ahead until a later step has released one. If the
    // whole chain is held, as with a series of two times, there is nothing to ask for.
    if (ahead >= 0 && occupied < heldSlots && reader_.joinable()) {
        wantLocked(ahead);
    }
    noteResidentLocked();
}

const FieldSeries::Slice& FieldSeries::sliceForStep(int64_t step) {
    const VectorField* fields[3];
    fieldsForStep(step, 1, fields);
    return current();
}

FieldSeries::Stats FieldSeries::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

// Swaps the queue for an empty one under the lock, so a problem the reader adds at the same moment
// is either in this result or in the next.
std::vector<Problem> FieldSeries::takeFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(problems_, {});
}

std::vector<std::string> FieldSeries::takeProblems() {
    std::vector<std::string> lines;
    for (const Problem& problem : takeFailures()) {
        for (std::string& line : problem.lines()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

pid_t FieldSeries::readerPid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readerPid_;
}

// Both loops must keep the same arithmetic, so that a value does not depend on whether it falls in
// a group of four or in the remainder. For 2 and 6 with a blend of 0.25 the result is 3.
void blendSamples(const float* lower, const float* upper, double blend, float* out, int64_t count) {
    int64_t i = 0;
#if defined(__SSE2__)
    // Two doubles a lane: the same operations in the same order as the loop below.
    const __m128d a = _mm_set1_pd(blend);
    // Of 10 values this loop does 8 and the one below the last 2. The loads and stores are the
    // unaligned kind, so the arrays may start at any float.
    for (; i + 4 <= count; i += 4) {
        const __m128 l = _mm_loadu_ps(lower + i);
        const __m128 u = _mm_loadu_ps(upper + i);
        const __m128d l0 = _mm_cvtps_pd(l);
        // Moves the upper two floats down, since the conversion to double reads only the lower
        // two.
        const __m128d l1 = _mm_cvtps_pd(_mm_movehl_ps(l, l));
        const __m128d r0 = _mm_add_pd(l0, _mm_mul_pd(a, _mm_sub_pd(_mm_cvtps_pd(u), l0)));
        const __m128d r1 =
            _mm_add_pd(l1, _mm_mul_pd(a, _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(u, u)), l1)));
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(r0), _mm_cvtpd_ps(r1)));
    }
#endif
    for (; i < count; ++i) {
        const double l = lower[i];
        out[i] = static_cast<float>(l + blend * (static_cast<double>(upper[i]) - l));
    }
}
