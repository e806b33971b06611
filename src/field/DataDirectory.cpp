// The data folder: the one FLOWMOTE_DATA_DIR names, else ../data/, else the program's own.
#include "field/DataDirectory.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// The file that tells a data folder: without it the particle shaders would be compiled from
// empty text, and every particle drawn as a hard black square.
constexpr const char* shaderFile = "shaders/particle.vert";

struct DataSearch {
    std::string directory;            // the folder taken, with its '/'
    std::vector<std::string> looked;  // every folder looked in, in order: ../data/ first
    bool named = false;               // FLOWMOTE_DATA_DIR named the folder
    bool holdsShaders = false;        // shaderFile can be read in `directory`
};

bool holdsShaders(const std::string& directory) {
    // Only asked, not opened: the shaders are read later, as they always were.
    return access((directory + shaderFile).c_str(), R_OK) == 0;
}

// The folder of the running program, without its '/'; "" when it cannot be known.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? "" : program.substr(0, slash);
}

// `folder` less its last `levels` names ("/a/b/c", 2: "/a"); false when it has fewer. The
// link /proc/self/exe holds a resolved path, so no name of it is "." or "..".
bool up(std::string& folder, int levels) {
    for (int level = 0; level < levels; ++level) {
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || folder.size() <= 1) {
            return false;
        }
        folder.resize(slash);
    }
    return true;
}

DataSearch searchData() {
    DataSearch search;
    const char* named = std::getenv("FLOWMOTE_DATA_DIR");
    if (named != nullptr && *named != '\0') {
        search.directory = named;
        if (search.directory.back() != '/') {
            search.directory += '/';
        }
        search.named = true;
        search.holdsShaders = holdsShaders(search.directory);
        return search;
    }
    search.looked.push_back("../data/");
    const std::string program = programFolder();
    if (!program.empty()) {
        std::string build = program;  // bin/flowmote of a build tree beside its data/
        if (up(build, 1)) {
            search.looked.push_back(build + "/data/");
        }
        std::string installed = program;  // lib/flowmote/flowmote of an installed prefix
        if (up(installed, 2)) {
            search.looked.push_back(installed + "/share/flowmote/data/");
        }
    }
    for (const std::string& folder : search.looked) {
        if (holdsShaders(folder)) {
            search.directory = folder;
            search.holdsShaders = true;
            return search;
        }
    }
    search.directory = "../data/";
    return search;
}

const DataSearch& dataSearch() {
    static const DataSearch search = searchData();
    return search;
}

// The names from `from` on: "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& names, size_t from) {
    std::string text;
    for (size_t i = from; i < names.size(); ++i) {
        text += (i == from ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

}  // namespace

std::string dataDirectory() {
    return dataSearch().directory;
}

std::optional<Problem> dataDirectoryProblem() {
    const DataSearch& search = dataSearch();
    if (search.holdsShaders) {
        return std::nullopt;
    }
    const std::string where =
        "set FLOWMOTE_DATA_DIR to the folder that holds shaders/ and gslib/ (data/ of a build, "
        "share/flowmote/data/ of an installed prefix)";
    Problem problem;
    if (search.named) {
        problem.cause = "no particle shaders to draw with: " + std::string(shaderFile) +
                        " is not in " + search.directory + ", the folder FLOWMOTE_DATA_DIR names";
        problem.details = {where + ", or unset it"};
        return problem;
    }
    problem.cause = "no particle shaders to draw with: " + std::string(shaderFile) +
                    " is not in ../data/ (from the working folder)";
    if (search.looked.size() > 1) {
        problem.cause +=
            ", nor in " + listed(search.looked, 1) + " (from the program's own folder)";
    }
    problem.details = {where + ", or start the program where it was built or installed"};
    return problem;
}
