// The frame loop: every redisplay draws the scene under the camera, then steps the
// simulation, counts the frame and draws the status line over it.
#include "app/Frame.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include "app/AppState.h"
#include "app/BuildModeHooks.h"
#include "app/MapLayers.h"
#include "app/Overlay.h"
#include "app/PreparedScene.h"
#include "app/ViewCallbacks.h"
#include "common/Console.h"
#include "render/Decorations.h"
#include "sim/Trackers.h"

void drawScene() {
    const SceneColor& background = appState.background;
    glClearColor(background.r, background.g, background.b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    applyTopProjection();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applySceneTransform();
    drawUnderlay();
    drawParticlePass();
    frameProbePhase(FramePhase::ParticlePass);
    drawCoastlines();
    if (appState.settings.showBoxes) {
        const SceneColor lines = decorationColor(background);
        drawDomainBox(1.0f, 0.5f, lines.r, lines.g, lines.b);
        const float* c = appState.trackerCenters.get();
        const float* h = appState.trackerHalfSizes.get();
        const float* k = appState.trackerColors.get();
        for (int t = 0; t < TrackerCount; ++t) {
            drawTrackerBox(1.0f, c[3 * t], c[3 * t + 1], c[3 * t + 2], h[3 * t], h[3 * t + 1],
                           h[3 * t + 2], k[3 * t], k[3 * t + 1], k[3 * t + 2]);
        }
    }
    if (appState.settings.showAxes) {
        drawAxes(1.0f, 1.0f);
    }
    glPopMatrix();
    frameProbePhase(FramePhase::Decorations);
}

bool fillParticleColors() {
    const VectorField& field = shownField();
    if (!appState.coloring.bySpeed && appState.layers.underlay) {
        // White reads on every colour of the speed beneath.
        const float white[3] = {1.0f, 1.0f, 1.0f};
        appState.particleSystem->colorPlain(white);
        return true;
    }
    if (!appState.coloring.bySpeed || !field.samples || field.U <= 0 || field.V <= 0 ||
        field.W <= 0) {
        return false;
    }
    appState.particleSystem->colorBySpeed(field, appState.stepMethod.sampling, appState.speedLow,
                                          appState.speedHigh, colorMapLowEnd());
    return true;
}

const VectorField& shownField() {
    if (appState.playing && appState.series) {
        return appState.series->current().field;
    }
    return appState.currentField;
}

StepInputs frameStepInputs(const VectorField& field) {
    return sceneStepInputs(field, appState.settings, appState.stepMethod, appState.stepEarth,
                           appState.fieldMissing, appState.trackerCenters.get(),
                           appState.trackerHalfSizes.get(), appState.trackerColors.get());
}

void stepSimulation() {
    // While a series plays, the field of the step about to run (a paused frame runs none
    // and counts none); else the current field.
    StepInputs inputs = frameStepInputs(appState.currentField);
    if (appState.playing) {
        takeSeriesFields(*appState.series, appState.playedSteps, inputs);
    }
    appState.particleSystem->update(inputs);
    if (appState.playing) {
        appState.playedSteps += appState.settings.paused ? 0 : 1;
        for (const std::string& line : appState.series->takeProblems()) {
            printLine(line);
        }
    }
}

void onDisplay() {
    frameProbeBegin();
    drawScene();
    // The colour bar and the time of the field drawn, before the step moves on.
    if (showsColorBar()) {
        drawSpeedColorBar();
    }
    drawCaption(frameCaption(), true);
    stepSimulation();
    frameProbePhase(FramePhase::Step);
    countFrame();
    drawStatusLine();
    frameProbePhase(FramePhase::StatusLine);
    glutSwapBuffers();
    frameProbePhase(FramePhase::Swap);
    frameProbeEnd(appState.particleSystem->count, appState.fps);
}

void onIdle() {
    glutPostRedisplay();
}
