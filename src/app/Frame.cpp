// The frame loop: every redisplay takes the frame's inputs, draws the scene under the camera
// from them, then steps the simulation, counts the frame and draws the status line over it.
#include "app/Frame.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include "app/AppState.h"
#include "app/BuildModeHooks.h"
#include "app/MapLayers.h"
#include "app/Overlay.h"
#include "app/ViewCallbacks.h"
#include "common/Console.h"
#include "render/Decorations.h"
#include "sim/Trackers.h"

FrameInputs takeWindowFrameInputs() {
    // The window's caption and colours have always been, without --underlay, those of the
    // last step that ran (the series moved on only in the step, after the caption), and with
    // it those of the step about to run (drawing the underlay took the step's field first).
    // Both are kept as they were.
    return takeFrameInputs(appState.layers.underlay ? ShownTime::nextStep : ShownTime::lastStep);
}

void drawScene(const FrameInputs& frame) {
    const SceneColor& background = appState.background;
    glClearColor(background.r, background.g, background.b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    applyTopProjection();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applySceneTransform();
    drawUnderlay(frame);
    drawParticlePass(frame);
    frameProbePhase(FramePhase::ParticlePass);
    drawCoastlines(frame);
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

void stepSimulation(const StepInputs& inputs) {
    appState.particleSystem->update(inputs);
    if (appState.playing) {
        appState.playedSteps += appState.settings.paused ? 0 : 1;
        for (const std::string& line : appState.series->takeProblems()) {
            printLine(line);
        }
    }
}

void stepSimulation() {
    stepSimulation(takeStepInputs());
}

void onDisplay() {
    frameProbeBegin();
    const FrameInputs frame = takeWindowFrameInputs();
    drawScene(frame);
    // The colour bar and the time of the field drawn, before the step moves on.
    if (showsColorBar()) {
        drawSpeedColorBar();
    }
    drawCaption(frame.caption, true);
    stepSimulation(frame.step);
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
