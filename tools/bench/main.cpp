// flowmote-bench: runs the particle step headless on the program's first particles and a
// field file, and reports its speed against the memory floor and a digest of the result.
//
//   flowmote-bench [--count N] [--steps K] [--field PATH [FIELD OPTIONS]] [--plane] ...
//   (flowmote-bench --help lists every option, from the table below)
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
#include <variant>
#include <vector>

#include "AnalyticFields.h"
#include "PendingOutput.h"
#include "app/FieldEarth.h"
#include "app/PreparedScene.h"
#include "app/StartOptions.h"
#include "common/CommandLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/PrintableText.h"
#include "common/Problem.h"
#include "field/DataDirectory.h"
#include "field/GslibReader.h"
#include "field/VectorField.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"
#include "series/FieldSeries.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim/StepThreads.h"
#include "sim/Trackers.h"

namespace {

struct Options {
    int64_t steps = 100;
    std::string field = dataDirectory() + "gslib/vortex_spiral.gslib";
    ConvertOptions fieldOptions;  // --vars, --time, --layout, --grid
    std::string code;             // empty: the best the processor runs
    std::string dump;
    // The scene's options of the step, as the program takes them: --count (default 1000000),
    // --divisor, --tracker-seed (default 1), --plane, --sample, --integrator, --threads.
    StartScene scene = repeatableScene(1000000);
    bool viewGiven = false;  // never: the bench has no view
    bool accuracy = false;   // --accuracy: the table of the methods' errors, then the run
};

CommandLineTable benchCommandLine(Options& options) {
    CommandLineTable table;
    table.program = "flowmote-bench";
    table.synopsis = "[OPTIONS]";
    table.summary = "the particle step, headless, with its speed and a digest of the particles";
    table.description =
        "Runs the particle step on the program's first particles and a field, and prints its "
        "speed against the memory floor and a digest of the result, one \"key: value\" a line. "
        "The default field is the first demo field of the folder FLOWMOTE_DATA_DIR names (the "
        "installed launcher names the installed data), else of ../data/ when it holds the "
        "shaders, else of the data that lies with the program (../data/ or "
        "../../share/flowmote/data/ from its own folder).";
    std::string closedForms;
    for (const std::string& name : analyticFieldNames()) {
        closedForms += (closedForms.empty() ? "" : ", ") + name;
    }
    table.options = {
        valueOption("--steps", "K", "steps to run (default 100)",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        if (!parseInteger(text, 0, 0x7FFFFFFF, options.steps)) {
                            return misuse("--steps takes 0 to 2147483647 steps, not '" +
                                          printableText(text) + "'");
                        }
                        return std::nullopt;
                    }),
        valueOption(
            "--field", "PATH",
            "field file of any format the program opens, or a field in closed form: @NAME[:N] "
            "(" +
                closedForms +
                "; N nodes per axis, 2 to 512, default 64), or NAME where no "
                "file has that name",
            [&options](const std::string& text) -> std::optional<Problem> {
                options.field = text;
                return std::nullopt;
            }),
    };
    for (OptionEntry& option :
         fieldOptionEntries([&options]() -> ConvertOptions& { return options.fieldOptions; })) {
        table.options.push_back(std::move(option));
    }
    for (OptionEntry& option : sceneOptionEntries(options.scene, nullptr, nullptr,
                                                  options.viewGiven, SceneReader::bench)) {
        table.options.push_back(std::move(option));
    }
    std::string codes = "reference";
    for (StepCode code : allStepCodes) {
        codes += std::string("|") + stepCodeName(code);
    }
    const OptionEntry benchOwn[] = {
        valueOption(
            "--code", codes,
            "the step's code (default: the best the processor runs; one it cannot run gives "
            "way to portable)",
            [&options, codes](const std::string& text) -> std::optional<Problem> {
                bool known = text == "reference";
                for (StepCode code : allStepCodes) {
                    known = known || text == stepCodeName(code);
                }
                if (!known) {
                    return misuse("--code takes " + codes + ", not '" + printableText(text) + "'");
                }
                options.code = text;
                return std::nullopt;
            }),
        valueOption("--dump", "PATH", "the particles' records after the run, raw, to PATH",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        options.dump = text;
                        return std::nullopt;
                    }),
        flagOption("--accuracy",
                   "first the table of the methods' errors on the fields in closed form",
                   [&options] { options.accuracy = true; }),
    };
    table.options.insert(table.options.end(), std::begin(benchOwn), std::end(benchOwn));
    table.exitStatus =
        "0 done (a field whose contents cannot be read runs with zero velocity), 1 the dump "
        "not written, 2 a field file that cannot be opened or is not a regular file, 3 a "
        "misused command line or a range of times the file does not hold";
    return table;
}

std::optional<Problem> parseOptions(int argc, char** argv, Options& options) {
    const CommandLineTable table = benchCommandLine(options);
    if (std::optional<Problem> problem =
            parseCommandLine(table, commandLineArguments(argc, argv))) {
        return problem;
    }
    const std::string unused = unusedFieldOption({options.field}, options.fieldOptions);
    return unused.empty() ? std::nullopt : std::optional<Problem>(misuse(unused));
}

// A misused command line: the problem, then where the usage is.
int misused(const Problem& problem) {
    for (const std::string& line : problem.lines()) {
        printLine(line);
    }
    Options unbound;
    printLine(shortUsage(benchCommandLine(unbound)));
    return exitCode(ExitStatus::misuse);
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

// The floor on the step's threads: each part streams its own particles.
uint32_t streamPassOnThreads(Particle* particles, int32_t count) {
    uint32_t sums[maxStepThreads] = {};
    auto work = [&](int part, int32_t first, int32_t end) {
        sums[part] = streamPass(particles + first, end - first);
    };
    const int parts = runInParts(particles, count, work);
    uint32_t sum = 0;
    for (int p = 0; p < parts; ++p) sum ^= sums[p];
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

// Raw records in array order, each 32-bit word written least significant byte first, to a
// file that replaces `path` only once it is whole. Empty, or why it was not written.
std::string dumpParticles(const std::string& path, const Particle* particles, int64_t count) {
    PendingOutput out;
    if (!out.create(path, PendingOutput::Naming::Suffixed)) {
        return !out.refusal().empty() ? out.refusal() : PendingOutput::describe(out.error());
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
        if (!out.write(buffer.data(), buffer.size())) {
            return PendingOutput::describe(out.error());
        }
    }
    return out.commit() ? std::string() : PendingOutput::describe(out.error());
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

// The usage, version or manual page when the command line asks for one: its status.
std::optional<int> answeredAsk(int argc, char** argv) {
    Options options;
    switch (commandLineAsk(commandLineArguments(argc, argv))) {
    case CommandLineAsk::help:
        printLine(usageText(benchCommandLine(options)));
        return exitCode(ExitStatus::ok);
    case CommandLineAsk::version:
        printLine(versionText("flowmote-bench"));
        return exitCode(ExitStatus::ok);
    case CommandLineAsk::man:
        printLine(manualPage(benchCommandLine(options)));
        return exitCode(ExitStatus::ok);
    case CommandLineAsk::run:
        break;
    }
    return std::nullopt;
}

// The step's code: the one named, a code this processor cannot run giving way to the
// portable one, as in the step; else the best the processor runs.
StepCode chosenCode(const Options& options) {
    StepCode code = bestStepCode();
    for (StepCode named : allStepCodes) {
        if (options.code == stepCodeName(named)) {
            code = stepCodeAvailable(named) ? named : StepCode::Portable;
        }
    }
    return code;
}

// The field the run steps through: a field in closed form, or a file's (its series when its
// times are played), with the scene prepared for it.
struct BenchField {
    std::string text;          // as given, "@" before a bare name of a closed form
    std::string analyticName;  // empty: a file's field
    VectorField field;         // the closed form's, or the file's read at one time
    PreparedScene prepared;
};

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        printLine(line);
    }
}

// What the load of `path` said, as the bench has always shown it: a GSLIB file's reader
// speaks only when it rejects the file; a file of another format says what the program
// says.
void printLoad(const std::string& path, const ConvertOptions& options, const LoadedField& load) {
    if (!options.timeSeries && converterFor(path, options) == nullptr) {
        if (!load.readerMessage.empty()) {
            printLine(load.readerMessage);
        }
        return;
    }
    printLines(load.lines);
}

// The field named by --field, and the scene prepared for it: the status when the run
// cannot go on. A file that is missing or no regular file ends the run, as in the program;
// one whose contents are bad leaves no samples: zero velocity, after the reader's message.
std::optional<int> readBenchField(const Options& options, BenchField& taken) {
    // A field known in closed form (@NAME[:N], or a bare name where no file has it).
    int32_t analyticSize = 64;
    taken.text = options.field;
    const auto& names = analyticFieldNames();
    std::error_code missing;  // looked up without opening: a named pipe would block
    if (std::find(names.begin(), names.end(), taken.text) != names.end() &&
        !std::filesystem::exists(taken.text, missing)) {
        taken.text = "@" + taken.text;
    }
    const bool analytic = !taken.text.empty() && taken.text[0] == '@';
    if (analytic) {
        if (std::optional<Problem> problem =
                parseAnalyticField(taken.text, taken.analyticName, analyticSize)) {
            return misused(*problem);
        }
    }
    // A dump no file may replace (a named pipe, a device) is refused before the run.
    if (!options.dump.empty()) {
        const std::string refusal = PendingOutput::refusalOf(options.dump);
        if (!refusal.empty()) {
            printLine("Cannot write " + printableText(options.dump) + ": " + refusal);
            return exitCode(ExitStatus::failed);
        }
    }
    SceneRequest request;
    request.reader = SceneReader::bench;
    request.fieldOptions = options.fieldOptions;
    request.scene = options.scene;
    request.zeroOnUnread = true;
    if (analytic) {
        taken.field = analyticField(taken.analyticName, analyticSize);
        request.formed = &taken.field;
        request.formedName = taken.text;
    } else {
        request.files = {options.field};
    }
    std::variant<PreparedScene, SceneRefusal> prepared = prepareScene(std::move(request));
    if (const SceneRefusal* refusal = std::get_if<SceneRefusal>(&prepared)) {
        printLines(refusal->loadLines);
        printLines(refusal->notes);
        if (refusal->kind == RefusalKind::misuse) {
            return misused(refusal->problem);
        }
        if (refusal->kind == RefusalKind::other) {
            printLines(refusal->problem.lines());
        }
        return exitCode(refusal->problem.status);
    }
    taken.prepared = std::move(std::get<PreparedScene>(prepared));
    if (taken.prepared.first) {
        printLoad(options.field, options.fieldOptions, *taken.prepared.first);
        taken.field = std::move(taken.prepared.first->field);
    }
    printLines(taken.prepared.notes);
    return std::nullopt;
}

// What the steps took and did.
struct StepRun {
    std::vector<double> stepTimes, streamTimes;  // ns per step
    int64_t respawned = 0;
    uint32_t checksum = 0;
};

// `steps` steps, each after one floor pass.
StepRun runSteps(int64_t steps, StepCode code, bool reference, Particle* particles, int32_t count,
                 FieldSeries* series, StepInputs& inputs) {
    using Clock = std::chrono::steady_clock;
    StepRun run;
    for (int64_t s = 0; s < steps; ++s) {
        const auto t0 = Clock::now();
        run.checksum ^= streamPassOnThreads(particles, count);
        const auto t1 = Clock::now();
        // A played series' field is part of the step (its blend, when between two times),
        // less any wait for a time still being read.
        double fieldNs = 0.0;
        if (series) {
            const double waited = series->stats().waitedSeconds;
            // The duration the series took at the start holds all through (std::nullopt).
            takeSeriesFields(*series, s, std::nullopt, inputs);
            fieldNs = std::chrono::duration<double, std::nano>(Clock::now() - t1).count() -
                      (series->stats().waitedSeconds - waited) * 1e9;
        }
        const auto t2 = Clock::now();
        run.respawned += reference ? stepParticlesReference(particles, count, inputs)
                                   : stepParticlesWith(code, particles, count, inputs);
        const auto t3 = Clock::now();
        run.streamTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        run.stepTimes.push_back(std::max(0.0, fieldNs) +
                                std::chrono::duration<double, std::nano>(t3 - t2).count());
    }
    return run;
}

double minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The field stepped and where it lies, and the series' figures when its times played.
void reportField(const BenchField& taken, const StepInputs& inputs, const StartScene& scene,
                 const Lifetimes& lifetimes) {
    FieldSeries* series = taken.prepared.series.get();
    const VectorField& shown = series ? series->current().field : taken.field;
    printLine("field: " + std::to_string(shown.U) + " " + std::to_string(shown.V) + " " +
              std::to_string(shown.W) + " " + std::to_string(shown.components) +
              (shown.samples ? "" : " (no samples: zero velocity)"));
    // Where the field lies for the step, when anywhere: the wrap, the polar cells, the metric.
    const StepEarth& earth = inputs.earth;
    if (earth.wrapX || earth.southU > 0.0f || earth.northU < 1.0f || earth.metric) {
        printLine(std::string("earth:") + (earth.wrapX ? " wrap" : "") +
                  (earth.southU > 0.0f || earth.northU < 1.0f ? " poles" : "") +
                  (earth.metric ? " metric" : ""));
    }
    if (scene.settings.stepSeconds) {
        printLine("step_seconds: " + format("%.6g", *scene.settings.stepSeconds));
    }
    printLine("lifetimes: " + std::to_string(10 * (lifetimes.low - 10)) + ":" +
              std::to_string(10 * (lifetimes.high - 10)) + " steps");
    if (!series) {
        return;
    }
    printLines(series->takeProblems());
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

// The speeds against the floor, the particles' digest.
void reportRun(const StepRun& run, const Particle* particles, int32_t count) {
    const double perParticle = count > 0 ? 1.0 / count : 0.0;
    const double stepMinNs = minimum(run.stepTimes) * perParticle;
    const double streamMinNs = minimum(run.streamTimes) * perParticle;
    printLine("step_ns_per_particle: " + format("%.3f", median(run.stepTimes) * perParticle));
    printLine("stream_ns_per_particle: " + format("%.3f", median(run.streamTimes) * perParticle));
    printLine("step_ns_min: " + format("%.3f", stepMinNs));
    printLine("stream_ns_min: " + format("%.3f", streamMinNs));
    printLine("ratio: " + format("%.2f", streamMinNs > 0.0 ? stepMinNs / streamMinNs : 0.0));
    printLine("load: " + loadAverage());
    printLine("respawned: " + std::to_string(run.respawned));
    const uint64_t digest =
        fnv1a64(reinterpret_cast<const unsigned char*>(particles), sizeof(Particle) * count);
    char digestText[32];
    std::snprintf(digestText, sizeof digestText, "%016" PRIx64, digest);
    printLine(std::string("digest: ") + digestText);
}

// On the rotation, each particle that is never reborn should stay on its circle: how many
// did, and the largest change of radius.
void reportCircles(const std::vector<Particle>& start, const Particle* particles, int32_t count,
                   int64_t steps, int32_t velocityDivisor) {
    // A particle never reborn has aged every step from the same start, so its age is the one
    // a fresh particle reaches; a reborn one is younger.
    float age = 10.0f;
    for (int64_t s = 0; s < steps; ++s) age += 0.1f;
    int64_t kept = 0;
    double worst = 0.0;
    for (int32_t n = 0; n < count; ++n) {
        const Particle& p = particles[n];
        if (p.age != age) continue;
        // Within the nodes' centres, where the grid holds the rotation itself, and away from
        // the axis, where a float's rounding is a large part of a small radius.
        const double before = std::hypot(start[n].position[0], start[n].position[1]);
        if (before < 0.1 || before > 0.9) continue;
        const double after = std::hypot(p.position[0], p.position[1]);
        worst = std::max(worst, std::fabs(after - before) / before);
        ++kept;
    }
    printLine("revolution_steps: " +
              format("%.1f", 2.0 * 3.14159265358979323846 * static_cast<float>(velocityDivisor)));
    printLine("on_circles: " + std::to_string(kept));
    printLine("radius_change_max: " + format("%.3e", worst));
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = answeredAsk(argc, argv)) {
        return *answered;
    }
    Options options;
    if (const std::optional<Problem> refused = parseOptions(argc, argv, options)) {
        return misused(*refused);
    }
    const StepCode code = chosenCode(options);
    const bool reference = options.code == "reference";
    // The program's first particles: a fresh generator, N rebirths in index order, in the
    // plane z = 0 with --plane as in the program.
    setParticleGeneratorState(1);
    const Births births = options.scene.plane ? Births::Plane : Births::Cube;
    const auto count = options.scene.count.value_or(0);
    std::unique_ptr<Particle[]> particles(new Particle[count > 0 ? count : 1]);
    const Lifetimes lifetimes = sceneLifetimes(options.scene);
    for (int32_t i = 0; i < count; ++i) {
        respawn(particles[i], births, lifetimes);
    }
    float centers[15], halfSizes[15], colors[15];
    generateTrackers(options.scene.trackerSeed.value_or(1u), centers, halfSizes, colors);
    if (options.accuracy) {
        printLines(accuracyTable(64, code, reference));
    }
    BenchField taken;
    if (const std::optional<int> status = readBenchField(options, taken)) {
        return *status;
    }
    const StartScene& scene = taken.prepared.scene;
    FieldSeries* series = taken.prepared.series.get();
    setStepThreads(reference ? 1 : sceneThreads(scene));
    StepInputs inputs =
        sceneStepInputs(taken.field, scene.settings, scene.method, taken.prepared.earth,
                        taken.prepared.missing, centers, halfSizes, colors);
    inputs.births = births;
    inputs.lifetimes = lifetimes;
    // Births on missing data are drawn again, as the program's are once its field is known.
    if (series) {
        takeSeriesFields(*series, 0, scene.settings.stepSeconds, inputs);
    }
    redrawOnMissing(particles.get(), count, inputs);
    std::vector<Particle> start;
    if (taken.analyticName == "rotation") {
        start.assign(particles.get(), particles.get() + count);
    }
    const StepRun run =
        runSteps(options.steps, code, reference, particles.get(), count, series, inputs);
    printLine("particles: " + std::to_string(count));
    printLine("steps: " + std::to_string(options.steps));
    reportField(taken, inputs, scene, lifetimes);
    printLine(std::string("code: ") + (reference ? "reference" : stepCodeName(code)));
    printLine("threads: " + std::to_string(stepThreads()));
    printLine(std::string("method: ") + samplingName(scene.method.sampling) + " " +
              integratorName(scene.method.integrator));
    reportRun(run, particles.get(), count);
    if (!start.empty()) {
        reportCircles(start, particles.get(), count, options.steps, scene.settings.velocityDivisor);
    }
    if (run.checksum == 0xFFFFFFFFu) {
        printLine("");  // keeps the floor's reads alive; never taken in practice
    }
    if (!options.dump.empty()) {
        PendingOutput::removeOnSignals();
        const std::string problem = dumpParticles(options.dump, particles.get(), count);
        if (!problem.empty()) {
            printLine("Cannot write " + printableText(options.dump) + ": " + problem);
            return exitCode(ExitStatus::failed);
        }
    }
    return exitCode(ExitStatus::ok);
}
