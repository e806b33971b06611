// The examine camera as the window toolkit sees it: GlutManipulator maps GLUT's buttons,
// button states and modifier keys onto a GL-free Manipulator and multiplies its transform
// onto the current GL matrix; GlutExamine is that adapter holding an ExamineManipulator.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "view/Manipulator.h"

class GlutManipulator {
public:
    virtual ~GlutManipulator() = default;

    virtual Manipulator& base() = 0;
    virtual const Manipulator& base() const = 0;

    // A change of the window's size counts as a change of the view (revision).
    void setViewportSize(int width, int height);
    // A GLUT mouse event; the held modifier keys are read from the toolkit, so this is
    // only meaningful inside a GLUT input callback.
    void mouseButton(int glutButton, int glutState, int x, int y);
    // The same with the GLUT modifier bits (GLUT_ACTIVE_SHIFT, _CTRL, _ALT) given.
    void mouseButton(int glutButton, int glutState, int glutModifiers, int x, int y);
    void mouseDrag(int x, int y);
    // Multiplies the current GL matrix by the camera transform.
    void applyTransform() const;

    static MouseButton buttonFromGlut(int glutButton);
    static unsigned modifiersFromGlut(int glutModifiers);

    // The changes of what the camera shows so far: of its transform (a turn, a zoom, a move,
    // a view set anew) or of the window's size, each counted once. What the view looked like
    // at the last count is kept, so a change made straight through the manipulator is
    // counted when the revision is next asked for; a press or a drag that moves nothing
    // counts nothing.
    uint64_t revision();

private:
    // Counts a change when the view differs from the one last counted.
    void noteView();

    uint64_t revision_ = 0;
    bool counted_ = false;
    glm::mat4 countedTransform_{1.0f};
    int countedWidth_ = 0;
    int countedHeight_ = 0;
};

class GlutExamine : public GlutManipulator {
public:
    ExamineManipulator& manipulator() { return manipulator_; }
    const ExamineManipulator& manipulator() const { return manipulator_; }

    Manipulator& base() override { return manipulator_; }
    const Manipulator& base() const override { return manipulator_; }

private:
    ExamineManipulator manipulator_;
};
