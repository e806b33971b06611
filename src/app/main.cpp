// Flowmote: particles streaming through a 3D vector field, stepped on the CPU, drawn as points.
// Usage: flowmote [toolkit options] [FIELD ...]; without fields it cycles through the demo
// catalogue of the data folder, with fields through those files in order.
#include <GL/glut.h>

#include <string>

#include "app/Startup.h"
#include "common/Console.h"
#include "common/ExitStatus.h"

int main(int argc, char** argv) {
    if (const std::optional<StartEnd> end = startUp(argc, argv)) {
        for (const std::string& line : end->lines) {
            printLine(line);
        }
        return exitCode(end->status);
    }
    glutMainLoop();
    return exitCode(ExitStatus::ok);
}
