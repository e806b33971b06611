// Opening a file a user names; see InputFile.h.
#include "common/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string kindOfFile(mode_t mode) {
    // The mask drops the permission bits, leaving only the type to compare.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a named pipe";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    default:
        return "a special file";
    }
}

namespace {

// Meant for modes that are not regular; for a regular one the brackets would be empty.
std::string notRegular(mode_t mode) {
    return "not a regular file (" + kindOfFile(mode) + ")";
}

}  // namespace

OpenedFile openRegularFile(const std::string& path) {
    OpenedFile file;
    struct stat before {};
    // stat follows symbolic links, so a link is judged by its target, and a dangling one fails
    // here.
    if (::stat(path.c_str(), &before) != 0) {
        file.cause = std::string("cannot open: ") + std::strerror(errno);
        return file;
    }
    if (!S_ISREG(before.st_mode)) {
        file.cause = notRegular(before.st_mode);
        return file;
    }
    // O_NONBLOCK: should the name be a named pipe by now, the open must not wait for a
    // writer. Regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        file.cause = std::string("cannot open: ") + std::strerror(errno);
        return file;
    }
    // Zeroed because the message below reads st_mode even when fstat fails.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        file.cause = notRegular(opened.st_mode);
        ::close(fd);
        return file;
    }
    // Set only on success, so a descriptor of 0 or more always goes with an empty cause.
    file.fd = fd;
    file.status = opened;
    return file;
}

// The answer holds only for the moment of the call; a later read has to open the file through
// openRegularFile again.
std::string unreadableFile(const std::string& path) {
    const OpenedFile file = openRegularFile(path);
    if (file.fd >= 0) {
        ::close(file.fd);
    }
    return file.cause;
}
