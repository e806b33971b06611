// Playing the times of a field file in turn; see FieldSeries.h.
#include "series/FieldSeries.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "convert/FieldFile.h"
#include "convert/FieldLoading.h"

namespace {

std::string rangeText(const ConvertOptions& options) {
    return options.timeLast < 0
               ? "--time all"
               : "--time " + std::to_string(options.time) + ":" + std::to_string(options.timeLast);
}

}  // namespace

ConvertOptions singleTimeOptions(ConvertOptions options, int64_t time) {
    options.timeSeries = false;
    options.timeLast = -1;
    options.stepsPerTimeGiven = false;
    options.timeGiven = true;
    options.time = time;
    return options;
}

FieldSeries::FieldSeries() = default;

std::optional<Problem> FieldSeries::open(const std::string& path, const ConvertOptions& options,
                                         std::unique_ptr<FieldSeries>& series,
                                         std::vector<std::string>& lines, double stallSeconds) {
    const std::string unreadable = unreadableFile(path);
    if (!unreadable.empty()) {
        return fileProblem(path, unreadable);
    }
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
    std::unique_ptr<FieldSeries> made(new FieldSeries());
    made->axis_ = description.time;
    made->first_ = options.time;
    made->last_ = last;
    made->timeCount_ = count;
    made->stepsPerTime_ = options.stepsPerTime;
    made->current_.time = options.time;
    made->current_.label = timeLabel(description.time, options.time);
    LoadedField load = loadedField(path, std::move(converted));
    orientGeographicAxes(load.field, description.axes);
    std::copy(std::begin(description.axes), std::end(description.axes), load.axes);
    load.units = description.units;
    const std::string step = stepDurationLine(load);
    if (!step.empty()) {
        load.lines.push_back(printableText(path) + ": " + step);
    }
    std::move(std::begin(load.axes), std::end(load.axes), made->axes_);
    made->units_ = std::move(load.units);
    made->current_.field = std::move(load.field);
    made->stats_.peakResident = 1;
    made->stats_.readerStarts = file->readerStarts();
    made->readerPid_ = file->readerPid();
    made->file_ = std::move(file);
    lines = std::move(load.lines);
    if (made->last_ > made->first_) {
        made->reader_ = std::thread(&FieldSeries::readAhead, made.get());
        std::lock_guard<std::mutex> lock(made->mutex_);
        made->requestLocked(made->first_ + 1);
    }
    series = std::move(made);
    return std::nullopt;
}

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

int64_t FieldSeries::timeForStep(int64_t step) const {
    const int64_t times = last_ - first_ + 1;
    return first_ + (step / stepsPerTime_) % times;
}

FieldSeries::Slice FieldSeries::load(int64_t time) {
    ConvertedField converted;
    Progress quiet;
    std::optional<Problem> problem = file_->read(time, converted, quiet);
    FieldDescription description;
    if (!problem) {
        // The file may have been replaced: its axis now.
        problem = file_->describe(description, quiet);
    }
    Slice slice;
    slice.time = time;
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.readerStarts = file_->readerStarts();
    readerPid_ = file_->readerPid();
    if (file_->changes() != changesSeen_) {
        changesSeen_ = file_->changes();
        reported_.clear();
        reportLocked(fileProblem(
            file_->path(), "changed while it was played; its times are read as they are now"));
    }
    if (problem) {
        reportLocked(std::move(*problem));
    } else {
        slice.label = timeLabel(description.time, time);
        slice.field = std::move(converted.field);
        orientGeographicAxes(slice.field, description.axes);
    }
    return slice;
}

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

void FieldSeries::noteResidentLocked() {
    const int32_t resident = (current_.field.samples ? 1 : 0) +
                             (ahead_ && ahead_->field.samples ? 1 : 0) + (reading_ >= 0 ? 1 : 0);
    stats_.peakResident = std::max(stats_.peakResident, resident);
}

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
        if (requested_ >= 0 || stopping_) {
            continue;  // asked for another time meanwhile: this one is not wanted
        }
        aheadFailed_ = !slice.field.samples;
        ahead_ = std::move(slice);
        aheadTime_ = time;
        changed_.notify_all();
    }
}

const FieldSeries::Slice& FieldSeries::sliceForStep(int64_t step) {
    const int64_t time = timeForStep(step);
    if (time == current_.time) {
        return current_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++stats_.switches;
    if (aheadTime_ != time) {
        ++stats_.waits;
        if (reading_ != time && requested_ != time) {
            ahead_.reset();
            aheadTime_ = -1;
            requestLocked(time);
        }
        const auto start = std::chrono::steady_clock::now();
        changed_.wait(lock, [&] { return aheadTime_ == time; });
        stats_.waitedSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (aheadFailed_) {
        // The previous slice goes on in its place.
        ++stats_.failedLoads;
        current_.time = time;
    } else {
        current_.field.samples.reset();
        current_ = std::move(*ahead_);
    }
    ahead_.reset();
    aheadTime_ = -1;
    aheadFailed_ = false;
    const int64_t next = time == last_ ? first_ : time + 1;
    if (next != time) {
        requestLocked(next);
    }
    noteResidentLocked();
    return current_;
}

FieldSeries::Stats FieldSeries::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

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
