// flowmote-field convert INPUT OUTPUT: the command line, the reader chosen by INPUT's
// extension, and the output written to a temporary file beside OUTPUT that replaces OUTPUT
// only once it is whole.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ConvertCommand.h"
#include "FieldTool.h"
#include "PendingOutput.h"
#include "ProgressLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/PrintableText.h"
#include "loading/FieldFile.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"
#include "readers/FieldWriter.h"
#include "readers/Formats.h"

namespace {

// A failure to write the output (as opposed to a fault of the input).
struct OutputError {
    std::string cause;
};

std::string causeOf(const std::string& what, const PendingOutput& pending) {
    return what + PendingOutput::describe(pending.error());
}

// The progress line's text: the phase and how far it has come, in per cent.
std::string percentLine(const char* what, int64_t done, int64_t total) {
    const int percent =
        total > 0 ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total))
                  : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%s %3d%%", what, percent);
    return text;
}

std::string megabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// A refusal as lines: its cause after the input's name, then the lines of a listing that may
// follow the cause (the file's variables), each indented by two spaces.
void printRefusal(const std::string& input, const std::string& text) {
    size_t end = text.find('\n');
    printLine(printableText(input) + ": " + printableLine(text.substr(0, end)));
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
    if (!takeCommandArguments(arguments, options, paths)) {
        return usageExitStatus;
    }
    if (paths.size() != 2) {
        printLine("convert takes an INPUT and an OUTPUT file");
        return usageExitStatus;
    }
    const std::string& input = paths[0];
    const std::string& output = paths[1];
    const FieldFormat* format = formatOfPath(input);
    if (format == nullptr) {
        printLine(printableText(input) + ": unknown extension \"" +
                  printableText(lowerExtension(input)) + "\" (" + knownExtensions() + ")");
        return exitCode(ExitStatus::unreadableFile);
    }
    const std::string misplaced = misplacedOption(*format, options);
    if (!misplaced.empty()) {
        printLine(misplaced);
        return usageExitStatus;
    }
    if (sameFile(input, output)) {
        printLine(printableText(output) +
                  ": is the INPUT; convert writes a new file and keeps the input");
        return usageExitStatus;
    }

    // An OUTPUT no file may replace (a folder, a device, a named pipe) is refused before
    // the input is read; it is looked at, never opened.
    const std::string refusal = PendingOutput::refusalOf(output);
    if (!refusal.empty()) {
        printLine(printableText(output) + ": " + refusal + "; nothing written");
        return exitCode(ExitStatus::failed);
    }

    PendingOutput::removeOnSignals();
    // Shown once the conversion has run for a second.
    ProgressLine line(std::chrono::seconds(1));
    Progress progress([&line](const char* what, int64_t done, int64_t total) {
        if (line.due()) {
            line.show(percentLine(what, done, total));
        }
    });
    // The input is read whole before the output is created: a failed read leaves nothing.
    ConvertedField converted;
    try {
        converted = readFieldFile(*format, input, options, progress);
    } catch (const ConvertError& error) {
        line.clear();
        printRefusal(input, error.what());
        return exitCode(ExitStatus::unreadableFile);
    } catch (const std::bad_alloc&) {
        line.clear();
        printLine(printableText(input) + ": not enough memory for the field");
        return exitCode(ExitStatus::unreadableFile);
    } catch (const std::exception& error) {
        line.clear();
        printLine(printableText(input) + ": cannot be read: " + printableLine(error.what()));
        return exitCode(ExitStatus::unreadableFile);
    }
    try {
        // The output file: a temporary file beside OUTPUT, renamed over OUTPUT once whole.
        PendingOutput pending;
        if (!PendingOutput::fits(output, PendingOutput::Naming::Suffixed)) {
            throw OutputError{"path too long"};
        }
        if (!pending.create(output, PendingOutput::Naming::Suffixed)) {
            if (!pending.refusal().empty()) {
                throw OutputError{pending.refusal() + "; nothing written"};
            }
            throw OutputError{causeOf("cannot create a file beside it: ", pending)};
        }
        const int64_t bytes = writeFieldText(
            converted.field, converted.names,
            [&pending](const char* data, size_t size) {
                if (!pending.write(data, size)) {
                    throw OutputError{causeOf("cannot write: ", pending)};
                }
            },
            &progress);
        // On the disk first, then in OUTPUT's place: a crash leaves the old OUTPUT or the new.
        if (!pending.sync()) {
            throw OutputError{causeOf("cannot write: ", pending)};
        }
        if (!pending.commit()) {
            throw OutputError{causeOf("cannot replace it: ", pending)};
        }
        line.clear();
        for (const std::string& warning : loadWarnings(converted)) {
            printLine("warning: " + printableText(input) + ": " + printableLine(warning));
        }
        for (const std::string& note : converted.notes) {
            printLine(printableText(input) + ": " + printableLine(note));
        }
        printLine(printableText(input) + ": " + speedLine(converted.field));
        std::string names;
        for (const std::string& name : converted.names) {
            names += (names.empty() ? "" : " ") + printableText(name);
        }
        const VectorField& field = converted.field;
        printLine("wrote " + printableText(output) + ": " + std::to_string(field.U) + " x " +
                  std::to_string(field.V) + " x " + std::to_string(field.W) + " nodes, " +
                  std::to_string(field.components) + " components (" + printableLine(names) +
                  "), " + std::to_string(converted.zeroedValues) + " values set to 0, " +
                  std::to_string(bytes) + " bytes (" + megabytes(bytes) + ")");
        return exitCode(ExitStatus::ok);
    } catch (const OutputError& error) {
        line.clear();
        printLine(printableText(output) + ": " + printableLine(error.cause));
        return exitCode(ExitStatus::failed);
    } catch (const std::bad_alloc&) {
        line.clear();
        printLine(printableText(output) + ": not enough memory to write it");
        return exitCode(ExitStatus::failed);
    }
}
