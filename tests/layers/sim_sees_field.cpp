// What sim/ may include: its own folder and the layers below it. This one must compile, so
// that the refusals beside it are the layering at work and not a broken probe.
#include "common/Console.h"
#include "field/VectorField.h"
#include "sim/Step.h"

int probeFieldValues() {
    return static_cast<int>(maxFieldValues > 0);
}
