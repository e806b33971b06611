// The keyboard's command table and the bounds of the settings it steps.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/KeyTable.h"

namespace {

// What the keys change: the settings and the particle system's look, as the program starts.
struct Keyed {
    // Taken from the type's own defaults, so these tests also depend on them: the V cases need a
    // divisor of 100, and the toggle cases need pause and depth test off, boxes and axes on.
    ViewSettings settings;
    // The cases count from a radius of 6 and an opacity of 0.15; another starting look would shift
    // their expected values.
    ParticleLook look = startLook;
    // Compares both members whole, so a key that also disturbs an unrelated setting fails its
    // case.
    bool operator==(const Keyed&) const = default;
};

// Lets a failed EXPECT_EQ print both states by value. It must stay in the namespace of Keyed,
// where gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Keyed& s) {
    return out << "{paused " << s.settings.paused << ", depthTest " << s.settings.depthTest
               << ", boxes " << s.settings.showBoxes << ", axes " << s.settings.showAxes
               << ", divisor " << s.settings.velocityDivisor << ", radius " << s.look.radius
               << ", opacity " << s.look.opacity << ", highlighting " << s.look.highlighting << "}";
}

// Applies the change to a fresh start state, so a case names just the settings that differ and the
// rest are expected at their start values.
Keyed with(const std::function<void(Keyed&)>& change) {
    Keyed keyed;
    change(keyed);
    return keyed;
}

}  // namespace

// Codes absent from the map must give None, so a key newly bound in the program fails here until
// it is listed.
TEST(KeyTable, EveryCodeMapsToItsCommand) {
    const std::map<unsigned char, KeyCommand> bound = {
        {'q', KeyCommand::Quit},
        {'Q', KeyCommand::Quit},
        {27, KeyCommand::Quit},
        {'p', KeyCommand::TogglePause},
        {'P', KeyCommand::TogglePause},
        {'R', KeyCommand::LargerParticles},
        {'r', KeyCommand::SmallerParticles},
        {'V', KeyCommand::FasterParticles},
        {'v', KeyCommand::SlowerParticles},
        {'O', KeyCommand::MoreOpaque},
        {'o', KeyCommand::MoreTransparent},
        {'n', KeyCommand::ChangeParticleCount},
        {'N', KeyCommand::ChangeParticleCount},
        {'b', KeyCommand::ToggleDepthTest},
        {'B', KeyCommand::ToggleDepthTest},
        {'f', KeyCommand::ChangeVectorField},
        {'F', KeyCommand::ChangeVectorField},
        {'s', KeyCommand::SortParticles},
        {'S', KeyCommand::SortParticles},
        {'t', KeyCommand::ToggleHighlighting},
        {'T', KeyCommand::ToggleHighlighting},
        {'i', KeyCommand::ResetTrackers},
        {'I', KeyCommand::ResetTrackers},
        {'c', KeyCommand::ToggleBoxes},
        {'C', KeyCommand::ToggleBoxes},
        {'a', KeyCommand::ToggleAxes},
        {'A', KeyCommand::ToggleAxes},
    };
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int code = 0; code < 256; ++code) {
        const auto key = static_cast<unsigned char>(code);
        const auto it = bound.find(key);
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
        Keyed before;
        Keyed after;
    };
    const Keyed start;
    // Press counts follow from the steps. V takes 5 off the divisor: 18 presses bring 100 to 10,
    // the 19th gives 5 and the 20th gives 1, not 0. The radius limit is judged before the step, so
    // 2.5 still drops to 1.5 while 2 stays.
    const Case cases[] = {
        {"p pauses", 'p', 1, start, with([](Keyed& s) { s.settings.paused = true; })},
        {"P resumes", 'P', 1, with([](Keyed& s) { s.settings.paused = true; }), start},
        {"R has no limit", 'R', 10, start, with([](Keyed& s) { s.look.radius = 16.0f; })},
        {"r steps down", 'r', 1, start, with([](Keyed& s) { s.look.radius = 5.0f; })},
        {"r stops at 2", 'r', 10, start, with([](Keyed& s) { s.look.radius = 2.0f; })},
        {"r at 2.5 gives 1.5", 'r', 1, with([](Keyed& s) { s.look.radius = 2.5f; }),
         with([](Keyed& s) { s.look.radius = 1.5f; })},
        {"V from 100 to 10", 'V', 18, start,
         with([](Keyed& s) { s.settings.velocityDivisor = 10; })},
        {"V from 100 reaches 5 then 1", 'V', 20, start,
         with([](Keyed& s) { s.settings.velocityDivisor = 1; })},
        {"V at 5 sets 1", 'V', 1, with([](Keyed& s) { s.settings.velocityDivisor = 5; }),
         with([](Keyed& s) { s.settings.velocityDivisor = 1; })},
        {"V at 3 sets 1", 'V', 1, with([](Keyed& s) { s.settings.velocityDivisor = 3; }),
         with([](Keyed& s) { s.settings.velocityDivisor = 1; })},
        {"V at 1 keeps 1", 'V', 1, with([](Keyed& s) { s.settings.velocityDivisor = 1; }),
         with([](Keyed& s) { s.settings.velocityDivisor = 1; })},
        {"v at 1 gives 6, 11, 16", 'v', 3, with([](Keyed& s) { s.settings.velocityDivisor = 1; }),
         with([](Keyed& s) { s.settings.velocityDivisor = 16; })},
        {"O 35 times reaches exactly 1", 'O', 35, start,
         with([](Keyed& s) { s.look.opacity = 1.0f; })},
        {"O beyond 1 stays 1", 'O', 50, start, with([](Keyed& s) { s.look.opacity = 1.0f; })},
        {"o stops at 0.025", 'o', 20, start, with([](Keyed& s) { s.look.opacity = 0.025f; })},
        {"b enables depth test", 'b', 1, start,
         with([](Keyed& s) { s.settings.depthTest = true; })},
        {"B twice leaves it off", 'B', 2, start, start},
        {"t highlights", 't', 1, start, with([](Keyed& s) { s.look.highlighting = true; })},
        {"T highlights", 'T', 1, start, with([](Keyed& s) { s.look.highlighting = true; })},
        {"c hides boxes", 'c', 1, start, with([](Keyed& s) { s.settings.showBoxes = false; })},
        {"C hides boxes", 'C', 1, start, with([](Keyed& s) { s.settings.showBoxes = false; })},
        {"a hides axes", 'a', 1, start, with([](Keyed& s) { s.settings.showAxes = false; })},
        {"A twice shows them", 'A', 2, start, start},
        {"x changes nothing", 'x', 1, start, start},
        {"n, f, s, i, q leave settings to others", 'n', 1, start, start},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so presses do not carry over into the next.
        Keyed keyed = c.before;
        for (int i = 0; i < c.presses; ++i) {
            // The key goes through the table first, so a case covers both the binding and the
            // step.
            applyKeyCommand(commandForKey(c.key), keyed.settings, keyed.look);
        }
        EXPECT_EQ(keyed, c.after) << c.name;
    }
    // These commands act outside the two structures, so applying them must change neither. The
    // cast to int prints the code as a number, which keeps Escape readable.
    for (unsigned char key : {'f', 's', 'i', 'q', '\x1b'}) {
        Keyed keyed = start;
        applyKeyCommand(commandForKey(key), keyed.settings, keyed.look);
        EXPECT_EQ(keyed, start) << "key code " << int(key);
    }
}

// The opacity steps are formed in double and stored as float, so from 0.15 the 34th "O"
// lands just under 1 and only the 35th reaches it; "o" comes back down to the floor.
TEST(KeyTable, OpacityApproachesOneInFloatSteps) {
    // With steps of 0.025, 33 presses give about 0.15 + 0.825 = 0.975, one step short of 1.
    float opacity = 0.15f;
    for (int press = 1; press <= 33; ++press) {
        opacity = moreOpaque(opacity);
    }
    EXPECT_LT(opacity, 0.98f);
    opacity = moreOpaque(opacity);  // 34th
    EXPECT_LT(opacity, 1.0f);
    EXPECT_GT(opacity, 0.9999f);
    // The step would pass 1, so this exact comparison holds through the upper bound.
    opacity = moreOpaque(opacity);  // 35th
    EXPECT_EQ(opacity, 1.0f);
    // About 39 presses cover the way from 1 to 0.025; the others press against the floor. Checking
    // inside the loop catches a dip below it that a later press would hide.
    for (int press = 0; press < 100; ++press) {
        opacity = moreTransparent(opacity);
        EXPECT_GE(opacity, 0.025f);
    }
    EXPECT_EQ(opacity, 0.025f);
}
