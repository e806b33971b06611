// The threads the step and the speed colours share: one persistent pool, program-wide, that
// splits an array of particles into contiguous parts in index order, one part a thread,
// and returns only when every part is done. The calling thread takes the first part and
// waits for the rest, so nothing else the program does runs beside a part.
#pragma once

#include <cstdint>

#include "sim/Particle.h"

// The most threads the pool takes.
inline constexpr int maxStepThreads = 256;

// The processors this process may run on (sched_getaffinity), at least 1 and at most
// maxStepThreads.
int coresAvailable();

// The threads the pool works on (1 until set: the calling thread alone).
int stepThreads();
// Sets the threads to `threads`, clamped to 1..maxStepThreads (the same number again changes
// nothing). The pool's other threads are started when a split first needs them, and the old
// ones end here first; never call it while a split runs.
void setStepThreads(int threads);

// Particles per unit of a split: 16 records of 36 bytes are 9 cache lines, so parts whose
// edges lie on a cache line stay on one whenever they differ by whole units.
inline constexpr int32_t partUnit = 16;

// The edges of the split of `count` particles at `base` over `threads` threads: at most
// `threads` parts with at least one particle each, edges[0] = 0 and edges[parts] = count,
// every inner edge where a record starts on a 64-byte line (when the array's records can,
// which they can from any 4-byte-aligned address), the parts as even as units allow.
// Returns the number of parts (0 for no particles); `edges` holds maxStepThreads + 1.
int splitParts(const Particle* base, int32_t count, int threads, int32_t* edges);

// What a part runs: `context` as given, the part's number and its particles first..end-1
// (indices into the whole array).
using PartWork = void (*)(void* context, int part, int32_t first, int32_t end);

// Runs `work` over the split of `count` particles at `base` on stepThreads() threads, part 0
// on the calling thread, and returns the number of parts once all have returned. Allocates
// nothing (the pool's threads start at the first split that needs them).
int runInParts(const Particle* base, int32_t count, PartWork work, void* context);

// `work(part, first, end)` over the parts, as above.
template <class Work>
int runInParts(const Particle* base, int32_t count, Work& work) {
    return runInParts(
        base, count,
        [](void* context, int part, int32_t first, int32_t end) {
            (*static_cast<Work*>(context))(part, first, end);
        },
        &work);
}
