// Where the program and its tools find their data (the demo fields and the shaders).
#pragma once

#include <string>

// "../data/", beside the working folder, as the program has always looked; or the folder
// that the environment variable FLOWMOTE_DATA_DIR names, which the installed launcher sets
// so that the installed program runs from any folder. Always ends with '/'.
std::string dataDirectory();
