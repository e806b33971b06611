// The fields of a played series for a step; see FieldEarth.h.
#include "app/FieldEarth.h"

#include <cstdio>
#include <cstdlib>

#include "series/FieldSeries.h"
#include "sim/Step.h"

void takeSeriesFields(FieldSeries& series, int64_t step, const std::optional<double>& stepSeconds,
                      StepInputs& inputs) {
    // A duration the series took at the start is taken again whenever it changes; a refusal
    // leaves the steps as they were.
    (void)series.followStepSeconds(step, stepSeconds);
    const Integrator rule = inputs.method.integrator;
    const int times = rule == Integrator::Rk4 ? 3 : rule == Integrator::Rk2 ? 2 : 1;
    const VectorField* fields[3] = {nullptr, nullptr, nullptr};
    series.fieldsForStep(step, times, fields);
    takeField(inputs, *fields[0]);
    inputs.missing = series.holdsMissingNodes();
    inputs.middleSamples = nullptr;
    inputs.endSamples = nullptr;
    for (int t = 1; t < times; ++t) {
        // The step reads every stage's samples with the first field's sizes: a stage of
        // another grid must never reach it. The series hands out one grid only (a slice of
        // another is refused as it is read); the sanitizer build stops here should that
        // ever fail, the others step by the first field alone.
        const VectorField& stage = *fields[t];
        if (stage.U != fields[0]->U || stage.V != fields[0]->V || stage.W != fields[0]->W ||
            stage.components != fields[0]->components) {
#if defined(FLOWMOTE_CHECK_PRECONDITIONS)
            std::fprintf(stderr, "takeSeriesFields: stage %d is %dx%dx%dx%d, step %dx%dx%dx%d\n", t,
                         stage.U, stage.V, stage.W, stage.components, fields[0]->U, fields[0]->V,
                         fields[0]->W, fields[0]->components);
            std::abort();
#endif
            continue;
        }
        const float* samples = stage.samples.get();
        (t == 1 ? inputs.middleSamples : inputs.endSamples) =
            samples != inputs.samples ? samples : nullptr;
    }
}
