// The one type of everything that fails: what it concerns (a file, an option), why, and lines
// that help on. It is returned up to the one place that prints it: `main` for start-up and the
// tools, the event loop's own printer for what fails inside it (keys f and n, a played slice).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/ExitStatus.h"

// The subject is taken as it came (a file's name as given); the cause and the details are
// texts of ours, any outside text in them made printable (printableText) where it was put in.
struct Problem {
    std::string subject;               // the file it concerns, as given; empty for none
    std::string cause;                 // why, one line
    std::vector<std::string> details;  // lines that help on (a file's variables), unindented
    ExitStatus status = ExitStatus::unreadableFile;

    // The lines to print: "SUBJECT: cause" (or the cause alone), then each detail indented by
    // two spaces; the subject through printableText, every line through printableLine.
    std::vector<std::string> lines() const;
};

inline Problem fileProblem(std::string file, std::string cause,
                           ExitStatus status = ExitStatus::unreadableFile) {
    return Problem{std::move(file), std::move(cause), {}, status};
}
// A problem that names no file: its cause alone (an output that cannot be made, a helper
// process that does not start).
inline Problem causeProblem(std::string cause, ExitStatus status = ExitStatus::unreadableFile) {
    return Problem{{}, std::move(cause), {}, status};
}
inline Problem misuse(std::string cause) {
    return Problem{{}, std::move(cause), {}, ExitStatus::misuse};
}
