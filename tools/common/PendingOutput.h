// An output file written under a temporary name beside its target and put in the target's
// place only once it is whole: a failed, abandoned or interrupted write leaves the target as
// it was and no file behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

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

    // Creates the temporary file for `target` (an earlier pending file is discarded first),
    // with the permissions the umask gives a new file. False with the cause in error().
    bool create(const std::string& target, Naming naming);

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

    // Whether the temporary file for `target` has a path short enough for the record a
    // signal removes it by (the system's longest path); create() refuses one that has not,
    // with ENAMETOOLONG.
    static bool fits(const std::string& target, Naming naming);

    // From now on SIGINT, SIGTERM and SIGHUP remove every pending file, then end the
    // process as the signal would have. For a program that does not handle them itself.
    static void removeOnSignals();

private:
    bool fail();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int slot_ = -1;  // the record a signal finds the temporary file by, or -1
    int error_ = 0;
};
