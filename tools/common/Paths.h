// A path's last name and the folder it names it in, as text: no access to the file system.
#pragma once

#include <string>

// What follows the last '/' of `path`: all of it when it has none, empty when it ends in '/'.
std::string baseNameOf(const std::string& path);

// What precedes the last '/' of `path`: "/" for a name at the root, "." when it has no '/'.
std::string parentOf(const std::string& path);
