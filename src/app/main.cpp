// Flowmote: particles streaming through a 3D vector field, stepped on the CPU, drawn as points.
// Usage: flowmote [toolkit options] [FIELD ...]; without fields it cycles through the demo
// catalogue in ../data/gslib/, with fields through those files in order.
#include <GL/glut.h>

#include "app/Startup.h"

int main(int argc, char** argv) {
    startUp(argc, argv);
    glutMainLoop();
    return 0;
}
