// Start-up in its fixed order, and the replacement and release of what AppState owns.
#include "app/Startup.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "app/BuildModeHooks.h"
#include "app/Frame.h"
#include "app/Help.h"
#include "app/KeyTable.h"
#include "app/Keyboard.h"
#include "app/MapLayers.h"
#include "app/Overlay.h"
#include "app/StartOptions.h"
#include "app/TrailLayer.h"
#include "app/ViewCallbacks.h"
#include "common/CommandLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/Problem.h"
#include "convert/FieldLoading.h"
#include "field/DataDirectory.h"
#include "field/FieldCatalogue.h"
#include "sim/ParticleGenerator.h"
#include "sim/StepThreads.h"
#include "sim/Trackers.h"

namespace {

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        printLine(line);
    }
}

// A misused command line: the problem, then where the usage is.
StartEnd misused(const Problem& problem) {
    StartOptions unbound;
    StartEnd end{problem.lines(), ExitStatus::misuse};
    end.lines.push_back(shortUsage(startCommandLine(unbound)));
    return end;
}

// The command line, before any window: the usage or version asked, a misused option (exit
// 3), and the field files, each of which must be readable and the first of which is read
// here, so that a file that cannot be shown ends the program with its cause (exit 2). What
// ends start-up here is returned, for main to print.
std::optional<StartEnd> takeCommandLine(int argc, char** argv) {
    // The usage needs no display, so it is answered before the toolkit opens one.
    StartOptions options;
    switch (commandLineAsk(commandLineArguments(argc, argv))) {
    case CommandLineAsk::help:
        return StartEnd{{usageText()}, ExitStatus::ok};
    case CommandLineAsk::version:
        return StartEnd{{versionText("flowmote")}, ExitStatus::ok};
    case CommandLineAsk::man:
        return StartEnd{{manualPage(startCommandLine(options))}, ExitStatus::ok};
    case CommandLineAsk::run:
        break;
    }
    std::optional<Problem> problem = parseStartOptions(argc, argv, options);
    if (!problem) {
        problem = unusedFieldOptions(options);
    }
    if (problem) {
        return misused(*problem);
    }
    const std::string durationMisuse = stepDurationMisuse(
        options.scene, options.fileOptions.empty() ? options.field : options.fileOptions.front());
    if (!durationMisuse.empty()) {
        return misused(misuse(durationMisuse));
    }
    if (options.files.empty() && options.scene.settings.stepSeconds) {
        return misused(
            misuse("--dt needs a field file whose coordinates and units say where "
                   "its nodes lie and what its velocity is in; the demo fields have none"));
    }
    for (const std::string& path : options.files) {
        const std::string unreadable = unreadableFile(path);
        if (!unreadable.empty()) {
            return StartEnd{fileProblem(path, unreadable).lines(), ExitStatus::unreadableFile};
        }
    }
    // Each file is read at one time; the first one's times may be played.
    const ConvertOptions firstOptions =
        options.fileOptions.empty() ? options.field : options.fileOptions.front();
    for (ConvertOptions& fileOptions : options.fileOptions) {
        if (fileOptions.timeSeries) {
            fileOptions = singleTimeOptions(fileOptions, fileOptions.time);
        }
    }
    int32_t firstW = 0;  // nodes along z of the first file's field
    FieldPlace firstPlace;
    if (!options.files.empty() && firstOptions.timeSeries) {
        if (const std::optional<Problem> problem = openPlayback(
                options.files.front(), firstOptions, options.scene.settings.stepSeconds)) {
            return StartEnd{problem->lines(), problem->status};
        }
        firstW = appState.series->current().field.W;
        firstPlace = fieldPlaceOf(appState.series->axes(), appState.series->units(),
                                  appState.series->current().field);
    } else if (!options.files.empty()) {
        LoadedField first = loadFieldFile(options.files.front(), firstOptions);
        if (!first.loaded()) {
            return StartEnd{first.lines, ExitStatus::unreadableFile};
        }
        firstW = first.field.W;
        firstPlace = fieldPlaceOf(first.axes, first.units, first.field);
        appState.firstField = std::move(first);
    }
    if (!options.files.empty() && options.scene.settings.stepSeconds) {
        const std::string cannot = stepDurationProblem(firstPlace, options.files.front());
        if (!cannot.empty()) {
            return misused(misuse(cannot));
        }
        const std::string note = stepDurationNote(firstPlace, options.files.front());
        if (!note.empty()) {
            printLine(note);
        }
    }
    settleSceneForField(options.scene, options.viewGiven, firstW,
                        firstPlace.geometry.longitudeLatitude);
    if (!options.files.empty()) {
        const std::string flat = flatPlaneProblem(options.scene, options.files.front(), firstW);
        if (!flat.empty()) {
            return misused(misuse(flat));
        }
    } else if (options.scene.plane && options.scene.view.top) {
        return misused(
            misuse("--plane with --top needs a flat field (W = 1): the demo fields are not flat"));
    }
    const std::string underlay = underlayProblem(
        options.scene, options.files.empty() ? std::string() : options.files.front(), firstW);
    if (!underlay.empty()) {
        return misused(misuse(underlay));
    }
    if (const std::optional<Problem> lines = readMapLines(
            options.scene.layers, firstPlace,
            options.files.empty() ? std::string() : options.files.front(), appState.mapLines)) {
        return lines->status == ExitStatus::misuse ? misused(*lines)
                                                   : StartEnd{lines->lines(), lines->status};
    }
    appState.births = options.scene.plane ? Births::Plane : Births::Cube;
    appState.windowWidth = options.width;
    appState.windowHeight = options.height;
    appState.fieldFiles = options.files;
    appState.fieldOptions =
        firstOptions.timeSeries ? singleTimeOptions(firstOptions, firstOptions.time) : firstOptions;
    appState.fileOptions = options.fileOptions;
    appState.settings = options.scene.settings;
    appState.firstLook = options.scene.look;
    appState.firstCount = options.scene.count;
    appState.trackerSeed = options.scene.trackerSeed;
    appState.view = options.scene.view;
    appState.coloring = options.scene.coloring;
    appState.background = options.scene.background;
    appState.stepMethod = options.scene.method;
    setStepThreads(sceneThreads(options.scene));
    appState.lifetimes = sceneLifetimes(options.scene);
    appState.layers = options.scene.layers;
    return std::nullopt;
}

// A field file of the command line, read as its format says; what the load says (its
// time, its speeds, or why it failed) goes to the console.
std::unique_ptr<float[]> loadGivenField(const std::string& path, VectorField& field) {
    LoadedField load;
    if (appState.firstField && path == appState.fieldFiles.front()) {
        load = std::move(*appState.firstField);
        appState.firstField.reset();
    } else {
        // The file's own options, by its place among the files (the index still names it).
        const auto index = static_cast<size_t>(appState.nextFieldIndex);
        load = loadFieldFile(path, index < appState.fileOptions.size() ? appState.fileOptions[index]
                                                                       : appState.fieldOptions);
    }
    printLines(load.lines);
    if (!load.loaded()) {
        return nullptr;
    }
    appState.fieldPlace = fieldPlaceOf(load.axes, load.units, load.field);
    appState.fieldMissing = holdsMissingNodes(load.field);
    field.U = load.field.U;
    field.V = load.field.V;
    field.W = load.field.W;
    field.components = load.field.components;
    return std::move(load.field.samples);
}

}  // namespace

std::optional<StartEnd> startUp(int argc, char** argv) {
    if (std::optional<StartEnd> end = takeCommandLine(argc, argv)) {
        return end;
    }
    // Shaders that cannot be read would be compiled from empty text, and every particle drawn
    // as a black square: without a data folder that holds them the program ends here, before
    // the toolkit opens the display.
    if (const std::optional<Problem> noData = dataDirectoryProblem()) {
        return StartEnd{noData->lines(), noData->status};
    }
    glutInit(&argc, argv);
    appState.nextFieldIndex = firstFieldIndex(appState.fieldFiles, appState.nextFieldIndex);
    openWindow("Flowmote", appState.windowWidth, appState.windowHeight);
    // A driver without the trail layer ends the program as one without shaders does.
    const std::string noTrails = trailLayerProblem();
    if (!noTrails.empty()) {
        printLine("Error: " + noTrails);
        std::exit(exitCode(ExitStatus::noCapability));
    }
    resetTrackers();
    glutDisplayFunc(onDisplay);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutIdleFunc(onIdle);
    glutKeyboardFunc(onKeyboard);
    glutReshapeFunc(onReshape);
    configureCamera();
    printHelp();
    recreateParticleSystem();
    changeVectorField();
    return std::nullopt;
}

void openWindow(const char* title, int width, int height) {
    glutInitWindowSize(width, height);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(title);
    afterWindowCreated();
    initGraphics();
}

void initGraphics() {
    glewInit();  // the capability check below decides, not this result
    startFrameRateMeter();
    if (!glewIsSupported("GL_VERSION_2_0 GL_ARB_fragment_program")) {
        printLine("Error: failed to get minimal extensions for demo");
        printLine("This sample requires:");
        printLine("  OpenGL version 2.0");
        printLine("  GL_ARB_fragment_program");
        std::exit(exitCode(ExitStatus::noCapability));
    }
    if (appState.settings.depthTest) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    createFontLists();
}

void resetTrackers() {
    // A seed given at start draws the first five; the key i draws from the clock, as ever.
    if (appState.trackerSeed) {
        ::resetTrackers(*appState.trackerSeed, appState.trackerCenters, appState.trackerHalfSizes,
                        appState.trackerColors);
        appState.trackerSeed.reset();
        return;
    }
    ::resetTrackers(appState.trackerCenters, appState.trackerHalfSizes, appState.trackerColors);
}

void changeVectorField() {
    // The first switch shows the series opened at start (its lines stand in for the first
    // load's); a later one ends the playing, and the next file is read at one time.
    const bool startPlaying = appState.series && !appState.playing;
    if (appState.playing) {
        appState.series.reset();
        appState.playing = false;
    }
    // A demo field lies nowhere: a field file's load says where it does.
    appState.fieldPlace = FieldPlace{};
    appState.fieldMissing = false;
    ::changeVectorField(appState.currentField, appState.currentFieldName, appState.nextFieldIndex,
                        appState.fieldFiles, loadGivenField);
    ++appState.fieldChanges;
    if (startPlaying) {
        appState.playing = true;
        appState.playedSteps = 0;
        const FieldSeries& series = *appState.series;
        appState.fieldPlace = fieldPlaceOf(series.axes(), series.units(), series.current().field);
        appState.fieldMissing = true;  // any time may miss values
    }
    updateStepEarth();
    redrawSystemOnMissing();
    updateSpeedRange();
    restartTrails();
}

void updateStepEarth() {
    appState.stepEarth = stepEarthFor(appState.fieldPlace, appState.settings.stepSeconds);
}

void redrawSystemOnMissing() {
    ParticleSystem* system = appState.particleSystem.get();
    if (system == nullptr) {
        return;
    }
    const VectorField& field = shownField();
    StepInputs inputs = frameStepInputs(field);
    inputs.births = system->births;
    inputs.missing =
        appState.playing ? appState.series->holdsMissingNodes() : appState.fieldMissing;
    redrawOnMissing(system->particles.get(), system->count, inputs);
}

void updateSpeedRange() {
    const MapLayers& layers = appState.layers;
    if (layers.underlay && !appState.underlayRangeTaken) {
        if (layers.underlayLow && layers.underlayHigh) {
            appState.underlayLow = *layers.underlayLow;
            appState.underlayHigh = *layers.underlayHigh;
        } else {
            const SpeedRange range = fieldSpeedRange(shownField());
            appState.underlayLow = range.low;
            appState.underlayHigh = range.high;
        }
        appState.underlayRangeTaken = true;
    }
    const ParticleColoring& coloring = appState.coloring;
    if (!coloring.bySpeed) {
        return;
    }
    if (coloring.low && coloring.high) {
        appState.speedLow = *coloring.low;
        appState.speedHigh = *coloring.high;
        return;
    }
    const SpeedRange range = fieldSpeedRange(shownField());
    appState.speedLow = range.low;
    appState.speedHigh = range.high;
}

std::optional<Problem> openPlayback(const std::string& path, const ConvertOptions& options,
                                    const std::optional<double>& stepSeconds) {
    std::vector<std::string> lines;
    std::optional<Problem> problem =
        FieldSeries::open(path, keepingMissing(options), appState.series, lines);
    if (!problem && stepSeconds) {
        problem = appState.series->setStepSeconds(*stepSeconds);
    }
    if (problem) {
        appState.series.reset();
        return problem;
    }
    LoadedField first;
    first.lines = std::move(lines);
    appState.firstField = std::move(first);
    appState.fieldOptions = singleTimeOptions(options, options.time);
    return std::nullopt;
}

void recreateParticleSystem() {
    // The first system takes the start look; a later one keeps radius and opacity, and
    // starts without highlighting.
    ParticleLook look = appState.firstLook;
    const bool first = !appState.particleSystem;
    if (appState.particleSystem) {
        look = {appState.particleSystem->radius, appState.particleSystem->opacity, false};
        appState.particleSystem.reset();
    }
    int32_t count = 0;
    if (first && appState.firstCount) {
        // A count given at start; the count key goes on from its place in the table.
        count = *appState.firstCount;
        appState.particleCountIndex =
            countIndexBefore(appState.particleCounts, AppState::particleCountsSize, count);
    } else {
        appState.particleCountIndex += 1;
        if (appState.particleCountIndex > AppState::particleCountsSize - 1) {
            appState.particleCountIndex = 0;
        }
        count = appState.particleCounts[appState.particleCountIndex];
    }
    appState.particleSystem =
        std::make_unique<ParticleSystem>(count, appState.births, appState.lifetimes);
    ParticleSystem& system = *appState.particleSystem;
    system.windowWidth = appState.windowWidth;
    system.windowHeight = appState.windowHeight;
    static_cast<ParticleLook&>(system) = look;
    restartTrails();
}

void releaseResources() {
    releaseUnderlay();
    releaseTrailLayer();
    appState.particleSystem.reset();
    appState.currentField.samples.reset();
    appState.trackerCenters.reset();
    appState.trackerHalfSizes.reset();
    appState.trackerColors.reset();
}
