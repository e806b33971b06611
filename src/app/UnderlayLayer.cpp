// The speed beneath the particles; see MapLayers.h.
#include "app/MapLayers.h"

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "app/AppState.h"
#include "app/Frame.h"
#include "sim/SpeedColors.h"

namespace {

// What the image shows: a field (the current one of a change, a played time's slice or a
// step's blend of two) and the colour map's range. The same key, the same image.
struct ImageKey {
    int64_t fieldChanges = -1;
    const float* samples = nullptr;
    int32_t U = 0;
    int32_t V = 0;
    int32_t components = 0;
    // While a series plays: the slice's time, or the step of a blend (each blends its own).
    bool blended = false;
    int64_t moment = 0;
    double low = 0.0;
    double high = 0.0;
    bool wraps = false;  // a longitude that goes all the way round

    bool operator==(const ImageKey&) const = default;
};

// The texture of U x V texels, node (i, j) on texel (i, j), and the image last sent to it.
struct Underlay {
    GLuint texture = 0;
    int32_t U = 0;  // of the texture's storage
    int32_t V = 0;
    std::vector<uint8_t> rgba;  // sized with the texture; refilled in place
    ImageKey shown;
};

Underlay underlay;

// The field the underlay shows: while a series plays, that of the step about to run (the
// blend of the two times around it, when blending), else the current field; `key` says
// which it is.
const VectorField& underlayField(ImageKey& key) {
    key.fieldChanges = appState.fieldChanges;
    if (!appState.playing || !appState.series) {
        return appState.currentField;
    }
    FieldSeries& series = *appState.series;
    const VectorField* fields[3] = {nullptr, nullptr, nullptr};
    series.fieldsForStep(appState.playedSteps, 1, fields);
    key.blended = fields[0] != &series.current().field;
    key.moment = key.blended ? appState.playedSteps : series.current().time;
    return *fields[0];
}

// Sends the image of `field` to the texture, which is made or resized first when needed; a
// longitude that goes all the way round blends its last column into its first at the seam,
// as the step samples it, where a map's edge holds its outermost half texel.
void upload(const VectorField& field, bool wraps) {
    const int32_t U = field.U, V = field.V;
    const bool resized = underlay.texture == 0 || underlay.U != U || underlay.V != V;
    if (resized) {
        underlay.rgba.resize(4 * static_cast<size_t>(U) * static_cast<size_t>(V));
    }
    fillSpeedImage(field.samples.get(), field.components, U, V, appState.underlayLow,
                   appState.underlayHigh, underlay.rgba.data());
    if (underlay.texture == 0) {
        glGenTextures(1, &underlay.texture);
    }
    glBindTexture(GL_TEXTURE_2D, underlay.texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of 4U bytes: no padding
    if (resized) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, U, V, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     underlay.rgba.data());
        underlay.U = U;
        underlay.V = V;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, U, V, GL_RGBA, GL_UNSIGNED_BYTE,
                        underlay.rgba.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wraps ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace

void drawUnderlay() {
    if (!appState.layers.underlay) {
        return;
    }
    ImageKey key;
    const VectorField& field = underlayField(key);
    // Only a flat field lies in the plane z = 0 (a later file of the command line may not).
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (!field.samples || field.W != 1 || field.U <= 0 || field.V <= 0 || field.U > largest ||
        field.V > largest) {
        return;
    }
    key.samples = field.samples.get();
    key.U = field.U;
    key.V = field.V;
    key.components = field.components;
    key.low = appState.underlayLow;
    key.high = appState.underlayHigh;
    key.wraps = appState.stepEarth.wrapX;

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
    if (!(key == underlay.shown)) {
        upload(field, key.wraps);
        underlay.shown = key;
    }
    glBindTexture(GL_TEXTURE_2D, underlay.texture);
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

void releaseUnderlay() {
    if (underlay.texture != 0) {
        glDeleteTextures(1, &underlay.texture);
    }
    forgetUnderlay();
}

void forgetUnderlay() {
    underlay = Underlay{};
}
