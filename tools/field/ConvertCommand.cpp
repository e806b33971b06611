// flowmote-field convert INPUT OUTPUT: the command line, the reader chosen by INPUT's
// extension, and the output written to a temporary file beside OUTPUT that replaces OUTPUT
// only once it is whole.
#include <fcntl.h>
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

#include "ConvertCommand.h"
#include "FieldTool.h"
#include "convert/FieldLoading.h"
#include "convert/FieldOptions.h"
#include "convert/FieldWriter.h"
#include "convert/Formats.h"
#include "common/Console.h"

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

std::string megabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// A refusal as lines: its cause after the input's name, then the lines of a listing that may
// follow the cause (the file's variables), each indented by two spaces.
void printRefusal(const std::string& input, const std::string& text) {
    size_t end = text.find('\n');
    printLine(input + ": " + printableLine(text.substr(0, end)));
    while (end != std::string::npos) {
        const size_t start = end + 1;
        end = text.find('\n', start);
        const size_t length = end == std::string::npos ? std::string::npos : end - start;
        printLine("  " + printableLine(text.substr(start, length)));
    }
}

// True when `output` names the file `input` names (the same file, by any path).
bool sameFile(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace

int runConvert(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    ConvertOptions options;
    std::vector<std::string> rest;
    if (!takeCommandFieldOptions(arguments, options, rest)) {
        return usageExitStatus;
    }
    for (const std::string& argument : rest) {
        if (!argument.empty() && argument[0] == '-' && argument != "-") {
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
    const FieldFormat* format = formatOfPath(input);
    if (format == nullptr) {
        printLine(input + ": unknown extension \"" + printableLine(lowerExtension(input)) + "\" (" +
                  knownExtensions() + ")");
        return 2;
    }
    const std::string misplaced = misplacedOption(*format, options);
    if (!misplaced.empty()) {
        printLine(misplaced);
        return usageExitStatus;
    }
    if (sameFile(input, output)) {
        printLine(output + ": is the INPUT; convert writes a new file and keeps the input");
        return usageExitStatus;
    }

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, removePendingOutput);
    }
    Progress progress(::isatty(STDERR_FILENO) == 1);
    // The input is read whole before the output is created: a failed read leaves nothing.
    ConvertedField converted;
    try {
        converted = readFieldFile(*format, input, options, progress);
    } catch (const ConvertError& error) {
        progress.finish();
        printRefusal(input, error.what());
        return 2;
    } catch (const std::bad_alloc&) {
        progress.finish();
        printLine(input + ": not enough memory for the field");
        return 2;
    } catch (const std::exception& error) {
        progress.finish();
        printLine(input + ": cannot be read: " + printableLine(error.what()));
        return 2;
    }
    try {
        PendingOutput pending(output);
        const int64_t bytes = writeFieldText(
            converted.field, converted.names,
            [&pending](const char* data, size_t size) { pending.write(data, size); }, &progress);
        pending.commit();
        progress.finish();
        for (const std::string& warning : converted.warnings) {
            printLine("warning: " + input + ": " + printableLine(warning));
        }
        for (const std::string& note : converted.notes) {
            printLine(input + ": " + printableLine(note));
        }
        printLine(input + ": " + speedLine(converted.field));
        std::string names;
        for (const std::string& name : converted.names) {
            names += (names.empty() ? "" : " ") + name;
        }
        const VectorField& field = converted.field;
        printLine("wrote " + output + ": " + std::to_string(field.U) + " x " +
                  std::to_string(field.V) + " x " + std::to_string(field.W) + " nodes, " +
                  std::to_string(field.components) + " components (" + printableLine(names) + "), " +
                  std::to_string(converted.zeroedValues) + " values set to 0, " +
                  std::to_string(bytes) + " bytes (" + megabytes(bytes) + ")");
        return 0;
    } catch (const OutputError& error) {
        progress.finish();
        printLine(output + ": " + printableLine(error.cause));
        return 1;
    } catch (const std::bad_alloc&) {
        progress.finish();
        printLine(output + ": not enough memory to write it");
        return 1;
    }
}
