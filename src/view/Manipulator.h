// GL-free camera math: mouse bindings, the examine camera's state and the gestures that
// change it (trackball rotation, zoom, move), and the model-view transform it produces.
// Window events are translated into these gestures by the GLUT adapter in GlutExamine.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// Mouse buttons as the camera knows them; every other toolkit button (wheel steps,
// extra buttons) is `Other` and starts nothing.
enum class MouseButton { None, Left, Middle, Right, Other };

// Modifier keys, as a bit set.
enum ModifierKey : unsigned {
    ModifierNone = 0,
    ModifierShift = 1,
    ModifierCtrl = 2,
    ModifierAlt = 4,
};

// A mouse button together with the exact set of modifier keys that must be held when it
// is pressed. A binding with button None never matches.
struct MouseBinding {
    MouseButton button = MouseButton::None;
    unsigned modifiers = ModifierNone;

    bool matches(MouseButton pressed, unsigned held) const {
        return button != MouseButton::None && pressed == button && held == modifiers;
    }
    bool operator==(const MouseBinding&) const = default;
};

// What every camera offers: a window size for its pointer mapping, the press, release and
// drag gestures, and the transform it adds to the model-view matrix.
class Manipulator {
public:
    virtual ~Manipulator() = default;

    // Window size in pixels; sizes below 1 are taken as 1 so that the pointer mapping
    // never divides by zero.
    void setViewportSize(int width, int height);
    int viewportWidth() const { return viewportWidth_; }
    int viewportHeight() const { return viewportHeight_; }

    // A button pressed at (x, y) window pixels (y downward) with `modifiers` held.
    virtual void press(MouseButton button, unsigned modifiers, int x, int y) = 0;
    // A button released: ends every mode bound to it.
    virtual void release(MouseButton button) = 0;
    // The pointer moved to (x, y) with some button held.
    virtual void drag(int x, int y) = 0;
    // The transform to multiply onto the model-view matrix (column-major, as GL wants).
    virtual glm::mat4 transform() const = 0;

    bool operator==(const Manipulator&) const = default;

protected:
    int viewportWidth_ = 1;
    int viewportHeight_ = 1;
};

// The examine camera: the scene turns about `rotationCenter` under a virtual trackball,
// zooms along the view axis and moves in the view plane. Each mode has its own binding
// and runs independently of the others, so two held buttons apply both.
class ExamineManipulator : public Manipulator {
public:
    // Trackball angle per unit of arc swept on the trackball sphere.
    static constexpr float rotationRate = 1.0f;
    // Scene units per pixel of drag for zoom and move.
    static constexpr double dragScale = 0.01;

    MouseBinding rotateBinding{MouseButton::Left, ModifierNone};
    MouseBinding zoomBinding;  // unbound until the program binds it
    MouseBinding moveBinding;  // unbound until the program binds it

    glm::vec3 zoomOffset{0.0f, 0.0f, 0.0f};  // translation along the view axis
    glm::vec3 moveOffset{0.0f, 0.0f, 0.0f};  // translation in the view plane
    // Half a turn about +Y at start: +X points left, +Y up, +Z away from the viewer.
    glm::quat rotation{0.0f, 0.0f, 1.0f, 0.0f};  // (w, x, y, z), unit length
    glm::vec3 rotationCenter{0.0f, 0.0f, 0.0f};

    void press(MouseButton button, unsigned modifiers, int x, int y) override;
    void release(MouseButton button) override;
    void drag(int x, int y) override;
    glm::mat4 transform() const override;

    bool rotating() const { return rotating_; }
    bool zooming() const { return zooming_; }
    bool moving() const { return moving_; }

    // The gestures themselves, in window pixels with y downward.
    // Turns the scene by the trackball rotation that carries (x0, y0) onto (x1, y1); the
    // turn is about an axis in eye coordinates, applied after the current rotation.
    void trackball(int x0, int y0, int x1, int y1);
    // dy > 0 (pointer moved up) moves the scene away.
    void zoomBy(int dy);
    // The scene follows the pointer: dx to the right, dy up.
    void moveBy(int dx, int dy);

    // Every binding, offset and gesture state alike.
    bool operator==(const ExamineManipulator&) const = default;

private:
    bool rotating_ = false;
    bool zooming_ = false;
    bool moving_ = false;
    int lastX_ = 0;  // pointer position of the previous press or drag event
    int lastY_ = 0;
};

// The examine camera's start rotation turned by `azimuthDegrees` about the scene's vertical
// axis (+Y, applied to the scene first) and then by `elevationDegrees` about the screen's
// horizontal axis (positive: seen from above). Without elevation it is exactly the start
// rotation times the turn about +Y.
glm::quat turnedStartRotation(double azimuthDegrees, double elevationDegrees);
