// PLACEHOLDER: replaced by the keyboard module.
#include "app/Keyboard.h"
#include <cstdlib>
#include "app/Startup.h"
void onKeyboard(unsigned char key, int, int) {
    if (key == 'q' || key == 'Q' || key == 27) { releaseResources(); std::exit(0); }
}
