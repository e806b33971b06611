// A frame's inputs taken from the program's state; see FrameInputs.h.
#include "app/FrameInputs.h"

#include "app/AppState.h"
#include "app/Overlay.h"
#include "app/PreparedScene.h"

namespace {

// Fills the colours the particle pass is to send in place of the particles' own, from what
// the frame shows: the particles as the last step (or key) left them, the shown field
// sampled as the step samples it, the colour map's range and the highlighting. Filled afresh
// for every frame, so no change of field, particles or look (a step, a played time, the keys
// f, n, s and t) can leave a frame with stale colours. With --underlay and no --color, every
// particle white (a tracker's colour kept while highlighting is on). False, with nothing
// filled, while the particles show their own colours (neither --color speed nor --underlay,
// or a field without samples).
bool fillParticleColors() {
    const VectorField& field = shownField();
    if (!appState.coloring.bySpeed && appState.layers.underlay) {
        // White reads on every colour of the speed beneath.
        const float white[3] = {1.0f, 1.0f, 1.0f};
        appState.particleSystem->colorPlain(white);
        return true;
    }
    if (!appState.coloring.bySpeed || !field.samples || field.U <= 0 || field.V <= 0 ||
        field.W <= 0) {
        return false;
    }
    // The step's own inputs for the shown field: its sampling and its wrap at the seam.
    appState.particleSystem->colorBySpeed(frameStepInputs(field), appState.speedLow,
                                          appState.speedHigh, colorMapLowEnd());
    return true;
}

// The speed beneath the particles: the field of the step about to run, and what tells its
// image from another's.
UnderlayImage underlayImage(const StepInputs& step) {
    UnderlayImage image;
    image.shown = appState.layers.underlay;
    if (!image.shown) {
        return image;
    }
    image.samples = step.samples;
    image.U = step.U;
    image.V = step.V;
    image.W = step.W;
    image.components = step.components;
    UnderlayImage::Key& key = image.key;
    key.fieldChanges = appState.fieldChanges;
    if (appState.playing && appState.series) {
        // A blend of the two times around the step, or the slice in use itself.
        const FieldSeries::Slice& slice = appState.series->current();
        key.blended = step.samples != slice.field.samples.get();
        key.moment = key.blended ? appState.playedSteps : slice.time;
    }
    key.U = step.U;
    key.V = step.V;
    key.components = step.components;
    key.low = appState.underlayLow;
    key.high = appState.underlayHigh;
    key.wraps = step.earth.wrapX;  // the step's own wrap, made once for the frame
    return image;
}

LineStrips stripsOf(const SceneLines& lines) {
    return LineStrips{&lines.xy, &lines.first, &lines.count};
}

// GSHHG's shorelines (--coastlines) and a shapefile's lines (--coastlines-file) placed on the
// shown field's grid; none without them or on a grid of no longitudes and latitudes.
MapLineStrips mapLineStrips() {
    MapLineStrips strips;
    const MapLayers& layers = appState.layers;
    const FieldPlace& place = appState.fieldPlace;
    if ((!layers.coastlines && layers.coastlinesFile.empty()) ||
        !place.geometry.longitudeLatitude) {
        return strips;
    }
    const PlacedMapLines::Placed& placed = appState.placedMapLines.on(
        projectionOf(place), appState.mapLines, appState.mapLinesChanges);
    strips.shown = true;
    strips.shorelines = layers.coastlines;
    strips.crude = stripsOf(placed.crude);
    strips.low = stripsOf(placed.low);
    strips.file = stripsOf(placed.file);
    // Black on a light background and white on a dark one, as the box and the axes; over the
    // speed beneath, white: the viridis colours are dark (purple, blue, teal) over most of
    // their range, where slow winds and the land are, and only the fastest are light.
    const SceneColor color =
        layers.underlay ? SceneColor{1.0f, 1.0f, 1.0f} : decorationColor(appState.background);
    strips.color[0] = color.r;
    strips.color[1] = color.g;
    strips.color[2] = color.b;
    return strips;
}

}  // namespace

FrameInputs takeFrameInputs(ShownTime shown) {
    FrameInputs frame;
    // The series' slice in use moves on to the step's when its fields are taken: what shows
    // the time of the last step is read before, what shows the step's own after.
    const auto takeShown = [&frame] {
        frame.particlesColored = fillParticleColors();
        frame.caption = frameCaption();
    };
    if (shown == ShownTime::lastStep) {
        takeShown();
    }
    frame.step = takeStepInputs();
    if (shown == ShownTime::nextStep) {
        takeShown();
    }
    frame.underlay = underlayImage(frame.step);
    frame.lines = mapLineStrips();
    frame.trails.frames = appState.layers.trails;
    frame.trails.cameraRevision = appState.camera.revision();
    frame.trails.width = appState.windowWidth;
    frame.trails.height = appState.windowHeight;
    frame.trails.paused = appState.settings.paused;
    return frame;
}

const VectorField& shownField() {
    if (appState.playing && appState.series) {
        return appState.series->current().field;
    }
    return appState.currentField;
}

StepInputs frameStepInputs(const VectorField& field) {
    return sceneStepInputs(field, appState.settings, appState.stepMethod,
                           stepEarthFor(appState.fieldPlace, appState.settings.stepSeconds),
                           appState.fieldMissing, appState.trackerCenters.get(),
                           appState.trackerHalfSizes.get(), appState.trackerColors.get());
}

StepInputs takeStepInputs() {
    StepInputs inputs = frameStepInputs(appState.currentField);
    if (appState.playing) {
        takeSeriesFields(*appState.series, appState.playedSteps, appState.settings.stepSeconds,
                         inputs);
    }
    return inputs;
}
