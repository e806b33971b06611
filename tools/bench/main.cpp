// flowmote-bench: runs the particle step headless on the program's first particles and a
// field file, and reports its speed against the memory floor and a digest of the result.
//
//   flowmote-bench [--count N] [--steps K] [--field PATH] [--divisor D]
//                  [--tracker-seed S] [--code reference|portable|avx2] [--dump PATH]
//                  [--time all|A:B --steps-per-time K]
//
// Prints one "key: value" per line. The particles are those a fresh program run makes
// (N respawns in index order from generator state 1), so the digest after K steps is a
// fingerprint of the step's exact arithmetic. Every step is preceded by one floor pass, so
// both see the same machine; the minimum over the passes is the figure least moved by
// other load, and the one-minute load average is printed beside it. With --time all or
// A:B the field's times are played in turn, as in the program, and the slice switches, the
// waits for a slice not yet read and the most slices held at once are printed too.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AnalyticFields.h"
#include "common/Console.h"
#include "convert/FieldLoading.h"
#include "convert/FieldOptions.h"
#include "field/DataDirectory.h"
#include "field/GslibReader.h"
#include "field/VectorField.h"
#include "series/FieldSeries.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim/Trackers.h"

namespace {

struct Options {
    int64_t count = 1000000;
    int64_t steps = 100;
    std::string field = dataDirectory() + "gslib/vortex_spiral.gslib";
    int64_t divisor = 100;
    uint32_t trackerSeed = 1;
    ConvertOptions fieldOptions;  // --vars, --time, --layout, --grid
    std::string code;             // empty: the best the processor runs
    std::string dump;
    bool plane = false;     // --plane: births in the plane z = 0
    StepMethod method;      // --sample, --integrator
    bool accuracy = false;  // --accuracy: the table of the methods' errors, then the run
};

const char* const usage =
    "usage: flowmote-bench [--count N] [--steps K] [--field PATH] [--vars A,B[,C]] [--time T] "
    "[--layout L] [--grid NX NY NZ] [--divisor D] [--tracker-seed S] "
    "[--code reference|portable|avx2] [--dump PATH] [--plane] [--time all|A:B]"
    " [--steps-per-time K] [--sample nearest|linear] [--integrator euler|rk2|rk4] [--accuracy]";

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    std::vector<std::string> rest;
    if (!takeFieldOptions(std::vector<std::string>(argv + 1, argv + argc), options.fieldOptions,
                          rest, error)) {
        return false;
    }
    error.clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& name = rest[i];
        if (name == "--plane") {
            options.plane = true;
            continue;
        }
        if (name == "--accuracy") {
            options.accuracy = true;
            continue;
        }
        if (i + 1 >= rest.size()) {
            return false;
        }
        const std::string& value = rest[++i];
        int64_t number = 0;
        if (name == "--count") {
            if (!parseInteger(value, 0, 0x7FFFFFFF, options.count)) return false;
        } else if (name == "--steps") {
            if (!parseInteger(value, 0, 0x7FFFFFFF, options.steps)) return false;
        } else if (name == "--field") {
            options.field = value;
        } else if (name == "--divisor") {
            if (!parseInteger(value, 1, 0x7FFFFFFF, options.divisor)) return false;
        } else if (name == "--tracker-seed") {
            if (!parseInteger(value, 0, 0xFFFFFFFFLL, number)) return false;
            options.trackerSeed = static_cast<uint32_t>(number);
        } else if (name == "--code") {
            options.code = value;
            bool known = options.code == "reference";
            for (StepCode code : allStepCodes) {
                known = known || options.code == stepCodeName(code);
            }
            if (!known) return false;
        } else if (name == "--sample") {
            if (!parseSampling(value, options.method.sampling)) return false;
        } else if (name == "--integrator") {
            if (!parseIntegrator(value, options.method.integrator)) return false;
        } else if (name == "--dump") {
            options.dump = value;
        } else {
            return false;
        }
    }
    error = unusedFieldOption({options.field}, options.fieldOptions);
    return error.empty();
}

// A misused playback of times (--time 5:2, --steps-per-time without a range, a range on a
// file of another format) is told with its reason and exit 3, as the program does; every
// other misuse gives the usage alone and exit 2, as it always has.
bool playbackMisuse(const ConvertOptions& options, const std::string& error) {
    return error.rfind("--time A:B", 0) == 0 || error.rfind("--steps-per-time", 0) == 0 ||
           (options.timeSeries && error.rfind("--time ", 0) == 0);
}

// A zero the compiler cannot see through: the floor pass writes back what it read.
volatile uint32_t opaqueZero = 0;

// The floor: one pass that reads all nine words of every record and writes back its age
// and position (unchanged), the bytes the step cannot avoid touching. Returns a checksum
// of the words it only reads, so they are really loaded.
uint32_t streamPass(Particle* particles, int64_t count) {
    const uint32_t key = opaqueZero;
    uint32_t sum = 0;
    auto* words = reinterpret_cast<uint32_t*>(particles);
    for (int64_t n = 0; n < count; ++n) {
        uint32_t* w = words + 9 * n;
        sum ^= w[0] ^ w[2] ^ w[3] ^ w[4] ^ w[5];
        w[1] ^= key;
        w[6] ^= key;
        w[7] ^= key;
        w[8] ^= key;
    }
    return sum;
}

uint64_t fnv1a64(const unsigned char* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Raw records in array order, each 32-bit word written least significant byte first.
bool dumpParticles(const std::string& path, const Particle* particles, int64_t count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    std::vector<unsigned char> buffer;
    const int64_t chunk = 65536;
    for (int64_t first = 0; first < count; first += chunk) {
        const int64_t last = std::min(count, first + chunk);
        buffer.resize(static_cast<size_t>((last - first) * 36));
        unsigned char* o = buffer.data();
        for (int64_t n = first; n < last; ++n) {
            uint32_t words[9];
            std::memcpy(words, &particles[n], sizeof words);
            for (uint32_t word : words) {
                for (int b = 0; b < 4; ++b) {
                    *o++ = static_cast<unsigned char>(word >> (8 * b));
                }
            }
        }
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  static_cast<std::streamsize>(buffer.size()));
    }
    return static_cast<bool>(out.flush());
}

// The one-minute load average as the system gives it, or "unknown".
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    if (!(in >> first)) {
        return "unknown";
    }
    return first;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        if (playbackMisuse(options.fieldOptions, error)) {
            printLine(error);
            printLine(usage);
            return 3;
        }
        printLine(usage);
        return 2;
    }

    // A code this processor cannot run gives way to the portable one, as in the step.
    StepCode code = bestStepCode();
    for (StepCode named : allStepCodes) {
        if (options.code == stepCodeName(named)) {
            code = stepCodeAvailable(named) ? named : StepCode::Portable;
        }
    }
    const bool reference = options.code == "reference";

    // The program's first particles: a fresh generator, N rebirths in index order.
    setParticleGeneratorState(1);
    const auto count = static_cast<int32_t>(options.count);
    std::unique_ptr<Particle[]> particles(new Particle[count > 0 ? count : 1]);
    for (int32_t i = 0; i < count; ++i) {
        respawn(particles[i]);
    }

    float centers[15], halfSizes[15], colors[15];
    generateTrackers(options.trackerSeed, centers, halfSizes, colors);

    if (options.accuracy) {
        for (const std::string& line : accuracyTable(64, code, reference)) {
            printLine(line);
        }
    }

    // A field known in closed form (@NAME[:N], or a bare name where no file has it).
    std::string analyticName;
    int32_t analyticSize = 64;
    std::string fieldText = options.field;
    const auto& names = analyticFieldNames();
    std::error_code missing;  // looked up without opening: a named pipe would block
    if (std::find(names.begin(), names.end(), fieldText) != names.end() &&
        !std::filesystem::exists(fieldText, missing)) {
        fieldText = "@" + fieldText;
    }
    const bool analytic = parseAnalyticField(fieldText, analyticName, analyticSize, error);
    if (!analytic && !error.empty()) {
        printLine(error);
        printLine(usage);
        return 3;
    }

    // A missing or bad file leaves no samples: zero velocity, after the reader's message.
    // A file of another format is read as the program reads it, with its lines.
    VectorField field;
    std::unique_ptr<FieldSeries> series;
    if (analytic) {
        field = analyticField(analyticName, analyticSize);
    } else if (options.fieldOptions.timeSeries) {
        std::vector<std::string> lines;
        const std::optional<Problem> problem =
            FieldSeries::open(options.field, options.fieldOptions, series, lines);
        for (const std::string& line : problem ? problem->lines() : lines) {
            printLine(line);
        }
        if (FieldSeries::openingOf(problem) == FieldSeries::Opening::Misused) {
            return 3;
        }
    } else if (converterFor(options.field, options.fieldOptions) == nullptr) {
        std::vector<std::string> names;
        field.samples = readGslibField(options.field, field, names);
    } else {
        LoadedField load = loadFieldFile(options.field, options.fieldOptions);
        for (const std::string& line : load.lines) {
            printLine(line);
        }
        field = std::move(load.field);
    }

    StepInputs inputs;
    inputs.samples = field.samples.get();
    inputs.components = field.components;
    inputs.U = field.U;
    inputs.V = field.V;
    inputs.W = field.W;
    inputs.velocityDivisor = static_cast<int32_t>(options.divisor);
    inputs.trackerCenters = centers;
    inputs.trackerHalfSizes = halfSizes;
    inputs.trackerColors = colors;
    inputs.method = options.method;

    // On the rotation, each particle that is never reborn should stay on its circle.
    std::vector<Particle> start;
    if (analyticName == "rotation") {
        start.assign(particles.get(), particles.get() + count);
    }

    using Clock = std::chrono::steady_clock;
    std::vector<double> stepTimes, streamTimes;
    int64_t respawned = 0;
    uint32_t checksum = 0;
    for (int64_t s = 0; s < options.steps; ++s) {
        if (series) {
            const VectorField& slice = series->sliceForStep(s).field;
            inputs.samples = slice.samples.get();
            inputs.components = slice.components;
            inputs.U = slice.U;
            inputs.V = slice.V;
            inputs.W = slice.W;
        }
        const auto t0 = Clock::now();
        checksum ^= streamPass(particles.get(), count);
        const auto t1 = Clock::now();
        respawned += reference ? stepParticlesReference(particles.get(), count, inputs)
                               : stepParticlesWith(code, particles.get(), count, inputs);
        const auto t2 = Clock::now();
        streamTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        stepTimes.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }

    const double perParticle = count > 0 ? 1.0 / count : 0.0;
    const double stepNs = median(stepTimes) * perParticle;
    const double streamNs = median(streamTimes) * perParticle;
    const double stepMinNs =
        stepTimes.empty() ? 0.0
                          : *std::min_element(stepTimes.begin(), stepTimes.end()) * perParticle;
    const double streamMinNs =
        streamTimes.empty()
            ? 0.0
            : *std::min_element(streamTimes.begin(), streamTimes.end()) * perParticle;
    const uint64_t digest =
        fnv1a64(reinterpret_cast<const unsigned char*>(particles.get()), sizeof(Particle) * count);
    char digestText[32];
    std::snprintf(digestText, sizeof digestText, "%016" PRIx64, digest);

    printLine("particles: " + std::to_string(count));
    printLine("steps: " + std::to_string(options.steps));
    const VectorField& shown = series ? series->current().field : field;
    printLine("field: " + std::to_string(shown.U) + " " + std::to_string(shown.V) + " " +
              std::to_string(shown.W) + " " + std::to_string(shown.components) +
              (shown.samples ? "" : " (no samples: zero velocity)"));
    if (series) {
        for (const std::string& line : series->takeProblems()) {
            printLine(line);
        }
        const FieldSeries::Stats stats = series->stats();
        printLine("times: " + std::to_string(series->first()) + " to " +
                  std::to_string(series->last()) + " of " + std::to_string(series->timeCount()));
        printLine("steps_per_time: " + std::to_string(series->stepsPerTime()));
        printLine("slice_switches: " + std::to_string(stats.switches));
        printLine("slice_waits: " + std::to_string(stats.waits));
        printLine("slice_waited_ms: " + format("%.1f", stats.waitedSeconds * 1000.0));
        printLine("slice_failures: " + std::to_string(stats.failedLoads));
        printLine("peak_resident_slices: " + std::to_string(stats.peakResident));
        printLine("reader_processes: " + std::to_string(stats.readerStarts));
    }
    printLine(std::string("code: ") + (reference ? "reference" : stepCodeName(code)));
    printLine(std::string("method: ") + samplingName(options.method.sampling) + " " +
              integratorName(options.method.integrator));
    printLine("step_ns_per_particle: " + format("%.3f", stepNs));
    printLine("stream_ns_per_particle: " + format("%.3f", streamNs));
    printLine("step_ns_min: " + format("%.3f", stepMinNs));
    printLine("stream_ns_min: " + format("%.3f", streamMinNs));
    printLine("ratio: " + format("%.2f", streamMinNs > 0.0 ? stepMinNs / streamMinNs : 0.0));
    printLine("load: " + loadAverage());
    printLine("respawned: " + std::to_string(respawned));
    printLine(std::string("digest: ") + digestText);
    if (!start.empty()) {
        // A particle never reborn has aged every step from the same start, so its age is
        // the one a fresh particle reaches; a reborn one is younger.
        float age = 10.0f;
        for (int64_t s = 0; s < options.steps; ++s) age += 0.1f;
        int64_t kept = 0;
        double worst = 0.0;
        for (int32_t n = 0; n < count; ++n) {
            const Particle& p = particles[n];
            if (p.age != age) continue;
            // Within the nodes' centres, where the grid holds the rotation itself, and away
            // from the axis, where a float's rounding is a large part of a small radius.
            const double before = std::hypot(start[n].position[0], start[n].position[1]);
            if (before < 0.1 || before > 0.9) continue;
            const double after = std::hypot(p.position[0], p.position[1]);
            worst = std::max(worst, std::fabs(after - before) / before);
            ++kept;
        }
        printLine("revolution_steps: " + format("%.1f", 2.0 * 3.14159265358979323846 *
                                                            static_cast<float>(options.divisor)));
        printLine("on_circles: " + std::to_string(kept));
        printLine("radius_change_max: " + format("%.3e", worst));
    }
    if (checksum == 0xFFFFFFFFu) {
        printLine("");  // keeps the floor's reads alive; never taken in practice
    }

    if (!options.dump.empty() && !dumpParticles(options.dump, particles.get(), count)) {
        printLine("Cannot write " + options.dump);
        return 1;
    }
    return 0;
}
