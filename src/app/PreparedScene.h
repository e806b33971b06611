// The scene as the command line and the files make it, before any window: every check of
// the start run once, in one order, for the program, the recorder and the bench alike.
//
// The order: --dt against --divisor and --steps-per-time; --dt without a field that says
// where it lies; the first field file, readable, then read (its times opened with --time all
// or A:B, their step duration set); --dt against what the field says; the scene settled for
// the field; --plane with --top and --underlay against a field that is not flat; the map's
// lines (--coastlines, --coastlines-file). No GL here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/StartOptions.h"
#include "app/ViewSettings.h"
#include "common/Problem.h"
#include "geo/FieldPlace.h"
#include "geo/Shorelines.h"
#include "loading/FieldLoading.h"
#include "series/FieldSeries.h"
#include "sim/Step.h"

// What a tool asks of the scene: its files, how they are read, the start scene and where
// the field comes from when no file is given.
struct SceneRequest {
    SceneReader reader = SceneReader::program;
    std::vector<std::string> files;  // the first is read here; empty: the field below
    ConvertOptions fieldOptions;     // how the first file is read
    // Per file, how each is read (the program's files); taken at one time each.
    std::vector<ConvertOptions> fileOptions;
    StartScene scene;
    bool viewGiven = false;
    // Without files, the demo catalogue's field that stands in, read here and named so (the
    // recorder's vortex_spiral); empty: the demo fields, read after start.
    std::string demoName;
    // Without files, a field the tool made itself (the bench's fields in closed form), named
    // `formedName`: no file says where it lies.
    const VectorField* formed = nullptr;
    std::string formedName;
    // A file whose contents cannot be read leaves no samples, the run going on at zero
    // velocity (the bench), instead of refusing the scene.
    bool zeroOnUnread = false;
};

// What the checks leave: the scene settled for its field and what was read for it.
struct PreparedScene {
    StartScene scene;  // settled for the first field; its settings hold the step's duration
    std::vector<std::string> files;
    ConvertOptions fieldOptions;              // how the first file is read again, at one time
    std::vector<ConvertOptions> fileOptions;  // each file's, at one time
    // The first file's load (its lines still to print), or with --time all or A:B its times,
    // the series holding the first and `first` the lines of its opening. With zeroOnUnread,
    // a load that failed: no samples, its lines.
    std::optional<LoadedField> first;
    std::unique_ptr<FieldSeries> series;
    FieldPlace place;      // where the first field lies; nowhere for the demo and formed fields
    int32_t W = 0;         // the first field's nodes along z; 0 for the demo fields unread
    bool missing = false;  // the first field may miss nodes
    StepEarth earth;       // what the step takes of `place`, with the step's duration
    MapLines mapLines;
    // What the step's duration leaves out of the field, said once the scene is taken.
    std::vector<std::string> notes;

    // The shown field at start: the series' first time, the file's field or none.
    const VectorField* field() const;
};

// How a refusal reads: a misused command line (the short usage follows it), the field file
// itself (its load's lines, as the reader said them), or anything else (the problem).
enum class RefusalKind { misuse, field, other };

// Why the scene cannot be shown, with what was said before the refusal: the first field's
// load lines and the notes.
struct SceneRefusal {
    Problem problem;
    RefusalKind kind = RefusalKind::other;
    std::vector<std::string> loadLines;  // the load's lines (RefusalKind::field: its cause)
    std::vector<std::string> notes;
};

std::variant<PreparedScene, SceneRefusal> prepareScene(SceneRequest request);

// What the step takes of a scene besides its particles: `field` with the divisor, pause,
// trackers, method, place and missing nodes given. The frame builds its inputs through this,
// and so does the bench.
StepInputs sceneStepInputs(const VectorField& field, const ViewSettings& settings,
                           const StepMethod& method, const StepEarth& earth, bool missing,
                           const float* trackerCenters, const float* trackerHalfSizes,
                           const float* trackerColors);
