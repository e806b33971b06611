// Capture and return of the start state; see GlTestState.h.
#include "GlTestState.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>

#include "app/ViewCallbacks.h"
#include "sim/ParticleGenerator.h"
#include "sim/Trackers.h"

namespace {

// Holds default values until captureStartState runs; a restore before that would leave an empty
// field and no particle system.
StartState captured;

// A null array becomes an empty vector, which putBack turns into a null array again, so "not
// allocated" survives the round trip. The array must hold at least count floats.
std::vector<float> copyOf(const std::unique_ptr<float[]>& array, size_t count) {
    return array ? std::vector<float>(array.get(), array.get() + count) : std::vector<float>();
}

// An array that is still there is written in place without a check of its length, so it must hold
// at least values.size() floats. That suits arrays of one fixed size, such as the trackers' 3 *
// TrackerCount.
void putBack(std::unique_ptr<float[]>& array, const std::vector<float>& values) {
    if (values.empty()) {
        array.reset();
        return;
    }
    if (!array) {
        array = std::make_unique<float[]>(values.size());
    }
    std::copy(values.begin(), values.end(), array.get());
}

}  // namespace

// Only reads appState, but needs a current GL context for the queries at the end. Two results can
// be compared with ==, which shows whether anything captured here has changed.
StartState currentState() {
    StartState s;
    // Takes just the AppValues base of appState; what it owns through pointers is copied piece by
    // piece below.
    s.values = appState;
    const VectorField& field = appState.currentField;
    s.U = field.U;
    s.V = field.V;
    s.W = field.W;
    s.components = field.components;
    // The cast on the first factor makes the whole product run in size_t, so a large field does
    // not overflow int32_t. A 4 x 2 x 1 field of 2 components gives 16 floats.
    s.samples = copyOf(field.samples, field.samples ? static_cast<size_t>(field.U) * field.V *
                                                          field.W * field.components
                                                    : 0);
    s.trackerCenters = copyOf(appState.trackerCenters, 3 * TrackerCount);
    s.trackerHalfSizes = copyOf(appState.trackerHalfSizes, 3 * TrackerCount);
    s.trackerColors = copyOf(appState.trackerColors, 3 * TrackerCount);
    s.hasParticleSystem = static_cast<bool>(appState.particleSystem);
    if (s.hasParticleSystem) {
        const ParticleSystem& system = *appState.particleSystem;
        s.particleCount = system.count;
        s.particles.assign(system.particles.get(), system.particles.get() + system.count);
        // Keeps only the ParticleLook base of the system; its count, particles, births and window
        // size are stored separately.
        s.look = system;
        s.births = system.births;
        s.systemWindowWidth = system.windowWidth;
        s.systemWindowHeight = system.windowHeight;
    }
    s.camera = appState.camera.manipulator();
    s.generatorState = particleGeneratorState();
    s.glDepthTest = glIsEnabled(GL_DEPTH_TEST);
    s.glBlend = glIsEnabled(GL_BLEND);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC, &value);
    s.blendSource = value;
    glGetIntegerv(GL_BLEND_DST, &value);
    s.blendDestination = value;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    s.depthFunction = value;
    return s;
}

void captureStartState() {
    captured = currentState();
}

const StartState& startState() {
    return captured;
}

void restoreStartState() {
    const StartState& s = captured;
    // The values first, since the reshape's projection follows the start view; the reshape
    // then sets the viewport, the projection and the camera's and particle system's window
    // sizes, and everything after it overwrites what it must.
    static_cast<AppValues&>(appState) = s.values;
    // The map's layers start again as at start-up: nothing sent to GL, nothing placed.
    appState.mapLayers.release();
    appState.placedMapLines = PlacedMapLines{};
    onReshape(s.values.windowWidth, s.values.windowHeight);
    VectorField& field = appState.currentField;
    field.U = s.U;
    field.V = s.V;
    field.W = s.W;
    field.components = s.components;
    // Allocated afresh, not through putBack, because a test may have loaded a field of another
    // size and the old array could be too short.
    field.samples.reset();
    if (!s.samples.empty()) {
        field.samples = std::make_unique<float[]>(s.samples.size());
        std::copy(s.samples.begin(), s.samples.end(), field.samples.get());
    }
    putBack(appState.trackerCenters, s.trackerCenters);
    putBack(appState.trackerHalfSizes, s.trackerHalfSizes);
    putBack(appState.trackerColors, s.trackerColors);
    if (!s.hasParticleSystem) {
        appState.particleSystem.reset();
    } else {
        // A system of the right count is reused and merely overwritten. With another count its
        // particle array would not match the copy below, so it is rebuilt.
        if (!appState.particleSystem || appState.particleSystem->count != s.particleCount) {
            appState.particleSystem.reset();  // the old program goes before the new one is built
            appState.particleSystem = std::make_unique<ParticleSystem>(s.particleCount);
        }
        ParticleSystem& system = *appState.particleSystem;
        std::copy(s.particles.begin(), s.particles.end(), system.particles.get());
        static_cast<ParticleLook&>(system) = s.look;
        system.births = s.births;
        system.windowWidth = s.systemWindowWidth;
        system.windowHeight = s.systemWindowHeight;
    }
    appState.camera.manipulator() = s.camera;
    setParticleGeneratorState(s.generatorState);  // last: building a system draws from it
    (s.glDepthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
    (s.glBlend ? glEnable : glDisable)(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(s.blendSource), static_cast<GLenum>(s.blendDestination));
    glDepthFunc(static_cast<GLenum>(s.depthFunction));
    // A test stopped by an assertion may have left its program in use.
    glUseProgram(0);
    // glGetError hands back one flag per call, so it is called until none is left; otherwise the
    // next test would see this one's errors.
    while (glGetError() != GL_NO_ERROR) {
    }
}
