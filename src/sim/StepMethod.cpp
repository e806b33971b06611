// The names of the step's methods, as the options take them.
#include <string>

#include "sim/Step.h"

// Maps the sampling and integrator choices to their option names and back. The parsers compare
// text with what the name functions return, so each spelling is written once.
const char* samplingName(Sampling sampling) {
    return sampling == Sampling::Linear ? "linear" : "nearest";
}

const char* integratorName(Integrator integrator) {
    switch (integrator) {
    case Integrator::Rk2:
        return "rk2";
    case Integrator::Rk4:
        return "rk4";
    // Euler takes the default, so a value without its own case is also named euler.
    default:
        return "euler";
    }
}

// The output is written only on an exact, case-sensitive match; other text leaves the caller's
// value as it was.
bool parseSampling(const std::string& text, Sampling& sampling) {
    for (Sampling named : {Sampling::Nearest, Sampling::Linear}) {
        if (text == samplingName(named)) {
            sampling = named;
            return true;
        }
    }
    return false;
}

bool parseIntegrator(const std::string& text, Integrator& integrator) {
    for (Integrator named : {Integrator::Euler, Integrator::Rk2, Integrator::Rk4}) {
        if (text == integratorName(named)) {
            integrator = named;
            return true;
        }
    }
    return false;
}
