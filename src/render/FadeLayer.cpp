// The fade layer: a texture of GL_RGBA16F behind its own framebuffer, faded and laid over
// the frame by one screen-filling quad each. Half floats keep a fade going down to values
// far below one level of an 8-bit frame, so a streak never stalls a few levels short of
// clear (16-bit integers would: a factor near 1 rounds back to the same value there).
#include "render/FadeLayer.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

// The quads are drawn in clip space whatever the matrices hold.
void pushIdentityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Undoes pushIdentityMatrices() and leaves the matrix mode at GL_MODELVIEW. savedAttributes holds
// no GL_TRANSFORM_BIT, so the glPopAttrib() that follows does not bring back another mode.
void popMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Texture coordinates 0 to 1 span clip space -1 to 1, so in a viewport of the texture's size each
// texel lands on one pixel.
void drawScreenQuad() {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
}

// The blend function, enables, viewport, texture bindings and current colour that the passes
// change. The program and framebuffer bindings belong to no attribute group, so each method saves
// those by hand.
constexpr GLbitfield savedAttributes = GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT |
                                       GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT;

}  // namespace

// Keeps the texture and its streaks while the size is unchanged; any other size starts again from
// a clear layer. A failure leaves the size at 0, so a later call tries afresh.
std::optional<Problem> FadeLayer::resize(int width, int height) {
    if (texture_ && width == width_ && height == height_) {
        return std::nullopt;
    }
    release();
    if (!GLEW_VERSION_3_0 && !(GLEW_ARB_texture_float && GLEW_ARB_framebuffer_object)) {
        return Problem{{},
                       "the GL driver offers neither OpenGL 3.0 nor GL_ARB_texture_float with "
                       "GL_ARB_framebuffer_object",
                       {},
                       ExitStatus::noCapability};
    }
    GLint drawn = 0;
    GLint read = 0;
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    texture_.make();
    glBindTexture(GL_TEXTURE_2D, texture_.name());
    // Without this the default minifying filter would want mipmaps, and the texture, having one
    // level, would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    framebuffer_.make();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.name());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.name(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Restored before the status is judged, so that failure too leaves the caller's bindings. Draw
    // and read are set apart because they may have differed.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", status);
        release();
        return Problem{{},
                       "the GL driver cannot draw into a " + std::to_string(width) + "x" +
                           std::to_string(height) + " texture of GL_RGBA16F (framebuffer status " +
                           code + ")",
                       {},
                       ExitStatus::noCapability};
    }
    // Set before begin(), which takes its viewport from them.
    width_ = width;
    height_ = height;
    // glTexImage2D was given no data, so the texels are undefined until cleared.
    begin();
    clear();
    end();
    return std::nullopt;
}

// Pairs with end() and does not nest: the saved bindings are single members, which a second
// begin() would overwrite.
void FadeLayer::begin() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedDrawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &savedReadFramebuffer_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram_);
    glPushAttrib(savedAttributes);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.name());
    glViewport(0, 0, width_, height_);
    glEnable(GL_BLEND);
    // Takes straight colours and stores premultiplied ones. White at alpha 0.5 over a clear texel
    // gives colour 0.5 and alpha 0.5; the same again gives 0.75 for both.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void FadeLayer::end() {
    // The frame's framebuffer first: the draw buffer popped is the one it had.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(savedDrawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedReadFramebuffer_));
    glPopAttrib();
    glUseProgram(static_cast<GLuint>(savedProgram_));
}

void FadeLayer::clear() {
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

// Works on the bound framebuffer and relies on the blending begin() enabled, so it belongs between
// begin() and end(). Factors compound: 0.5 twice leaves a quarter.
void FadeLayer::fade(float factor) {
    // Destination times the quad's alpha, in every channel: the colour stays premultiplied.
    glPushAttrib(savedAttributes);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, factor);
    pushIdentityMatrices();
    drawScreenQuad();
    popMatrices();
    glUseProgram(static_cast<GLuint>(program));
    glPopAttrib();
}

// Draws into whatever framebuffer is bound, so it comes after end(); before it, the layer's
// texture would be both source and target.
void FadeLayer::composite() {
    GLint program = 0;
    GLint unit = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glPushAttrib(savedAttributes);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The colour already carries its alpha. Colour 0.5 at alpha 0.5 over white gives 0.5 + 0.5 =
    // 1; GL_SRC_ALPHA would weigh it twice and give 0.75.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_.name());
    // The texel alone is used, whatever the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    pushIdentityMatrices();
    drawScreenQuad();
    popMatrices();
    glPopAttrib();
    glActiveTexture(static_cast<GLenum>(unit));
    glUseProgram(static_cast<GLuint>(program));
}

void FadeLayer::release() {
    framebuffer_.release();
    texture_.release();
    // A zero size matches no real one, so the next resize() builds the layer again.
    width_ = 0;
    height_ = 0;
}

void FadeLayer::abandon() {
    framebuffer_.abandon();
    texture_.abandon();
    width_ = 0;
    height_ = 0;
}
