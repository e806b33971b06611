// The keyboard's command table and the bounds of the settings it steps.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/KeyTable.h"

// Whole-record comparison and printing for the table below (found by lookup of KeySettings).
static bool operator==(const KeySettings& a, const KeySettings& b) {
    // Floats are compared exactly, so an expected radius or opacity must be the very value the
    // stepping code lands on, not merely close to it. A field added to KeySettings must be added
    // here as well, or a key that wrongly changes it would go unnoticed by the cases below.
    return a.paused == b.paused && a.depthTest == b.depthTest && a.showBoxes == b.showBoxes &&
           a.showAxes == b.showAxes && a.velocityDivisor == b.velocityDivisor &&
           a.radius == b.radius && a.opacity == b.opacity && a.highlighting == b.highlighting;
}

// GoogleTest prints both records through this when EXPECT_EQ fails; without it the message would
// show raw bytes. It stays outside the unnamed namespace because argument-dependent lookup for a
// global type does not search there.
static std::ostream& operator<<(std::ostream& out, const KeySettings& s) {
    return out << "{paused " << s.paused << ", depthTest " << s.depthTest << ", boxes "
               << s.showBoxes << ", axes " << s.showAxes << ", divisor " << s.velocityDivisor
               << ", radius " << s.radius << ", opacity " << s.opacity << ", highlighting "
               << s.highlighting << "}";
}

namespace {

// Builds a record from the defaults and lets the callback alter it, so a case names only the
// fields that differ and still pins all the others to their defaults.
KeySettings with(const std::function<void(KeySettings&)>& change) {
    KeySettings settings;
    change(settings);
    return settings;
}

}  // namespace

TEST(KeyTable, EveryCodeMapsToItsCommand) {
    // Case matters only for R, V and O, where the two forms step in opposite directions; the other
    // letters are listed twice with the same command. Code 27 is Escape.
    const std::map<unsigned char, KeyCommand> bound = {
        {'q', KeyCommand::Quit},                {'Q', KeyCommand::Quit},
        {27, KeyCommand::Quit},                 {'p', KeyCommand::TogglePause},
        {'P', KeyCommand::TogglePause},         {'R', KeyCommand::LargerParticles},
        {'r', KeyCommand::SmallerParticles},    {'V', KeyCommand::FasterParticles},
        {'v', KeyCommand::SlowerParticles},     {'O', KeyCommand::MoreOpaque},
        {'o', KeyCommand::MoreTransparent},     {'n', KeyCommand::ChangeParticleCount},
        {'N', KeyCommand::ChangeParticleCount}, {'b', KeyCommand::ToggleDepthTest},
        {'B', KeyCommand::ToggleDepthTest},     {'f', KeyCommand::ChangeVectorField},
        {'F', KeyCommand::ChangeVectorField},   {'s', KeyCommand::SortParticles},
        {'S', KeyCommand::SortParticles},       {'t', KeyCommand::ToggleHighlighting},
        {'T', KeyCommand::ToggleHighlighting},  {'i', KeyCommand::ResetTrackers},
        {'I', KeyCommand::ResetTrackers},       {'c', KeyCommand::ToggleBoxes},
        {'C', KeyCommand::ToggleBoxes},         {'a', KeyCommand::ToggleAxes},
        {'A', KeyCommand::ToggleAxes},
    };
    // The counter is an int because an unsigned char wraps from 255 to 0 and would never end the
    // loop.
    for (int code = 0; code < 256; ++code) {
        const auto key = static_cast<unsigned char>(code);
        const auto it = bound.find(key);
        // Codes absent from the map must give None, so a key bound by accident fails here just as
        // a missing binding does.
        const KeyCommand expected = it == bound.end() ? KeyCommand::None : it->second;
        EXPECT_EQ(commandForKey(key), expected) << "key code " << code;
    }
}

// Each key pressed `presses` times from `before`; everything else must stay as it was.
TEST(KeyTable, StepsAndBounds) {
    struct Case {
        const char* name;
        unsigned char key;
        int presses;
        KeySettings before;
        KeySettings after;
    };
    const KeySettings start;
    // The defaults show through the figures. Radius starts at 6: ten "R" give 16, and "r" reaches
    // 2 after four presses, then holds. Its bound is tested before the step, not on the result, so
    // 2.5 still drops to 1.5. The divisor starts at 100 and falls by 5: 18 presses give 10, the
    // 19th 5, and the 20th 1 instead of 0.
    const Case cases[] = {
        {"p pauses", 'p', 1, start, with([](KeySettings& s) { s.paused = true; })},
        {"P resumes", 'P', 1, with([](KeySettings& s) { s.paused = true; }), start},
        {"R has no limit", 'R', 10, start, with([](KeySettings& s) { s.radius = 16.0f; })},
        {"r steps down", 'r', 1, start, with([](KeySettings& s) { s.radius = 5.0f; })},
        {"r stops at 2", 'r', 10, start, with([](KeySettings& s) { s.radius = 2.0f; })},
        {"r at 2.5 gives 1.5", 'r', 1, with([](KeySettings& s) { s.radius = 2.5f; }),
         with([](KeySettings& s) { s.radius = 1.5f; })},
        {"V from 100 to 10", 'V', 18, start, with([](KeySettings& s) { s.velocityDivisor = 10; })},
        {"V from 100 reaches 5 then 1", 'V', 20, start,
         with([](KeySettings& s) { s.velocityDivisor = 1; })},
        {"V at 5 sets 1", 'V', 1, with([](KeySettings& s) { s.velocityDivisor = 5; }),
         with([](KeySettings& s) { s.velocityDivisor = 1; })},
        {"V at 3 sets 1", 'V', 1, with([](KeySettings& s) { s.velocityDivisor = 3; }),
         with([](KeySettings& s) { s.velocityDivisor = 1; })},
        {"V at 1 keeps 1", 'V', 1, with([](KeySettings& s) { s.velocityDivisor = 1; }),
         with([](KeySettings& s) { s.velocityDivisor = 1; })},
        {"v at 1 gives 6, 11, 16", 'v', 3, with([](KeySettings& s) { s.velocityDivisor = 1; }),
         with([](KeySettings& s) { s.velocityDivisor = 16; })},
        {"O 35 times reaches exactly 1", 'O', 35, start, with([](KeySettings& s) { s.opacity = 1.0f; })},
        {"O beyond 1 stays 1", 'O', 50, start, with([](KeySettings& s) { s.opacity = 1.0f; })},
        {"o stops at 0.025", 'o', 20, start, with([](KeySettings& s) { s.opacity = 0.025f; })},
        {"b enables depth test", 'b', 1, start, with([](KeySettings& s) { s.depthTest = true; })},
        {"B twice leaves it off", 'B', 2, start, start},
        {"t highlights", 't', 1, start, with([](KeySettings& s) { s.highlighting = true; })},
        {"T highlights", 'T', 1, start, with([](KeySettings& s) { s.highlighting = true; })},
        {"c hides boxes", 'c', 1, start, with([](KeySettings& s) { s.showBoxes = false; })},
        {"C hides boxes", 'C', 1, start, with([](KeySettings& s) { s.showBoxes = false; })},
        {"a hides axes", 'a', 1, start, with([](KeySettings& s) { s.showAxes = false; })},
        {"A twice shows them", 'A', 2, start, start},
        {"x changes nothing", 'x', 1, start, start},
        {"n, f, s, i, q leave settings to others", 'n', 1, start, start},
    };
    for (const Case& c : cases) {
        KeySettings settings = c.before;
        // Presses accumulate on one copy and only the final record is compared, so values passed
        // on the way, such as 6 and 11 before 16, are not checked themselves.
        for (int i = 0; i < c.presses; ++i) {
            applyKeyCommand(commandForKey(c.key), settings);
        }
        EXPECT_EQ(settings, c.after) << c.name;
    }
    // These commands act outside KeySettings, so applying them must leave the record untouched.
    // '\x1b' is Escape, code 27 in the table above.
    for (unsigned char key : {'f', 's', 'i', 'q', '\x1b'}) {
        KeySettings settings = start;
        applyKeyCommand(commandForKey(key), settings);
        EXPECT_EQ(settings, start) << "key code " << int(key);
    }
}

// The opacity steps are formed in double and stored as float, so from 0.15 the 34th "O"
// lands just under 1 and only the 35th reaches it; "o" comes back down to the floor.
TEST(KeyTable, OpacityApproachesOneInFloatSteps) {
    float opacity = 0.15f;
    for (int press = 1; press <= 33; ++press) {
        opacity = moreOpaque(opacity);
    }
    // 33 steps of 0.025 from 0.15 come to about 0.975.
    EXPECT_LT(opacity, 0.98f);
    opacity = moreOpaque(opacity);  // 34th
    EXPECT_LT(opacity, 1.0f);
    // In exact arithmetic the 34th step would give 1, so the shortfall may be no more than
    // accumulated rounding.
    EXPECT_GT(opacity, 0.9999f);
    opacity = moreOpaque(opacity);  // 35th
    // Exact equality holds because the result is capped: a full step from here would pass 1.
    EXPECT_EQ(opacity, 1.0f);
    // About 39 steps lead from 1 down to 0.025, so the remaining presses show that the floor
    // holds.
    for (int press = 0; press < 100; ++press) {
        opacity = moreTransparent(opacity);
        EXPECT_GE(opacity, 0.025f);
    }
    EXPECT_EQ(opacity, 0.025f);
}
