// The reader's process and the requests it serves; see ReaderProcess.h.
#include "isolate/ReaderProcess.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "isolate/ChildIo.h"
#include "isolate/Isolated.h"
#include "readers/MappedFile.h"
#include "readers/ReaderMemory.h"

extern char** environ;

namespace {

constexpr char describeRequest = 'D';
constexpr char readRequest = 'S';
// A request is a kind and the options: a few names; never more than this.
constexpr size_t largestRequest = 64 * 1024;

// ---- the request's options

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, const std::string& text) {
    put(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

std::string encodedRequest(char kind, const ConvertOptions& options) {
    std::string out(1, kind);
    put(out, options.time);
    put(out, static_cast<uint8_t>(options.timeGiven));
    put(out, static_cast<uint32_t>(options.vars.size()));
    for (const std::string& name : options.vars) {
        putText(out, name);
    }
    putText(out, options.layout);
    put(out, static_cast<uint8_t>(options.gridGiven));
    for (const int64_t size : options.grid) {
        put(out, size);
    }
    put(out, static_cast<uint8_t>(options.keepMissing));
    return out;
}

// The request's kind and options, or false when they do not decode.
bool decodedRequest(std::string_view in, char& kind, ConvertOptions& options) {
    const auto take = [&in](auto& value) {
        if (in.size() < sizeof value) {
            return false;
        }
        std::memcpy(&value, in.data(), sizeof value);
        in.remove_prefix(sizeof value);
        return true;
    };
    const auto takeText = [&](std::string& text) {
        uint32_t size = 0;
        if (!take(size) || size > in.size()) {
            return false;
        }
        text.assign(in.data(), size);
        in.remove_prefix(size);
        return true;
    };
    uint8_t flag = 0;
    uint32_t count = 0;
    if (!take(kind) || !take(options.time) || !take(flag) || !take(count) ||
        count > in.size() / sizeof(uint32_t)) {
        return false;
    }
    options.timeGiven = flag != 0;
    options.vars.resize(count);
    for (std::string& name : options.vars) {
        if (!takeText(name)) {
            return false;
        }
    }
    if (!takeText(options.layout) || !take(flag)) {
        return false;
    }
    options.gridGiven = flag != 0;
    for (int64_t& size : options.grid) {
        if (!take(size)) {
            return false;
        }
    }
    if (!take(flag) || flag > 1) {
        return false;
    }
    options.keepMissing = flag != 0;
    return in.empty();
}

// ---- the child

void sendProgress(int socket, const ProgressRecord& record) {
    char message[1 + sizeof(ProgressRecord)] = {progressAnswer};
    std::memcpy(message + 1, &record, sizeof record);
    // A full socket (the parent not reading) only loses a sign of life.
    const ssize_t sent = ::send(socket, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    static_cast<void>(sent);
}

// The answer of a request: the memory file, passed with the answer's one byte.
void sendResult(int socket, int memory) {
    char kind = resultAnswer;
    iovec part{&kind, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &memory, sizeof memory);
    while (::sendmsg(socket, &message, MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) {
            ::_exit(0);  // the parent has gone
        }
    }
}

// Serves one request; its answer is written to a new memory file and sent.
void serveRequest(int socket, FieldSource& source, char kind, const ConvertOptions& options) {
    const int memory = ::memfd_create("flowmote-hand-back", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0) {
        ::_exit(7);
    }
    std::string head;
    try {
        Progress progress(everyFiftyMilliseconds(
            [socket](const ProgressRecord& record) { sendProgress(socket, record); }));
        progress.update("opening", 0, 1);
        if (kind == describeRequest) {
            head = descriptionHandBack(source.describe(options));
            writeAllOrExit(memory, head.data(), head.size());
        } else {
            const ConvertedField converted = source.read(options, progress);
            head = fieldHandBackHead(converted);
            writeAllOrExit(memory, head.data(), head.size());
            const VectorField& field = converted.field;
            const uint64_t values = uint64_t(field.U) * uint64_t(field.V) * uint64_t(field.W) *
                                    uint64_t(field.components);
            writeAllOrExit(memory, reinterpret_cast<const char*>(field.samples.get()),
                           values * sizeof(float));
        }
        sendResult(socket, memory);
        ::close(memory);
        return;
    } catch (...) {
        std::optional<std::string> refusal = refusalOfHandledException();
        if (!refusal) {
            throw;
        }
        head = std::move(*refusal);
    }
    // A refusal after part of a field was written: the file starts again.
    if (::ftruncate(memory, 0) != 0 || ::lseek(memory, 0, SEEK_SET) != 0) {
        ::_exit(7);
    }
    writeAllOrExit(memory, head.data(), head.size());
    sendResult(socket, memory);
    ::close(memory);
}

// A source that could not be opened: every request gets its refusal.
class Refused final : public FieldSource {
public:
    explicit Refused(std::string why) : why_(std::move(why)) {}
    FieldDescription describe(const ConvertOptions&) override { throw ConvertError(why_); }
    ConvertedField read(const ConvertOptions&, Progress&) override { throw ConvertError(why_); }

private:
    std::string why_;
};

// ---- the parent

// Waits for the child, through interruptions; false when it is not ours to wait for.
bool reap(pid_t child, int& status, int flags) {
    while (true) {
        const pid_t waited = ::waitpid(child, &status, flags);
        if (waited == child) {
            return true;
        }
        if (waited == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The directory of the running program, with its slash; "" when it cannot be known.
std::string programDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? "" : program.substr(0, slash + 1);
}

[[noreturn]] void cannotStart(const char* what, int error) {
    throw ConvertError(std::string("cannot read: cannot start the process that reads it (") + what +
                       ": " + std::strerror(error) + ")");
}

// A descriptor of at least 10, so that the child's 3 and 4 can be set from it whatever they
// were.
int highDescriptor(int fd) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (high < 0) {
        cannotStart("fcntl", errno);
    }
    return high;
}

// The child's common start: ended with its parent, default signals, quiet.
void settleChild(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(5);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::signal(signal, SIG_DFL);
    }
    // Large blocks from new mappings (see Isolated.cpp): a field's pages are never shared
    // with memory the parent had used.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::malloc_trim(0);
    limitReaderMemory();
}

}  // namespace

[[noreturn]] void serveFieldReads(int socket, int fileFd, const FieldFormat& format) {
    std::unique_ptr<MappedFile> file;
    std::unique_ptr<FieldSource> source;
    std::vector<char> buffer(largestRequest);
    while (true) {
        const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ::_exit(0);  // the parent closed the file
        }
        char kind = 0;
        ConvertOptions options;
        if (!decodedRequest(std::string_view(buffer.data(), static_cast<size_t>(got)), kind,
                            options) ||
            (kind != describeRequest && kind != readRequest)) {
            ::_exit(8);
        }
        if (!source) {
            try {
                // A format that takes one time of many leaves the pages to the reads;
                // the others read every byte.
                file = std::make_unique<MappedFile>(fileFd, format.openSource == nullptr);
                source = format.openSource != nullptr ? format.openSource(file->view())
                                                      : wholeFieldSource(format.read, file->view());
            } catch (const ConvertError& error) {
                source = std::make_unique<Refused>(error.what());
            } catch (const std::bad_alloc&) {
                source = std::make_unique<Refused>("not enough memory for the field");
            }
        }
        serveRequest(socket, *source, kind, options);
        if (file) {
            file->releasePages();
        }
    }
}

int readerHelperMain(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "--serve") != 0) {
        std::fputs("flowmote-reader-helper is started by the Flowmote programs only\n", stderr);
        return 3;
    }
    const long format = std::strtol(argv[2], nullptr, 10);
    const long parent = std::strtol(argv[3], nullptr, 10);
    if (format < 0 || static_cast<size_t>(format) >= fieldFormatCount || parent <= 1) {
        return 3;
    }
    settleChild(static_cast<pid_t>(parent));
    ::close_range(5, ~0u, 0);
    serveFieldReads(3, 4, fieldFormats[format]);
}

ReaderProcess::ReaderProcess(int fileFd, const FieldFormat& format, double stallSeconds)
    : library_(std::string("the ") + format.name + " library"), stallSeconds_(stallSeconds) {
    struct stat file {};
    fileBytes_ = ::fstat(fileFd, &file) == 0 ? int64_t{file.st_size} : 0;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        cannotStart("socketpair", errno);
    }
    socket_ = ends[0];
    const int childEnd = ends[1];
    const pid_t parent = ::getpid();
    const std::string helper = programDirectory() + readerHelperName;
    if (::access(helper.c_str(), X_OK) == 0) {
        // A fresh process: nothing of this one (its threads, its GL driver) comes along.
        const int socketHigh = highDescriptor(childEnd);
        const int fileHigh = highDescriptor(fileFd);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, socketHigh, 3);
        posix_spawn_file_actions_adddup2(&actions, fileHigh, 4);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string formatText = std::to_string(&format - fieldFormats);
        const std::string parentText = std::to_string(parent);
        char* const arguments[] = {const_cast<char*>(helper.c_str()), const_cast<char*>("--serve"),
                                   const_cast<char*>(formatText.c_str()),
                                   const_cast<char*>(parentText.c_str()), nullptr};
        const int error =
            ::posix_spawn(&pid_, helper.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(socketHigh);
        ::close(fileHigh);
        ::close(childEnd);
        if (error != 0) {
            pid_ = -1;
            ::close(socket_);
            socket_ = -1;
            cannotStart("posix_spawn", error);
        }
        return;
    }
    // Nothing of the parent's buffered output may be written twice.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        const int error = errno;
        ::close(childEnd);
        ::close(socket_);
        socket_ = -1;
        cannotStart("fork", error);
    }
    if (pid_ == 0) {
        settleChild(parent);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            ::_exit(6);
        }
        ::close(socket_);
        serveFieldReads(childEnd, fileFd, format);
    }
    ::close(childEnd);
}

ReaderProcess::~ReaderProcess() {
    stop();
}

void ReaderProcess::stop() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        if (!reap(pid_, status, WNOHANG)) {
            // Letting go of a large address space takes the system a while: the process
            // is reaped on a thread of its own, and the caller goes on.
            std::thread([pid = pid_] {
                int ended = 0;
                reap(pid, ended, 0);
            }).detach();
        }
        pid_ = -1;
    }
}

void ReaderProcess::ended(const std::string& why) {
    stop();
    throw ConvertError("cannot read: " + library_ + " " + why);
}

FieldDescription ReaderProcess::describe(const ConvertOptions& options, Progress& progress) {
    const int memory = request(describeRequest, options, progress);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{memory};
    try {
        FieldDescription description = descriptionFromHandBackFile(memory, library_);
        // A slice's size, for the time its read may take (a compressed file's fields can be
        // many times the file); the hand-back's sizes are checked, their product bounded here.
        const double floats = static_cast<double>(description.U) *
                              static_cast<double>(description.V) *
                              static_cast<double>(description.W) *
                              static_cast<double>(std::max<size_t>(description.names.size(), 1));
        fieldBytes_ = static_cast<int64_t>(std::min(floats * sizeof(float), 0x1p62));
        return description;
    } catch (const ConvertError& error) {
        if (std::strstr(error.what(), " crashed on this file (") != nullptr) {
            stop();  // a damaged answer: nothing more is asked of this process
        }
        throw;
    }
}

ConvertedField ReaderProcess::read(const ConvertOptions& options, Progress& progress) {
    const int memory = request(readRequest, options, progress);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{memory};
    try {
        return fieldFromHandBackFile(memory, library_, options.keepMissing);
    } catch (const ConvertError& error) {
        if (std::strstr(error.what(), " crashed on this file (") != nullptr) {
            stop();
        }
        throw;
    }
}

namespace {

// The descriptors a message brought; every one is taken, so that none leaks.
std::vector<int> passedDescriptors(msghdr& message) {
    std::vector<int> fds;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len >= CMSG_LEN(0)) {
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t n = 0; n < count; ++n) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + n * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
    }
    return fds;
}

}  // namespace

AnswerWait awaitAnswer(int socket, double stallSeconds, double limitSeconds, Progress& progress) {
    AnswerWait answer;
    ReadDeadline deadline(stallSeconds, limitSeconds);
    ProgressSigns signs;
    while (true) {
        answer.failure = deadline.expired();
        if (!answer.failure.empty()) {
            return answer;
        }
        const int waitMs = deadline.waitMs();
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) {
            continue;  // nothing yet, or interrupted
        }
        char message[1 + sizeof(ProgressRecord)] = {};
        iovec part{message, sizeof message};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
        msghdr received{};
        received.msg_iov = &part;
        received.msg_iovlen = 1;
        received.msg_control = control;
        received.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket, &received, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        std::vector<int> fds = got > 0 ? passedDescriptors(received) : std::vector<int>{};
        const bool oneResult = got == 1 && message[0] == resultAnswer && fds.size() == 1 &&
                               (received.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) == 0;
        if (oneResult) {
            answer.result = fds[0];
            return answer;
        }
        for (const int fd : fds) {
            ::close(fd);
        }
        if (got == static_cast<ssize_t>(sizeof message) && message[0] == progressAnswer &&
            fds.empty()) {
            ProgressRecord record{};
            std::memcpy(&record, message + 1, sizeof record);
            // Only progress that says something new is a sign of life: a record as the last,
            // with no name, or of nothing (0 of 0) does not put the stall off.
            if (signs.counts(record)) {
                deadline.progressed();
                char what[sizeof record.what + 1] = {};
                std::memcpy(what, record.what, sizeof record.what);
                progress.update(what, record.done, record.total);
            }
            continue;
        }
        if (got > 0) {
            answer.failure = "crashed on this file (its result is damaged)";
            return answer;
        }
        answer.closed = true;  // the socket closed: the process has ended, or is ending
        return answer;
    }
}

int ReaderProcess::request(char kind, const ConvertOptions& options, Progress& progress) {
    if (pid_ <= 0) {
        throw ConvertError("cannot read: " + library_ + " is not running");
    }
    const std::string message = encodedRequest(kind, options);
    if (message.size() > largestRequest) {
        throw ConvertError("cannot read: the field options are too long");
    }
    while (::send(socket_, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) {
            break;  // it has ended: the wait below says how
        }
    }
    const double limit = readLimitSeconds(stallSeconds_, std::max(fileBytes_, fieldBytes_));
    const AnswerWait answer = awaitAnswer(socket_, stallSeconds_, limit, progress);
    if (answer.result >= 0) {
        return answer.result;
    }
    if (!answer.failure.empty()) {
        ended(answer.failure);
    }
    // The socket closed: the process has ended, or is ending.
    int status = 0;
    bool known = false;
    for (int wait = 0; wait < 100 && !(known = reap(pid_, status, WNOHANG)); ++wait) {
        ::usleep(10000);
    }
    if (!known) {
        ended("crashed on this file (it stopped answering)");
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        ended("crashed on this file (signal " + std::to_string(WTERMSIG(status)) + ")");
    }
    ended("crashed on this file (exit status " +
          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}
