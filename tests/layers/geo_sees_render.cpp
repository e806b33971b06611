// The geo layer draws nothing: this include must not be found.
#include "render/ShaderProgram.h"
