// What a reading child process shares with its parent's side of the code: whole writes that
// end the child when they fail, and the progress records that are its signs of life.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "readers/ConvertedField.h"

// One progress record from the child: the phase's name and how far it has come.
struct ProgressRecord {
    char what[16];
    int64_t done;
    int64_t total;
};

inline ProgressRecord progressRecord(const char* what, int64_t done, int64_t total) {
    ProgressRecord record{};
    std::strncpy(record.what, what, sizeof record.what - 1);
    record.done = done;
    record.total = total;
    return record;
}

inline double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes all of `data` to `fd`, or ends the child (status 4).
inline void writeAllOrExit(int fd, const char* data, uint64_t size) {
    while (size > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 30));
        const ssize_t written = ::write(fd, data, chunk);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ::_exit(4);
        }
        data += written;
        size -= static_cast<uint64_t>(written);
    }
}

// An observer that hands `send` the reader's updates at most every 50 ms, the first at once:
// each is a sign of life, and more would only cost the reader time.
template <typename Send>
ProgressObserver everyFiftyMilliseconds(Send send) {
    return [send, lastSent = -1.0](const char* what, int64_t done, int64_t total) mutable {
        const double now = monotonicSeconds();
        if (now - lastSent >= 0.05) {
            lastSent = now;
            send(progressRecord(what, done, total));
        }
    };
}

// The most one read in a child may take for `bytes` (of the file, or of the field when that is
// larger), whatever its progress: a stall's time and two seconds, and the bytes at 8 MiB/s
// (far slower than any disk or library here). A small file's read that never completes then
// ends within 25 s at the default stall, its process started again once.
inline double readLimitSeconds(double stallSeconds, int64_t bytes) {
    return stallSeconds + 2.0 + static_cast<double>(bytes > 0 ? bytes : 0) / (8 << 20);
}

// Why a child that went on past that limit was ended: "did not finish within 10 s, the limit
// for a file of its size".
inline std::string overLimitText(double limitSeconds) {
    std::ostringstream text;
    text << "did not finish within " << limitSeconds << " s, the limit for a file of its size";
    return text.str();
}

// Whether `record` is a sign of life after `last` (when `any`, the last one counted): well
// formed, named in lower-case letters, of something (total above 0), and not the same again.
inline bool progressAdvanced(const ProgressRecord& record, const ProgressRecord& last, bool any) {
    char what[sizeof record.what + 1] = {};
    std::memcpy(what, record.what, sizeof record.what);
    bool named = what[0] != '\0';
    for (size_t n = 0; what[n] != '\0'; ++n) {
        named = named && what[n] >= 'a' && what[n] <= 'z';
    }
    return named && record.done >= 0 && record.total > 0 && record.done <= record.total &&
           (!any || std::memcmp(&record, &last, sizeof record) != 0);
}

// Why a child that went quiet for `stallSeconds` was ended: "made no progress for 10 s".
inline std::string noProgressText(double stallSeconds) {
    std::ostringstream text;
    text << "made no progress for " << stallSeconds << " s";
    return text.str();
}

// The two clocks of a read in a child: the stall (time since the last sign of life) and the
// limit of the whole read (readLimitSeconds), both from the moment it is made.
class ReadDeadline {
public:
    ReadDeadline(double stallSeconds, double limitSeconds)
        : stall_(stallSeconds),
          limit_(limitSeconds),
          started_(monotonicSeconds()),
          lastProgress_(started_) {}
    void progressed() { lastProgress_ = monotonicSeconds(); }
    // Why the read is over ("made no progress for 10 s", "did not finish within ..."), or ""
    // while it may go on.
    std::string expired() const {
        const double now = monotonicSeconds();
        if (now - lastProgress_ >= stall_) {
            return noProgressText(stall_);
        }
        return now - started_ >= limit_ ? overLimitText(limit_) : std::string();
    }
    // How long to wait for the next record: until the nearer clock runs out, at least 1 ms
    // and at most 100 (so that a waiter also sees, ten times a second, whether the child ended).
    int waitMs() const {
        const double now = monotonicSeconds();
        const double left = std::min(stall_ - (now - lastProgress_), limit_ - (now - started_));
        return static_cast<int>(std::min(100.0, std::max(1.0, left * 1000.0)));
    }

private:
    double stall_, limit_, started_, lastProgress_;
};

// The signs of life among a child's progress records: each record that says something new
// after the last one counted (progressAdvanced).
class ProgressSigns {
public:
    bool counts(const ProgressRecord& record) {
        if (!progressAdvanced(record, last_, any_)) {
            return false;
        }
        last_ = record;
        any_ = true;
        return true;
    }

private:
    ProgressRecord last_{};
    bool any_ = false;
};
