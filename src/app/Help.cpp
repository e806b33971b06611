// The command summary printed on the console at start.
#include "app/Help.h"

#include <unistd.h>

#include <iostream>

#include "convert/FieldOptions.h"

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
    return "usage: flowmote [OPTIONS] [FIELD ...]\n"
           "  without FIELD: the demo fields of ../data/gslib/, vortex_spiral first;\n"
           "  with FIELDs: those field files in order, the first at start, key f to the next.\n"
           "  A FIELD is a .gslib field file or any file flowmote-field convert reads\n"
           "  (.nc .nc4 .cdf .vtk .vti .npy .npz; classic GSLIB with --grid), read directly.\n"
           "  Start it from a folder beside data/ (such as build/bin): the shaders are read\n"
           "  from ../data/shaders/ (installed, the launcher points it at the installed data\n"
           "  through FLOWMOTE_DATA_DIR). The window toolkit's own options (-display,\n"
           "  -geometry) may come first.\n"
           "options: what the keys change, from the start (the keys go on from there)\n"
           "  --divisor D           velocity divisor, 1 or more (default 100; keys V/v)\n"
           "  --count N             particles, 0 to 10000000 (default 100000; key n)\n"
           "  --radius R            particle radius, above 0 up to 1000 (default 6; keys R/r)\n"
           "  --opacity O           particle opacity, above 0 up to 1 (default 0.15; keys O/o)\n"
           "  --highlight           highlighting on (key t)\n"
           "  --tracker-seed S      seed of the first five trackers, 0 to 4294967295\n"
           "                        (default: the clock; key i)\n"
           "  --view AZ,EL[,DIST]   the start view turned AZ degrees about the vertical axis\n"
           "                        and EL up or down, DIST from the centre (default 0,0,3)\n"
           "  --top                 the map view: orthographic, down the z axis, +x right\n"
           "  --aspect grid         the cube drawn in the proportions of the field's grid\n"
           "  --plane               particles born in the plane z = 0 only (flat fields)\n"
           "  --color speed[:MIN:MAX]\n"
           "                        each particle in the viridis colour of the field's speed\n"
           "                        at its cell, MIN to MAX (default: each field's speed range)\n"
           "  --background COLOR    white, black, grey, navy or #RRGGBB (default white); the\n"
           "                        domain box and status line turn light on a dark one\n"
           "  --sample nearest|linear\n"
           "                        the step's velocity: the node of the particle's cell\n"
           "                        (default) or the trilinear blend of the eight around it\n"
           "  --integrator euler|rk2|rk4\n"
           "                        the step's rule: one sample (default), the midpoint rule\n"
           "                        or the classical fourth-order Runge-Kutta rule\n"
           "how the FIELDs are read, as by flowmote-field convert:\n" +
           fieldOptionUsage(2) +
           "exit status: 0 quit, 2 a FIELD that cannot be read, 3 a misused command line";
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
