// What one frame draws and steps from, taken once at its start from the program's state:
// nothing the frame draws or steps reads the series, the camera or the map's lines again.
#pragma once

#include <string>
#include <vector>

#include "field/VectorField.h"
#include "render/CoastlineLayer.h"
#include "render/TrailLayer.h"
#include "render/UnderlayLayer.h"
#include "sim/Step.h"

// Which time a frame's caption and particle colours show while a series plays: that of the
// last step that ran (the slice in use before the frame takes the next step's fields), or
// that of the step about to run.
enum class ShownTime { lastStep, nextStep };

struct FrameInputs {
    // The step that follows the frame: the settings, and the fields of the step about to run
    // (the played series' taken once, for every stage of the step's rule).
    StepInputs step;
    // The particle pass sends the colours filled for this frame (ParticleSystem::pointColors)
    // instead of the particles' own.
    bool particlesColored = false;
    UnderlayImage underlay;
    MapLineStrips lines;
    TrailFrame trails;
    std::vector<std::string> caption;  // the lines of the top-left caption (frameCaption)
};

// What the frame draws and steps from, taken now: the step's inputs (a played series' fields
// of the step about to run, taken from it once), the particles' colours filled as the
// particle pass is to send them, the map layers' inputs and the caption. The caption and the
// colours show the time `shown`.
FrameInputs takeFrameInputs(ShownTime shown);
// The inputs of the step about to run: while a series plays, its fields taken (the slice in
// use moves on to the step's); else the current field.
StepInputs takeStepInputs();
// The field the frame shows and steps through: the played time's slice while a series
// plays (--time all or A:B), else the current field.
const VectorField& shownField();
// What a step of the program takes through `field`: the settings, the trackers, the method,
// where the field lies (the wrap, the polar cells, a step of a given duration) and whether
// it may miss values.
StepInputs frameStepInputs(const VectorField& field);
