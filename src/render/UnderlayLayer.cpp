// The speed beneath the particles; see UnderlayLayer.h.
#include "render/UnderlayLayer.h"

#include <GL/glew.h>

#include "sim/SpeedColors.h"

// Sends the image to the texture, which is made or resized first when needed; a longitude
// that goes all the way round blends its last column into its first at the seam, as the step
// samples it, where a map's edge holds its outermost half texel.
void UnderlayLayer::upload(const UnderlayImage& image) {
    const int32_t U = image.U, V = image.V;
    const bool resized = !texture_ || U_ != U || V_ != V;
    if (resized) {
        rgba_.resize(4 * static_cast<size_t>(U) * static_cast<size_t>(V));
    }
    fillSpeedImage(image.samples, image.components, U, V, image.key.low, image.key.high,
                   rgba_.data());
    if (!texture_) {
        texture_.make();
    }
    glBindTexture(GL_TEXTURE_2D, texture_.name());
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of 4U bytes: no padding
    if (resized) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, U, V, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
        U_ = U;
        V_ = V;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, U, V, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                    image.key.wraps ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void UnderlayLayer::draw(const UnderlayImage& image) {
    if (!image.shown) {
        return;
    }
    // Only a flat field lies in the plane z = 0 (a later file of the command line may not).
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (!image.samples || image.W != 1 || image.U <= 0 || image.V <= 0 || image.U > largest ||
        image.V > largest) {
        return;
    }

    // What is changed here, to be put back as it was.
    GLint program = 0, activeTexture = 0, boundTexture = 0, envMode = 0;
    GLboolean depthMask = GL_TRUE;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);

    glUseProgram(0);
    if (!texture_ || !(image.key == sent_)) {
        upload(image);
        sent_ = image.key;
    }
    glBindTexture(GL_TEXTURE_2D, texture_.name());
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    // Texel i's centre at s = (2i + 1) / 2U, so node i lies at x = -1 + (2i + 1)/U.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();

    glDepthMask(depthMask);
    if (blend) {
        glEnable(GL_BLEND);
    }
    if (!textured) {
        glDisable(GL_TEXTURE_2D);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glActiveTexture(static_cast<GLenum>(activeTexture));
    glUseProgram(static_cast<GLuint>(program));
}

void UnderlayLayer::release() {
    texture_.release();
    *this = UnderlayLayer{};
}

void UnderlayLayer::abandon() {
    texture_.abandon();
    *this = UnderlayLayer{};
}
