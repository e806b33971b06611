// The recording's scene and its off-screen frame; see Recording.h.
#include "Recording.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <variant>

#include "app/AppState.h"
#include "app/Frame.h"
#include "app/Overlay.h"
#include "app/PreparedScene.h"
#include "app/StartOptions.h"
#include "app/Startup.h"
#include "app/TrailLayer.h"
#include "app/ViewCallbacks.h"
#include "common/Console.h"
#include "field/FieldCatalogue.h"
#include "series/TimeLabel.h"
#include "sim/ParticleGenerator.h"
#include "sim/StepThreads.h"
#include "sim/Trackers.h"

// Sets up a recording's scene in the shared appState and draws it into a framebuffer object whose
// pixels can be read back. A request goes through prepareScene, and the prepared scene is moved
// into appState and its field shown. Setting up the scene comes after that, because the speed
// range is taken from the field already loaded, and it needs a current GL context for the particle
// program. From then on the off-screen target is created once, and each frame is a turn of the
// view, a draw and a read, all working on that same appState.
SceneRequest recordingRequest(const std::string& path, const ConvertOptions& options,
                              const StartScene& scene, bool viewGiven) {
    SceneRequest request;
    request.reader = SceneReader::recorder;
    if (!path.empty()) {
        request.files = {path};
    } else {
        request.demoName = fieldCatalogue[firstFieldIndex({}, appState.nextFieldIndex)];
    }
    request.fieldOptions = options;
    request.scene = scene;
    request.viewGiven = viewGiven;
    return request;
}

void showScene(PreparedScene&& prepared) {
    applyScene(std::move(prepared), appState);
    changeVectorField();
}

bool loadRecordingField(const std::string& path, const ConvertOptions& options,
                        const std::optional<double>& stepSeconds, bool& misused) {
    // Cleared first, so a caller's old value cannot survive a successful load or a refusal of
    // another kind.
    misused = false;
    StartScene scene;
    scene.settings.stepSeconds = stepSeconds;
    std::variant<PreparedScene, SceneRefusal> prepared =
        prepareScene(recordingRequest(path, options, scene, false));
    if (const SceneRefusal* refusal = std::get_if<SceneRefusal>(&prepared)) {
        for (const std::string& line : refusal->loadLines) {
            printLine(line);
        }
        misused = refusal->problem.status == ExitStatus::misuse;
        return false;
    }
    showScene(std::move(std::get<PreparedScene>(prepared)));
    // A field played through its times counts as loaded even when currentField holds no samples at
    // this moment.
    return appState.playing || static_cast<bool>(appState.currentField.samples);
}

bool setUpScene(const StartScene& scene, int width, int height) {
    applySceneValues(scene, appState);
    // Comes after applySceneValues so that it overrides a pause the scene may ask for.
    appState.settings.paused = false;
    resetTrackers();
    appState.camera.manipulator() = ExamineManipulator();
    configureCamera();
    appState.statusLine = false;
    restartTrails();
    updateSpeedRange();
    appState.particleSystem.reset();  // the old program goes before the new one is built
    appState.particleSystem = std::make_unique<ParticleSystem>(scene.count.value_or(100000),
                                                               appState.births, appState.lifetimes);
    redrawSystemOnMissing();
    ParticleSystem& system = *appState.particleSystem;
    // The cast assigns only the ParticleLook part of the system, leaving the program just built
    // and its other state as they are.
    static_cast<ParticleLook&>(system) = scene.look;
    onReshape(width, height);
    // On false the system still stays in appState; the caller decides whether to give up.
    return system.program.ready;
}

// The rotation is replaced, not accumulated: turning by 10 and then by 20 leaves the view at 20
// degrees from the start, so a caller passes the whole turn for each frame.
void turnView(double degrees) {
    // The turn is added to the start view's azimuth, so it turns the scene about the cube's
    // vertical axis; the map view turns in its own plane, about z.
    const StartView& view = appState.view;
    if (view.top) {
        const double radians = degrees * (3.14159265358979323846 / 180.0);
        appState.camera.manipulator().rotation =
            glm::angleAxis(static_cast<float>(radians), glm::vec3(0.0f, 0.0f, 1.0f));
        return;
    }
    // With a start azimuth of 30, a turn of 45 gives azimuth 75 at the same elevation.
    appState.camera.manipulator().rotation =
        turnedStartRotation(view.azimuth + degrees, view.elevation);
}

OffscreenTarget::~OffscreenTarget() {
    release();
}

// Any earlier target is released before the checks, so after a failure the object holds no buffers
// and has size 0 x 0.
std::optional<Problem> OffscreenTarget::create(int width, int height) {
    release();
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        return causeProblem("the GL driver offers no framebuffer objects");
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width > largest || height > largest) {
        return causeProblem("the GL driver draws at most " + std::to_string(largest) +
                            " pixels on a side");
    }
    width_ = width;
    height_ = height;
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &colorBuffer_);
    glGenRenderbuffers(1, &depthBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", status);
        // Zeroes width_ and height_ too, which is why the message below is built from the
        // parameters.
        release();
        return causeProblem("the GL driver cannot draw a " + std::to_string(width) + "x" +
                            std::to_string(height) + " frame off screen (framebuffer status " +
                            code + ")");
    }
    // The cast makes the whole product size_t arithmetic; 1920 x 1080 needs 8294400 bytes.
    rgba_.resize(static_cast<size_t>(width) * height * 4);
    return std::nullopt;
}

void OffscreenTarget::shape() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    onReshape(width_, height_);
}

void OffscreenTarget::drawShaped(const FrameInputs& frame) {
    drawScene(frame);
    if (showsColorBar()) {
        drawSpeedColorBar();
    }
    drawCaption(frame.caption, false);
}

void OffscreenTarget::drawFrame(const FrameInputs& frame) {
    shape();
    drawShaped(frame);
}

// Shaping comes before the inputs are taken, so they are taken with the view already at the
// recording's size.
void OffscreenTarget::drawFrame() {
    shape();
    drawShaped(takeFrameInputs(ShownTime::nextStep));
}

void OffscreenTarget::read(std::vector<uint8_t>& rgb) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows must be packed without padding, as the copy below steps by w * 4: a 3-pixel row is 12
    // bytes, which an alignment of 8 would stretch to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // RGBA is the layout the buffer holds, so the driver copies instead of converting.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    rgb.resize(static_cast<size_t>(width_) * height_ * 3);
    const size_t w = static_cast<size_t>(width_);
    for (int y = 0; y < height_; ++y) {
        // GL's first row is the bottom one, so at height 1080 output row 0 comes from row 1079 and
        // the last output row from row 0.
        const uint8_t* from = rgba_.data() + static_cast<size_t>(height_ - 1 - y) * w * 4;
        uint8_t* to = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (size_t x = 0; x < w; ++x) {
            to[3 * x] = from[4 * x];
            to[3 * x + 1] = from[4 * x + 1];
            to[3 * x + 2] = from[4 * x + 2];
        }
    }
}

void OffscreenTarget::showInWindow(int windowWidth, int windowHeight) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // GL_BACK names a buffer of the window's framebuffer, so 0 has to be bound for drawing first.
    glDrawBuffer(GL_BACK);
    // Width and height are scaled separately, so a window of other proportions shows a stretched
    // picture; the recorded pixels are not affected.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    // Binds the target for both reading and drawing again, undoing the split binding above.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

// Can be called repeatedly: each handle is zeroed once deleted, and with all three at 0 no GL call
// is made. That also lets the destructor run after forget() when the context no longer exists.
void OffscreenTarget::release() {
    if (framebuffer_ != 0 || colorBuffer_ != 0 || depthBuffer_ != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
    }
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
    if (colorBuffer_ != 0) {
        glDeleteRenderbuffers(1, &colorBuffer_);
        colorBuffer_ = 0;
    }
    if (depthBuffer_ != 0) {
        glDeleteRenderbuffers(1, &depthBuffer_);
        depthBuffer_ = 0;
    }
    width_ = 0;
    height_ = 0;
}

void OffscreenTarget::forget() {
    framebuffer_ = 0;
    colorBuffer_ = 0;
    depthBuffer_ = 0;
    width_ = 0;
    height_ = 0;
}
