// The step takes its Earth terms from the geo layer below it: this must compile.
#include "geo/Projection.h"
#include "geo/StepEarth.h"
#include "sim/Step.h"

int probeEarthTerms() {
    const StepEarth earth;
    return static_cast<int>(earth.wrapX) + static_cast<int>(Projection().wraps());
}
