// The program's command line; see StartOptions.h.
#include "app/StartOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/PrintableText.h"
#include "convert/FieldOptions.h"

namespace {

// The toolkit's options, with the number of values each takes.
int toolkitOptionValues(const std::string& argument) {
    if (argument == "-display" || argument == "-geometry") {
        return 1;
    }
    if (argument == "-direct" || argument == "-indirect" || argument == "-iconic" ||
        argument == "-gldebug" || argument == "-sync") {
        return 0;
    }
    return -1;
}

// A whole number within [low, high] into `value`, or `error` = "NAME takes RULE, not 'TEXT'".
template <typename Whole>
bool takeWhole(const std::string& text, int64_t low, int64_t high, const char* rule, Whole& value,
               std::string& error) {
    int64_t number = 0;
    if (!parseInteger(text, low, high, number)) {
        error = std::string(rule) + ", not '" + text + "'";
        return false;
    }
    value = static_cast<Whole>(number);
    return true;
}

// A number above 0 up to `high` into `value`, or the same error.
bool takePositive(const std::string& text, double high, const char* rule, float& value,
                  std::string& error) {
    double real = 0.0;
    if (!parseReal(text, real) || real <= 0.0 || real > high) {
        error = std::string(rule) + ", not '" + text + "'";
        return false;
    }
    value = static_cast<float>(real);
    return true;
}

}  // namespace

bool parseReal(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseDivisorOption(const std::string& text, int32_t& value, std::string& error) {
    return takeWhole(text, 1, 0x7FFFFFFF, "--divisor takes 1 to 2147483647", value, error);
}

bool parseCountOption(const std::string& text, int32_t& value, std::string& error) {
    return takeWhole(text, 0, 10000000, "--count takes 0 to 10000000 particles", value, error);
}

bool parseRadiusOption(const std::string& text, float& value, std::string& error) {
    return takePositive(text, 1000.0, "--radius takes a radius above 0 up to 1000", value, error);
}

bool parseOpacityOption(const std::string& text, float& value, std::string& error) {
    return takePositive(text, 1.0, "--opacity takes an opacity above 0 up to 1", value, error);
}

bool parseTrackerSeedOption(const std::string& text, uint32_t& value, std::string& error) {
    return takeWhole(text, 0, 0xFFFFFFFFLL, "--tracker-seed takes 0 to 4294967295", value, error);
}

bool parseViewOption(const std::string& text, StartView& view, std::string& error) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    double azimuth = 0.0;
    double elevation = 0.0;
    double distance = 3.0;
    const bool good = (parts.size() == 2 || parts.size() == 3) && parseReal(parts[0], azimuth) &&
                      parseReal(parts[1], elevation) &&
                      (parts.size() == 2 || parseReal(parts[2], distance)) &&
                      std::fabs(azimuth) <= 360.0 && std::fabs(elevation) <= 90.0 &&
                      distance >= 0.5 && distance <= 50.0;
    if (!good) {
        error =
            "--view takes AZ,EL[,DIST]: degrees -360 to 360 about the vertical axis, -90 to "
            "90 up or down, and a distance 0.5 to 50 (default 3), not '" +
            text + "'";
        return false;
    }
    view.azimuth = azimuth;
    view.elevation = elevation;
    view.distance = distance;
    return true;
}

bool parseAspectOption(const std::string& text, StartView& view, std::string& error) {
    if (text != "cube" && text != "grid") {
        error = "--aspect takes cube or grid, not '" + text + "'";
        return false;
    }
    view.gridAspect = text == "grid";
    return true;
}

std::string flatPlaneProblem(const StartScene& scene, const std::string& name, int32_t W) {
    if (!scene.plane || !scene.view.top || W <= 1) {
        return "";
    }
    return "--plane with --top shows only the plane z = 0 of a field, from above; " + name +
           " is not flat (W = " + std::to_string(W) + "), so its particles would leave it";
}

bool parseColorOption(const std::string& text, ParticleColoring& coloring, std::string& error) {
    const std::string rule =
        "--color takes speed or speed:MIN:MAX (the speeds at the two ends of the colour "
        "map), not '" +
        text + "'";
    if (text == "speed") {
        coloring = {true, std::nullopt, std::nullopt};
        return true;
    }
    const std::string prefix = "speed:";
    const size_t colon = text.find(':', prefix.size());
    double low = 0.0;
    double high = 0.0;
    if (text.rfind(prefix, 0) != 0 || colon == std::string::npos ||
        !parseReal(text.substr(prefix.size(), colon - prefix.size()), low) ||
        !parseReal(text.substr(colon + 1), high)) {
        error = rule;
        return false;
    }
    if (!(low < high)) {
        error = "--color speed:MIN:MAX needs MIN below MAX, not '" + text + "'";
        return false;
    }
    coloring = {true, low, high};
    return true;
}

bool parseBackgroundOption(const std::string& text, SceneColor& color, std::string& error) {
    static const struct {
        const char* name;
        SceneColor color;
    } named[] = {
        {"white", {1.0f, 1.0f, 1.0f}},
        {"black", {0.0f, 0.0f, 0.0f}},
        {"grey", {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}},
        {"gray", {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}},
        {"navy", {0.0f, 0.0f, 128.0f / 255.0f}},
    };
    for (const auto& entry : named) {
        if (text == entry.name) {
            color = entry.color;
            return true;
        }
    }
    const auto hexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    bool hex = text.size() == 7 && text[0] == '#';
    for (size_t i = 1; hex && i < text.size(); ++i) {
        hex = hexDigit(text[i]);
    }
    if (!hex) {
        error = "--background takes white, black, grey, navy or #RRGGBB, not '" + text + "'";
        return false;
    }
    const auto component = [&text](size_t at) {
        return static_cast<float>(std::strtol(text.substr(at, 2).c_str(), nullptr, 16)) / 255.0f;
    };
    color = {component(1), component(3), component(5)};
    return true;
}

bool parseSampleOption(const std::string& text, Sampling& sampling, std::string& error) {
    if (!parseSampling(text, sampling)) {
        error = "--sample takes nearest or linear, not '" + printableText(text) + "'";
        return false;
    }
    return true;
}

bool parseIntegratorOption(const std::string& text, Integrator& integrator, std::string& error) {
    if (!parseIntegrator(text, integrator)) {
        error = "--integrator takes euler, rk2 or rk4, not '" + printableText(text) + "'";
        return false;
    }
    return true;
}

int32_t countIndexBefore(const int32_t* counts, int32_t size, int32_t count) {
    int32_t index = size - 1;  // below every entry: the next press gives the first
    for (int32_t i = 0; i < size; ++i) {
        if (counts[i] <= count) {
            index = i;
        }
    }
    return index;
}

CommandLine parseStartOptions(int argc, char** argv, StartOptions& options, std::string& error) {
    bool viewGiven = false;
    // "--name=value" is taken as "--name value".
    std::vector<std::string> arguments;
    bool optionsEnded = false;
    for (int a = 1; a < argc; ++a) {
        const std::string argument = argv[a];
        const size_t equals = argument.find('=');
        if (!optionsEnded && argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            arguments.push_back(argument.substr(0, equals));
            arguments.push_back(argument.substr(equals + 1));
        } else {
            arguments.push_back(argument);
        }
        optionsEnded = optionsEnded || argument == "--";
    }
    bool optionsDone = false;
    for (size_t a = 0; a < arguments.size(); ++a) {
        const std::string& argument = arguments[a];
        if (optionsDone || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsDone = true;
            continue;
        }
        const int toolkit = toolkitOptionValues(argument);
        if (toolkit >= 0) {
            a += static_cast<size_t>(toolkit);
            continue;
        }
        const int taken = takeFieldOption(arguments, a, options.field, error);
        if (taken < 0) {
            return CommandLine::Misused;
        }
        if (taken > 0) {
            a += static_cast<size_t>(taken) - 1;
            continue;
        }
        if (argument == "--highlight") {
            options.scene.look.highlighting = true;
            continue;
        }
        if (argument == "--top") {
            options.scene.view.top = true;
            continue;
        }
        if (argument == "--plane") {
            options.scene.plane = true;
            continue;
        }
        const bool known =
            argument == "--divisor" || argument == "--count" || argument == "--radius" ||
            argument == "--opacity" || argument == "--tracker-seed" || argument == "--view" ||
            argument == "--aspect" || argument == "--color" || argument == "--background" ||
            argument == "--sample" || argument == "--integrator";
        if (!known) {
            error = "Unknown option " + argument;
            return CommandLine::Misused;
        }
        if (a + 1 >= arguments.size()) {
            error = "option " + argument + " needs a value";
            return CommandLine::Misused;
        }
        const std::string& value = arguments[++a];
        StartScene& scene = options.scene;
        bool good = false;
        if (argument == "--divisor") {
            good = parseDivisorOption(value, scene.settings.velocityDivisor, error);
        } else if (argument == "--count") {
            int32_t count = 0;
            good = parseCountOption(value, count, error);
            scene.count = count;
        } else if (argument == "--radius") {
            good = parseRadiusOption(value, scene.look.radius, error);
        } else if (argument == "--opacity") {
            good = parseOpacityOption(value, scene.look.opacity, error);
        } else if (argument == "--aspect") {
            good = parseAspectOption(value, scene.view, error);
        } else if (argument == "--view") {
            good = parseViewOption(value, scene.view, error);
            viewGiven = true;
        } else if (argument == "--color") {
            good = parseColorOption(value, scene.coloring, error);
        } else if (argument == "--background") {
            good = parseBackgroundOption(value, scene.background, error);
        } else if (argument == "--sample") {
            good = parseSampleOption(value, scene.method.sampling, error);
        } else if (argument == "--integrator") {
            good = parseIntegratorOption(value, scene.method.integrator, error);
        } else {
            uint32_t seed = 0;
            good = parseTrackerSeedOption(value, seed, error);
            scene.trackerSeed = seed;
        }
        if (!good) {
            return CommandLine::Misused;
        }
    }
    if (viewGiven && options.scene.view.top) {
        error = "--view and --top both place the start view: give one of them";
        return CommandLine::Misused;
    }
    return CommandLine::Run;
}
