// GLUT side of the camera: button and modifier codes, and the GL matrix multiply.
#include "view/GlutExamine.h"

#include <GL/glut.h>

#include <glm/gtc/type_ptr.hpp>

// Translates GLUT mouse events into the press, release and drag gestures of base(), and its
// transform into a GL matrix multiply. The event methods pass their call on first and then have
// noteView compare the view with the last one counted, so revision_ rises only when the transform
// or the window size differs.
MouseButton GlutManipulator::buttonFromGlut(int glutButton) {
    switch (glutButton) {
    case GLUT_LEFT_BUTTON:
        return MouseButton::Left;
    case GLUT_MIDDLE_BUTTON:
        return MouseButton::Middle;
    case GLUT_RIGHT_BUTTON:
        return MouseButton::Right;
    default:
        return MouseButton::Other;  // wheel steps (3, 4) and extra buttons
    }
}

unsigned GlutManipulator::modifiersFromGlut(int glutModifiers) {
    unsigned held = ModifierNone;
    if (glutModifiers & GLUT_ACTIVE_SHIFT) {
        held |= ModifierShift;
    }
    if (glutModifiers & GLUT_ACTIVE_CTRL) {
        held |= ModifierCtrl;
    }
    if (glutModifiers & GLUT_ACTIVE_ALT) {
        held |= ModifierAlt;
    }
    return held;
}

void GlutManipulator::setViewportSize(int width, int height) {
    base().setViewportSize(width, height);
    noteView();
}

void GlutManipulator::mouseButton(int glutButton, int glutState, int x, int y) {
    mouseButton(glutButton, glutState, glutGetModifiers(), x, y);
}

void GlutManipulator::mouseButton(int glutButton, int glutState, int glutModifiers, int x, int y) {
    const MouseButton button = buttonFromGlut(glutButton);
    if (glutState == GLUT_DOWN) {
        base().press(button, modifiersFromGlut(glutModifiers), x, y);
    } else if (glutState == GLUT_UP) {
        base().release(button);
    }
    noteView();
}

void GlutManipulator::mouseDrag(int x, int y) {
    base().drag(x, y);
    noteView();
}

void GlutManipulator::applyTransform() const {
    const glm::mat4 m = base().transform();
    // glMultMatrixf multiplies on the right, so vertices pass through the camera transform before
    // whatever the current matrix already held.
    glMultMatrixf(glm::value_ptr(m));
}

uint64_t GlutManipulator::revision() {
    noteView();
    return revision_;
}

void GlutManipulator::noteView() {
    const Manipulator& view = base();
    const glm::mat4 transform = view.transform();
    // The first look counts whatever it finds, so revision() starts at 1 or more. Several changes
    // made directly on the manipulator between two looks count as one, or as none if they cancel
    // out exactly.
    if (counted_ && transform == countedTransform_ && view.viewportWidth() == countedWidth_ &&
        view.viewportHeight() == countedHeight_) {
        return;
    }
    ++revision_;
    counted_ = true;
    countedTransform_ = transform;
    countedWidth_ = view.viewportWidth();
    countedHeight_ = view.viewportHeight();
}
