#include "common/Problem.h"

#include "common/PrintableText.h"

std::vector<std::string> Problem::lines() const {
    std::vector<std::string> out;
    out.reserve(1 + details.size());
    out.push_back(printableLine(subject.empty() ? cause : subject + ": " + cause));
    for (const std::string& detail : details) {
        out.push_back("  " + printableLine(detail));
    }
    return out;
}
