// Playing the times of a field file in turn; see FieldSeries.h.
#include "FieldSeries.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "FieldLoading.h"

namespace {

// A whole number from 0 at text[at...], advancing `at`; false when there is none.
bool takeNumber(const std::string& text, size_t& at, int64_t& value) {
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    // With `at` at the end of the text the range is empty and from_chars reports an error, so
    // callers need not test for it. It does accept a minus sign, hence the test for negative
    // values.
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin || value < 0) {
        return false;
    }
    at = static_cast<size_t>(result.ptr - text.data());
    return true;
}

// "time I of N ..." into I and N; false for any other text.
bool parseTimeCount(const std::string& note, int64_t& index, int64_t& count) {
    // 5 is the length of "time "; the position is used only once that prefix has been found.
    size_t at = 5;
    if (note.rfind("time ", 0) != 0 || !takeNumber(note, at, index) ||
        note.compare(at, 4, " of ") != 0) {
        return false;
    }
    at += 4;
    // Text after the count is allowed, since the coordinate may follow in parentheses. An index
    // not below the count means this is no such note.
    return takeNumber(note, at, count) && index < count;
}

// Days from 1970-01-01 of a date of the Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day at the end of the year: January and
    // February belong to the year before. For 1970-01-01 that gives year 1969, day 306 of it, and
    // in the end 719468 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. The shift by 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // (153 * month + 2) / 5 is the number of days before a month counted from March: 0 for March,
    // 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same eras and March years; a change to one needs the
// matching change to the other.
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
    // fall into the next one.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// "VALUE days since Y-M-D[ hh:mm[:ss]]" (or hours) as "YYYY-MM-DD[ hh:mm]"; "" when it
// does not decode.
std::string decodedDate(const std::string& valueAndUnits) {
    double value = 0.0;
    const char* begin = valueAndUnits.data();
    const char* end = begin + valueAndUnits.size();
    const std::from_chars_result number = std::from_chars(begin, end, value);
    // The bound also keeps the product with 1440 further down well within the range of int64_t.
    if (number.ec != std::errc() || !std::isfinite(value) || std::fabs(value) > 1e9) {
        return "";
    }
    // Begins with the blank after the number, which is why the words below start with one.
    std::string units(number.ptr, end);
    double minutesPerUnit = 0.0;
    size_t at = 0;
    for (const auto& [word, minutes] : {std::pair<const char*, double>{" days since ", 1440.0},
                                        {" day since ", 1440.0},
                                        {" hours since ", 60.0},
                                        {" hour since ", 60.0}}) {
        const std::string w(word);
        if (units.rfind(w, 0) == 0) {
            minutesPerUnit = minutes;
            at = w.size();
            break;
        }
    }
    if (minutesPerUnit == 0.0) {
        return "";
    }
    int64_t parts[5] = {0, 0, 0, 0, 0};  // year, month, day, hour, minute
    // The character expected before each part. The first part has none, and a 'T' may stand for
    // the blank before the hour.
    const char separators[5] = {'\0', '-', '-', ' ', ':'};
    for (int p = 0; p < 5; ++p) {
        if (p > 0) {
            const bool last = at >= units.size();
            // The text may end after the day or after the hour; the parts not given stay 0.
            // Nothing after the minute is read, so "00:00:00" passes as "00:00".
            if (p >= 3 && last) {
                break;
            }
            const char c = last ? '\0' : units[at];
            if (c != separators[p] && !(p == 3 && c == 'T')) {
                return "";
            }
            ++at;
        }
        if (!takeNumber(units, at, parts[p])) {
            return "";
        }
    }
    // 1583 is the first full year of the Gregorian calendar, the one daysFromCivil counts in.
    if (parts[0] < 1583 || parts[0] > 9999 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 ||
        parts[2] > 31 || parts[3] > 23 || parts[4] > 59) {
        return "";
    }
    // Everything is added up as whole minutes since 1970. "1.25 days since 2000-01-01" adds 1800
    // minutes to day 10957, which is day 10958 and 360 minutes, so "2000-01-02 06:00".
    const int64_t minutes = daysFromCivil(parts[0], parts[1], parts[2]) * 1440 + parts[3] * 60 +
                            parts[4] + static_cast<int64_t>(std::llround(value * minutesPerUnit));
    // Rounds down before 1970 too: minute -1 is day -1 with 1439 minutes, not day 0 with a
    // negative time.
    const int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const int64_t ofDay = minutes - days * 1440;
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(days, y, m, d);
    if (y < 0 || y > 9999) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d));
    std::string label = text;
    if (ofDay != 0) {
        std::snprintf(text, sizeof text, " %02d:%02d", static_cast<int>(ofDay / 60),
                      static_cast<int>(ofDay % 60));
        label += text;
    }
    return label;
}

// The loader's note on the time it took, without the path, or "".
std::string timeNoteOf(const LoadedField& load, const std::string& path) {
    const std::string prefix = path + ": time ";
    for (const std::string& line : load.lines) {
        if (line.rfind(prefix, 0) == 0) {
            // Skips the path and ": " but keeps "time ", which parseTimeCount looks for.
            return line.substr(path.size() + 2);
        }
    }
    return "";
}

std::string rangeText(const ConvertOptions& options) {
    return options.timeLast < 0
               ? "--time all"
               : "--time " + std::to_string(options.time) + ":" + std::to_string(options.timeLast);
}

ConvertOptions optionsAt(const ConvertOptions& options, int64_t time) {
    return singleTimeOptions(options, time);
}

}  // namespace

// Works on its own copy, so the series' options stay whole for the next time. The fields of a
// series are reset because each load is to read a single time.
ConvertOptions singleTimeOptions(ConvertOptions options, int64_t time) {
    options.timeSeries = false;
    options.timeLast = -1;
    options.stepsPerTimeGiven = false;
    options.timeGiven = true;
    options.time = time;
    return options;
}

// Takes the best label the note allows: from "time 3 of 8 (time = 6 hours since 2000-01-01)" it
// makes "2000-01-01 06:00". If the date does not decode, the text in parentheses is the label;
// without parentheses it is "time 3"; a text of another form comes back unchanged.
std::string timeLabel(const std::string& note) {
    int64_t index = 0;
    int64_t count = 0;
    if (!parseTimeCount(note, index, count)) {
        return note;
    }
    const size_t open = note.find(" (");
    if (open == std::string::npos || note.back() != ')') {
        return "time " + std::to_string(index);
    }
    // The 3 are the two characters of " (" and the closing parenthesis.
    const std::string coordinate = note.substr(open + 2, note.size() - open - 3);
    const size_t equals = coordinate.find(" = ");
    if (equals != std::string::npos) {
        const std::string date = decodedDate(coordinate.substr(equals + 3));
        if (!date.empty()) {
            return date;
        }
    }
    return coordinate;
}

// Loads the first time before returning, then starts the thread that reads ahead. Misused means
// the file was read but the range does not suit it; Failed means a load failed. `series` is set
// only for Opened, while `lines` is replaced in each case.
FieldSeries::Opening FieldSeries::open(const std::string& path, const ConvertOptions& options,
                                       std::unique_ptr<FieldSeries>& series,
                                       std::vector<std::string>& lines) {
    LoadedField load = loadFieldFile(path, optionsAt(options, options.time));
    LoadedField probe;
    const LoadedField* known = &load;
    if (!load.loaded() && options.time > 0) {
        // Time A may be beyond the file's times, or the file may have none: time 0 says.
        probe = loadFieldFile(path, optionsAt(options, 0));
        known = &probe;
    }
    if (!known->loaded()) {
        lines = std::move(load.lines);
        return Opening::Failed;
    }
    int64_t index = 0;
    int64_t count = 0;
    const std::string note = timeNoteOf(*known, path);
    // Without a note that counts the times there is nothing to play.
    if (!parseTimeCount(note, index, count)) {
        lines = {path + ": " + rangeText(options) + " needs a time dimension; the file has none"};
        return Opening::Misused;
    }
    // "--time all" ends at the last index: 7 for a file of 8 times.
    const int64_t last = options.timeLast < 0 ? count - 1 : options.timeLast;
    if (options.time >= count || last >= count) {
        lines = {path + ": " + rangeText(options) + " is beyond the " + std::to_string(count) +
                 " times of the file (0 to " + std::to_string(count - 1) + ")"};
        return Opening::Misused;
    }
    // The range is good, as time 0 showed, but its first time could not be loaded: the lines of
    // that load say why.
    if (!load.loaded()) {
        lines = std::move(load.lines);
        return Opening::Failed;
    }
    std::unique_ptr<FieldSeries> made(new FieldSeries());
    made->path_ = path;
    made->options_ = options;
    made->first_ = options.time;
    made->last_ = last;
    made->timeCount_ = count;
    made->stepsPerTime_ = options.stepsPerTime;
    made->current_.time = options.time;
    made->current_.label = timeLabel(note);
    made->current_.field = std::move(load.field);
    made->stats_.peakResident = 1;
    lines = std::move(load.lines);
    if (made->last_ > made->first_) {
        // The thread starts only after the path, options and first slice are set, as it reads
        // them. It keeps a plain pointer to the object, which stays valid when `made` is moved
        // into `series`. A range of one time needs no thread.
        made->reader_ = std::thread(&FieldSeries::readAhead, made.get());
        std::lock_guard<std::mutex> lock(made->mutex_);
        made->requestLocked(made->first_ + 1);
    }
    series = std::move(made);
    return Opening::Opened;
}

FieldSeries::~FieldSeries() {
    {
        // Set under the mutex so that the reader cannot miss it between testing its condition and
        // going to sleep. The lock is given up before join(), because the reader needs it to
        // finish; a load under way is waited for.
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
    // With times 2 to 4 and 10 steps each, step 25 shows time 4 and step 30 is back at time 2.
    return first_ + (step / stepsPerTime_) % times;
}

// Must be called without `mutex_` held, since it locks it itself to store problems. A failed load
// gives a slice without samples, which is how readAhead recognises it.
FieldSeries::Slice FieldSeries::load(int64_t time) {
    LoadedField loaded = loadFieldFile(path_, optionsAt(options_, time));
    Slice slice;
    slice.time = time;
    if (loaded.loaded()) {
        slice.label = timeLabel(timeNoteOf(loaded, path_));
        slice.field = std::move(loaded.field);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        problems_.insert(problems_.end(), loaded.lines.begin(), loaded.lines.end());
    }
    return slice;
}

// The caller holds `mutex_`. There is one place for a request, so a newer one replaces one not yet
// begun. All waiters are woken because the reader and sliceForStep share `changed_`.
void FieldSeries::requestLocked(int64_t time) {
    requested_ = time;
    changed_.notify_all();
}

void FieldSeries::noteResidentLocked() {
    // A slice being read counts as a whole one, although its memory is still being filled.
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
        // Emptied before the load so that a value found here afterwards is a newer request.
        requested_ = -1;
        reading_ = time;
        noteResidentLocked();
        // Reading a file may take long; without the lock, playing goes on and can ask for another
        // time meanwhile.
        lock.unlock();
        Slice slice = load(time);
        lock.lock();
        reading_ = -1;
        if (requested_ >= 0 || stopping_) {
            continue;  // asked for another time meanwhile: this one is not wanted
        }
        // A failed load is handed over like a good one, with its time set, so that a caller
        // waiting for that time wakes up.
        aheadFailed_ = !slice.field.samples;
        ahead_ = std::move(slice);
        aheadTime_ = time;
        changed_.notify_all();
    }
}

// Returns the slice for the step, waiting only if it has not been read yet. The reference is to
// `current_`, whose contents the next change of time replaces. Calls must come from one thread:
// `current_` is compared here before the lock is taken.
const FieldSeries::Slice& FieldSeries::sliceForStep(int64_t step) {
    const int64_t time = timeForStep(step);
    if (time == current_.time) {
        return current_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++stats_.switches;
    if (aheadTime_ != time) {
        ++stats_.waits;
        // If the time is already being read or asked for, waiting is enough. Otherwise, as after a
        // jump, the slice read ahead is dropped before the new request, so that it takes no memory
        // during the load.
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
        // Counts as shown although the old field and label stay, so the further steps of this time
        // return at once instead of waiting for it again.
        current_.time = time;
    } else {
        current_.field.samples.reset();
        current_ = std::move(*ahead_);
    }
    ahead_.reset();
    aheadTime_ = -1;
    aheadFailed_ = false;
    // After the last time the first is read ahead, since the series starts over.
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

std::vector<std::string> FieldSeries::takeProblems() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves the list empty, so each problem is handed out once.
    return std::exchange(problems_, {});
}
