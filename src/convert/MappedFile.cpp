/*
 * Maps a regular file read-only into memory and keeps the mapping for as long as the object lives.
 * Both constructors end in map(), which sets the address and size that the other methods rely on.
 * The descriptor is needed just for that call, since a mapping outlives the closing of its file.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ConvertedField.h"
#include "common/InputFile.h"

MappedFile::MappedFile(const std::string& path, bool populated) {
    std::string cause;
    const int fd = openRegularFile(path, cause);
    if (fd < 0) {
        throw ConvertError(cause);
    }
    try {
        map(fd, populated);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

MappedFile::MappedFile(int fd, bool populated) {
    map(fd, populated);
}

void MappedFile::map(int fd, bool populated) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw ConvertError("not a regular file (" + kindOfFile(status.st_mode) + ")");
    }
    size_ = static_cast<size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null data_, which the destructor and
    // releasePages test for.
    if (size_ > 0) {
        void* mapped =
            ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | (populated ? MAP_POPULATE : 0), fd, 0);
        if (mapped == MAP_FAILED) {
            throw ConvertError(std::string("cannot map: ") + std::strerror(errno));
        }
        data_ = static_cast<const char*>(mapped);
    }
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<char*>(data_), size_);
    }
}

void MappedFile::releasePages() const {
    if (data_ != nullptr) {
        ::madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
    }
}
