// A user's input file, mapped read-only, as the bytes the readers take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The whole file, mapped read-only (an empty file maps to no bytes). Throws ConvertError
// when the file cannot be opened, is not a regular file, or cannot be mapped. A reader that
// reads every byte asks for the mapping `populated`: its pages are mapped in one call
// instead of a page fault every few pages (on a virtual machine, faults are costly); a
// reader that takes a slice of a large file leaves it unpopulated.
class MappedFile {
public:
    explicit MappedFile(const std::string& path, bool populated = false);
    // The file open as `fd`, which the caller keeps and closes.
    explicit MappedFile(int fd, bool populated);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // Lets go of the pages read so far (they come back from the file when read again), so
    // that a process that reads slice after slice of a large file does not hold all of it.
    void releasePages() const;

private:
    void map(int fd, bool populated);
    const char* data_ = nullptr;
    size_t size_ = 0;
};
