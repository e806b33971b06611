// The keyboard callback: runs the command of the key from the key table, with its GL side
// effects, then asks for a redisplay (unless the key ended the process).
#include "app/Keyboard.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdlib>

#include "app/AppState.h"
#include "app/KeyTable.h"
#include "app/Startup.h"
#include "view/ViewCallbacks.h"

namespace {

KeySettings currentSettings() {
    KeySettings settings;
    settings.paused = appState.paused;
    settings.depthTest = appState.depthTest;
    settings.showBoxes = appState.showBoxes;
    settings.showAxes = appState.showAxes;
    settings.velocityDivisor = appState.velocityDivisor;
    if (const ParticleSystem* system = appState.particleSystem.get()) {
        settings.radius = system->radius;
        settings.opacity = system->opacity;
        settings.highlighting = system->highlighting;
    }
    return settings;
}

void storeSettings(const KeySettings& settings) {
    appState.paused = settings.paused;
    appState.depthTest = settings.depthTest;
    appState.showBoxes = settings.showBoxes;
    appState.showAxes = settings.showAxes;
    appState.velocityDivisor = settings.velocityDivisor;
    if (ParticleSystem* system = appState.particleSystem.get()) {
        system->radius = settings.radius;
        system->opacity = settings.opacity;
        system->highlighting = settings.highlighting;
    }
}

// Orders the particles back to front under the view the next frame draws with.
void sortForCurrentView() {
    if (!appState.particleSystem) {
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applyCameraTransform();
    appState.particleSystem->sortByDepth();
    glPopMatrix();
}

}  // namespace

void onKeyboard(unsigned char key, int, int) {
    const KeyCommand command = commandForKey(key);
    switch (command) {
    case KeyCommand::Quit:
        releaseResources();
        std::exit(0);
    case KeyCommand::ChangeParticleCount:
        recreateParticleSystem();
        break;
    case KeyCommand::ChangeVectorField:
        changeVectorField();
        break;
    case KeyCommand::SortParticles:
        sortForCurrentView();
        break;
    case KeyCommand::ResetTrackers:
        resetTrackers();
        break;
    default: {
        KeySettings settings = currentSettings();
        applyKeyCommand(command, settings);
        storeSettings(settings);
        if (command == KeyCommand::ToggleDepthTest) {
            if (appState.depthTest) {
                glEnable(GL_DEPTH_TEST);
            } else {
                glDisable(GL_DEPTH_TEST);
            }
        }
        break;
    }
    }
    glutPostRedisplay();
}
