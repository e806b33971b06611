// The output file that replaces its target only once it is whole; see PendingOutput.h.
#include "PendingOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "Paths.h"
#include "common/InputFile.h"
#include "common/PrintableText.h"

namespace {

// The pending files a signal removes, each path in a fixed buffer that is marked in use
// only once it is whole, so that the handler reads nothing else. A program has one pending
// file at a time, or a few; one beyond these records is not removed by a signal.
struct SignalRecord {
    char path[PATH_MAX];
    volatile std::sig_atomic_t inUse;
};
SignalRecord signalRecords[4];
// The process whose records these are: a child forked with them (a reading process) removes
// nothing of its parent's.
volatile pid_t recordsOwner = 0;

// Only async-signal-safe calls: unlink, getpid, sigaction, sigprocmask, raise.
extern "C" void removePendingFiles(int signal) {
    if (::getpid() == recordsOwner) {
        for (const SignalRecord& record : signalRecords) {
            if (record.inUse != 0) {
                ::unlink(record.path);
            }
        }
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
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

// The most symbolic links followed from one output's name, as the system's own limit.
constexpr int mostLinks = 40;

// `target` with its symbolic links followed to the name an output replaces, which need not
// exist (a dangling link leads to the file it would make). `status` is that file's when
// `exists`. 0, or the errno value of the failure (ELOOP for a loop or too long a chain).
int followLinks(const std::string& target, std::string& final, struct stat& status, bool& exists) {
    std::string path = target;
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            exists = false;
            final = path;
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            final = path;
            return 0;
        }
        if (links == mostLinks) {
            return ELOOP;
        }
        char next[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), next, sizeof next);
        if (length < 0) {
            return errno;
        }
        if (static_cast<size_t>(length) == sizeof next) {
            return ENAMETOOLONG;
        }
        const std::string linked(next, static_cast<size_t>(length));
        // A relative link is relative to the folder that holds it.
        path = !linked.empty() && linked[0] == '/' ? linked : parentOf(path) + "/" + linked;
    }
}

// What a file other than a regular one is, for a refusal.
// Follows `target`'s links (see followLinks) and says why no output may replace what they
// lead to, or leaves `refusal` empty. The errno value of a failure to follow them, or 0.
int examineTarget(const std::string& target, std::string& final, struct stat& existing,
                  bool& exists, std::string& refusal) {
    refusal.clear();
    const int error = followLinks(target, final, existing, exists);
    if (error == ELOOP) {
        refusal =
            std::string("is a symbolic link that cannot be followed: ") + std::strerror(error);
        return error;
    }
    if (error == 0 && exists && !S_ISREG(existing.st_mode)) {
        refusal = final == target
                      ? "is " + kindOfFile(existing.st_mode)
                      : "leads to " + printableText(final) + ", " + kindOfFile(existing.st_mode);
        refusal += ", not a regular file";
        return S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
    }
    return error;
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
    recordsOwner = ::getpid();
    struct sigaction remove {};
    remove.sa_handler = removePendingFiles;
    sigfillset(&remove.sa_mask);  // one handler at a time
    for (const int signal : endingSignals()) {
        ::sigaction(signal, &remove, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<int> PendingOutput::endingSignals() {
    // Every signal whose default action ends the process, but SIGXFSZ and a fault's.
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTRAP, SIGABRT,   SIGUSR1,
                                SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

std::string PendingOutput::describe(int error) {
    return error == EFBIG ? "file size limit reached" : std::strerror(error);
}

std::string PendingOutput::refusalOf(const std::string& target) {
    std::string final;
    struct stat existing {};
    bool exists = false;
    std::string refusal;
    examineTarget(target, final, existing, exists, refusal);
    return refusal;
}

bool PendingOutput::create(const std::string& target, Naming naming) {
    discard();
    std::string final;
    struct stat existing {};
    bool exists = false;
    error_ = examineTarget(target, final, existing, exists, refusal_);
    if (error_ != 0) {
        return false;
    }
    if (!fits(final, naming)) {
        error_ = ENAMETOOLONG;
        return false;
    }
    std::string name = temporaryPattern(final, naming);
    // No signal between the file's making and its record: it would leave the file behind.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    const int made = errno;
    if (fd_ >= 0) {
        slot_ = claimSignalRecord(name);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
        error_ = made;
        return false;
    }
    temporary_ = name;
    target_ = final;
    // mkostemp makes the file private. A file replaced keeps its owner and group where this
    // process may give them (not allowed is no failure), then its mode (after the owner, whose
    // change may clear set-id bits); a new output gets the usual permissions.
    if (exists) {
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
            // Not allowed (EPERM): the file is this process's user's and group's.
        }
        ::fchmod(fd_, existing.st_mode & 07777);
    } else {
        ::fchmod(fd_, 0666 & ~processUmask());
    }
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
