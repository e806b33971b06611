#include "field/GslibByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "common/InputFile.h"

GslibFileSource::GslibFileSource(const std::string& path) {
    // Only a regular file is a field file. A directory opens fine on Linux and only its reads
    // fail; a device such as /dev/zero never ends; a FIFO would block the open itself.
    const OpenedFile opened = openRegularFile(path);
    fd = opened.fd;
    if (fd < 0) {
        failure = true;
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A small file needs no more than its size (it may grow while it is read; the loop in
    // next() does not rely on the size).
    capacity = static_cast<size_t>(
        std::clamp<off_t>(opened.status.st_size, 4096, static_cast<off_t>(blockBytes)));
    buffer.reset(new (std::nothrow) char[capacity]);
    failure = noMemory = !buffer;
}

GslibFileSource::~GslibFileSource() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool GslibFileSource::inHole(long long& holeEnd) {
    if (offset < dataEnd) {
        return false;
    }
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        // No data from here on: a hole up to the end of the file, or the end itself.
        struct stat status {};
        if (::fstat(fd, &status) != 0 || offset >= status.st_size) {
            dataEnd = std::numeric_limits<long long>::max();  // read() says where it ends
            return false;
        }
        holeEnd = status.st_size;
        return true;
    }
    if (data > offset) {
        holeEnd = data;
        return true;
    }
    // Data here, or a file system that cannot tell (everything is data then).
    const off_t hole = data == offset ? ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE) : -1;
    dataEnd = hole > offset ? hole : std::numeric_limits<long long>::max();
    return false;
}

bool GslibFileSource::next(const char*& begin, const char*& end) {
    if (failure || !buffer) {
        return false;
    }
    long long holeEnd = 0;
    if (inHole(holeEnd)) {
        const size_t size = static_cast<size_t>(
            std::min<long long>(holeEnd - offset, static_cast<long long>(capacity)));
        if (!zeroed) {
            std::memset(buffer.get(), 0, capacity);
            zeroed = true;
        }
        offset += static_cast<long long>(size);
        begin = buffer.get();
        end = begin + size;
        return true;
    }
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get(), capacity, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            failure = got < 0;
            buffer.reset();  // the end: nothing more is read, and the block is given back
            return false;
        }
        zeroed = false;
        offset += got;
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
