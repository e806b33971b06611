#include "readers/MappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "common/InputFile.h"
#include "readers/ConvertedField.h"

namespace {

// The guarded mappings, as the SIGBUS handler reads them: a fixed table of atomics, so that
// the handler takes no lock and allocates nothing. A slot is free while `begin` is 0.
struct GuardedSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // page-rounded
    std::atomic<bool> shrank{false};
};
constexpr int guardedSlots = 256;
GuardedSlot guarded[guardedSlots];
const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
struct sigaction previousAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardedSlot& slot : guarded) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin != 0 && at >= begin && at < end) {
            // Zero pages from the lost one to the mapping's end: the file has shrunk, so
            // none of them can be read from it. The raw system call: the handler must not
            // pass through an interposed mmap.
            const uintptr_t page = at & ~(pageSize - 1);
            const long mapped = ::syscall(SYS_mmap, page, end - page, PROT_READ,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (mapped != -1) {
                slot.shrank.store(true, std::memory_order_release);
                return;  // the read is made again, and reads zeros
            }
        }
    }
    // Not a guarded mapping: whoever handled the signal before, or the default action
    // (the fault happens again on return).
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
        previousAction.sa_handler != nullptr) {
        previousAction.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

// Installs onBusError unless it is the handler now, keeping the one it replaces to pass
// other faults on to: called for every guarded mapping, so that a handler installed since
// (a tool's cleanup on signals) is chained rather than lost.
void installBusHandler() {
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    struct sigaction current {};
    ::sigaction(SIGBUS, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onBusError) {
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    previousAction = current;
    ::sigaction(SIGBUS, &action, nullptr);
}

// A free slot for the mapping [begin, end), or -1 when every slot is taken (the mapping
// is then unguarded).
int takeSlot(uintptr_t begin, uintptr_t end) {
    for (int n = 0; n < guardedSlots; ++n) {
        uintptr_t free = 0;
        GuardedSlot& slot = guarded[n];
        if (slot.begin.load(std::memory_order_relaxed) == 0 &&
            slot.end.compare_exchange_strong(free, end, std::memory_order_acq_rel)) {
            slot.shrank.store(false, std::memory_order_relaxed);
            slot.begin.store(begin, std::memory_order_release);
            return n;
        }
    }
    return -1;
}

void freeSlot(int n) {
    guarded[n].begin.store(0, std::memory_order_release);
    guarded[n].end.store(0, std::memory_order_release);
}

}  // namespace

MappedFile::MappedFile(const std::string& path, bool populated, bool guarded) {
    const OpenedFile opened = openRegularFile(path);
    if (opened.fd < 0) {
        throw ConvertError(opened.cause);
    }
    const int fd = opened.fd;
    try {
        map(fd, populated, guarded);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

MappedFile::MappedFile(int fd, bool populated, bool guarded) {
    map(fd, populated, guarded);
}

void MappedFile::map(int fd, bool populated, bool guarded) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw ConvertError("not a regular file (" + kindOfFile(status.st_mode) + ")");
    }
    size_ = static_cast<size_t>(status.st_size);
    if (size_ > 0) {
        if (guarded) {
            installBusHandler();
        }
        void* mapped =
            ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | (populated ? MAP_POPULATE : 0), fd, 0);
        if (mapped == MAP_FAILED) {
            throw ConvertError(std::string("cannot map: ") + std::strerror(errno));
        }
        data_ = static_cast<const char*>(mapped);
        if (guarded) {
            const uintptr_t begin = reinterpret_cast<uintptr_t>(data_);
            slot_ = takeSlot(begin, (begin + size_ + pageSize - 1) & ~(pageSize - 1));
        }
    }
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        if (slot_ >= 0) {
            freeSlot(slot_);
        }
        ::munmap(const_cast<char*>(data_), size_);
    }
}

void MappedFile::releasePages() const {
    if (data_ != nullptr) {
        ::madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
    }
}

bool MappedFile::shrank() const {
    return slot_ >= 0 && guarded[slot_].shrank.load(std::memory_order_acquire);
}

void MappedFile::refuseIfShrunk() const {
    if (shrank()) {
        throw ConvertError("truncated: the file shrank while it was read (it held " +
                           std::to_string(size_) + " bytes when it was opened)");
    }
}

void populatePages(const void* data, size_t bytes) {
    if (bytes == 0) {
        return;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(pageSize - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    // A range beyond a shrunk file's end fails here (EFAULT) rather than raising SIGBUS;
    // the read that follows meets the guard.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
}
