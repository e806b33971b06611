#include "common/Problem.h"

#include "common/PrintableText.h"

std::vector<std::string> Problem::lines() const {
    std::vector<std::string> out;
    out.reserve(1 + details.size());
    // The subject is a name from outside (a file's); the cause and the details are ours,
    // with any outside text in them already printable, and are made one safe line each.
    out.push_back(subject.empty() ? printableLine(cause)
                                  : printableText(subject) + ": " + printableLine(cause));
    for (const std::string& detail : details) {
        out.push_back("  " + printableLine(detail));
    }
    return out;
}
