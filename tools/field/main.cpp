// flowmote-field: makes the demo field files, checks field files as the program reads them,
// times the reader, and converts fields from other formats.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ConvertCommand.h"
#include "DemoFields.h"
#include "FieldTool.h"
#include "PendingOutput.h"
#include "common/CommandLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/PrintableText.h"
#include "common/Problem.h"
#include "field/FieldCatalogue.h"
#include "field/GslibReader.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"
#include "readers/Formats.h"

namespace {

// The catalogue's names, separated by `separator`.
std::string catalogueNames(const char* separator) {
    // The separator goes before each name but the first, so the result neither starts nor ends
    // with one. With ", " it begins "u_speed, channel, vortex"; with a newline it gives --list its
    // one name per line.
    std::string names;
    for (int index = 0; index < fieldCatalogueSize; ++index) {
        names += (index > 0 ? separator : "") + std::string(fieldCatalogue[index]);
    }
    return names;
}

// The first line has to stay the bare "usage:" line, because manualTable cuts the text at its
// first newline and uses the rest as the manual page's description. The field names and the size
// limit are inserted from the constants the commands themselves use, so the text follows a change
// of either.
const std::string toolUsage =
    "usage: flowmote-field COMMAND ...\n"
    "  generate DIR [--size N] [--field NAME] [--stamp FILE]\n"
    "      write the demo fields (" +
    catalogueNames(", ") +
    ")\n"
    "      as DIR/NAME.gslib, N nodes per axis (default 64, at most " +
    std::to_string(maxDemoFieldSize) +
    "); --field writes one;\n"
    "      --stamp touches FILE once every field is written\n"
    "  --list\n"
    "      the demo field names in catalogue order, one per line\n"
    "  check FILE [FIELD OPTIONS]\n"
    "      read FILE as the program does and report, with line numbers, what it tolerates\n"
    "      or rejects; exit 0 every value loads, 1 values missing (read as 0), 2 rejected.\n"
    "      A file of a format below is read through its converter, as the program does\n"
    "  bench-read FILE [--repeat N] [FIELD OPTIONS]\n"
    "      load FILE N times (default 7) after one warm-up load as the program does, and\n"
    "      print the median MB/s beside the time of reading its bytes alone (a rejected\n"
    "      file: its cause and the time to reject it, exit 2)\n"
    "  convert INPUT OUTPUT [--vars A,B,C] [--time T] [--layout L] [--grid NX NY NZ]\n"
    "      write INPUT as a field file OUTPUT, node (i, j, k) for node (i, j, k); the\n"
    "      format by INPUT's extension:\n" +
    formatUsage() +
    "      exit 0 converted, 1 OUTPUT not written, 2 INPUT cannot be converted (OUTPUT\n"
    "      untouched)\n"
    "  FIELD OPTIONS: --vars A,B[,C], --time T, --layout L, --grid NX NY NZ, as for convert\n"
    "  --version\n"
    "      the version\n"
    "  --help\n"
    "      this text\n"
    "exit status 3: a command line that is not understood";

// The manual page: the usage's commands as its description.
CommandLineTable manualTable() {
    CommandLineTable table;
    table.program = "flowmote-field";
    table.synopsis = "COMMAND ...";
    table.summary = "makes, checks, times and converts field files";
    // The + 1 steps over the newline itself, so the description starts with the generate entry.
    table.description = toolUsage.substr(toolUsage.find('\n') + 1);
    table.exitStatus = "3 a command line that is not understood; each command's own above";
    return table;
}

// Hands back the misuse status, so that a caller can end with "return usage();" and both print the
// text and set the exit status.
int usage() {
    printLine(toolUsage);
    return usageExitStatus;
}

// generate's command line, its table bound to the values it sets.
CommandLineTable generateCommandLine(std::vector<std::string>& directories, int& size, int& only,
                                     std::string& stamp) {
    // The handlers keep references to the four arguments, so the caller's variables must outlive
    // the table and must hold their defaults before parsing starts.
    CommandLineTable table;
    table.program = "flowmote-field generate";
    table.options = {
        valueOption("--size", "N", "nodes per axis",
                    [&size](const std::string& text) -> std::optional<Problem> {
                        // parseWhole stores the number before the upper limit is compared, so
                        // "710" is refused with size already set to 710. The value must therefore
                        // not be used once a problem was returned. For "0" or "abc" parseWhole
                        // itself fails and size keeps its old value.
                        if (!parseWhole(text, 1, size) || size > maxDemoFieldSize) {
                            return misuse("--size must be a whole number from 1 to " +
                                          std::to_string(maxDemoFieldSize));
                        }
                        return std::nullopt;
                    }),
        valueOption("--field", "NAME", "the one demo field to write",
                    [&only](const std::string& text) -> std::optional<Problem> {
                        only = demoFieldIndex(text);
                        // A negative index has to be refused here, because runGenerate takes a
                        // negative value of only to mean every field; an unknown name let through
                        // would write the whole catalogue.
                        if (only < 0) {
                            return misuse("unknown field " + printableText(text));
                        }
                        return std::nullopt;
                    }),
        valueOption("--stamp", "PATH", "a file made once every field is written",
                    [&stamp](const std::string& text) -> std::optional<Problem> {
                        stamp = text;
                        return std::nullopt;
                    }),
    };
    // Operands are only collected here. That there is exactly one is checked by runGenerate after
    // parsing, when options and operands may have come in any order.
    table.operand = [&directories](const std::string& operand) -> std::optional<Problem> {
        directories.push_back(operand);
        return std::nullopt;
    };
    return table;
}

int runGenerate(const std::vector<std::string>& arguments) {
    std::vector<std::string> directories;
    std::string stamp;
    int size = 64;
    // -1 selects all fields; --field replaces it by one catalogue index.
    int only = -1;
    const CommandLineTable table = generateCommandLine(directories, size, only, stamp);
    if (commandLineAsk(arguments) != CommandLineAsk::run) {
        return usage();
    }
    if (const std::optional<Problem> problem = parseCommandLine(table, arguments)) {
        for (const std::string& line : problem->lines()) {
            printLine(line);
        }
        return usageExitStatus;
    }
    // No directory and more than one are both misuse; nothing has been created on disk up to this
    // point.
    if (directories.size() != 1) {
        return usage();
    }
    const std::string& directory = directories.front();
    std::error_code error;
    // A directory that exists already is no error. The call's return value would be false in that
    // case too, so the error code is what tells a failure.
    std::filesystem::create_directories(directory, error);
    if (error) {
        printLine("Cannot create " + printableText(directory) + ": " + error.message());
        return exitCode(ExitStatus::failed);
    }
    PendingOutput::removeOnSignals();
    for (int index = 0; index < demoFieldCount; ++index) {
        // With only at 2, indexes 0, 1, 3 and 4 are skipped; with only at -1 the first test fails
        // and none is.
        if (only >= 0 && index != only) {
            continue;
        }
        const std::string path =
            (std::filesystem::path(directory) / (std::string(fieldCatalogue[index]) + ".gslib"))
                .string();
        // The first failure ends the run without a further message, since writeDemoField has
        // printed its own. Fields finished earlier stay in the directory, and the stamp below is
        // not touched.
        if (!writeDemoField(index, size, path)) {
            return exitCode(ExitStatus::failed);
        }
        printLine("wrote " + printableText(path));
    }
    if (!stamp.empty()) {
        // Reached only when every selected field was written, which is what gives the stamp its
        // meaning. Mode "w" creates the file or empties an existing one. The null test must come
        // first, as fclose may not be given a null pointer; both failures leave their cause in
        // errno.
        std::FILE* file = std::fopen(stamp.c_str(), "w");
        if (file == nullptr || std::fclose(file) != 0) {
            printLine("Cannot write " + printableText(stamp) + ": " + std::strerror(errno));
            return exitCode(ExitStatus::failed);
        }
    }
    return exitCode(ExitStatus::ok);
}

}  // namespace

namespace {

// The file's bytes alone, the least any load must do: one read() of the whole file into
// `buffer`. With a fresh buffer each time (of large pages, as the loaders' fields are), as
// a loader must fill new memory; with one kept
// warm (and kept out of the children a NetCDF load forks, so that no copy-on-write fault
// is counted), the floor of the page cache's copy alone.
double secondsToReadBytes(const std::string& path, char* buffer, size_t size) {
    // The clock covers open and close as well as the reads.
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        size_t done = 0;
        // read may deliver less than was asked for, and on Linux a single call stops a little
        // short of 2 GiB, so a larger file needs several rounds. A result of 0 (the file ended
        // early) or -1 (an error) ends the loop; without that test it would never finish on a file
        // that shrank after its size was taken.
        while (done < size) {
            const ssize_t n = ::read(fd, buffer + done, size - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double secondsToReadBytesFresh(const std::string& path, size_t size) {
    // This clock starts before the mapping is made and stops after it is released, so the cost of
    // getting, first touching and returning the memory is counted with the reading.
    const auto start = std::chrono::steady_clock::now();
    // Straight from the system: an allocator may hand back memory it kept from before.
    void* fresh = ::mmap(nullptr, size > 0 ? size : 1, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap refuses a length of 0, hence the 1 used for an empty file in all three calls.
    if (fresh != MAP_FAILED) {
        // As the loaders' fields do: large pages where the system offers them.
        ::madvise(fresh, size > 0 ? size : 1, MADV_HUGEPAGE);
        // The time returned here is dropped, because the outer clock already spans it.
        secondsToReadBytes(path, static_cast<char*>(fresh), size);
        ::munmap(fresh, size > 0 ? size : 1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    // The vector is taken by value so that sorting leaves the caller's order alone. For an even
    // count the upper of the two middle values is returned: of 1, 2, 3 and 4 it is index 2, the
    // value 3. The vector must not be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double minimum(const std::vector<double>& values) {
    // An empty vector would make this dereference the end iterator; callers pass at least one
    // value.
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

int runBenchRead(const std::vector<std::string>& arguments) {
    std::string path;
    int repeat = 7;
    ConvertOptions options;
    std::vector<std::string> paths;
    const OptionEntry repeatOption = valueOption(
        "--repeat", "N", "reads to time (default 7)",
        [&repeat](const std::string& text) -> std::optional<Problem> {
            // The minimum of 1 guarantees one timed run, without which median and minimum would
            // get an empty vector.
            if (!parseWhole(text, 1, repeat)) {
                return misuse("--repeat takes 1 or more reads, not '" + printableText(text) + "'");
            }
            return std::nullopt;
        });
    // takeCommandArguments has already printed what is wrong, so only the status is left to
    // return.
    if (!takeCommandArguments(arguments, options, paths, {repeatOption})) {
        return usageExitStatus;
    }
    // Besides the count of files, this refuses a field option that would have no effect on the
    // file given.
    if (paths.size() != 1 || !unusedFieldOption(paths, options).empty()) {
        return usage();
    }
    path = paths.front();
    std::error_code sizeError;
    // On failure file_size returns the largest value of its type, so bytes means nothing until
    // sizeError has been tested.
    const double bytes = static_cast<double>(std::filesystem::file_size(path, sizeError));
    if (sizeError) {
        const std::string unreadable = unreadableFile(path);
        // The reason found by unreadableFile is preferred; the system's message for the size query
        // stands in when it finds none.
        for (const std::string& line :
             fileProblem(path, unreadable.empty() ? sizeError.message() : unreadable).lines()) {
            printLine(line);
        }
        return exitCode(ExitStatus::unreadableFile);
    }
    // Files of other formats load as the program loads them: through the converter,
    // with the speed line, straight into the field.
    const bool converted = converterFor(path, options) != nullptr;
    const size_t size = static_cast<size_t>(bytes);
    // The bytes alone are read only of a file that loads: a rejected one may be far larger
    // than anything its header lets the loader read (a sparse file of 100 GB).
    void* warm = MAP_FAILED;
    // seconds gets one entry per timed run. The two vectors below it stay empty when the first
    // load was rejected, so they may be passed to median or minimum only when warm was mapped.
    std::vector<double> seconds;
    std::vector<double> freshSeconds;
    std::vector<double> warmSeconds;
    double firstSeconds = 0.0;  // the process's first load: nothing of it warmed yet
    bool rejected = false;      // timed all the same: a rejection may come after the whole file
    // The bound is inclusive because run 0 is not counted: the default of 7 makes eight loads, of
    // which seven are timed.
    for (int run = 0; run <= repeat; ++run) {  // run 0 warms the page cache
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> refusal;
        if (converted) {
            const LoadedField load = loadFieldFile(path, options);
            // Set anew in every run, so the exit status at the end follows the last load, while
            // the choice of report line follows the first.
            rejected = !load.loaded();
            refusal = rejected ? load.lines : std::vector<std::string>{};
        } else {
            VectorField field;
            std::vector<std::string> names;
            const std::unique_ptr<float[]> samples = readGslibField(path, field, names);
            rejected = !samples;
        }
        // The clock stops after the branch above has closed, so releasing whatever its local
        // objects own is part of the measured time.
        const auto stop = std::chrono::steady_clock::now();
        if (run == 0) {
            firstSeconds = std::chrono::duration<double>(stop - start).count();
            // Printed in run 0 only; otherwise the same refusal would appear once for every
            // repeat.
            for (const std::string& line : refusal) {
                printLine(line);
            }
            if (!rejected) {
                // Mapped once, after the first accepted load, and kept until the loop is over, so
                // that later runs read into pages already in place. From here on, warm differing
                // from MAP_FAILED also means that the bytes alone are measured.
                warm = ::mmap(nullptr, size > 0 ? size : 1, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (warm == MAP_FAILED) {
                    printLine("not enough memory for the file's bytes");
                    return exitCode(ExitStatus::unreadableFile);
                }
                ::madvise(warm, size > 0 ? size : 1, MADV_DONTFORK);
            }
            // Leaves before anything is stored, which keeps the warm-up load out of the medians;
            // its time is reported on a line of its own.
            continue;
        }
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
        // Both plain reads follow each load, outside its clock, so all three series are taken
        // under like conditions.
        if (warm != MAP_FAILED) {
            freshSeconds.push_back(secondsToReadBytesFresh(path, size));
            warmSeconds.push_back(secondsToReadBytes(path, static_cast<char*>(warm), size));
        }
    }
    // median sorts a copy, so seconds can still be used for the minimum below.
    const double loadMedian = median(seconds);
    const std::string shown = printableText(path);
    char line[2048];  // the name shown is at most 200 escaped characters
    if (warm == MAP_FAILED) {
        std::snprintf(line, sizeof line,
                      "%s: %.2f MB, rejected in median %.2f ms of %d reads (min %.2f ms); its "
                      "bytes alone not read",
                      shown.c_str(), bytes / 1e6, loadMedian * 1e3, repeat, minimum(seconds) * 1e3);
    } else {
        ::munmap(warm, size > 0 ? size : 1);
        const double freshMedian = median(freshSeconds);
        // Megabytes are 10^6 bytes and times are kept in seconds until printed. A file of
        // 200,000,000 bytes with a load median of 0.1 s and a fresh median of 0.04 s shows 200.00
        // MB, 100.00 ms, 2000.0 MB/s and 2.5 times less.
        std::snprintf(line, sizeof line,
                      "%s: %.2f MB, median %.2f ms of %d reads: %.1f MB/s (min %.2f ms); its "
                      "bytes alone into new memory: median %.2f ms (min %.2f ms), %.1f times "
                      "less; into warm memory: median %.2f ms",
                      shown.c_str(), bytes / 1e6, loadMedian * 1e3, repeat,
                      bytes / 1e6 / loadMedian, minimum(seconds) * 1e3, freshMedian * 1e3,
                      minimum(freshSeconds) * 1e3, loadMedian / freshMedian,
                      median(warmSeconds) * 1e3);
    }
    printLine(line);
    // Reuses the buffer, which is possible because the first line has already been printed.
    std::snprintf(line, sizeof line, "%s: first load of this process %.2f ms", shown.c_str(),
                  firstSeconds * 1e3);
    printLine(line);
    return exitCode(rejected ? ExitStatus::unreadableFile : ExitStatus::ok);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    // With the command word alone both iterators are equal and the list is empty; the check of
    // argc above keeps argv + 2 from passing the end.
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    // Further arguments are ignored here, whereas --list refuses them.
    if (command == "--help" || command == "-h" || command == "help") {
        printLine(toolUsage);
        return exitCode(ExitStatus::ok);
    }
    if (command == "--version" && arguments.empty()) {
        printLine(versionText("flowmote-field"));
        return exitCode(ExitStatus::ok);
    }
    if (command == "--man" && arguments.empty()) {
        printLine(manualPage(manualTable()));
        return exitCode(ExitStatus::ok);
    }
    if (command == "--list") {
        if (!arguments.empty()) {
            return usage();
        }
        printLine(catalogueNames("\n"));
        return exitCode(ExitStatus::ok);
    }
    if (command == "generate") {
        return runGenerate(arguments);
    }
    if (command == "check") {
        return runCheck(arguments);
    }
    if (command == "convert") {
        // Only for convert is the full usage text added to a misuse status; the other commands'
        // results are passed on as they are.
        const int status = runConvert(arguments);
        if (status == usageExitStatus) {
            return usage();
        }
        return status;
    }
    if (command == "bench-read") {
        return runBenchRead(arguments);
    }
    // A near miss of a command names the one meant, in a few lines.
    const std::string meant = nearestName(command, {"generate", "check", "bench-read", "convert",
                                                    "--list", "--help", "--version"});
    // An empty name means nothing was close enough, and the full usage text is printed instead.
    // Both ways end with the misuse status.
    if (!meant.empty()) {
        Problem problem = misuse("Unknown command " + printableText(command));
        problem.details.push_back("did you mean " + meant + "?");
        for (const std::string& line : problem.lines()) {
            printLine(line);
        }
        printLine(shortUsage(manualTable()));
        return usageExitStatus;
    }
    return usage();
}
