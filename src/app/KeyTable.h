// The keyboard's command table and the bounded steps of the settings the keys change.
// GL side effects, redisplay and exit stay in the keyboard callback.
#pragma once

#include <cstdint>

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

// The particle radius and opacity the program starts with (the first particle system's).
inline constexpr float startRadius = 6.0f;     // pixels
inline constexpr float startOpacity = 0.15f;

// The plain values the keys change directly.
struct KeySettings {
    bool paused = false;
    bool depthTest = false;
    bool showBoxes = true;
    bool showAxes = true;
    int32_t velocityDivisor = 100;  // never below 1
    float radius = startRadius;     // pixels; r stops at 2
    float opacity = startOpacity;   // 0.025 to 1
    bool highlighting = false;
};

// Applies a command's change to the settings. Commands that act elsewhere (quit, count,
// field, sort, trackers) leave the settings as they are.
void applyKeyCommand(KeyCommand command, KeySettings& settings);

float largerRadius(float radius);
float smallerRadius(float radius);
int32_t fasterDivisor(int32_t divisor);
int32_t slowerDivisor(int32_t divisor);
float moreOpaque(float opacity);
float moreTransparent(float opacity);
