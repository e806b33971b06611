// The examine camera as the window toolkit sees it: GLUT buttons, states and modifier
// keys mapped onto the GL-free ExamineManipulator.
// (Placeholder declaration; the view module completes it.)
#pragma once

#include "view/Manipulator.h"

class GlutExamine {
public:
    ExamineManipulator& manipulator() { return manipulator_; }
    const ExamineManipulator& manipulator() const { return manipulator_; }

    void setViewportSize(int width, int height);
    void mouseButton(int glutButton, int glutState, int x, int y);
    void mouseDrag(int x, int y);
    // Multiplies the current GL matrix by the camera transform.
    void applyTransform() const;

private:
    ExamineManipulator manipulator_;
};
