// A field file opened once and read by times; see FieldFile.h.
#include "loading/FieldFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "common/InputFile.h"
#include "isolate/ReaderProcess.h"
#include "readers/MappedFile.h"
#include "readers/TextNumbers.h"

ConvertOptions optionsFor(const FieldFormat& format, const ConvertOptions& options) {
    ConvertOptions taken = options;
    if ((format.options & takesVars) == 0) {
        taken.vars.clear();
    }
    if ((format.options & takesTime) == 0) {
        taken.timeGiven = false;
        taken.time = 0;
    }
    if ((format.options & takesLayout) == 0) {
        taken.layout.clear();
    }
    if ((format.options & takesGrid) == 0) {
        taken.gridGiven = false;
    }
    // The playing of times is the player's, not the reader's.
    taken.timeSeries = false;
    taken.timeLast = -1;
    taken.stepsPerTimeGiven = false;
    taken.timeBlendGiven = false;
    taken.timeBlendLinear = true;
    return taken;
}

std::string allMissingText(const std::vector<std::string>& names) {
    std::string listed;
    for (size_t c = 0; c < names.size() && c < 3; ++c) {
        listed += (c == 0 ? "" : ", ") + quoted(names[c]);
    }
    return "every node of " + listed + " is missing (no value to move particles by)";
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A reader's error as a problem's cause and its detail lines.
void splitMessage(const std::string& message, Problem& problem) {
    size_t start = 0;
    while (start <= message.size()) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) {
            end = message.size();
        }
        const std::string line = message.substr(start, end - start);
        if (start == 0) {
            problem.cause = line;
        } else {
            problem.details.push_back(line);
        }
        start = end + 1;
    }
}

}  // namespace

FieldFile::FieldFile(const std::string& path, const FieldFormat& format,
                     const ConvertOptions& options, double stallSeconds)
    : path_(path),
      format_(format),
      options_(optionsFor(format, options)),
      stallSeconds_(stallSeconds) {}

FieldFile::~FieldFile() {
    reader_.reset();
    source_.reset();
    bytes_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Problem FieldFile::problemOf(const std::string& cause) const {
    Problem problem = fileProblem(path_, "");
    splitMessage(cause, problem);
    return problem;
}

std::unique_ptr<FieldFile> FieldFile::open(const std::string& path, const FieldFormat& format,
                                           const ConvertOptions& options,
                                           std::optional<Problem>& problem, double stallSeconds) {
    std::unique_ptr<FieldFile> file(new FieldFile(path, format, options, stallSeconds));
    problem = file->openedAfresh();
    if (problem) {
        return nullptr;
    }
    return file;
}

std::optional<Problem> FieldFile::openedAfresh() {
    reader_.reset();
    source_.reset();
    bytes_.reset();
    description_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const OpenedFile opened = openRegularFile(path_);
    if (opened.fd < 0) {
        return problemOf(opened.cause);
    }
    fd_ = opened.fd;
    identity_ = opened.status;
    return std::nullopt;
}

std::optional<Problem> FieldFile::reopen() {
    struct stat now {};
    const bool present = ::stat(path_.c_str(), &now) == 0;
    if (fd_ >= 0 && present && sameFile(now, identity_)) {
        return std::nullopt;
    }
    // A file that could not be opened and is as it was then (still gone, still a pipe, still
    // unreadable) has not changed again: the same problem, not a new change.
    if (failed_ && failed_->present == present &&
        (!present || (sameFile(now, failed_->status) && now.st_mode == failed_->status.st_mode &&
                      now.st_ctim.tv_sec == failed_->status.st_ctim.tv_sec &&
                      now.st_ctim.tv_nsec == failed_->status.st_ctim.tv_nsec))) {
        return failed_->problem;
    }
    // Replaced, changed or gone: read afresh (a file that is gone says so).
    ++changes_;
    std::optional<Problem> problem = openedAfresh();
    if (problem) {
        failed_ = Failure{present, now, *problem};
    } else {
        failed_.reset();
    }
    return problem;
}

pid_t FieldFile::readerPid() const {
    return reader_ && reader_->running() ? reader_->pid() : 0;
}

template <typename Work>
std::optional<Problem> FieldFile::withReader(Work work) {
    if (std::optional<Problem> problem = reopen()) {
        return problem;
    }
    try {
        if (!format_.isolated) {
            if (!source_) {
                // Guarded, so that a file shrunk while it is read is refused as truncated;
                // the reader populates the pages its header says it needs.
                bytes_ = std::make_unique<MappedFile>(fd_, false, true);
                source_ = format_.openSource != nullptr
                              ? format_.openSource(bytes_->view())
                              : wholeFieldSource(format_.read, bytes_->view());
            }
            bytes_->whileReading([&] { work(*source_); });
            return std::nullopt;
        }
        // The process is started again once when it ends during the request.
        for (int attempt = 0;; ++attempt) {
            if (!reader_ || !reader_->running()) {
                reader_.reset();
                reader_ = std::make_unique<ReaderProcess>(fd_, format_, stallSeconds_);
                ++readerStarts_;
            }
            try {
                work(*reader_);
                return std::nullopt;
            } catch (const ConvertError&) {
                if (reader_->running() || attempt > 0) {
                    throw;
                }
            }
        }
    } catch (const ConvertError& error) {
        return problemOf(error.what());
    } catch (const std::bad_alloc&) {
        return problemOf("not enough memory for the field");
    } catch (const std::exception& error) {
        return problemOf(std::string("cannot be read: ") + error.what());
    }
}

namespace {

// The two readers (in this process, or in the reading process) asked alike.
FieldDescription describeWith(FieldSource& source, const ConvertOptions& options, Progress&) {
    return source.describe(options);
}
FieldDescription describeWith(ReaderProcess& reader, const ConvertOptions& options,
                              Progress& progress) {
    return reader.describe(options, progress);
}

}  // namespace

std::optional<Problem> FieldFile::describe(FieldDescription& description, Progress& progress) {
    if (std::optional<Problem> problem = reopen()) {
        return problem;
    }
    if (!description_) {
        std::optional<FieldDescription> made;
        std::optional<Problem> problem =
            withReader([&](auto& reader) { made = describeWith(reader, options_, progress); });
        if (problem) {
            return problem;
        }
        description_ = std::move(made);
    }
    description = *description_;
    return std::nullopt;
}

std::optional<Problem> FieldFile::read(int64_t time, ConvertedField& slice, Progress& progress) {
    ConvertOptions options = options_;
    if ((format_.options & takesTime) != 0) {
        options.time = time;
        options.timeGiven = options.timeGiven || time != 0;
    }
    std::optional<Problem> problem =
        withReader([&](auto& reader) { slice = reader.read(options, progress); });
    if (!problem) {
        slice.markMissing();
        if (slice.missingNodes > 0 && slice.missingNodes == slice.nodeCount()) {
            problem = problemOf(allMissingText(slice.names));
            slice = ConvertedField();
        }
    }
    return problem;
}

ConvertedField readFieldFile(const FieldFormat& format, const std::string& path,
                             const ConvertOptions& options, Progress& progress) {
    if (format.isolated) {
        // The isolated format (NetCDF) may take one time of many: its pages come as read.
        const MappedFile file(path);
        return readIsolated(format.read, file.view(), options, progress,
                            std::string("the ") + format.name + " library");
    }
    // Guarded: a file shrunk while it is read is refused as truncated. The reader populates
    // what its header says it needs.
    const MappedFile file(path, false, true);
    ConvertedField converted;
    file.whileReading([&] { converted = format.read(file.view(), options, progress); });
    return converted;
}
