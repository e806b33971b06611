// The memory a reading process may take: its memory at the start, a fixed budget for the
// library's work (inflated chunks, the chunk cache, the buffers of a read) and the field it
// hands back. A library asked for more gets no memory (an allocation fails) instead of
// taking the machine's.
//
// The limit is RLIMIT_DATA, the process's private writable memory (heap, anonymous
// mappings, thread stacks): what a library allocates is counted, while the input file,
// mapped read-only, and the hand-back's memory file, written and never mapped, are not (an
// RLIMIT_AS would count a large input file's mapping and refuse a valid file for its size
// alone). It is set in the reading process only, before the file is opened. A sanitizer's
// shadow memory cannot live under such a limit: that build reads without one.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FLOWMOTE_READER_UNLIMITED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define FLOWMOTE_READER_UNLIMITED 1
#endif
#endif

// What a read may take beside the field it hands back.
inline constexpr uint64_t readerMemoryBudget = uint64_t{256} << 20;

// The budget in whole megabytes, as messages give it.
inline uint64_t megabytes(uint64_t bytes) {
    return (bytes + (uint64_t{1} << 20) - 1) >> 20;
}

namespace readerMemory {
// The process's private writable memory when the limit was set; 0 while there is no limit.
inline uint64_t base = 0;

inline void setLimit(uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) {
        return;
    }
    // Never above a limit the process was given (a hard limit cannot be raised).
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max
                         ? static_cast<rlim_t>(bytes)
                         : limit.rlim_max;
    ::setrlimit(RLIMIT_DATA, &limit);
}

// The process's private writable memory now (VmData), in bytes; 0 when it cannot be known.
inline uint64_t dataNow() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return 0;
    }
    char line[128];
    uint64_t kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmData:", 7) == 0) {
            kilobytes = std::strtoull(line + 7, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kilobytes * 1024;
}
}  // namespace readerMemory

// Limits the reading process to what it uses now and the budget. Called once, in the
// reading process, before it opens the file.
inline void limitReaderMemory() {
#ifndef FLOWMOTE_READER_UNLIMITED
    const uint64_t now = readerMemory::dataNow();
    if (now == 0) {
        return;
    }
    readerMemory::base = now;
    readerMemory::setLimit(now + readerMemoryBudget);
#endif
}

// Makes room, beside the budget, for a field of `fieldBytes` to hand back; nothing where
// there is no limit.
inline void allowReaderField(uint64_t fieldBytes) {
    if (readerMemory::base != 0) {
        readerMemory::setLimit(readerMemory::base + readerMemoryBudget + fieldBytes);
    }
}
