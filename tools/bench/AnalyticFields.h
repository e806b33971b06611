// Fields known in closed form, sampled onto a grid for the bench (--field @NAME[:N]), and
// the accuracy table of the step's methods on one of them (--accuracy).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Problem.h"
#include "field/VectorField.h"
#include "sim/Step.h"

// The closed-form fields, by name: "rotation" (solid-body rotation about z, one radian per
// unit of velocity over the divisor: v = (-y, x, 0)) and "double-gyre" (two counter-
// rotating cells side by side along x, v = (-pi A sin(pi X) cos(pi Y), 2 pi A cos(pi X)
// sin(pi Y), 0) with X = x + 1, Y = (y + 1) / 2 and A = 0.25).
const std::vector<std::string>& analyticFieldNames();

// The velocity of field `name` at (x, y, z) of the normalised cube; false for an unknown name.
bool analyticVelocity(const std::string& name, double x, double y, double z, double velocity[3]);

// "@NAME" or "@NAME:N" into the name and the nodes per axis (default 64, 2 to 512); a
// misuse when `text` is not of that form or names no field. A text that does not begin
// with '@' is no closed form: the caller asks only of one that does.
std::optional<Problem> parseAnalyticField(const std::string& text, std::string& name,
                                          int32_t& size);

// Field `name` on size^3 nodes at the cell centres, three components, each a float of the
// closed form scaled by `scale`.
VectorField analyticField(const std::string& name, int32_t size, double scale = 1.0);

// The accuracy table: for each integrator and sampling (and exact arithmetic, a double
// integration of the closed form by the same rule), the error after one revolution of the
// rotation on size^3 nodes, for 32, 100 and 1000 steps a revolution, as lines to print.
// `code` is the step's form.
std::vector<std::string> accuracyTable(int32_t size, StepCode code, bool reference);
