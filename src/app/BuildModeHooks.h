// Hooks through which a build mode (sanitizers, frame profiling) joins start-up and the frame
// loop. The plain build links the empty forms in build_modes/Plain*.cpp; a mode's option
// links its own file in their place, so the frame loop itself carries no mode switches.
#pragma once

// Called once, right after the window (and with it the GL driver) exists.
void afterWindowCreated();

// The phases of a frame, in the order onDisplay closes them.
enum class FramePhase { ParticlePass, Decorations, Step, StatusLine, Swap };

// Marks the start of a frame, the end of each phase, and the end of the frame.
void frameProbeBegin();
void frameProbePhase(FramePhase phase);
void frameProbeEnd(int particleCount, float fps);
