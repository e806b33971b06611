// The plain build does not time its frames.
#include "app/BuildModeHooks.h"

void frameProbeBegin() {}
void frameProbePhase(FramePhase) {}
void frameProbeEnd(int, float) {}
