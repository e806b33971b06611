#include "isolate/Isolated.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "isolate/ChildIo.h"
#include "readers/Checked.h"
#include "readers/ReaderMemory.h"

namespace {

constexpr char handBackMark[4] = {'F', 'M', 'H', 'B'};
constexpr char fieldKind = 'F';
constexpr char bytesKind = 'B';  // runIsolated's bytes

// What a child does: writes its hand-back to the memory file `result`, reporting on `progress`.
using IsolatedWork = std::function<void(int result, Progress& progress)>;

// ---- the hand-back

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
    put(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

[[noreturn]] void crashed(const std::string& library, const std::string& how) {
    throw ConvertError("cannot read: " + library + " crashed on this file (" + how + ")");
}

// Reads a hand-back that nothing vouches for: every take is checked against what is left.
class HandBackCursor {
public:
    HandBackCursor(std::string_view bytes, const std::string& library)
        : bytes_(bytes), library_(library) {}

    template <typename T>
    T take() {
        T value;
        std::memcpy(&value, bytes(sizeof value).data(), sizeof value);
        return value;
    }
    std::string_view bytes(uint64_t n) {
        if (n > bytes_.size()) {
            damaged();
        }
        const std::string_view taken = bytes_.substr(0, static_cast<size_t>(n));
        bytes_.remove_prefix(static_cast<size_t>(n));
        return taken;
    }
    // Text of one line of printable characters.
    std::string text() { return takeText(false); }
    // Text of any bytes, as a file gives it (shown only through printableText).
    std::string raw() { return std::string(bytes(take<uint32_t>())); }
    // Text of lines of printable characters separated by line feeds (a refusal with a
    // listing); its first line is not empty.
    std::string lines() { return takeText(true); }
    // A count of entries each of which takes at least a length, checked against the bytes left.
    uint32_t count() {
        const uint32_t n = take<uint32_t>();
        if (n > remaining() / sizeof(uint32_t)) {
            damaged();
        }
        return n;
    }
    uint64_t remaining() const { return bytes_.size(); }
    [[noreturn]] void damaged() const { crashed(library_, "its result is damaged"); }

private:
    std::string takeText(bool several) {
        const std::string_view taken = bytes(take<uint32_t>());
        for (const char c : taken) {
            const unsigned char u = static_cast<unsigned char>(c);
            if ((u < 0x20 && !(several && c == '\n')) || u == 0x7f) {
                damaged();
            }
        }
        if (several && !taken.empty() && taken[0] == '\n') {
            damaged();
        }
        return std::string(taken);
    }

    std::string_view bytes_;
    const std::string& library_;
};

// ---- the child

void sendProgress(int pipe, const ProgressRecord& record) {
    // Smaller than the pipe's atomic write size, so a record arrives whole or not at all;
    // a full pipe (the parent not reading) only loses a sign of life.
    const ssize_t written = ::write(pipe, &record, sizeof record);
    static_cast<void>(written);
}

// The child's whole life: it never returns, never runs the parent's exit handlers and never
// flushes the parent's stdio buffers (_exit). Its standard output and error are /dev/null;
// its progress goes to the pipe as records.
// The child's whole life: it never returns, never runs the parent's exit handlers and never
// flushes the parent's stdio buffers (_exit). Its standard output and error are /dev/null;
// its progress goes to the pipe as records. `work` writes the hand-back to `result`; a
// refusal it throws is handed back in its place.
[[noreturn]] void runChild(const IsolatedWork& work, int progressPipe, int result, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(5);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::signal(signal, SIG_DFL);
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0 ||
        ::fcntl(progressPipe, F_SETFL, O_NONBLOCK) != 0) {
        ::_exit(6);
    }
    // Large blocks from new mappings: memory the parent had used and freed (a field read
    // before) would otherwise come back shared with it, and each of its 4 KB pages would
    // fault on its first write (copy on write), where a new mapping takes large pages. The
    // trim lets go of that memory in the child only.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::malloc_trim(0);
    limitReaderMemory();
    std::string head;
    try {
        // Every step of the reader is a sign of life, sent at most every 50 ms; one at the
        // start says the child is running.
        Progress progress(everyFiftyMilliseconds(
            [progressPipe](const ProgressRecord& record) { sendProgress(progressPipe, record); }));
        progress.update("opening", 0, 1);
        work(result, progress);
        ::_exit(0);
    } catch (...) {
        std::optional<std::string> refusal = refusalOfHandledException();
        if (!refusal) {
            ::_exit(3);
        }
        head = std::move(*refusal);
    }
    // A refusal after part of the hand-back was written: the file starts again.
    if (::ftruncate(result, 0) != 0 || ::lseek(result, 0, SEEK_SET) != 0) {
        ::_exit(7);
    }
    writeAllOrExit(result, head.data(), head.size());
    ::_exit(0);
}

// ---- the parent

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void release() { fd_ = -1; }  // the caller owns it from here
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

[[noreturn]] void cannotStart(const char* what) {
    throw ConvertError(std::string("cannot read: cannot start the process that reads it (") + what +
                       ": " + std::strerror(errno) + ")");
}

// Waits for the child, through interruptions; false when it is not ours to wait for (the
// caller ignores SIGCHLD, so it was reaped already).
bool waitFor(pid_t child, int& status, int flags, bool& exited) {
    while (true) {
        const pid_t waited = ::waitpid(child, &status, flags);
        if (waited == child) {
            exited = true;
            return true;
        }
        if (waited == 0) {
            return true;
        }
        if (errno != EINTR) {
            exited = true;
            return false;
        }
    }
}

// The child, killed and reaped when the parent leaves before it has ended.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (!reaped_) {
            kill();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it has ended (then `status` is its status, or `known` is false).
    bool ended() {
        bool exited = false;
        known_ = waitFor(pid_, status_, WNOHANG, exited);
        reaped_ = exited;
        return exited;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        bool exited = false;
        known_ = waitFor(pid_, status_, 0, exited);
        reaped_ = true;
    }
    bool known() const { return known_; }
    int status() const { return status_; }

private:
    pid_t pid_;
    bool reaped_ = false;
    bool known_ = false;
    int status_ = 0;
};

// The child's progress records shown again by the parent's Progress. Nothing in a record
// is trusted: a phase name that is not short printable text, or counts out of order, are
// passed over (the record still counts as a sign of life).
class ProgressRelay {
public:
    explicit ProgressRelay(Progress& progress) : progress_(progress) {}
    // Whether any record taken said something new (progressAdvanced): only that is a sign of
    // life.
    bool take(const char* data, size_t size) {
        bool advanced = false;
        while (size > 0) {
            const size_t n = std::min(size, sizeof(ProgressRecord) - filled_);
            std::memcpy(reinterpret_cast<char*>(&record_) + filled_, data, n);
            filled_ += n;
            data += n;
            size -= n;
            if (filled_ == sizeof(ProgressRecord)) {
                advanced = relay() || advanced;
                filled_ = 0;
            }
        }
        return advanced;
    }

private:
    bool relay() {
        if (!signs_.counts(record_)) {
            return false;
        }
        char what[sizeof record_.what + 1] = {};
        std::memcpy(what, record_.what, sizeof record_.what);
        progress_.update(what, record_.done, record_.total);
        return true;
    }

    Progress& progress_;
    ProgressRecord record_{};
    ProgressSigns signs_;
    size_t filled_ = 0;
};

// The hand-back in the memory file, read in place by `parse`.
template <typename Parse>
auto readHandBackWith(int result, const std::string& library, Parse parse) {
    // Sealed first, so that nothing (a process the library might have left behind) can
    // change, grow or shorten the file from here on.
    if (::fcntl(result, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
        crashed(library, "its result cannot be read");
    }
    struct stat file {};
    if (::fstat(result, &file) != 0 || file.st_size <= 0) {
        crashed(library, "it handed nothing back");
    }
    // No field of the program's size needs more than its samples and a head of names.
    constexpr uint64_t largestHandBack = uint64_t{maxFieldValues} * sizeof(float) + (64u << 20);
    if (static_cast<uint64_t>(file.st_size) > largestHandBack) {
        crashed(library, "its result is damaged");
    }
    // Mapped with its pages populated in one call (not a fault every 4 KB) and read in
    // place: the samples are copied once, into the field.
    const size_t size = static_cast<size_t>(file.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, result, 0);
    if (mapped == MAP_FAILED) {
        crashed(library, "its result cannot be read");
    }
    struct Unmap {
        void* data;
        size_t size;
        ~Unmap() { ::munmap(data, size); }
    } unmap{mapped, size};
    return parse(std::string_view(static_cast<const char*>(mapped), size), library);
}

constexpr char descriptionKind = 'D';

// Throws the refusal a hand-back holds; returns when it holds `kind`.
void takeKind(HandBackCursor& in, char kind) {
    if (in.bytes(sizeof handBackMark) != std::string_view(handBackMark, sizeof handBackMark)) {
        in.damaged();
    }
    const char taken = in.take<char>();
    if (taken == kind) {
        return;
    }
    const std::string text = in.lines();
    if (in.remaining() != 0) {
        in.damaged();
    }
    switch (static_cast<Refusal>(taken)) {
    case Refusal::convertError:
        if (text.empty()) {
            in.damaged();
        }
        throw ConvertError(text);
    case Refusal::outOfMemory:
        throw std::bad_alloc();
    case Refusal::otherError:
        throw std::runtime_error(text);
    }
    in.damaged();
}

void putValues(std::string& out, const std::vector<double>& values) {
    put(out, static_cast<uint32_t>(values.size()));
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
}

// Values of a coordinate: none, or exactly `expected` of them.
std::vector<double> takeValues(HandBackCursor& in, int64_t expected) {
    const uint32_t n = in.take<uint32_t>();
    if (n != 0 && static_cast<int64_t>(n) != expected) {
        in.damaged();
    }
    const std::string_view bytes = in.bytes(uint64_t{n} * sizeof(double));
    std::vector<double> values(n);
    if (n != 0) {  // an empty view may hold no pointer at all
        std::memcpy(values.data(), bytes.data(), bytes.size());
    }
    return values;
}

}  // namespace

std::string fieldHandBackHead(const ConvertedField& converted) {
    std::string out(handBackMark, sizeof handBackMark);
    out += fieldKind;
    const VectorField& field = converted.field;
    put(out, field.U);
    put(out, field.V);
    put(out, field.W);
    put(out, field.components);
    put(out, converted.zeroedValues);
    put(out, static_cast<uint8_t>(converted.keepMissing));
    put(out, static_cast<uint32_t>(converted.names.size()));
    for (const std::string& name : converted.names) {
        putText(out, name);
    }
    for (const auto* lines : {&converted.warnings, &converted.notes}) {
        put(out, static_cast<uint32_t>(lines->size()));
        for (const std::string& line : *lines) {
            putText(out, line);
        }
    }
    put(out, static_cast<uint32_t>(converted.statedUnits.size()));
    for (const StatedUnits& stated : converted.statedUnits) {
        putText(out, stated.variable);
        putText(out, stated.units);
    }
    return out;
}

std::string refusalHandBack(Refusal refusal, std::string_view text) {
    std::string out(handBackMark, sizeof handBackMark);
    out += static_cast<char>(refusal);
    putText(out, text);
    return out;
}

std::optional<std::string> refusalOfHandledException() {
    try {
        throw;
    } catch (const ConvertError& error) {
        return refusalHandBack(Refusal::convertError, error.what());
    } catch (const std::bad_alloc&) {
        return refusalHandBack(Refusal::outOfMemory, "");
    } catch (const std::exception& error) {
        return refusalHandBack(Refusal::otherError, error.what());
    } catch (...) {
        return std::nullopt;
    }
}

ConvertedField fieldFromHandBack(std::string_view handBack, const std::string& library,
                                 bool keepMissing) {
    HandBackCursor in(handBack, library);
    takeKind(in, fieldKind);
    const int64_t sizes[4] = {in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(),
                              in.take<int32_t>()};
    const int64_t zeroed = in.take<int64_t>();
    // Missing values kept as NaN exactly when they were asked to be.
    if (in.take<uint8_t>() != static_cast<uint8_t>(keepMissing)) {
        in.damaged();
    }
    if (sizes[0] < 1 || sizes[1] < 1 || sizes[2] < 1 || sizes[3] < 1 || sizes[3] > 3) {
        in.damaged();
    }
    int64_t values = 0;
    try {
        values = checkedValueCount(sizes, 4, "the field");
    } catch (const ConvertError&) {
        in.damaged();
    }
    if (zeroed < 0 || zeroed > values) {
        in.damaged();
    }
    std::vector<std::string> names;
    if (in.take<uint32_t>() != static_cast<uint32_t>(sizes[3])) {
        in.damaged();
    }
    for (int64_t c = 0; c < sizes[3]; ++c) {
        names.push_back(in.text());
    }
    std::vector<std::string> warnings;
    for (uint32_t n = in.count(); n > 0; --n) {
        warnings.push_back(in.text());
    }
    std::vector<std::string> notes;
    for (uint32_t n = in.count(); n > 0; --n) {
        notes.push_back(in.text());
    }
    // At most one variable of each component states its units.
    std::vector<StatedUnits> statedUnits;
    const uint32_t stated = in.count();
    if (stated > static_cast<uint64_t>(sizes[3])) {
        in.damaged();
    }
    for (uint32_t n = 0; n < stated; ++n) {
        std::string variable = in.raw();
        statedUnits.push_back({std::move(variable), in.raw()});
    }
    // The samples, exactly: a field of these sizes and not a byte more or less.
    if (in.remaining() != static_cast<uint64_t>(values) * sizeof(float)) {
        in.damaged();
    }
    ConvertedField converted;
    converted.allocate(sizes[0], sizes[1], sizes[2], names, false);  // every value copied below
    // Copied and checked in one pass: a reader stores a NaN for each missing value it counts
    // when it keeps them and none otherwise, so any other count of NaNs is damage.
    const char* source = in.bytes(in.remaining()).data();
    float* samples = converted.field.samples.get();
    int64_t nans = 0;
    for (int64_t n = 0; n < values; ++n) {
        float value;
        std::memcpy(&value, source + n * static_cast<int64_t>(sizeof(float)), sizeof value);
        nans += value != value;
        samples[n] = value;
    }
    if (nans != (keepMissing ? zeroed : 0)) {
        in.damaged();
    }
    converted.keepMissing = keepMissing;
    converted.zeroedValues = zeroed;
    converted.warnings = std::move(warnings);
    converted.notes = std::move(notes);
    converted.statedUnits = std::move(statedUnits);
    return converted;
}

namespace {

// `work` run in a child, its progress relayed to `progress`; returns the memory file it handed
// back in, unsealed. A crash, an abnormal exit or a stall throws the crash's ConvertError.
int handBackOfChild(const IsolatedWork& work, int64_t inputBytes, Progress& progress,
                    const std::string& library, double stallSeconds) {
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        cannotStart("pipe");
    }
    Descriptor progressIn(pipeEnds[0]);
    Descriptor progressOut(pipeEnds[1]);
    Descriptor result(::memfd_create("flowmote-hand-back", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (result.get() < 0) {
        cannotStart("memfd_create");
    }
    // Nothing of the parent's buffered output may be written twice: the child never flushes
    // it, but a reader's library might, so it goes out before the fork.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        cannotStart("fork");
    }
    if (pid == 0) {
        runChild(work, progressOut.get(), result.get(), parent);
    }
    Child child(pid);
    progressOut.close();

    ProgressRelay relay(progress);
    bool pipeOpen = true;
    ReadDeadline deadline(stallSeconds, readLimitSeconds(stallSeconds, inputBytes));
    while (!child.ended()) {
        const std::string over = deadline.expired();
        if (!over.empty()) {
            child.kill();
            throw ConvertError("cannot read: " + library + " " + over);
        }
        // Wake at least ten times a second to see whether the child has ended.
        const int waitMs = deadline.waitMs();
        if (!pipeOpen) {
            // The pipe closes as the child exits: its end is a moment away.
            ::usleep(static_cast<useconds_t>(std::min(waitMs, 1)) * 1000);
            continue;
        }
        pollfd ready{progressIn.get(), POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) {
            continue;  // nothing yet, or interrupted
        }
        char chunk[4096];
        const ssize_t got = ::read(progressIn.get(), chunk, sizeof chunk);
        if (got > 0) {
            if (relay.take(chunk, static_cast<size_t>(got))) {
                deadline.progressed();
            }
        } else if (got == 0 || errno != EINTR) {
            pipeOpen = false;
        }
    }
    if (child.known()) {
        const int status = child.status();
        if (WIFSIGNALED(status)) {
            crashed(library, "signal " + std::to_string(WTERMSIG(status)));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            crashed(library, "exit status " + std::to_string(WEXITSTATUS(status)));
        }
    }
    const int handBack = result.get();
    result.release();
    return handBack;
}

}  // namespace

ConvertedField readIsolated(FieldReader reader, std::string_view bytes,
                            const ConvertOptions& options, Progress& progress,
                            const std::string& library, double stallSeconds) {
    const IsolatedWork work = [&](int result, Progress& childProgress) {
        const ConvertedField converted = reader(bytes, options, childProgress);
        const std::string head = fieldHandBackHead(converted);
        writeAllOrExit(result, head.data(), head.size());
        const VectorField& field = converted.field;
        const uint64_t values =
            uint64_t(field.U) * uint64_t(field.V) * uint64_t(field.W) * uint64_t(field.components);
        writeAllOrExit(result, reinterpret_cast<const char*>(field.samples.get()),
                       values * sizeof(float));
    };
    Descriptor result(
        handBackOfChild(work, static_cast<int64_t>(bytes.size()), progress, library, stallSeconds));
    return fieldFromHandBackFile(result.get(), library, options.keepMissing);
}

std::string runIsolated(const std::function<std::string(Progress&)>& work, int64_t inputBytes,
                        Progress& progress, const std::string& library, double stallSeconds) {
    const IsolatedWork body = [&](int result, Progress& childProgress) {
        std::string head(handBackMark, sizeof handBackMark);
        head += bytesKind;
        const std::string bytes = work(childProgress);
        writeAllOrExit(result, head.data(), head.size());
        writeAllOrExit(result, bytes.data(), bytes.size());
    };
    Descriptor result(handBackOfChild(body, inputBytes, progress, library, stallSeconds));
    return readHandBackWith(result.get(), library,
                            [](std::string_view handBack, const std::string& from) {
                                HandBackCursor in(handBack, from);
                                takeKind(in, bytesKind);
                                return std::string(in.bytes(in.remaining()));
                            });
}

std::string descriptionHandBack(const FieldDescription& description) {
    std::string out(handBackMark, sizeof handBackMark);
    out += descriptionKind;
    put(out, description.U);
    put(out, description.V);
    put(out, description.W);
    put(out, static_cast<uint32_t>(description.names.size()));
    for (const std::string& name : description.names) {
        putText(out, name);
    }
    put(out, static_cast<uint32_t>(description.units.size()));
    for (const std::string& units : description.units) {
        putText(out, units);
    }
    for (const AxisCoordinate& axis : description.axes) {
        putText(out, axis.name);
        putText(out, axis.units);
        putText(out, axis.standardName);
        putText(out, axis.axis);
        putValues(out, axis.values);
    }
    const TimeAxis& time = description.time;
    put(out, time.count);
    putText(out, time.name);
    putText(out, time.units);
    putText(out, time.calendar);
    putValues(out, time.values);
    return out;
}

FieldDescription descriptionFromHandBack(std::string_view handBack, const std::string& library) {
    HandBackCursor in(handBack, library);
    takeKind(in, descriptionKind);
    FieldDescription description;
    description.U = in.take<int64_t>();
    description.V = in.take<int64_t>();
    description.W = in.take<int64_t>();
    const uint32_t components = in.take<uint32_t>();
    const int64_t sizes[4] = {description.U, description.V, description.W,
                              static_cast<int64_t>(components)};
    if (sizes[0] < 1 || sizes[1] < 1 || sizes[2] < 1 || components < 1 || components > 3) {
        in.damaged();
    }
    try {
        checkedValueCount(sizes, 4, "the field");
    } catch (const ConvertError&) {
        in.damaged();
    }
    for (uint32_t c = 0; c < components; ++c) {
        description.names.push_back(in.text());
    }
    const uint32_t units = in.take<uint32_t>();  // none, or one per component
    if (units != 0 && units != components) {
        in.damaged();
    }
    for (uint32_t c = 0; c < units; ++c) {
        description.units.push_back(in.raw());
    }
    const int64_t lengths[3] = {description.U, description.V, description.W};
    for (int axis = 0; axis < 3; ++axis) {
        description.axes[axis].name = in.raw();
        description.axes[axis].units = in.raw();
        description.axes[axis].standardName = in.raw();
        description.axes[axis].axis = in.raw();
        description.axes[axis].values = takeValues(in, lengths[axis]);
    }
    TimeAxis& time = description.time;
    time.count = in.take<int64_t>();
    // A time dimension of a file holds at least a byte a time.
    if (time.count < 0 || static_cast<uint64_t>(time.count) > (uint64_t{1} << 40)) {
        in.damaged();
    }
    time.name = in.raw();
    time.units = in.raw();
    time.calendar = in.raw();
    time.values = takeValues(in, time.count);
    if (in.remaining() != 0) {
        in.damaged();
    }
    return description;
}

ConvertedField fieldFromHandBackFile(int fd, const std::string& library, bool keepMissing) {
    return readHandBackWith(fd, library,
                            [keepMissing](std::string_view bytes, const std::string& name) {
                                return fieldFromHandBack(bytes, name, keepMissing);
                            });
}

FieldDescription descriptionFromHandBackFile(int fd, const std::string& library) {
    return readHandBackWith(fd, library, descriptionFromHandBack);
}
