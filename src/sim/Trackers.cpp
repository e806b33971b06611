// PLACEHOLDER: replaced by the tracker generation.
#include "sim/Trackers.h"
void generateTrackers(uint32_t, float* c, float* h, float* k) {
    for (int i = 0; i < 15; ++i) { c[i] = 0.0f; h[i] = 0.1f; k[i] = 0.5f; }
}
void resetTrackers(uint32_t seed, std::unique_ptr<float[]>& c, std::unique_ptr<float[]>& h,
                   std::unique_ptr<float[]>& k) {
    if (!c) c.reset(new float[15]);
    if (!h) h.reset(new float[15]);
    if (!k) k.reset(new float[15]);
    generateTrackers(seed, c.get(), h.get(), k.get());
}
void resetTrackers(std::unique_ptr<float[]>& c, std::unique_ptr<float[]>& h, std::unique_ptr<float[]>& k) {
    resetTrackers(1u, c, h, k);
}
