// GL object names owned; see GlObject.h.
#include "render/GlObject.h"

#include <GL/glew.h>

GlObject& GlObject::operator=(GlObject&& other) noexcept {
    if (this != &other) {
        // Done before kind_ changes, since release picks the delete call by the kind the held name
        // was made with.
        release();
        kind_ = other.kind_;
        name_ = other.name_;
        other.name_ = 0;
    }
    return *this;
}

void GlObject::make() {
    release();
    GLuint name = 0;
    if (kind_ == Kind::texture) {
        glGenTextures(1, &name);
    } else {
        glGenFramebuffers(1, &name);
    }
    name_ = name;
}

void GlObject::release() {
    // Holding no name means no GL call, so a holder emptied by abandon or a move can be destroyed
    // without a context.
    if (name_ == 0) {
        return;
    }
    GLuint name = name_;
    if (kind_ == Kind::texture) {
        glDeleteTextures(1, &name);
    } else {
        glDeleteFramebuffers(1, &name);
    }
    name_ = 0;
}
