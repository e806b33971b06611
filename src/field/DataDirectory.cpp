// The data folder: ../data/ unless the installed launcher names another.
#include "field/DataDirectory.h"

#include <cstdlib>

std::string dataDirectory() {
    const char* named = std::getenv("FLOWMOTE_DATA_DIR");
    if (named == nullptr || *named == '\0') {
        return "../data/";
    }
    std::string directory = named;
    if (directory.back() != '/') {
        directory += '/';
    }
    return directory;
}
