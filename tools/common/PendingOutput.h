// An output file written under a temporary name beside its target and put in the target's
// place only once it is whole: a failed, abandoned or interrupted write leaves the target as
// it was and no file behind. A target that is a symbolic link is written through it, in the
// folder of the file it leads to; one that exists and is not a regular file (a folder, a
// device, a named pipe, a socket) is refused. A file replaced keeps its mode, and its owner
// and group where the process may give them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class PendingOutput {
public:
    // The temporary file's name beside TARGET (FOLDER/NAME); XXXXXX is made unique.
    enum class Naming {
        Suffixed,  // TARGET.partial-XXXXXX
        Hidden,    // FOLDER/.NAME.partial-XXXXXX: a listing of FOLDER that leaves out dot
                   // files shows only finished files
    };

    PendingOutput() = default;
    // Discards a pending file that was not committed.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary file for `target` (an earlier pending file is discarded first):
    // beside the file `target`'s symbolic links lead to, with that file's mode and owner
    // when it exists, else with the permissions the umask gives a new file. False with the
    // cause in error(), and in refusal() when the target is of a kind no output replaces.
    bool create(const std::string& target, Naming naming);

    // After a failed create: why the target itself was refused ("is a named pipe, not a
    // regular file", "leads to /dev/null, a character device, not a regular file", "is a
    // symbolic link that cannot be followed: ..."), or empty when the failure was another.
    const std::string& refusal() const { return refusal_; }
    // The refusal create() would give `target` as it is now, or empty: a look at the file
    // system only, which opens nothing, for a check before the work.
    static std::string refusalOf(const std::string& target);

    // The temporary file while one is pending, else empty: for a writer that opens it by
    // name (ffmpeg). Whatever is written to it is synced on commit all the same.
    const std::string& path() const { return temporary_; }

    // Appends `size` bytes. False with the cause in error().
    bool write(const void* data, size_t size);
    // The file as a stdio stream, for a writer that takes one (libpng): owned here and
    // closed by sync, commit or discard. Null with the cause in error(). Bytes go either
    // through write() or through the stream, not both.
    std::FILE* stream();

    // Puts what was written on the disk and closes the file; nothing more can be written.
    // False with the cause in error().
    bool sync();
    // Syncs (unless sync() already has) and renames the file over the target, so that a
    // crash leaves the old target or the new. False with the cause in error().
    bool commit();
    // Removes the pending file, if any. Safe at any time, more than once.
    void discard();

    // Every failure above discards the pending file; error() is then its errno value.
    int error() const { return error_; }

    // An errno value of a write as the user reads it: "file size limit reached" for EFBIG
    // (the limit of `ulimit -f`), else the system's text.
    static std::string describe(int error);

    // Whether the temporary file for `target` has a path short enough for the record a
    // signal removes it by (the system's longest path); create() refuses one that has not,
    // with ENAMETOOLONG.
    static bool fits(const std::string& target, Naming naming);

    // From now on every signal that would end the process from outside (SIGINT, SIGTERM,
    // SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, ...) removes every pending file, then ends
    // the process as it would have; and SIGXFSZ is ignored, so that a write beyond the file
    // size limit fails with EFBIG instead of ending the process. The signals of a fault
    // (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are left to their own handlers. A program that
    // handles some signals itself installs its handlers after this call.
    static void removeOnSignals();
    // The signals removeOnSignals() handles, for a program that handles them its own way.
    static std::vector<int> endingSignals();

private:
    bool fail();

    std::string target_;  // the file the commit replaces: the target's links followed
    std::string temporary_;
    std::string refusal_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int slot_ = -1;  // the record a signal finds the temporary file by, or -1
    int error_ = 0;
};
