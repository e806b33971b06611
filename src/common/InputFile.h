// Opening a file a user names: only a regular file is read.
#pragma once

#include <sys/stat.h>

#include <string>

// What a file of mode `mode` is, for a message: "a folder", "a named pipe", "a socket",
// "a character device", "a block device", or "" for a regular file.
std::string kindOfFile(mode_t mode);

// A file opened by openRegularFile: its descriptor, which the caller closes, and its status;
// or, for a file refused, a descriptor of -1 and the cause: "cannot open: No such file or
// directory", "not a regular file (a named pipe)".
struct OpenedFile {
    int fd = -1;
    std::string cause;
    struct stat status {};
};

// Opens `path` read-only (close-on-exec) when it is a regular file, a symbolic link to one
// included. Its kind is looked at before it is opened, so that no named pipe blocks the open
// and no device is opened at all; the open does not block either, and the file opened is
// looked at again, since the name may have been given to another file in between.
OpenedFile openRegularFile(const std::string& path);

// Why `path` cannot be read as a field file, or "" for a regular file that opens.
std::string unreadableFile(const std::string& path);
