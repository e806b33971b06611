#include "field/GslibByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

GslibFileSource::GslibFileSource(const std::string& path) {
    // Only a regular file is a field file. A directory opens fine on Linux and only its reads
    // fail; a device such as /dev/zero never ends; a FIFO would block the open itself until a
    // writer came, hence O_NONBLOCK, which regular files ignore.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        failure = true;
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A small file needs no more than its size (it may grow while it is read; the loop in
    // next() does not rely on the size).
    capacity = static_cast<size_t>(
        std::clamp<off_t>(status.st_size, 4096, static_cast<off_t>(blockBytes)));
    buffer.reset(new (std::nothrow) char[capacity]);
    failure = noMemory = !buffer;
}

GslibFileSource::~GslibFileSource() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool GslibFileSource::next(const char*& begin, const char*& end) {
    if (failure || !buffer) {
        return false;
    }
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), capacity);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            failure = got < 0;
            buffer.reset();  // the end: nothing more is read, and the block is given back
            return false;
        }
        begin = buffer.get();
        end = begin + got;
        return true;
    }
}

bool GslibMemorySource::next(const char*& begin, const char*& end) {
    if (rest.empty()) {
        return false;
    }
    const size_t size = piece > 0 ? std::min(piece, rest.size()) : rest.size();
    begin = rest.data();
    end = begin + size;
    rest.remove_prefix(size);
    return true;
}
