// The program's frame, drawn off screen: the scene is set up in AppState the way start-up
// sets it up (trackers, camera, the first particle system, the field), drawn by the frame
// loop's own drawScene into a framebuffer object of the recording's size, stepped by its
// own stepSimulation, and read back as 8-bit RGB rows from the top down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/FrameInputs.h"
#include "app/PreparedScene.h"
#include "app/ViewSettings.h"
#include "common/Problem.h"
#include "readers/ConvertedField.h"

// What the recorder asks of its scene: the file at `path` read as `options` say, or without
// one the program's first catalogue field (exactly as start-up loads it), and `scene`.
SceneRequest recordingRequest(const std::string& path, const ConvertOptions& options,
                              const StartScene& scene, bool viewGiven);

// The prepared scene into AppState (applyScene) and its first field shown, as the program's
// first field change shows it: the load's lines not yet printed go to the console.
void showScene(PreparedScene&& prepared);

// Loads the field into AppState through prepareScene and showScene, with a plain scene of
// step duration `stepSeconds`: the program's first catalogue field when `path` is empty,
// else the file at `path`, of any format the program opens, read as `options` say. The
// lines of a load that failed go to the console; returns whether samples were loaded.
// With --time all or A:B the file's times are played in turn; `misused` tells that they
// cannot be (the file has no time dimension, or fewer times).
bool loadRecordingField(const std::string& path, const ConvertOptions& options,
                        const std::optional<double>& stepSeconds, bool& misused);

// The scene's settings (never paused) and colours (the speed range from the field loaded),
// trackers from its seed (the clock without one), the
// camera at its start-up settings, and a new particle system of the scene's count (100000
// without one) and look, sized `width` x `height`. The particles are drawn from the
// generator's current state, so in a fresh process they are the program's first. Needs a
// current GL context with initGraphics done. Returns whether the particle program built
// (its messages are printed otherwise).
bool setUpScene(const StartScene& scene, int width, int height);

// Turns the view about the vertical axis through the cube's centre by `degrees` from the
// start view (positive: the scene turns counterclockwise seen from above); the map view
// turns about z instead.
void turnView(double degrees);

// A framebuffer object with an RGBA colour and a depth buffer of the recording's size,
// which the frame is drawn into whatever the window's size or visibility.
class OffscreenTarget {
public:
    OffscreenTarget() = default;
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // Creates the buffers; the problem when the driver cannot.
    std::optional<Problem> create(int width, int height);
    // Draws the scene of `frame` into the target (viewport, projection and window size set as
    // a reshape to this size sets them), with the colour bar when the frame shows one and the
    // frame's caption from the top-left corner, and leaves the target bound.
    void drawFrame(const FrameInputs& frame);
    // The same with the inputs of a frame taken once the target is shaped, as the recorder
    // takes them (the caption and colours of the step about to run).
    void drawFrame();
    // Reads the frame just drawn: width*height*3 bytes, rows from the top down.
    void read(std::vector<uint8_t>& rgb);
    // Copies the frame to the window's back buffer, scaled to `windowWidth` x `windowHeight`.
    void showInWindow(int windowWidth, int windowHeight);
    void release();
    // Drops the handles without GL calls, for when the context has gone with the window.
    void forget();


private:
    // Binds the target and reshapes to its size.
    void shape();
    void drawShaped(const FrameInputs& frame);

    unsigned framebuffer_ = 0;
    unsigned colorBuffer_ = 0;
    unsigned depthBuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgba_;  // bottom-up, as GL returns it
};
