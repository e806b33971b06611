// The examine camera's math: start view, bindings and modes, zoom, move, trackball.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "view/Manipulator.h"

namespace {

// The camera as the program configures it at start-up, in a 512 x 512 window.
ExamineManipulator programCamera() {
    ExamineManipulator camera;
    camera.zoomBinding = {MouseButton::Right, ModifierNone};
    camera.moveBinding = {MouseButton::Middle, ModifierNone};
    camera.zoomOffset.z = -3.0f;
    camera.setViewportSize(512, 512);
    return camera;
}

glm::vec3 eyePoint(const ExamineManipulator& camera, glm::vec3 scene) {
    return glm::vec3(camera.transform() * glm::vec4(scene, 1.0f));
}

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The rotation added by a gesture, as axis (unit) and angle (radians, >= 0).
void turnBetween(glm::quat before, glm::quat after, glm::vec3& axis, float& angle) {
    glm::quat turn = glm::normalize(after * glm::inverse(before));
    if (turn.w < 0.0f) {
        turn = -turn;
    }
    angle = glm::angle(turn);
    axis = glm::axis(turn);
}

}  // namespace

TEST(ExamineManipulator, StartViewShowsXLeftYUpSceneThreeUnitsAway) {
    const ExamineManipulator camera = programCamera();
    expectNear(eyePoint(camera, {0, 0, 0}), {0, 0, -3});
    expectNear(eyePoint(camera, {1, 0, 0}), {-1, 0, -3});  // +X to the left
    expectNear(eyePoint(camera, {0, 1, 0}), {0, 1, -3});   // +Y up
    expectNear(eyePoint(camera, {0, 0, 1}), {0, 0, -4});   // +Z away from the viewer
    EXPECT_FALSE(camera.rotating() || camera.zooming() || camera.moving());
}

TEST(ExamineManipulator, TransformTurnsAboutRotationCenterBeforeZoomAndMove) {
    ExamineManipulator camera = programCamera();
    camera.rotationCenter = {0.5f, -0.25f, 0.75f};
    camera.moveOffset = {0.2f, 0.1f, 0.0f};
    // The centre stays put under the rotation; zoom and move shift it in eye space.
    expectNear(eyePoint(camera, camera.rotationCenter),
               camera.rotationCenter + glm::vec3(0.2f, 0.1f, -3.0f));
    // A point one unit along +X from the centre lands one unit to its left.
    expectNear(eyePoint(camera, camera.rotationCenter + glm::vec3(1, 0, 0)),
               camera.rotationCenter + glm::vec3(-0.8f, 0.1f, -3.0f));
}

// One drag event 100 pixels straight up with each bound button, alone or together.
TEST(ExamineManipulator, UpwardDragZoomsAndMovesPerBoundButton) {
    struct Case {
        const char* name;
        std::vector<MouseButton> buttons;
        float zoomZ;
        glm::vec3 move;
    };
    const Case cases[] = {
        {"right zooms away", {MouseButton::Right}, -4.0f, {0, 0, 0}},
        {"middle moves up", {MouseButton::Middle}, -3.0f, {0, 1.0f, 0}},
        {"right and middle both act",
         {MouseButton::Right, MouseButton::Middle},
         -4.0f,
         {0, 1.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExamineManipulator camera = programCamera();
        const glm::quat rotationBefore = camera.rotation;
        for (MouseButton b : c.buttons) {
            camera.press(b, ModifierNone, 256, 300);
        }
        camera.drag(256, 200);
        EXPECT_EQ(camera.zoomOffset.z, c.zoomZ);
        EXPECT_EQ(camera.moveOffset, c.move);
        EXPECT_EQ(camera.rotation, rotationBefore);
    }
}

TEST(ExamineManipulator, ZoomAndMoveFollowEachPixelOfDrag) {
    ExamineManipulator camera = programCamera();
    camera.press(MouseButton::Middle, ModifierNone, 100, 100);
    camera.drag(150, 100);  // 50 px right
    camera.drag(150, 120);  // 20 px down
    expectNear(camera.moveOffset, {0.5f, -0.2f, 0.0f});
    camera.release(MouseButton::Middle);
    camera.press(MouseButton::Right, ModifierNone, 0, 0);
    camera.drag(0, 30);  // down brings the scene closer
    EXPECT_NEAR(camera.zoomOffset.z, -2.7f, 1e-6f);
}

TEST(ExamineManipulator, PressesThatStartNoMode) {
    struct Case {
        const char* name;
        MouseButton button;
        unsigned modifiers;
    };
    const Case cases[] = {
        {"left with shift", MouseButton::Left, ModifierShift},
        {"left with ctrl", MouseButton::Left, ModifierCtrl},
        {"left with alt", MouseButton::Left, ModifierAlt},
        {"right with shift", MouseButton::Right, ModifierShift},
        {"right with ctrl", MouseButton::Right, ModifierCtrl},
        {"right with alt", MouseButton::Right, ModifierAlt},
        {"middle with shift", MouseButton::Middle, ModifierShift},
        {"middle with ctrl+alt", MouseButton::Middle, ModifierCtrl | ModifierAlt},
        {"wheel or extra button", MouseButton::Other, ModifierNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExamineManipulator camera = programCamera();
        const glm::mat4 before = camera.transform();
        camera.press(c.button, c.modifiers, 200, 200);
        EXPECT_FALSE(camera.rotating() || camera.zooming() || camera.moving());
        camera.drag(300, 100);
        EXPECT_EQ(camera.transform(), before);
    }
}

TEST(ExamineManipulator, ReleaseEndsOnlyThatButtonsMode) {
    ExamineManipulator camera = programCamera();
    camera.press(MouseButton::Right, ModifierNone, 0, 100);
    camera.press(MouseButton::Middle, ModifierNone, 0, 100);
    camera.release(MouseButton::Right);
    EXPECT_FALSE(camera.zooming());
    EXPECT_TRUE(camera.moving());
    camera.drag(0, 0);
    EXPECT_EQ(camera.zoomOffset.z, -3.0f);
    EXPECT_EQ(camera.moveOffset.y, 1.0f);
    camera.release(MouseButton::Middle);
    camera.drag(0, 100);
    EXPECT_EQ(camera.moveOffset.y, 1.0f);
}

// A drag turns the scene about a screen axis whatever the rotation so far: horizontal
// drags about eye Y (the front follows the pointer to the right), vertical ones about eye X.
TEST(ExamineManipulator, TrackballTurnsAboutScreenAxes) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        glm::vec3 axis;
    };
    const Case cases[] = {
        {"right through the centre", 206, 256, 306, 256, {0, 1, 0}},
        {"left", 306, 256, 206, 256, {0, -1, 0}},
        {"up", 256, 306, 256, 206, {-1, 0, 0}},
        {"down, off centre line", 256, 100, 256, 140, {1, 0, 0}},
    };
    const glm::quat starts[] = {
        glm::quat(0, 0, 1, 0),  // the start view
        glm::normalize(glm::quat(0.8f, 0.3f, -0.4f, 0.2f)),
    };
    for (const glm::quat& start : starts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ExamineManipulator camera = programCamera();
            camera.rotation = start;
            camera.press(MouseButton::Left, ModifierNone, c.x0, c.y0);
            EXPECT_TRUE(camera.rotating());
            camera.drag(c.x1, c.y1);
            glm::vec3 axis;
            float angle;
            turnBetween(start, camera.rotation, axis, angle);
            EXPECT_GT(angle, 0.1f);
            expectNear(axis, c.axis, 1e-4f);
            EXPECT_NEAR(glm::length(camera.rotation), 1.0f, 1e-6f);
            // The scene turns in place: its origin stays 3 units in front of the eye.
            expectNear(eyePoint(camera, {0, 0, 0}), {0, 0, -3});
        }
    }
}

TEST(ExamineManipulator, TrackballDragThereAndBackRestoresTheView) {
    ExamineManipulator camera = programCamera();
    const glm::mat4 before = camera.transform();
    camera.press(MouseButton::Left, ModifierNone, 100, 400);
    camera.drag(180, 330);
    camera.drag(500, 20);  // outside the sphere, on the outer sheet
    camera.drag(180, 330);
    camera.drag(100, 400);
    camera.release(MouseButton::Left);
    const glm::mat4 after = camera.transform();
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_NEAR(after[col][row], before[col][row], 1e-4f);
        }
    }
}

TEST(ExamineManipulator, ZeroSizedViewportStillMapsThePointer) {
    ExamineManipulator camera = programCamera();
    camera.setViewportSize(640, 0);
    EXPECT_EQ(camera.viewportHeight(), 1);
    camera.press(MouseButton::Left, ModifierNone, 10, 0);
    camera.drag(20, 0);
    const glm::mat4 m = camera.transform();
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_TRUE(std::isfinite(m[col][row]));
        }
    }
}
