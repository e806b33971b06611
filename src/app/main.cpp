// Flowmote: particles streaming through a 3D vector field, stepped on the CPU, drawn as points.
#include <GL/glut.h>

#include "app/Startup.h"

int main(int argc, char** argv) {
    startUp(argc, argv);
    glutMainLoop();
    return 0;
}
