// flowmote-field convert INPUT OUTPUT: the command line, the reader chosen by INPUT's
// extension, and the output written to a temporary file beside OUTPUT that replaces OUTPUT
// only once it is whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Convert.h"
#include "FieldTool.h"
#include "InputSupport.h"
#include "field/Console.h"

MappedFile::MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ConvertError(std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw ConvertError("not a regular file");
    }
    size_ = static_cast<size_t>(status.st_size);
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw ConvertError(std::string("cannot map: ") + std::strerror(error));
        }
        data_ = static_cast<const char*>(mapped);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<char*>(data_), size_);
    }
}

namespace {

// The temporary output while it is being written, removed if the process is interrupted.
char pendingOutput[4096] = "";

extern "C" void removePendingOutput(int signal) {
    if (pendingOutput[0] != '\0') {
        ::unlink(pendingOutput);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A failure to write the output (as opposed to a fault of the input).
struct OutputError {
    std::string cause;
};

// The output file: a temporary file in OUTPUT's folder, renamed over OUTPUT by commit().
// Destroyed uncommitted, it removes the temporary file and leaves OUTPUT as it was.
class PendingOutput {
public:
    explicit PendingOutput(const std::string& output) : output_(output) {
        temporary_ = output + ".partial-XXXXXX";
        if (temporary_.size() >= sizeof pendingOutput) {
            throw OutputError{"path too long"};
        }
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            throw OutputError{std::string("cannot create a file beside it: ") +
                              std::strerror(errno)};
        }
        std::memcpy(pendingOutput, temporary_.c_str(), temporary_.size() + 1);
        // mkstemp makes the file private; the output gets the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    ~PendingOutput() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(temporary_.c_str());
        }
        pendingOutput[0] = '\0';
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    void write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw OutputError{std::string("cannot write: ") + std::strerror(errno)};
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    // On the disk first, then in OUTPUT's place: a crash leaves the old OUTPUT or the new.
    void commit() {
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            throw OutputError{std::string("cannot write: ") + std::strerror(errno)};
        }
        fd_ = -1;
        if (::rename(temporary_.c_str(), output_.c_str()) != 0) {
            throw OutputError{std::string("cannot replace it: ") + std::strerror(errno)};
        }
        committed_ = true;
    }

private:
    std::string output_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

enum class Format { Netcdf, VtkLegacy, Vti, Npy, Npz, ClassicGslib, Unknown };

std::string lowerExtension(const std::string& path) {
    const std::string name = baseName(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

Format formatOf(const std::string& extension) {
    if (extension == ".nc" || extension == ".nc4" || extension == ".cdf") {
        return Format::Netcdf;
    }
    if (extension == ".vtk") {
        return Format::VtkLegacy;
    }
    if (extension == ".vti") {
        return Format::Vti;
    }
    if (extension == ".npy") {
        return Format::Npy;
    }
    if (extension == ".npz") {
        return Format::Npz;
    }
    if (extension == ".gslib" || extension == ".dat" || extension == ".out" ||
        extension == ".txt") {
        return Format::ClassicGslib;
    }
    return Format::Unknown;
}

std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        names.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return names;
}

// The options the format does not take, as a cause; empty when they all apply.
std::string misplacedOption(Format format, const ConvertOptions& options) {
    if (!options.layout.empty() && format != Format::Npy && format != Format::Npz) {
        return "--layout applies to .npy and .npz files only";
    }
    if (options.timeGiven && format != Format::Netcdf) {
        return "--time applies to NetCDF files only";
    }
    if (options.gridGiven && format != Format::ClassicGslib) {
        return "--grid applies to classic GSLIB files only";
    }
    if (format == Format::ClassicGslib && !options.gridGiven) {
        return "a classic GSLIB file needs --grid NX NY NZ (its rows run x fastest)";
    }
    if (!options.vars.empty() && format == Format::Npy) {
        return "--vars applies to NetCDF, VTK, .npz and GSLIB files";
    }
    return "";
}

std::string megabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

ConvertedField readField(Format format, const std::string& input, const ConvertOptions& options,
                         Progress& progress) {
    switch (format) {
    case Format::Netcdf:
        return readNetcdfField(input, options, progress);
    case Format::VtkLegacy:
        return readVtkLegacyField(input, options, progress);
    case Format::Vti:
        return readVtiField(input, options, progress);
    case Format::Npy:
        return readNpyField(input, options, progress);
    case Format::Npz:
        return readNpzField(input, options, progress);
    case Format::ClassicGslib:
        return readClassicGslibField(input, options, progress);
    case Format::Unknown:
        break;
    }
    throw ConvertError("unknown format");
}

// One line, whatever a library's message holds.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

int runConvert(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    ConvertOptions options;
    for (size_t a = 0; a < arguments.size(); ++a) {
        const std::string& argument = arguments[a];
        const size_t left = arguments.size() - a - 1;
        if (argument == "--vars" && left >= 1) {
            options.vars = splitNames(arguments[++a]);
            const bool empty = std::any_of(options.vars.begin(), options.vars.end(),
                                           [](const std::string& n) { return n.empty(); });
            if (options.vars.size() > 3 || empty) {
                printLine("--vars takes one to three names separated by commas");
                return usageExitStatus;
            }
        } else if (argument == "--time" && left >= 1) {
            if (!parseWhole(arguments[++a], int64_t{0}, options.time)) {
                printLine("--time takes an index from 0");
                return usageExitStatus;
            }
            options.timeGiven = true;
        } else if (argument == "--layout" && left >= 1) {
            options.layout = arguments[++a];
            static const char* const layouts[] = {"xyzc", "zyxc", "cxyz", "czyx", "xyz", "zyx"};
            if (std::find(std::begin(layouts), std::end(layouts), options.layout) ==
                std::end(layouts)) {
                printLine(
                    "--layout takes xyzc, zyxc, cxyz or czyx (xyz or zyx for arrays "
                    "named by --vars in an .npz)");
                return usageExitStatus;
            }
        } else if (argument == "--grid" && left >= 3) {
            for (int axis = 0; axis < 3; ++axis) {
                if (!parseWhole(arguments[++a], int64_t{1}, options.grid[axis])) {
                    printLine("--grid takes three whole numbers from 1");
                    return usageExitStatus;
                }
            }
            options.gridGiven = true;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            printLine("unknown or incomplete option " + argument);
            return usageExitStatus;
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.size() != 2) {
        printLine("convert takes an INPUT and an OUTPUT file");
        return usageExitStatus;
    }
    const std::string& input = paths[0];
    const std::string& output = paths[1];
    const std::string extension = lowerExtension(input);
    const Format format = formatOf(extension);
    if (format == Format::Unknown) {
        printLine(input + ": unknown extension \"" + extension +
                  "\" (.nc .nc4 .cdf .vtk .vti .npy .npz .gslib .dat .out .txt)");
        return 2;
    }
    const std::string misplaced = misplacedOption(format, options);
    if (!misplaced.empty()) {
        printLine(misplaced);
        return usageExitStatus;
    }

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, removePendingOutput);
    }
    Progress progress(::isatty(STDERR_FILENO) == 1);
    try {
        PendingOutput pending(output);
        ConvertedField converted = readField(format, input, options, progress);
        const int64_t bytes = writeFieldText(
            converted.field, converted.names,
            [&pending](const char* data, size_t size) { pending.write(data, size); }, &progress);
        pending.commit();
        progress.finish();
        for (const std::string& warning : converted.warnings) {
            printLine("warning: " + input + ": " + oneLine(warning));
        }
        std::string names;
        for (const std::string& name : converted.names) {
            names += (names.empty() ? "" : " ") + name;
        }
        const VectorField& field = converted.field;
        printLine("wrote " + output + ": " + std::to_string(field.U) + " x " +
                  std::to_string(field.V) + " x " + std::to_string(field.W) + " nodes, " +
                  std::to_string(field.components) + " components (" + names + "), " +
                  std::to_string(converted.zeroedValues) + " values set to 0, " +
                  std::to_string(bytes) + " bytes (" + megabytes(bytes) + ")");
        return 0;
    } catch (const ConvertError& error) {
        progress.finish();
        printLine(input + ": " + oneLine(error.what()));
        return 2;
    } catch (const OutputError& error) {
        progress.finish();
        printLine(output + ": " + oneLine(error.cause));
        return 1;
    } catch (const std::bad_alloc&) {
        progress.finish();
        printLine(input + ": not enough memory for the field");
        return 2;
    }
}
