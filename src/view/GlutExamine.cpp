// PLACEHOLDER: replaced by the view module.
#include "view/GlutExamine.h"
void GlutExamine::setViewportSize(int, int) {}
void GlutExamine::mouseButton(int, int, int, int) {}
void GlutExamine::mouseDrag(int, int) {}
void GlutExamine::applyTransform() const {}
