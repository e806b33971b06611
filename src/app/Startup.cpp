// Start-up in its fixed order, and the replacement and release of what AppState owns.
#include "app/Startup.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/AppState.h"
#include "app/BuildModeHooks.h"
#include "app/Frame.h"
#include "app/Help.h"
#include "app/KeyTable.h"
#include "app/Keyboard.h"
#include "app/MapLayers.h"
#include "app/Overlay.h"
#include "app/PreparedScene.h"
#include "app/StartOptions.h"
#include "app/TrailLayer.h"
#include "app/ViewCallbacks.h"
#include "common/CommandLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/Problem.h"
#include "field/DataDirectory.h"
#include "field/FieldCatalogue.h"
#include "loading/FieldLoading.h"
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

// The command line asks for the usage, the version or the manual page: what to print.
std::optional<StartEnd> answeredAsk(int argc, char** argv) {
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
    return std::nullopt;
}

// A refused scene as the program ends with it: the notes said before, then the field's own
// lines, or the problem (a misuse followed by where the usage is).
StartEnd refusedScene(const SceneRefusal& refusal) {
    StartEnd end{refusal.problem.lines(), refusal.problem.status};
    if (refusal.kind == RefusalKind::misuse) {
        end = misused(refusal.problem);
    } else if (refusal.kind == RefusalKind::field) {
        end.lines = refusal.loadLines;
    }
    end.lines.insert(end.lines.begin(), refusal.notes.begin(), refusal.notes.end());
    return end;
}

// The command line, before any window: the usage or version asked, a misused option (exit
// 3), and the field files, each of which must be readable and the first of which is read
// here, so that a file that cannot be shown ends the program with its cause (exit 2). What
// ends start-up here is returned, for main to print.
std::optional<StartEnd> takeCommandLine(int argc, char** argv) {
    // The usage needs no display, so it is answered before the toolkit opens one.
    if (std::optional<StartEnd> answer = answeredAsk(argc, argv)) {
        return answer;
    }
    StartOptions options;
    std::optional<Problem> problem = parseStartOptions(argc, argv, options);
    if (!problem) {
        problem = unusedFieldOptions(options);
    }
    if (problem) {
        return misused(*problem);
    }
    SceneRequest request;
    request.files = options.files;
    request.fieldOptions =
        options.fileOptions.empty() ? options.field : options.fileOptions.front();
    request.fileOptions = options.fileOptions;
    request.scene = options.scene;
    request.viewGiven = options.viewGiven;
    std::variant<PreparedScene, SceneRefusal> prepared = prepareScene(std::move(request));
    if (const SceneRefusal* refusal = std::get_if<SceneRefusal>(&prepared)) {
        return refusedScene(*refusal);
    }
    PreparedScene& scene = std::get<PreparedScene>(prepared);
    printLines(scene.notes);
    appState.windowWidth = options.width;
    appState.windowHeight = options.height;
    applyScene(std::move(scene), appState);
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
    if (std::optional<StartEnd> noGl =
            openWindow("Flowmote", appState.windowWidth, appState.windowHeight)) {
        return noGl;
    }
    // A driver without the trail layer ends the program as one without shaders does.
    if (const std::optional<Problem> noTrails = trailLayerProblem()) {
        return StartEnd{{"Error: " + noTrails->cause}, noTrails->status};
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

void applySceneValues(const StartScene& scene, AppState& state) {
    state.births = scene.plane ? Births::Plane : Births::Cube;
    state.settings = scene.settings;
    state.firstLook = scene.look;
    state.firstCount = scene.count;
    state.trackerSeed = scene.trackerSeed;
    state.view = scene.view;
    state.coloring = scene.coloring;
    state.background = scene.background;
    state.stepMethod = scene.method;
    setStepThreads(sceneThreads(scene));
    state.lifetimes = sceneLifetimes(scene);
    state.layers = scene.layers;
}

void applyScene(PreparedScene&& prepared, AppState& state) {
    applySceneValues(prepared.scene, state);
    state.fieldFiles = std::move(prepared.files);
    state.fieldOptions = std::move(prepared.fieldOptions);
    state.fileOptions = std::move(prepared.fileOptions);
    state.firstField = std::move(prepared.first);
    state.series = std::move(prepared.series);
    state.playing = false;  // the next field change starts the series' playing
    state.mapLines = std::move(prepared.mapLines);
    ++state.mapLinesChanges;
    state.nextFieldIndex = firstFieldIndex(state.fieldFiles, state.nextFieldIndex);
}

std::optional<StartEnd> openWindow(const char* title, int width, int height) {
    glutInitWindowSize(width, height);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(title);
    afterWindowCreated();
    return initGraphics();
}

std::optional<StartEnd> initGraphics() {
    glewInit();  // the capability check below decides, not this result
    startFrameRateMeter();
    if (!glewIsSupported("GL_VERSION_2_0 GL_ARB_fragment_program")) {
        return StartEnd{{"Error: failed to get minimal extensions for demo",
                         "This sample requires:", "  OpenGL version 2.0",
                         "  GL_ARB_fragment_program"},
                        ExitStatus::noCapability};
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
    return std::nullopt;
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
    redrawSystemOnMissing();
    updateSpeedRange();
    restartTrails();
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

void abandonGlResources() {
    appState.mapLayers.abandon();
    if (appState.particleSystem) {
        appState.particleSystem->program.abandon();
    }
}

void releaseResources() {
    releaseMapLayers();
    appState.particleSystem.reset();
    appState.currentField.samples.reset();
    appState.trackerCenters.reset();
    appState.trackerHalfSizes.reset();
    appState.trackerColors.reset();
}
