// sim/ sits below render/: this include must not be found.
#include "render/ShaderProgram.h"
