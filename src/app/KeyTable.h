// The keyboard's command table and the bounded steps of the settings the keys change.
// GL side effects, redisplay and exit stay in the keyboard callback.
#pragma once

#include <cstdint>

#include "app/ViewSettings.h"

enum class KeyCommand {
    None,
    Quit,
    TogglePause,
    LargerParticles,
    SmallerParticles,
    FasterParticles,
    SlowerParticles,
    MoreOpaque,
    MoreTransparent,
    ChangeParticleCount,
    ToggleDepthTest,
    ChangeVectorField,
    SortParticles,
    ToggleHighlighting,
    ResetTrackers,
    ToggleBoxes,
    ToggleAxes,
};

// R, V and O are matched as typed (their capital and small forms differ); every other
// key is matched lowered, so its capital acts like its small form. Escape (27) quits.
KeyCommand commandForKey(unsigned char key);

// Applies a command's change to the settings or to the particle system's look, in place.
// Commands that act elsewhere (quit, count, field, sort, trackers) change neither.
void applyKeyCommand(KeyCommand command, ViewSettings& settings, ParticleLook& look);

float largerRadius(float radius);
float smallerRadius(float radius);
int32_t fasterDivisor(int32_t divisor);
int32_t slowerDivisor(int32_t divisor);
float moreOpaque(float opacity);
float moreTransparent(float opacity);
