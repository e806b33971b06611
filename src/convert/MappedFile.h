// A user's input file, mapped read-only, as the bytes the readers take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The whole file, mapped read-only (an empty file maps to no bytes). Throws ConvertError
// when the file cannot be opened, is not a regular file, or cannot be mapped.
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};
