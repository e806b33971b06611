// Opening a file a user names: only a regular file is read.
#pragma once

#include <sys/stat.h>

#include <string>

// What a file of mode `mode` is, for a message: "a folder", "a named pipe", "a socket",
// "a character device", "a block device", or "" for a regular file.
std::string kindOfFile(mode_t mode);

// Opens `path` read-only (close-on-exec) when it is a regular file, a symbolic link to one
// included. Its kind is looked at before it is opened, so that no named pipe blocks the open
// and no device is opened at all; the open does not block either, and the file opened is
// looked at again, since the name may have been given to another file in between. Returns
// the descriptor, with the file's status in `status` when given, or -1 with the cause in
// `cause`: "cannot open: No such file or directory", "not a regular file (a named pipe)".
int openRegularFile(const std::string& path, std::string& cause, struct stat* status = nullptr);

// Why `path` cannot be read as a field file, or "" for a regular file that opens.
std::string unreadableFile(const std::string& path);
