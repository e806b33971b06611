// The scene prepared before any window; see PreparedScene.h.
#include "app/PreparedScene.h"

#include <utility>

#include "common/InputFile.h"
#include "field/DataDirectory.h"
#include "field/GslibReader.h"

namespace {

// Reads the first file (or opens its times) into `prepared`. A refusal when the file cannot
// be read, unless the scene goes on at zero velocity without it.
std::optional<SceneRefusal> readFirstFile(const SceneRequest& request, PreparedScene& prepared) {
    const std::string& path = request.files.front();
    const ConvertOptions& options = request.fieldOptions;
    const std::optional<double>& stepSeconds = request.scene.settings.stepSeconds;
    // With a series the samples stay in `prepared.series`, and `first` carries the lines of its
    // opening; without one, `first` holds the loaded field itself.
    if (options.timeSeries) {
        std::vector<std::string> lines;
        std::optional<Problem> problem =
            FieldSeries::open(path, keepingMissing(options), prepared.series, lines);
        // The duration is set only on a series that opened. A refusal of it joins the opening's
        // problem, so both take the same way out below.
        if (!problem && stepSeconds) {
            problem = prepared.series->setStepSeconds(*stepSeconds);
        }
        prepared.first = LoadedField{};
        if (problem) {
            // A series whose step duration was refused is open by now. It has to go, or field()
            // would still show its first time instead of no field.
            prepared.series.reset();
            // zeroOnUnread excuses contents that cannot be read, not a wrong option: a misuse ends
            // the scene for the bench too.
            if (!request.zeroOnUnread || problem->status == ExitStatus::misuse) {
                return SceneRefusal{*problem, RefusalKind::field, problem->lines(), {}};
            }
            prepared.first->lines = problem->lines();
            return std::nullopt;
        }
        prepared.first->lines = std::move(lines);
        const VectorField& field = prepared.series->current().field;
        prepared.place = fieldPlaceOf(prepared.series->axes(), prepared.series->units(), field);
        prepared.W = field.W;
        // The whole series is asked here, not the current time alone, since a later time may miss
        // nodes where the first has them all.
        prepared.missing = prepared.series->holdsMissingNodes();
        return std::nullopt;
    }
    prepared.first = loadFieldFile(path, options);
    LoadedField& first = *prepared.first;
    if (!first.loaded() && !request.zeroOnUnread) {
        // The loader's own problem is preferred, with a general one where it gave none. Whatever
        // status it had, the refusal carries unreadableFile.
        const Problem problem =
            first.problem ? *first.problem : fileProblem(path, "cannot be read");
        return SceneRefusal{Problem{problem.subject, problem.cause, problem.details,
                                    ExitStatus::unreadableFile},
                            RefusalKind::field,
                            first.lines,
                            {}};
    }
    // A load that failed under zeroOnUnread comes through here too, so place, W and missing are
    // then taken from a field without samples.
    prepared.place = fieldPlaceOf(first.axes, first.units, first.field);
    prepared.W = first.field.W;
    prepared.missing = holdsMissingNodes(first.field);
    return std::nullopt;
}

// Reads the field that stands in for the files, to learn its size: the demo catalogue's named
// one (its reader says why it cannot be read), or the one the tool formed.
std::optional<SceneRefusal> readStandIn(const SceneRequest& request, PreparedScene& prepared) {
    if (request.formed != nullptr) {
        prepared.W = request.formed->W;
    } else if (!request.demoName.empty()) {
        const std::string path = dataDirectory() + "gslib/" + request.demoName + ".gslib";
        VectorField field;
        std::vector<std::string> names;
        field.samples = readGslibField(path, field, names);
        if (!field.samples) {
            return SceneRefusal{fileProblem(path, "could not be read"), RefusalKind::field, {}, {}};
        }
        prepared.W = field.W;
    }
    return std::nullopt;
}

// The name the checks give the field: the first file's, the stand-in's, or none (the demo
// fields).
std::string fieldName(const SceneRequest& request) {
    if (!request.files.empty()) {
        return request.files.front();
    }
    return request.formed != nullptr ? request.formedName : request.demoName;
}

// Why the scene's step duration, plane or underlay cannot go with the field read.
std::optional<Problem> fieldMisuse(const SceneRequest& request, PreparedScene& prepared) {
    // This is the prepared copy, which settling changes; the request keeps the scene as it was
    // asked for.
    StartScene& scene = prepared.scene;
    const std::string name = fieldName(request);
    if (scene.settings.stepSeconds) {
        if (std::optional<Problem> cannot = stepDurationProblem(prepared.place, name)) {
            return cannot;
        }
        // Noted before the checks that follow, so that a refusal by one of them still carries the
        // note.
        const std::string note = stepDurationNote(prepared.place, name);
        if (!note.empty()) {
            prepared.notes.push_back(note);
        }
    }
    if (request.reader == SceneReader::bench) {
        // The bench has no view: a map samples between its nodes unless --sample says
        // otherwise, as in the program.
        if (scene.plane && prepared.W == 1 && !scene.samplingGiven) {
            scene.method.sampling = Sampling::Linear;
        }
    } else {
        settleSceneForField(scene, request.viewGiven, prepared.W,
                            prepared.place.geometry.longitudeLatitude);
    }
    // An empty name means the demo fields, whose W is still 0 here. flatPlaneProblem would let
    // that pass as flat, hence the separate check below.
    if (!name.empty()) {
        if (std::optional<Problem> flat = flatPlaneProblem(scene, name, prepared.W)) {
            return flat;
        }
    } else if (scene.plane && scene.view.top) {
        return misuse(
            "--plane with --top needs a flat field (W = 1): the demo fields are not flat");
    }
    return underlayProblem(scene, request.files.empty() ? std::string() : request.files.front(),
                           prepared.W);
}

}  // namespace

// The series comes first because `first` then holds lines and no samples. The pointer leads into
// what this object owns, so ask again after the PreparedScene has been moved.
const VectorField* PreparedScene::field() const {
    if (series) {
        return &series->current().field;
    }
    return first && first->loaded() ? &first->field : nullptr;
}

// The helpers fill one `prepared` and answer with a problem or nothing. The first problem ends the
// preparation, and what was read so far is dropped except for the lines and notes put into the
// refusal.
std::variant<PreparedScene, SceneRefusal> prepareScene(SceneRequest request) {
    PreparedScene prepared;
    const StartScene& scene = request.scene;
    // Needs the options alone, so contradictory ones are refused before any file is touched.
    if (std::optional<Problem> durationMisuse = stepDurationMisuse(scene, request.fieldOptions)) {
        return SceneRefusal{std::move(*durationMisuse), RefusalKind::misuse, {}, {}};
    }
    if (request.files.empty() && request.demoName.empty() && scene.settings.stepSeconds) {
        const std::string lacking = request.formed != nullptr ? request.formedName + " has none"
                                                              : "the demo fields have none";
        return SceneRefusal{misuse("--dt needs a field file whose coordinates and units say where "
                                   "its nodes lie and what its velocity is in; " +
                                   lacking),
                            RefusalKind::misuse,
                            {},
                            {}};
    }
    // All the files are tried, not just the first one that is read below, so a later file that
    // cannot be opened is reported at the start and not when its turn comes.
    for (const std::string& path : request.files) {
        const std::string unreadable = unreadableFile(path);
        if (!unreadable.empty()) {
            const Problem problem = fileProblem(path, unreadable);
            return SceneRefusal{problem, RefusalKind::field, problem.lines(), {}};
        }
    }
    // Each file is read at one time; the first one's times may be played.
    prepared.fileOptions = std::move(request.fileOptions);
    for (ConvertOptions& options : prepared.fileOptions) {
        if (options.timeSeries) {
            options = singleTimeOptions(options, options.time);
        }
    }
    std::optional<SceneRefusal> unread =
        request.files.empty() ? readStandIn(request, prepared) : readFirstFile(request, prepared);
    if (unread) {
        return std::move(*unread);
    }
    // Copied before fieldMisuse, which settles this copy for the field; the map's layers and the
    // step's duration are read from it afterwards.
    prepared.scene = scene;
    std::optional<Problem> problem = fieldMisuse(request, prepared);
    if (!problem) {
        const MapLayers& layers = prepared.scene.layers;
        problem =
            readMapLines(MapLineRequest{layers.coastlines, layers.coastlinesFile}, prepared.place,
                         request.files.empty() ? std::string() : request.files.front(),
                         prepared.mapLines);
    }
    if (problem) {
        // Read before the problem is moved into the refusal on the next line.
        const bool misused = problem->status == ExitStatus::misuse;
        return SceneRefusal{std::move(*problem), misused ? RefusalKind::misuse : RefusalKind::other,
                            prepared.first ? prepared.first->lines : std::vector<std::string>{},
                            prepared.notes};
    }
    const ConvertOptions& options = request.fieldOptions;
    // Set after readFirstFile, which needs the options with their times; reading the file again
    // must give one field, not a series.
    prepared.fieldOptions = options.timeSeries ? singleTimeOptions(options, options.time) : options;
    // The names are moved out last, because the checks above still take the first one from the
    // request.
    prepared.files = std::move(request.files);
    prepared.earth = stepEarthFor(prepared.place, prepared.scene.settings.stepSeconds);
    return prepared;
}

StepInputs sceneStepInputs(const VectorField& field, const ViewSettings& settings,
                           const StepMethod& method, const StepEarth& earth, bool missing,
                           const float* trackerCenters, const float* trackerHalfSizes,
                           const float* trackerColors) {
    // The step's duration arrives inside `earth`, as prepareScene derived it from the place. Of
    // the settings, the divisor and the pause are used here, so a changed stepSeconds has no
    // effect until `earth` is formed again.
    StepInputs inputs;
    takeField(inputs, field);
    inputs.velocityDivisor = settings.velocityDivisor;
    inputs.paused = settings.paused;
    inputs.trackerCenters = trackerCenters;
    inputs.trackerHalfSizes = trackerHalfSizes;
    inputs.trackerColors = trackerColors;
    inputs.method = method;
    inputs.earth = earth;
    inputs.missing = missing;
    return inputs;
}
