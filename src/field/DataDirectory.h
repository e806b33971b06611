// Where the program and its tools find their data (the demo fields and the shaders).
#pragma once

#include <optional>
#include <string>

#include "common/Problem.h"

// The data folder, always ending with '/'. The folder that the environment variable
// FLOWMOTE_DATA_DIR names, which the installed launcher sets; without it "../data/", beside
// the working folder, as the program has always looked, when its shaders/particle.vert can
// be read; else the data that lies with the program itself, found from /proc/self/exe: its
// folder's ../data/ (bin/ of a build tree) or ../../share/flowmote/data/ (lib/flowmote/ of
// an installed prefix), the first that holds shaders/particle.vert. Where none does, it is
// "../data/" still. Looked for once, at the first call.
std::string dataDirectory();

// Why the particle shaders cannot be read from the data folder: every folder that was looked
// in, and what to do (exit status 2). None when shaders/particle.vert can be read there.
std::optional<Problem> dataDirectoryProblem();
