// The command summary printed on the console at start.
#include "app/Help.h"

#include <unistd.h>

#include <iostream>

std::string helpText() {
    return "\n Flowmote commands\n\n"
           "  ---------------------------------------------\n"
           "     q/[ESC]    - Quit the application\n"
           "  ---------------------------------------------\n"
           "        p       - Play/pause \n"
           "       R/r      - Increase/decrease particle radius \n"
           "       V/v      - Increase/decrease particle velocity \n"
           "       O/o      - Increase/decrease particle opacity \n"
           "        n       - Change particle count \n"
           "        b       - Enable/disable the Z-buffer \n"
           "        f       - Change vector field (.gslib file) \n"
           "        s       - Sort particles \n"
           "        t       - Toggle colored particles highlighting \n"
           "        i       - Reset colored trackers \n"
           "  ---------------------------------------------\n"
           " [MOUSE LEFT]   - Rotate the view point \n"
           " [MOUSE RIGHT]  - Zoom \n"
           " [MOUSE MIDDLE] - Move the view point \n"
           "  ---------------------------------------------\n"
           "        X axis  - Red axis \n"
           "        Y axis  - Green axis \n"
           "        Z axis  - Blue axis \n"
           "  ---------------------------------------------\n\n";
}

std::string helpOutput(bool consoleIsTerminal) {
    // A terminal is cleared with its own control sequence (cursor home, erase screen);
    // piped or redirected output starts with the summary itself.
    return (consoleIsTerminal ? std::string("\033[H\033[2J") : std::string()) + helpText();
}

void printHelp() {
    std::cout << helpOutput(isatty(STDOUT_FILENO) == 1) << std::flush;
}

std::string usageText() {
    return "usage: flowmote [FIELD ...]\n"
           "  without FIELD: the demo fields of ../data/gslib/, vortex_spiral first;\n"
           "  with FIELDs: those field files in order, the first at start, key f to the next.\n"
           "  Start it from a folder beside data/ (such as build/bin): the shaders are read\n"
           "  from ../data/shaders/. The window toolkit's own options (-display, -geometry)\n"
           "  may come first.";
}

bool fieldArguments(int argc, char** argv, std::vector<std::string>& files, std::string& unknown) {
    files.clear();
    bool options = true;
    for (int a = 1; a < argc; ++a) {
        const std::string argument = argv[a];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            unknown = argument;
            return false;
        } else {
            files.push_back(argument);
        }
    }
    return true;
}

bool asksForUsage(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const std::string argument = argv[a];
        if (argument == "--") {
            return false;
        }
        if (argument == "--help" || argument == "-h") {
            return true;
        }
    }
    return false;
}
