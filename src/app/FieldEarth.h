// The fields a played series hands the step. Where the shown field lies (FieldPlace) and what
// the step takes of it (StepEarth) are the geo layer's (geo/FieldPlace.h).
#pragma once

#include <cstdint>
#include <optional>

#include "geo/FieldPlace.h"

class FieldSeries;
struct StepInputs;

// The fields of `step` of a played series into `inputs`: the step's own (samples and
// sizes), and for the midpoint and Runge-Kutta rules of inputs.method the middle and end
// fields where they are other ones; `missing` as the series' slices say. Steps of a given
// duration (`stepSeconds`, the scene's one value of it) are that long from `step` on: a
// step made longer or shorter goes on from the model time it is at.
void takeSeriesFields(FieldSeries& series, int64_t step, const std::optional<double>& stepSeconds,
                      StepInputs& inputs);
