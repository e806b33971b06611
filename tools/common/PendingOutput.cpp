// The output file that replaces its target only once it is whole; see PendingOutput.h.
#include "PendingOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "Paths.h"

namespace {

// The pending files a signal removes, each path in a fixed buffer that is marked in use
// only once it is whole, so that the handler reads nothing else. A program has one pending
// file at a time, or a few; one beyond these records is not removed by a signal.
struct SignalRecord {
    char path[PATH_MAX];
    volatile std::sig_atomic_t inUse;
};
SignalRecord signalRecords[4];

extern "C" void removePendingFiles(int signal) {
    for (const SignalRecord& record : signalRecords) {
        if (record.inUse != 0) {
            ::unlink(record.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The record now holding `path` (which fits one), or -1 when all are in use.
int claimSignalRecord(const std::string& path) {
    for (int n = 0; n < static_cast<int>(std::size(signalRecords)); ++n) {
        SignalRecord& record = signalRecords[n];
        if (record.inUse == 0) {
            std::memcpy(record.path, path.c_str(), path.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            record.inUse = 1;
            return n;
        }
    }
    return -1;
}

void releaseSignalRecord(int n) {
    if (n >= 0) {
        signalRecords[n].inUse = 0;
    }
}

std::string temporaryPattern(const std::string& target, PendingOutput::Naming naming) {
    if (naming == PendingOutput::Naming::Suffixed) {
        return target + ".partial-XXXXXX";
    }
    return parentOf(target) + "/." + baseNameOf(target) + ".partial-XXXXXX";
}

mode_t processUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

PendingOutput::~PendingOutput() {
    discard();
}

bool PendingOutput::fits(const std::string& target, Naming naming) {
    return temporaryPattern(target, naming).size() < sizeof signalRecords[0].path;
}

void PendingOutput::removeOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, removePendingFiles);
    }
}

bool PendingOutput::create(const std::string& target, Naming naming) {
    discard();
    error_ = 0;
    if (!fits(target, naming)) {
        error_ = ENAMETOOLONG;
        return false;
    }
    std::string name = temporaryPattern(target, naming);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    temporary_ = name;
    target_ = target;
    slot_ = claimSignalRecord(temporary_);
    // mkostemp makes the file private; the output gets the usual permissions.
    ::fchmod(fd_, 0666 & ~processUmask());
    return true;
}

bool PendingOutput::write(const void* data, size_t size) {
    if (fd_ < 0 || stream_ != nullptr) {
        error_ = EBADF;
        return fail();
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return fail();
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::FILE* PendingOutput::stream() {
    if (stream_ != nullptr) {
        return stream_;
    }
    stream_ = fd_ >= 0 ? ::fdopen(fd_, "wb") : nullptr;
    if (stream_ == nullptr) {
        error_ = fd_ >= 0 ? errno : EBADF;
        fail();
    }
    return stream_;
}

bool PendingOutput::sync() {
    if (temporary_.empty()) {
        error_ = EBADF;
        return false;
    }
    if (fd_ < 0) {
        return true;  // synced before
    }
    bool ok = true;
    if (stream_ != nullptr && std::fflush(stream_) != 0) {
        ok = false;
        error_ = errno;
    }
    if (ok && ::fsync(fd_) != 0) {
        ok = false;
        error_ = errno;
    }
    const int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(fd_);
    if (closed != 0 && ok) {
        ok = false;
        error_ = errno;
    }
    stream_ = nullptr;
    fd_ = -1;
    return ok ? true : fail();
}

bool PendingOutput::commit() {
    if (!sync()) {
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return fail();
    }
    releaseSignalRecord(slot_);
    slot_ = -1;
    temporary_.clear();
    target_.clear();
    return true;
}

void PendingOutput::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);  // closes fd_ with it
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    stream_ = nullptr;
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    releaseSignalRecord(slot_);
    slot_ = -1;
    target_.clear();
}

bool PendingOutput::fail() {
    discard();
    return false;
}
