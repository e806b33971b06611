// Start-up in its fixed order, the frame loop, and the replacement and release of what
// AppState owns.
#include "app/Startup.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdlib>
#include <string>

#include "app/AppState.h"
#include "app/BuildModeHooks.h"
#include "app/Help.h"
#include "app/KeyTable.h"
#include "app/Keyboard.h"
#include "app/Overlay.h"
#include "field/Console.h"
#include "field/FieldCatalogue.h"
#include "render/Decorations.h"
#include "sim/Trackers.h"
#include "view/ViewCallbacks.h"

void startUp(int argc, char** argv) {
    // The usage needs no display, so it is answered before the toolkit opens one.
    if (asksForUsage(argc, argv)) {
        printLine(usageText());
        std::exit(0);
    }
    glutInit(&argc, argv);
    // What the toolkit leaves of the command line: field files to show instead of the
    // catalogue. An option it did not take is a mistake, said before any window opens.
    std::string unknown;
    if (!fieldArguments(argc, argv, appState.fieldFiles, unknown)) {
        printLine("Unknown option " + unknown);
        printLine(usageText());
        std::exit(3);
    }
    appState.nextFieldIndex = firstFieldIndex(appState.fieldFiles, appState.nextFieldIndex);
    openWindow("Flowmote", appState.windowWidth, appState.windowHeight);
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
        std::exit(-1);
    }
    if (appState.depthTest) {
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
    ::resetTrackers(appState.trackerCenters, appState.trackerHalfSizes, appState.trackerColors);
}

void changeVectorField() {
    ::changeVectorField(appState.currentField, appState.currentFieldName, appState.nextFieldIndex,
                        appState.fieldFiles);
}

void recreateParticleSystem() {
    float opacity = startOpacity;
    float radius = startRadius;
    if (appState.particleSystem) {
        opacity = appState.particleSystem->opacity;
        radius = appState.particleSystem->radius;
        appState.particleSystem.reset();
    }
    appState.particleCountIndex += 1;
    if (appState.particleCountIndex > AppState::particleCountsSize - 1) {
        appState.particleCountIndex = 0;
    }
    appState.particleSystem =
        std::make_unique<ParticleSystem>(appState.particleCounts[appState.particleCountIndex]);
    ParticleSystem& system = *appState.particleSystem;
    system.windowWidth = appState.windowWidth;
    system.windowHeight = appState.windowHeight;
    system.opacity = opacity;
    system.radius = radius;
}

void releaseResources() {
    appState.particleSystem.reset();
    appState.currentField.samples.reset();
    appState.trackerCenters.reset();
    appState.trackerHalfSizes.reset();
    appState.trackerColors.reset();
}

void drawScene() {
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applyCameraTransform();
    appState.particleSystem->draw();
    frameProbePhase(FramePhase::ParticlePass);
    if (appState.showBoxes) {
        drawDomainBox(1.0f, 0.5f);
        const float* c = appState.trackerCenters.get();
        const float* h = appState.trackerHalfSizes.get();
        const float* k = appState.trackerColors.get();
        for (int t = 0; t < TrackerCount; ++t) {
            drawTrackerBox(1.0f, c[3 * t], c[3 * t + 1], c[3 * t + 2], h[3 * t], h[3 * t + 1],
                           h[3 * t + 2], k[3 * t], k[3 * t + 1], k[3 * t + 2]);
        }
    }
    if (appState.showAxes) {
        drawAxes(1.0f, 1.0f);
    }
    glPopMatrix();
    frameProbePhase(FramePhase::Decorations);
}

void stepSimulation() {
    const VectorField& field = appState.currentField;
    appState.particleSystem->update(field.samples.get(), field.components, field.U, field.V,
                                    field.W, appState.velocityDivisor, appState.paused,
                                    appState.trackerCenters.get(), appState.trackerHalfSizes.get(),
                                    appState.trackerColors.get());
}

void onDisplay() {
    frameProbeBegin();
    drawScene();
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
