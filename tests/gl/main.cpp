// The gl test binary: opens the program's real window with its own start-up steps, shows
// it once so that the first reshape arrives, captures the state start-up left, then runs
// the tests without the event loop, returning to that state after each test.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include "GlTestState.h"
#include "app/Startup.h"

namespace {

// Runs after every test's own tear-down, also when an assertion ended the test early.
class ReturnToStartState : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { restoreStartState(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    startUp(argc, argv);
    // Let the toolkit map the window and deliver the first reshape.
    for (int i = 0; i < 20; ++i) {
        glutMainLoopEvent();
    }
    captureStartState();
    testing::UnitTest::GetInstance()->listeners().Append(new ReturnToStartState);
    return RUN_ALL_TESTS();
}
