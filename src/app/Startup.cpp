// Start-up in its fixed order, the frame loop, and the replacement and release of what
// AppState owns.
#include "app/Startup.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdlib>

#ifdef FLOWMOTE_SANITIZE
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif
#ifdef FLOWMOTE_FRAME_PROFILE
#include <chrono>
#include <cstdio>
#endif

#include "app/AppState.h"
#include "app/Help.h"
#include "app/KeyTable.h"
#include "app/Keyboard.h"
#include "app/Overlay.h"
#include "field/Console.h"
#include "field/FieldCatalogue.h"
#include "render/Decorations.h"
#include "sim/Trackers.h"
#include "view/ViewCallbacks.h"

#ifdef FLOWMOTE_SANITIZE
namespace {
// The GL driver is unloaded before the leak checker runs at exit, which leaves its own
// allocations without a module name to suppress them by. Keep every loaded driver module
// resident so that the suppressions in tests/sanitizer/lsan.supp can name it.
int pinDriverModule(dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr) {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}
}  // namespace
#endif

void startUp(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitWindowSize(appState.windowWidth, appState.windowHeight);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("Flowmote");
#ifdef FLOWMOTE_SANITIZE
    dl_iterate_phdr(pinDriverModule, nullptr);
#endif
    initGraphics();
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
    ::changeVectorField(appState.currentField, appState.currentFieldName, appState.nextFieldIndex);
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

#ifdef FLOWMOTE_FRAME_PROFILE
// Developer build only: each phase of the frame is closed with glFinish so that the time
// the rasteriser spends on it is counted in that phase, and one CSV line per frame goes to
// standard error: particles, step, particle pass, decorations, status line, swap (ms).
namespace {
using ProfileClock = std::chrono::steady_clock;
double millisecondsSince(ProfileClock::time_point& mark) {
    const ProfileClock::time_point now = ProfileClock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}
}  // namespace
#define PROFILE_PHASE(var) \
    glFinish();            \
    const double var = millisecondsSince(mark)
#else
#define PROFILE_PHASE(var) (void)0
#endif

void onDisplay() {
#ifdef FLOWMOTE_FRAME_PROFILE
    ProfileClock::time_point mark = ProfileClock::now();
#endif
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applyCameraTransform();
    appState.particleSystem->draw();
    PROFILE_PHASE(drawMs);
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
    PROFILE_PHASE(decorationsMs);

    const VectorField& field = appState.currentField;
    appState.particleSystem->update(field.samples.get(), field.components, field.U, field.V,
                                    field.W, appState.velocityDivisor, appState.paused,
                                    appState.trackerCenters.get(), appState.trackerHalfSizes.get(),
                                    appState.trackerColors.get());
    PROFILE_PHASE(stepMs);
    countFrame();
    drawStatusLine();
    PROFILE_PHASE(statusMs);
    glutSwapBuffers();
    PROFILE_PHASE(swapMs);
#ifdef FLOWMOTE_FRAME_PROFILE
    std::fprintf(stderr, "frame,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.2f\n", appState.particleSystem->count,
                 stepMs, drawMs, decorationsMs, statusMs, swapMs, static_cast<double>(appState.fps));
#endif
}

void onIdle() {
    glutPostRedisplay();
}
