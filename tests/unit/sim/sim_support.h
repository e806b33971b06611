// Helpers shared by the simulation tests: particles from literals, byte comparison, and
// running one step through every form the program may use.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sim/Particle.h"
#include "sim/Step.h"
#include "sim/StepThreads.h"

inline Particle makeParticle(int32_t lifetime, float age, float highlight, float r, float g,
                             float b, float x, float y, float z) {
    Particle p;
    p.lifetime = lifetime;
    p.age = age;
    p.highlight = highlight;
    p.color[0] = r;
    p.color[1] = g;
    p.color[2] = b;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    return p;
}

inline bool sameBytes(const Particle* a, const Particle* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(Particle)) == 0;
}

// Every form of the step that this processor can run: the plain one, the fast one in each
// machine code available on one thread, and the widest on 2, 3, 7 and 16 threads (more
// threads than cores too, so that parts interleave in every order).
struct StepForm {
    bool reference;
    StepCode code;    // of the fast form
    int threads = 1;  // of the fast form
};

inline std::vector<StepForm> availableStepForms() {
    std::vector<StepForm> forms{{true, StepCode::Portable}};
    for (StepCode code : allStepCodes) {
        if (stepCodeAvailable(code)) forms.push_back({false, code});
    }
    for (int threads : {2, 3, 7, 16}) {
        forms.push_back({false, bestStepCode(), threads});
    }
    return forms;
}

inline std::string stepFormName(const StepForm& form) {
    return form.reference      ? "reference"
           : form.threads == 1 ? stepCodeName(form.code)
                               : std::string(stepCodeName(form.code)) + " on " +
                                     std::to_string(form.threads) + " threads";
}

// One step by `form`, on the form's threads (kept, from step to step, by the one pool).
inline int64_t runStep(const StepForm& form, Particle* particles, int32_t count,
                       const StepInputs& in) {
    if (form.reference) {
        return stepParticlesReference(particles, count, in);
    }
    setStepThreads(form.threads);
    return stepParticlesWith(form.code, particles, count, in);
}
