// The examine camera's math: bindings, the virtual trackball, zoom and move, and the
// model-view transform move · zoom · translate(center) · rotate · translate(−center).
#include "view/Manipulator.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

void Manipulator::setViewportSize(int width, int height) {
    viewportWidth_ = std::max(width, 1);
    viewportHeight_ = std::max(height, 1);
}

void ExamineManipulator::press(MouseButton button, unsigned modifiers, int x, int y) {
    bool started = false;
    if (rotateBinding.matches(button, modifiers)) {
        rotating_ = started = true;
    }
    if (zoomBinding.matches(button, modifiers)) {
        zooming_ = started = true;
    }
    if (moveBinding.matches(button, modifiers)) {
        moving_ = started = true;
    }
    if (started) {
        lastX_ = x;
        lastY_ = y;
    }
}

void ExamineManipulator::release(MouseButton button) {
    // The modifiers may have changed while the button was held; the button alone ends it.
    if (button == rotateBinding.button) {
        rotating_ = false;
    }
    if (button == zoomBinding.button) {
        zooming_ = false;
    }
    if (button == moveBinding.button) {
        moving_ = false;
    }
}

void ExamineManipulator::drag(int x, int y) {
    if (!rotating_ && !zooming_ && !moving_) {
        return;
    }
    const int dx = x - lastX_;
    const int dy = lastY_ - y;  // positive when the pointer moves up
    if (rotating_) {
        trackball(lastX_, lastY_, x, y);
    }
    if (zooming_) {
        zoomBy(dy);
    }
    if (moving_) {
        moveBy(dx, dy);
    }
    lastX_ = x;
    lastY_ = y;
}

namespace {

// A window position on the trackball: relative to the window centre, y upward, in units
// of half the smaller window dimension, lifted onto a unit sphere near the centre and onto
// a hyperbolic sheet further out (so that positions outside the sphere still turn smoothly).
glm::vec3 trackballPoint(int x, int y, int width, int height) {
    const float halfSize = 0.5f * static_cast<float>(std::min(width, height));
    const float px = (static_cast<float>(x) - 0.5f * static_cast<float>(width)) / halfSize;
    const float py = (0.5f * static_cast<float>(height) - static_cast<float>(y)) / halfSize;
    const float d2 = px * px + py * py;
    const float pz = d2 < 0.5f ? std::sqrt(1.0f - d2) : 0.5f / std::sqrt(d2);
    return {px, py, pz};
}

}  // namespace

void ExamineManipulator::trackball(int x0, int y0, int x1, int y1) {
    if (x0 == x1 && y0 == y1) {
        return;
    }
    const glm::vec3 from = glm::normalize(trackballPoint(x0, y0, viewportWidth_, viewportHeight_));
    const glm::vec3 to = glm::normalize(trackballPoint(x1, y1, viewportWidth_, viewportHeight_));
    const glm::vec3 axis = glm::cross(from, to);
    const float axisLength = glm::length(axis);
    if (axisLength <= 0.0f) {
        return;
    }
    const float angle = rotationRate * std::atan2(axisLength, glm::dot(from, to));
    const glm::quat turn = glm::angleAxis(angle, axis / axisLength);
    // The turn comes after the current rotation, so its axis stays fixed to the screen.
    rotation = glm::normalize(turn * rotation);
}

void ExamineManipulator::zoomBy(int dy) {
    zoomOffset.z = static_cast<float>(zoomOffset.z - dragScale * dy);
}

void ExamineManipulator::moveBy(int dx, int dy) {
    moveOffset.x = static_cast<float>(moveOffset.x + dragScale * dx);
    moveOffset.y = static_cast<float>(moveOffset.y + dragScale * dy);
}

glm::mat4 ExamineManipulator::transform() const {
    const glm::mat4 identity(1.0f);
    return glm::translate(identity, moveOffset) * glm::translate(identity, zoomOffset) *
           glm::translate(identity, rotationCenter) * glm::mat4_cast(rotation) *
           glm::translate(identity, -rotationCenter);
}

glm::quat turnedStartRotation(double azimuthDegrees, double elevationDegrees) {
    constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;
    const glm::quat turn = glm::angleAxis(static_cast<float>(azimuthDegrees * radiansPerDegree),
                                          glm::vec3(0.0f, 1.0f, 0.0f));
    glm::quat rotation = ExamineManipulator().rotation * turn;
    if (elevationDegrees != 0.0) {
        const glm::quat tilt = glm::angleAxis(
            static_cast<float>(elevationDegrees * radiansPerDegree), glm::vec3(1.0f, 0.0f, 0.0f));
        rotation = tilt * rotation;
    }
    return rotation;
}
