// The command summary printed on the console at start.
#include "app/Help.h"

#include <unistd.h>

#include <iostream>

#include "app/StartOptions.h"
#include "common/CommandLine.h"

// Builds the key summary and the option usage as strings, and prints the summary. printHelp finds
// out whether standard output is a terminal and passes the answer to helpOutput, which joins the
// clear sequence and helpText; usageText and asksForUsage rely on the command-line code instead.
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
    // A pipe or a file makes isatty return 0, so no escape bytes end up in it. The flush puts the
    // summary out at once, even where output is buffered.
    std::cout << helpOutput(isatty(STDOUT_FILENO) == 1) << std::flush;
}

std::string usageText() {
    // Made only because startCommandLine takes one; no argument is parsed into it here.
    StartOptions options;
    // The argument selects the overload that takes a command line, so this does not call itself.
    return usageText(startCommandLine(options));
}

bool asksForUsage(int argc, char** argv) {
    return commandLineAsk(commandLineArguments(argc, argv)) == CommandLineAsk::help;
}
