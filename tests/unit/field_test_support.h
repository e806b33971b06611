// Helpers of the field tests: a scratch folder for fixture files and a capture of what the
// code prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CheckReport.h"
#include "field/GslibReader.h"
#include "field/VectorField.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "flowmote-field-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a scratch folder";
        }
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes `content` byte for byte to the file `name` and returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string file = (path / name).string();
        std::ofstream out(file, std::ios::binary);
        out << content;
        return file;
    }

    std::filesystem::path path;
};

// Redirects std::cout, where printLine writes, for the lifetime of the object.
class StdoutCapture {
public:
    StdoutCapture() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};

// One read of a file: what it returned, what it printed, and the field afterwards.
struct ReadOutcome {
    std::unique_ptr<float[]> samples;
    std::string printed;
    VectorField field;
    std::vector<std::string> names;
};

// Reads `path` into a field whose integers start at `start` (all four), capturing output.
inline ReadOutcome readCapturing(const std::string& path, int32_t start = 0) {
    ReadOutcome outcome;
    outcome.field.U = outcome.field.V = outcome.field.W = outcome.field.components = start;
    StdoutCapture capture;
    outcome.samples = readGslibField(path, outcome.field, outcome.names);
    outcome.printed = capture.text();
    return outcome;
}
