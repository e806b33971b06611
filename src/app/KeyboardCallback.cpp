// The keyboard callback: runs the command of the key from the key table, with its GL side
// effects, then asks for a redisplay (unless the key ended the process).
#include "app/Keyboard.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdlib>

#include "app/AppState.h"
#include "app/KeyTable.h"
#include "app/Startup.h"
#include "app/ViewCallbacks.h"

namespace {

// Orders the particles back to front under the view the next frame draws with.
void sortForCurrentView() {
    if (!appState.particleSystem) {
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applySceneTransform();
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
        // The look is the particle system's own; without a system there is none to change.
        ParticleLook noSystem;
        ParticleSystem* system = appState.particleSystem.get();
        // A longer or shorter step (settings.stepSeconds) reaches the step and the played
        // series through the next frame's inputs.
        applyKeyCommand(command, appState.settings, system ? *system : noSystem);
        if (command == KeyCommand::ToggleDepthTest) {
            if (appState.settings.depthTest) {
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
