// The gl test binary: opens the program's real window with its own start-up steps, shows
// it once so that the first reshape arrives, then runs the tests without the event loop.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include "app/Startup.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    startUp(argc, argv);
    // Let the toolkit map the window and deliver the first reshape.
    for (int i = 0; i < 20; ++i) {
        glutMainLoopEvent();
    }
    return RUN_ALL_TESTS();
}
