// sim/ is GL-free: the GL stub stops this include with its message.
#include <GL/gl.h>
