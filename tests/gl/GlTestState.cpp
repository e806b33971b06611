// Capture and return of the start state; see GlTestState.h.
#include "GlTestState.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>

#include "app/AppState.h"
#include "sim/ParticleGenerator.h"
#include "sim/Trackers.h"
#include "view/ViewCallbacks.h"

namespace {

StartState captured;

std::vector<float> copyOf(const std::unique_ptr<float[]>& array, size_t count) {
    return array ? std::vector<float>(array.get(), array.get() + count) : std::vector<float>();
}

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

void captureStartState() {
    StartState& s = captured;
    s.windowWidth = appState.windowWidth;
    s.windowHeight = appState.windowHeight;
    s.showBoxes = appState.showBoxes;
    s.showAxes = appState.showAxes;
    s.particleCountIndex = appState.particleCountIndex;
    s.velocityDivisor = appState.velocityDivisor;
    s.nextFieldIndex = appState.nextFieldIndex;
    s.currentFieldName = appState.currentFieldName;
    s.paused = appState.paused;
    s.depthTest = appState.depthTest;
    const VectorField& field = appState.currentField;
    s.U = field.U;
    s.V = field.V;
    s.W = field.W;
    s.components = field.components;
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
        s.radius = system.radius;
        s.opacity = system.opacity;
        s.highlighting = system.highlighting;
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
}

const StartState& startState() {
    return captured;
}

void restoreStartState() {
    const StartState& s = captured;
    // The reshape sets the viewport, the projection and the camera's and particle
    // system's window sizes; everything after it overwrites what it must.
    onReshape(s.windowWidth, s.windowHeight);
    appState.showBoxes = s.showBoxes;
    appState.showAxes = s.showAxes;
    appState.particleCountIndex = s.particleCountIndex;
    appState.velocityDivisor = s.velocityDivisor;
    appState.nextFieldIndex = s.nextFieldIndex;
    appState.currentFieldName = s.currentFieldName;
    appState.paused = s.paused;
    appState.depthTest = s.depthTest;
    VectorField& field = appState.currentField;
    field.U = s.U;
    field.V = s.V;
    field.W = s.W;
    field.components = s.components;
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
        if (!appState.particleSystem || appState.particleSystem->count != s.particleCount) {
            appState.particleSystem.reset();  // the old program goes before the new one is built
            appState.particleSystem = std::make_unique<ParticleSystem>(s.particleCount);
        }
        ParticleSystem& system = *appState.particleSystem;
        std::copy(s.particles.begin(), s.particles.end(), system.particles.get());
        system.radius = s.radius;
        system.opacity = s.opacity;
        system.highlighting = s.highlighting;
        system.windowWidth = s.systemWindowWidth;
        system.windowHeight = s.systemWindowHeight;
    }
    appState.camera.manipulator() = s.camera;
    setParticleGeneratorState(s.generatorState);  // last: building a system draws from it
    (s.glDepthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
    (s.glBlend ? glEnable : glDisable)(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(s.blendSource), static_cast<GLenum>(s.blendDestination));
    glDepthFunc(static_cast<GLenum>(s.depthFunction));
    glUseProgram(0);
    while (glGetError() != GL_NO_ERROR) {
    }
}
