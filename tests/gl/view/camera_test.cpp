// Reshape, the GLUT mouse adapter and the camera transform in the real window.
#include <GL/glew.h>
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include <glm/gtc/type_ptr.hpp>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/ViewCallbacks.h"

namespace {

// gluPerspective(60, aspect, 0.1, 100) written out.
void expectPerspective(double aspect) {
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    const double near = 0.1, far = 100.0;
    double expected[16] = {};
    expected[0] = f / aspect;
    expected[5] = f;
    expected[10] = (far + near) / (near - far);
    expected[11] = -1.0;
    expected[14] = 2.0 * far * near / (near - far);
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(projection[i], expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i])))
            << "element " << i << " at aspect " << aspect;
    }
}

void expectModelViewIdentitySelected() {
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    }
}

}  // namespace

TEST(Reshape, SetsViewportProjectionAndBothWindowSizes) {
    struct Case {
        int width, height;
        int storedHeight;
        double aspect;
    };
    const Case cases[] = {
        {300, 200, 200, 1.5},
        {640, 0, 1, 640.0},    // a zero height is taken as 1 everywhere
        {512, 512, 512, 1.0},  // back to the window's own size for the other tests
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        glMatrixMode(GL_PROJECTION);  // reshape must leave the model-view selected
        onReshape(c.width, c.height);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.storedHeight);
        expectPerspective(c.aspect);
        expectModelViewIdentitySelected();
        EXPECT_EQ(appState.windowWidth, c.width);
        EXPECT_EQ(appState.windowHeight, c.storedHeight);
        ASSERT_TRUE(appState.particleSystem);
        EXPECT_EQ(appState.particleSystem->windowWidth, c.width);
        EXPECT_EQ(appState.particleSystem->windowHeight, c.storedHeight);
        EXPECT_EQ(appState.camera.manipulator().viewportWidth(), c.width);
        EXPECT_EQ(appState.camera.manipulator().viewportHeight(), c.storedHeight);
    }
    EXPECT_TRUE(noGlError());
}

TEST(CameraTransform, MultipliesTheCurrentMatrix) {
    const ExamineManipulator& camera = appState.camera.manipulator();
    EXPECT_EQ(camera.zoomOffset.z, -3.0f);  // the start-up setting
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    applyCameraTransform();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    const glm::mat4 expected =
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -1)) * camera.transform();
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], e[i], 1e-6f) << "element " << i;
    }
    // At start the scene's +X is on the left of the eye: m[0] is -1.
    EXPECT_NEAR(m[0], -1.0f, 1e-6f);
    EXPECT_TRUE(noGlError());
}

// The GLUT adapter: codes of buttons, states and modifier keys, through onMouse/onMotion.
TEST(GlutMouse, ButtonsStatesAndModifiersReachTheCamera) {
    ExamineManipulator& camera = appState.camera.manipulator();
    const ExamineManipulator saved = camera;

    onMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 256, 300);  // no modifier held
    EXPECT_TRUE(camera.zooming());
    onMotion(256, 200);
    EXPECT_EQ(camera.zoomOffset.z, -4.0f);
    onMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 256, 200);
    EXPECT_FALSE(camera.zooming());
    onMotion(256, 100);
    EXPECT_EQ(camera.zoomOffset.z, -4.0f);

    struct Press {
        const char* name;
        int button;
        int modifiers;
    };
    const Press idle[] = {
        {"wheel up", 3, 0},
        {"wheel down", 4, 0},
        {"right with shift", GLUT_RIGHT_BUTTON, GLUT_ACTIVE_SHIFT},
        {"middle with ctrl", GLUT_MIDDLE_BUTTON, GLUT_ACTIVE_CTRL},
        {"left with alt", GLUT_LEFT_BUTTON, GLUT_ACTIVE_ALT},
    };
    for (const Press& p : idle) {
        SCOPED_TRACE(p.name);
        appState.camera.mouseButton(p.button, GLUT_DOWN, p.modifiers, 100, 100);
        EXPECT_FALSE(camera.rotating() || camera.zooming() || camera.moving());
        appState.camera.mouseButton(p.button, GLUT_UP, p.modifiers, 100, 100);
    }
    appState.camera.mouseButton(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 0, 100, 100);
    onMotion(150, 100);
    EXPECT_FLOAT_EQ(camera.moveOffset.x, saved.moveOffset.x + 0.5f);
    appState.camera.mouseButton(GLUT_MIDDLE_BUTTON, GLUT_UP, 0, 150, 100);
    EXPECT_FALSE(camera.moving());
    // Mouse events leave the particle system alone.
    EXPECT_EQ(appState.particleSystem->count, 100000);
}

// The start view of the command line places the program's camera at start-up; the map
// view turns the projection orthographic (clip w is the distance, for the point sizes)
// and follows the zoom in every frame.
TEST(StartView, PlacesTheCameraAndTheProjection) {
    appState.view = {90.0, 20.0, 5.0, false};
    appState.camera.manipulator() = ExamineManipulator();
    configureCamera();
    const ExamineManipulator& camera = appState.camera.manipulator();
    EXPECT_EQ(camera.rotation, turnedStartRotation(90.0, 20.0));
    EXPECT_EQ(camera.zoomOffset.z, -5.0f);
    EXPECT_EQ(camera.zoomBinding.button, MouseButton::Right);

    appState.view = {0.0, 0.0, 4.0, true};
    appState.camera.manipulator() = ExamineManipulator();
    configureCamera();
    EXPECT_EQ(camera.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    onReshape(400, 200);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[11], 0.0f);  // no perspective divide by depth
    EXPECT_EQ(projection[15], 4.0f);
    EXPECT_NEAR(projection[5], 4.0f / (1.05 * 4.0 / 3.0), 1e-5);  // the cube, 5% margin
    EXPECT_NEAR(projection[0], projection[5] / 2.0f, 1e-5);       // as wide as the window is
    appState.camera.manipulator().zoomBy(100);                    // one unit farther
    applyTopProjection();
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[15], 5.0f);

    // Without the map view, the frame leaves the reshape's perspective alone.
    appState.view = StartView{};
    onReshape(400, 200);
    GLfloat perspective[16];
    glGetFloatv(GL_PROJECTION_MATRIX, perspective);
    applyTopProjection();
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(perspective[11], -1.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(projection[i], perspective[i]) << i;
    }
}

// The camera's revision counts each change of what it shows, whichever way it came (a drag,
// a reshape, the manipulator set straight), and nothing that shows the same.
TEST(CameraRevision, CountsEveryChangeOfTheViewAndNothingElse) {
    GlutExamine& camera = appState.camera;
    const ExamineManipulator start = camera.manipulator();
    struct Change {
        const char* what;
        std::function<void()> make;
        bool counted;
    };
    const Change changes[] = {
        {"a press", [] { onMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 200, 200); }, false},
        {"a turn", [] { onMotion(260, 230); }, true},
        {"a release", [] { onMouse(GLUT_LEFT_BUTTON, GLUT_UP, 260, 230); }, false},
        {"a drag with no button bound", [] { onMotion(300, 300); }, false},
        {"a zoom",
         [] {
             onMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 256, 300);
             onMotion(256, 250);
         },
         true},
        {"a pan",
         [] {
             onMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 256, 250);
             onMouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 100, 100);
             onMotion(140, 100);
             onMouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 140, 100);
         },
         true},
        {"a reshape to another size", [] { onReshape(400, 300); }, true},
        {"a reshape to the same size", [] { onReshape(400, 300); }, false},
        {"the view set anew", [&start] { appState.camera.manipulator() = start; }, true},
        {"the same view set again", [&start] { appState.camera.manipulator() = start; }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const uint64_t before = camera.revision();
        change.make();
        EXPECT_EQ(camera.revision(), before + (change.counted ? 1 : 0));
    }
}
