// A user's input file, mapped read-only, as the bytes the readers take.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "readers/ConvertedField.h"

// The whole file, mapped read-only (an empty file maps to no bytes). Throws ConvertError
// when the file cannot be opened, is not a regular file, or cannot be mapped. A reader that
// reads every byte of a file it trusts asks for the mapping `populated`: its pages are mapped
// in one call instead of a page fault every few pages (on a virtual machine, faults are
// costly); the others leave it unpopulated and populate the ranges they read once they know
// them (populatePages), so that a file larger than its header says is never read whole.
//
// A `guarded` mapping survives the file shrinking under it: a page beyond the file's new
// end reads as zeros instead of ending the process with SIGBUS, and the mapping remembers
// it, so that a read through whileReading() is refused as truncated whatever the reader made
// of those zeros. (A process-wide SIGBUS handler, installed with each guarded mapping unless
// it is in place, maps zero pages over the lost ones; a fault anywhere else goes to the
// handler it replaced, or takes the default action.)
class MappedFile {
public:
    explicit MappedFile(const std::string& path, bool populated = false, bool guarded = false);
    // The file open as `fd`, which the caller keeps and closes.
    MappedFile(int fd, bool populated, bool guarded = false);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // Lets go of the pages read so far (they come back from the file when read again), so
    // that a process that reads slice after slice of a large file does not hold all of it.
    void releasePages() const;

    // True once a read of a guarded mapping met the end of the file shrunk under it.
    bool shrank() const;
    // Runs `work`, which reads the bytes, and refuses its outcome (a result or a refusal of
    // what it read) as truncated when the file shrank while it ran.
    template <typename Work>
    void whileReading(Work work) const {
        try {
            work();
        } catch (const ConvertError&) {
            refuseIfShrunk();
            throw;
        } catch (const std::bad_alloc&) {
            refuseIfShrunk();
            throw;
        }
        refuseIfShrunk();
    }

private:
    void map(int fd, bool populated, bool guarded);
    void refuseIfShrunk() const;
    const char* data_ = nullptr;
    size_t size_ = 0;
    int slot_ = -1;  // in the table of guarded mappings, -1 when not guarded
};

// Asks for the pages of [data, data + bytes) to be read in one call, ahead of a pass over
// them (a no-op where the range is no mapping, or the system does not offer it).
void populatePages(const void* data, size_t bytes);
