// Google Benchmark of the particle step: the program's first particles on a 64^3 swirling
// field of three components, at 100,000 and 1,000,000 particles, the plain form and the
// fast form in every machine code this processor runs; and the fill of the particles'
// colours by speed that a frame coloured so runs before its pass, by either sampling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/ParticleGenerator.h"
#include "sim/SpeedColors.h"
#include "sim/Step.h"
#include "sim/Trackers.h"

namespace {

// Owns the field and the tracker arrays that inputs points into. A copy of this struct would still
// point at the source's storage, so the benchmarks keep one instance in place.
struct StepBenchData {
    std::vector<float> samples;
    float centers[15], halfSizes[15], colors[15];
    StepInputs inputs;

    StepBenchData() {
        const int n = 64;
        samples.resize(static_cast<size_t>(n) * n * n * 3);
        for (int k = 0; k < n; ++k) {
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    // Cell centres in -1 .. 1: with n = 64, index 0 gives -0.984375 and index 63
                    // gives 0.984375.
                    const double x = (i + 0.5) / n * 2 - 1, y = (j + 0.5) / n * 2 - 1;
                    const double z = (k + 0.5) / n * 2 - 1;
                    // x varies fastest, then y, then z, with three floats per node: (1, 2, 3) is
                    // node 1 + 64 * (2 + 64 * 3) = 12417, so its floats start at 37251.
                    float* node =
                        &samples[(static_cast<size_t>(i) + n * (j + static_cast<size_t>(n) * k)) *
                                 3];
                    // The first two components turn about the z axis, and the third varies with z
                    // alone.
                    node[0] = static_cast<float>(-y * 0.8);
                    node[1] = static_cast<float>(x * 0.8);
                    node[2] = static_cast<float>(0.4 * std::cos(3 * z));
                }
            }
        }
        generateTrackers(1, centers, halfSizes, colors);
        // Taken after the resize above; resizing samples later would leave this pointer dangling.
        inputs.samples = samples.data();
        inputs.components = 3;
        inputs.U = inputs.V = inputs.W = n;
        inputs.velocityDivisor = 100;
        inputs.trackerCenters = centers;
        inputs.trackerHalfSizes = halfSizes;
        inputs.trackerColors = colors;
    }
};

// Reference true: the plain form; otherwise the fast form in `code`.
void stepBench(benchmark::State& state, bool reference, StepCode code) {
    // Built on the first call and shared by later runs, so filling the field stays outside the
    // timed loop.
    static const StepBenchData data;
    const auto count = static_cast<int32_t>(state.range(0));
    // The same generator state before the respawns gives every run, and every form, the same
    // starting particles.
    setParticleGeneratorState(1);
    std::vector<Particle> particles(count);
    for (Particle& p : particles) respawn(p);
    // The particles are not reset between iterations: each step continues from where the last one
    // left them.
    for (auto _ : state) {
        const int64_t reborn = reference
                                   ? stepParticlesReference(particles.data(), count, data.inputs)
                                   : stepParticlesWith(code, particles.data(), count, data.inputs);
        benchmark::DoNotOptimize(reborn);
        // Makes the compiler treat the particle writes as observed, so it cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Counts the particle array once per step, not the field samples read.
    state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(sizeof(Particle)));
}

void speedColorsBench(benchmark::State& state, Sampling sampling) {
    static const StepBenchData data;
    const auto count = static_cast<int32_t>(state.range(0));
    setParticleGeneratorState(1);
    std::vector<Particle> particles(count);
    for (Particle& p : particles) respawn(p);
    // The shared data is const, so the sampling is chosen in a local copy of the inputs.
    StepInputs field = data.inputs;
    field.method.sampling = sampling;
    std::vector<float> rgb(3 * static_cast<size_t>(count));
    for (auto _ : state) {
        fillSpeedColors(particles.data(), count, field, 0.0, 1.0, false, rgb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Initialising this constant runs the lambda, which registers the benchmarks before main starts.
const bool registered = [] {
    // With reference true the code argument is ignored; Portable only fills the parameter.
    benchmark::RegisterBenchmark("step/reference", stepBench, true, StepCode::Portable)
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
    for (StepCode code : allStepCodes) {
        // Forms this processor cannot run are left out, so the list of benchmarks depends on the
        // machine.
        if (!stepCodeAvailable(code)) continue;
        benchmark::RegisterBenchmark((std::string("step/") + stepCodeName(code)).c_str(), stepBench,
                                     false, code)
            ->Arg(100000)
            ->Arg(1000000)
            ->Unit(benchmark::kMillisecond);
    }
    for (Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
        benchmark::RegisterBenchmark(
            (std::string("colors/speed/") + samplingName(sampling)).c_str(), speedColorsBench,
            sampling)
            ->Arg(1000000)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
