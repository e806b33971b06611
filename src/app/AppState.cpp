// The program-wide state instance.
#include "app/AppState.h"

AppState appState;
