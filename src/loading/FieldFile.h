// A field file of a converted format, opened once: described (FieldSource.h) and then read
// one time at a time. A NetCDF file is read by one process of its own (ReaderProcess.h) that
// lives as long as the file is open; the other formats are read here, from one mapping.
//
// Before each read the file is looked at again: when its device, inode, size or
// modification time differ from those it was opened with, the process and the mapping are
// let go and the file is opened afresh (a replaced file is read as it is now). A reading
// process that dies is started again once for the read that failed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Problem.h"
#include "isolate/Isolated.h"
#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"
#include "readers/Formats.h"

class MappedFile;
class ReaderProcess;

class FieldFile {
public:
    // Opens `path` as `format` (the options it takes are kept, the others dropped). Nothing
    // is read yet; a problem names the file and the cause.
    static std::unique_ptr<FieldFile> open(const std::string& path, const FieldFormat& format,
                                           const ConvertOptions& options,
                                           std::optional<Problem>& problem,
                                           double stallSeconds = defaultStallSeconds);
    ~FieldFile();
    FieldFile(const FieldFile&) = delete;
    FieldFile& operator=(const FieldFile&) = delete;

    // What the file holds; read at the first call, and again after the file changed.
    std::optional<Problem> describe(FieldDescription& description, Progress& progress);
    // The field at time `time` (a file without times: its one field, with time 0). With the
    // options' keepMissing, its missing nodes are marked (markMissingNodes) and counted in
    // slice.missingNodes, and a field of missing nodes only is refused (allMissingText).
    std::optional<Problem> read(int64_t time, ConvertedField& slice, Progress& progress);

    const std::string& path() const { return path_; }
    const FieldFormat& format() const { return format_; }
    // The reading process's id (0 when none runs) and how many were started; for the
    // tests and the bench.
    pid_t readerPid() const;
    int64_t readerStarts() const { return readerStarts_; }
    // How many times the file was found changed since it was opened (and opened afresh).
    int64_t changes() const { return changes_; }

private:
    FieldFile(const std::string& path, const FieldFormat& format, const ConvertOptions& options,
              double stallSeconds);
    std::optional<Problem> reopen();
    std::optional<Problem> openedAfresh();
    template <typename Work>
    std::optional<Problem> withReader(Work work);
    Problem problemOf(const std::string& cause) const;

    std::string path_;
    const FieldFormat& format_;
    ConvertOptions options_;
    double stallSeconds_;
    int fd_ = -1;
    struct stat identity_ {};
    std::unique_ptr<MappedFile> bytes_;  // the formats read here
    std::unique_ptr<FieldSource> source_;
    std::unique_ptr<ReaderProcess> reader_;  // the isolated formats
    int64_t readerStarts_ = 0;
    int64_t changes_ = 0;
    // The file as it was when it last could not be opened afresh, and why.
    struct Failure {
        bool present = false;  // stat found something at the path
        struct stat status {};
        Problem problem;
    };
    std::optional<Failure> failed_;
    std::optional<FieldDescription> description_;
};

// Why a field every node of which is missing cannot be shown: "every node of "u", "v" is
// missing (no value to move particles by)", naming its velocity components.
std::string allMissingText(const std::vector<std::string>& names);

// The options `format` takes; the others are not handed to its reader.
ConvertOptions optionsFor(const FieldFormat& format, const ConvertOptions& options);

// Reads the file at `path` as `format`: maps it and hands its bytes to the reader (in a
// child process when the format is isolated). Throws ConvertError.
ConvertedField readFieldFile(const FieldFormat& format, const std::string& path,
                             const ConvertOptions& options, Progress& progress);
