// flowmote-field: makes the demo field files, checks field files as the program reads them,
// times the reader, and converts fields from other formats.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ConvertCommand.h"
#include "convert/Formats.h"
#include "FieldTool.h"
#include "field/Console.h"
#include "field/DemoFields.h"
#include "field/FieldCatalogue.h"
#include "field/GslibReader.h"

namespace {

// The catalogue's names, separated by `separator`.
std::string catalogueNames(const char* separator) {
    std::string names;
    for (int index = 0; index < fieldCatalogueSize; ++index) {
        names += (index > 0 ? separator : "") + std::string(fieldCatalogue[index]);
    }
    return names;
}

const std::string usageText =
    "usage: flowmote-field COMMAND ...\n"
    "  generate DIR [--size N] [--field NAME] [--stamp FILE]\n"
    "      write the demo fields (" + catalogueNames(", ") + ")\n"
    "      as DIR/NAME.gslib, N nodes per axis (default 64, at most " +
    std::to_string(maxDemoFieldSize) + "); --field writes one;\n"
    "      --stamp touches FILE once every field is written\n"
    "  --list\n"
    "      the demo field names in catalogue order, one per line\n"
    "  check FILE\n"
    "      read FILE as the program does and report, with line numbers, what it tolerates\n"
    "      or rejects; exit 0 every value loads, 1 values missing (read as 0), 2 rejected\n"
    "  bench-read FILE [--repeat N]\n"
    "      read FILE N times (default 7) after one warm-up read and print the median MB/s\n"
    "      (exit 2 after the figure when the reader rejects the file)\n"
    "  convert INPUT OUTPUT [--vars A,B,C] [--time T] [--layout L] [--grid NX NY NZ]\n"
    "      write INPUT as a field file OUTPUT, node (i, j, k) for node (i, j, k); the\n"
    "      format by INPUT's extension:\n" +
    formatUsage() +
    "      exit 0 converted, 1 OUTPUT not written, 2 INPUT cannot be converted (OUTPUT\n"
    "      untouched)\n"
    "  --help\n"
    "      this text\n"
    "exit status 3: a command line that is not understood";

int usage() {
    printLine(usageText);
    return usageExitStatus;
}

int runGenerate(const std::vector<std::string>& arguments) {
    std::string directory;
    std::string stamp;
    int size = 64;
    int only = -1;
    for (size_t a = 0; a < arguments.size(); ++a) {
        const std::string& argument = arguments[a];
        if (argument == "--size" && a + 1 < arguments.size()) {
            if (!parseWhole(arguments[++a], 1, size) || size > maxDemoFieldSize) {
                printLine("--size must be a whole number from 1 to " +
                          std::to_string(maxDemoFieldSize));
                return usageExitStatus;
            }
        } else if (argument == "--field" && a + 1 < arguments.size()) {
            only = demoFieldIndex(arguments[++a]);
            if (only < 0) {
                printLine("unknown field " + arguments[a]);
                return usageExitStatus;
            }
        } else if (argument == "--stamp" && a + 1 < arguments.size()) {
            stamp = arguments[++a];
        } else if (directory.empty() && !argument.empty() && argument[0] != '-') {
            directory = argument;
        } else {
            return usage();
        }
    }
    if (directory.empty()) {
        return usage();
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        printLine("Cannot create " + directory + ": " + error.message());
        return 1;
    }
    for (int index = 0; index < demoFieldCount; ++index) {
        if (only >= 0 && index != only) {
            continue;
        }
        const std::string path =
            (std::filesystem::path(directory) / (std::string(fieldCatalogue[index]) + ".gslib"))
                .string();
        if (!writeDemoField(index, size, path)) {
            return 1;
        }
        printLine("wrote " + path);
    }
    if (!stamp.empty()) {
        std::FILE* file = std::fopen(stamp.c_str(), "w");
        if (file == nullptr || std::fclose(file) != 0) {
            printLine("Cannot write " + stamp);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int runBenchRead(const std::vector<std::string>& arguments) {
    std::string path;
    int repeat = 7;
    for (size_t a = 0; a < arguments.size(); ++a) {
        if (arguments[a] == "--repeat" && a + 1 < arguments.size()) {
            if (!parseWhole(arguments[++a], 1, repeat)) {
                return usage();
            }
        } else if (path.empty()) {
            path = arguments[a];
        } else {
            return usage();
        }
    }
    if (path.empty()) {
        return usage();
    }
    std::error_code error;
    const double bytes = static_cast<double>(std::filesystem::file_size(path, error));
    if (error) {
        printLine("Input file error");
        return 2;
    }
    std::vector<double> seconds;
    bool rejected = false;  // timed all the same: a rejection may come after the whole file
    for (int run = 0; run <= repeat; ++run) {  // run 0 warms the page cache
        VectorField field;
        std::vector<std::string> names;
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<float[]> samples = readGslibField(path, field, names);
        const auto stop = std::chrono::steady_clock::now();
        rejected = !samples;
        if (run > 0) {
            seconds.push_back(std::chrono::duration<double>(stop - start).count());
        }
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    char line[256];
    std::snprintf(line, sizeof line, "%s: %.2f MB, median %.2f ms of %d reads: %.1f MB/s%s",
                  path.c_str(), bytes / 1e6, median * 1e3, repeat, bytes / 1e6 / median,
                  rejected ? " (rejected)" : "");
    printLine(line);
    return rejected ? 2 : 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        printLine(usageText);
        return 0;
    }
    if (command == "--list") {
        if (!arguments.empty()) {
            return usage();
        }
        printLine(catalogueNames("\n"));
        return 0;
    }
    if (command == "generate") {
        return runGenerate(arguments);
    }
    if (command == "check") {
        return runCheck(arguments);
    }
    if (command == "convert") {
        const int status = runConvert(arguments);
        if (status == usageExitStatus) {
            return usage();
        }
        return status;
    }
    if (command == "bench-read") {
        return runBenchRead(arguments);
    }
    return usage();
}
