// The examine camera as the window toolkit sees it: GlutManipulator maps GLUT's buttons,
// button states and modifier keys onto a GL-free Manipulator and multiplies its transform
// onto the current GL matrix; GlutExamine is that adapter holding an ExamineManipulator.
#pragma once

#include "view/Manipulator.h"

class GlutManipulator {
public:
    virtual ~GlutManipulator() = default;

    virtual Manipulator& base() = 0;
    virtual const Manipulator& base() const = 0;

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
