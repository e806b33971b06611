// The key → command table and the bounded setting steps.
#include "app/KeyTable.h"

// Turns a typed byte into a command and works out the setting changes that commands make.
// commandForKey only looks the key up; the keyboard callback carries out quit, count, field, sort
// and trackers itself and hands the rest to applyKeyCommand, which takes each new radius, divisor
// or opacity from the step functions. Those hold no state: old value in, new value out.
KeyCommand commandForKey(unsigned char key) {
    // Keys whose capital and small forms are different commands.
    switch (key) {
    case 'R':
        return KeyCommand::LargerParticles;
    case 'r':
        return KeyCommand::SmallerParticles;
    case 'V':
        return KeyCommand::FasterParticles;
    case 'v':
        return KeyCommand::SlowerParticles;
    case 'O':
        return KeyCommand::MoreOpaque;
    case 'o':
        return KeyCommand::MoreTransparent;
    default:
        break;
    }
    const unsigned char lowered =
        (key >= 'A' && key <= 'Z') ? static_cast<unsigned char>(key - 'A' + 'a') : key;
    switch (lowered) {
    case 'q':
    case 27:  // Escape
        return KeyCommand::Quit;
    case 'p':
        return KeyCommand::TogglePause;
    case 'n':
        return KeyCommand::ChangeParticleCount;
    case 'b':
        return KeyCommand::ToggleDepthTest;
    case 'f':
        return KeyCommand::ChangeVectorField;
    case 's':
        return KeyCommand::SortParticles;
    case 't':
        return KeyCommand::ToggleHighlighting;
    case 'i':
        return KeyCommand::ResetTrackers;
    case 'c':
        return KeyCommand::ToggleBoxes;
    case 'a':
        return KeyCommand::ToggleAxes;
    default:
        return KeyCommand::None;
    }
}

float largerRadius(float radius) {
    return radius + 1.0f;  // no upper bound
}

float smallerRadius(float radius) {
    // The test is on the old radius, so the result stays above 1 for 2.5, which gives 1.5, while 3
    // gives 2 and stops there.
    return radius > 2.0f ? radius - 1.0f : radius;
}

// Repeated presses take 12 to 7, 2 and then 1. Slowing down from 1 gives 6, so the two steps do
// not always undo each other.
int32_t fasterDivisor(int32_t divisor) {
    // The divisor divides the field's samples, so a smaller one is faster; 1 is the floor.
    return divisor > 5 ? divisor - 5 : 1;
}

int32_t slowerDivisor(int32_t divisor) {
    return divisor + 5;  // no upper bound
}

float moreOpaque(float opacity) {
    // The sum is formed in double and stored as float before the bound is applied.
    float t = static_cast<float>(static_cast<double>(opacity) + 0.025);
    if (t > 1.0f) {
        t = 1.0f;
    }
    return t;
}

float moreTransparent(float opacity) {
    float t = static_cast<float>(static_cast<double>(opacity) - 0.025);
    // The floor is one step, so particles never fade out completely: 0.04 would drop to 0.015 and
    // is raised to 0.025.
    if (t < 0.025f) {
        t = 0.025f;
    }
    return t;
}

void applyKeyCommand(KeyCommand command, ViewSettings& settings, ParticleLook& look) {
    switch (command) {
    case KeyCommand::TogglePause:
        settings.paused = !settings.paused;
        break;
    case KeyCommand::LargerParticles:
        look.radius = largerRadius(look.radius);
        break;
    case KeyCommand::SmallerParticles:
        look.radius = smallerRadius(look.radius);
        break;
    case KeyCommand::FasterParticles:
        // A step of a given duration grows by a quarter; else the divisor shrinks.
        if (settings.stepSeconds) {
            *settings.stepSeconds *= 1.25;
        } else {
            settings.velocityDivisor = fasterDivisor(settings.velocityDivisor);
        }
        break;
    case KeyCommand::SlowerParticles:
        // 0.8 is the inverse of 1.25, so one press each way restores the duration up to rounding:
        // 100 s, 125 s, 100 s. The divisor is left alone meanwhile.
        if (settings.stepSeconds) {
            *settings.stepSeconds *= 0.8;
        } else {
            settings.velocityDivisor = slowerDivisor(settings.velocityDivisor);
        }
        break;
    case KeyCommand::MoreOpaque:
        look.opacity = moreOpaque(look.opacity);
        break;
    case KeyCommand::MoreTransparent:
        look.opacity = moreTransparent(look.opacity);
        break;
    case KeyCommand::ToggleDepthTest:
        // Only the flag flips here; the keyboard callback reads it afterwards to switch GL's depth
        // test.
        settings.depthTest = !settings.depthTest;
        break;
    case KeyCommand::ToggleHighlighting:
        look.highlighting = !look.highlighting;
        break;
    case KeyCommand::ToggleBoxes:
        settings.showBoxes = !settings.showBoxes;
        break;
    case KeyCommand::ToggleAxes:
        settings.showAxes = !settings.showAxes;
        break;
    // Named one by one without a default, so a compiler that warns about unhandled enum values can
    // point out a command added later.
    case KeyCommand::None:
    case KeyCommand::Quit:
    case KeyCommand::ChangeParticleCount:
    case KeyCommand::ChangeVectorField:
    case KeyCommand::SortParticles:
    case KeyCommand::ResetTrackers:
        break;
    }
}
