// Helpers of the field tests: a scratch folder for fixture files and a capture of what the
// code prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CheckReport.h"
#include "field/GslibByteSource.h"
#include "field/GslibReader.h"
#include "field/VectorField.h"

// A fresh folder under the system's temporary folder (or under `base`), removed with
// everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& base = {}) {
        std::string pattern = ((base.empty() ? std::filesystem::temp_directory_path() : base) /
                               "flowmote-field-XXXXXX")
                                  .string();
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

// Everything a read produced, as one text: what it printed, the field's integers, the
// names, the samples bit for bit, and the check report when there is one.
inline std::string describe(const ReadOutcome& read, const CheckReport* report = nullptr) {
    std::ostringstream text;
    text << "printed: " << read.printed << "\nsizes: " << read.field.U << " " << read.field.V << " "
         << read.field.W << " " << read.field.components << "\nnames:";
    for (const std::string& name : read.names) {
        text << " [" << name << "]";
    }
    text << "\nsamples:";
    if (read.samples) {
        const int64_t count =
            int64_t{read.field.U} * read.field.V * read.field.W * read.field.components;
        for (int64_t n = 0; n < count; ++n) {
            uint32_t bits;
            std::memcpy(&bits, &read.samples[n], sizeof bits);
            text << " " << std::hex << bits << std::dec;
        }
    } else {
        text << " none";
    }
    if (report) {
        text << "\nrejected " << report->rejected << " at " << report->rejectedLine << ": "
             << report->rejection << "\nrows " << report->firstDataLine << " "
             << report->expectedRows << " " << report->presentRows << " missing "
             << report->missingValues << " after " << report->firstLineAfterData << " "
             << report->linesAfterData;
        for (const CheckNotes* notes :
             {&report->shortRows, &report->noValueTokens, &report->infiniteValues,
              &report->partialTokens, &report->extraTokenRows}) {
            text << "\nnotes " << notes->count << ":";
            for (const CheckNotes::Note& note : notes->first) {
                text << " " << note.line << " [" << note.detail << "]";
            }
        }
        for (size_t c = 0; c < report->minimum.size(); ++c) {
            text << "\nrange " << report->minimum[c] << " " << report->maximum[c];
        }
    }
    return text.str();
}

// Reads `path` into a field whose integers start at `start` (all four), capturing output.
inline ReadOutcome readCapturing(const std::string& path, int32_t start = 0) {
    ReadOutcome outcome;
    outcome.field.U = outcome.field.V = outcome.field.W = outcome.field.components = start;
    StdoutCapture capture;
    outcome.samples = readGslibField(path, outcome.field, outcome.names);
    outcome.printed = capture.text();
    return outcome;
}

// Reads `bytes` from memory handed over in pieces of `pieceBytes` (0: whole), capturing
// output; with `report` the check report is filled too.
inline ReadOutcome readMemoryCapturing(std::string_view bytes, size_t pieceBytes, int32_t start = 0,
                                       CheckReport* report = nullptr) {
    ReadOutcome outcome;
    outcome.field.U = outcome.field.V = outcome.field.W = outcome.field.components = start;
    StdoutCapture capture;
    GslibMemorySource source(bytes, pieceBytes);
    outcome.samples = report ? readWithReport(source, outcome.field, outcome.names, *report)
                             : readGslibFieldFrom(source, outcome.field, outcome.names);
    outcome.printed = capture.text();
    return outcome;
}
