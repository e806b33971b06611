// The step as a table of one-particle cases, each run through the plain form and every
// fast form this processor has; all must give exactly the expected bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim/Trackers.h"
#include "sim_support.h"

namespace {

// What respawn gives from a fresh generator: the first particle of a run.
const Particle firstBorn =
    makeParticle(50, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, -0.12717062f, 0.61339152f, -0.61748099f);

// An axis-aligned box reaching from center - halfSize to center + halfSize on each axis. A
// particle inside it takes its color.
struct Box {
    float center[3];
    float halfSize[3];
    float color[3];
};
// Far outside the cube: contains nothing.
const Box noBox = {{5, 5, 5}, {0.05f, 0.05f, 0.05f}, {0, 0, 0}};

// The velocity grid of a case. While present is false, OneParticleCases hands the step a null
// samples pointer.
struct Field {
    bool present = false;
    int32_t components = 0, U = 0, V = 0, W = 0;
    // The components of one node lie side by side, then i runs fastest, then j, then k.
    std::vector<float> samples;
};

Field noField() {
    return Field{};
}

// Every node holds `fill`; node (i, j, k) holds `node`.
Field fieldWith(int32_t components, int32_t U, int32_t V, int32_t W, std::vector<float> fill, int i,
                int j, int k, std::vector<float> node) {
    // fill needs at least `components` values, and the node must lie inside the grid with no more
    // than `components` values, because nothing here checks the indices.
    Field f;
    f.present = true;
    f.components = components;
    f.U = U;
    f.V = V;
    f.W = W;
    // The cast comes first so that the whole product is computed in size_t rather than in 32 bits.
    f.samples.resize(static_cast<size_t>(U) * V * W * components);
    // With zero components samples is empty, so the loop body never runs and the remainder by zero
    // is never evaluated.
    for (size_t s = 0; s < f.samples.size(); ++s) f.samples[s] = fill[s % components];
    // Node (1, 0, 1) of a 2x2x2 grid is number 1 + 2 * (0 + 2 * 1) = 5; with three components its
    // values start at index 15.
    const size_t base = static_cast<size_t>(i + U * (j + V * k)) * components;
    for (size_t c = 0; c < node.size(); ++c) f.samples[base + c] = node[c];
    return f;
}

// Passes the same value as fill and as node (0, 0, 0), so the overwrite changes nothing and the
// particle reads the same sample wherever it is.
Field uniformField(int32_t components, std::vector<float> value) {
    return fieldWith(components, 2, 2, 2, value, 0, 0, 0, value);
}

// One row of the table: start is stepped `steps` times with the same inputs, and only the final
// particle is compared with expected.
struct Case {
    std::string name;
    Particle start;
    Field field;
    // A sample is divided by this before it is added to the position: 1 / 100 takes x from 0.25 to
    // 0.26.
    int32_t divisor;
    bool paused;
    int steps;
    std::vector<Box> boxes;  // trackers 0.. in order; the rest contain nothing
    Particle expected;
    // Rebirths summed over all the steps. A nonzero count also means that the generator must have
    // left its starting state.
    int64_t reborn;
};

const float big = 1000.0f;                                 // any read of it flies out of the cube
const float inf = std::numeric_limits<float>::infinity();  // a 1e39 in a field file

std::vector<Case> cases() {
    // The usual start: lifetime 100, age 10, highlight 1, grey, well inside the cube. A coordinate
    // maps to a node by (x + 1) / 2 * size, so in a 2x2x2 grid the position gives 1.25, 0.5 and
    // 1.125, which is node (1, 0, 1). The field rows put their readable sample there and `big`
    // elsewhere, so a wrong index or stride shows up in the position.
    const Particle p = makeParticle(100, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, 0.25f, -0.5f, 0.125f);
    auto at = [](float x, float y, float z) {
        return makeParticle(100, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, x, y, z);
    };
    // Works on a copy and leaves lifetime, color and highlight alone, so a row states just what a
    // step without tint or rebirth may change.
    auto after = [](Particle q, float age, float x, float y, float z) {
        q.age = age;
        q.position[0] = x;
        q.position[1] = y;
        q.position[2] = z;
        return q;
    };
    // A tint sets highlight to 100 along with the color; both are part of the compared bytes.
    auto tinted = [](Particle q, const Box& b) {
        q.color[0] = b.color[0];
        q.color[1] = b.color[1];
        q.color[2] = b.color[2];
        q.highlight = 100.0f;
        return q;
    };
    auto lifetime = [](Particle q, int32_t l) {
        q.lifetime = l;
        return q;
    };
    const float age1 = 10.1f;                // 10 + 0.1f once
    // This is one float above 10.2f, so writing 10.2f here would fail the byte comparison.
    const float age2 = 10.200000762939453f;  // twice, in single precision
    // Covers the whole cube, so a particle that stays grey under it was not looked up in the
    // trackers during that step.
    const Box red = {{0, 0, 0}, {1, 1, 1}, {0.9f, 0.1f, 0.1f}};
    const Box green = {{0.25f, -0.5f, 0.125f}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.9f, 0.1f}};
    // Overlaps green at the position of p, so which of the two colors p ends up with depends on
    // tracker order alone.
    const Box blue = {{0.3f, -0.4f, 0.2f}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.9f}};
    // 0.5 and 0.125 are exact in binary, so the faces are exactly 0.375 and 0.625 and a particle
    // can be placed right on them.
    const Box faces = {{0.5f, 0.5f, 0.5f}, {0.125f, 0.125f, 0.125f}, {0.3f, 0.6f, 0.9f}};
    // 0.3f -/+ 0.05f in double is 0.25000001117... / 0.35000001266...: the float 0.25 lies
    // below the box and 0.35000002 above it, though float arithmetic would put both inside.
    const Box narrow = {{0.3f, 0.3f, 0.3f}, {0.05f, 0.05f, 0.05f}, {0.5f, 0.5f, 0.0f}};
    // The float right after 0.25, about 0.2500000298, which is above the lower bound of about
    // 0.2500000112.
    const float justAbove025 = 0.25000003f;
    // The float right after 0.35f, about 0.3500000238, which is above the upper bound of about
    // 0.3500000127. 0.35f itself is about 0.3499999940 and stays inside.
    const float justAbove035 = 0.35000002f;

    // Together the rows fix the order within a step. A pause ends it before anything changes. The
    // age grows before it is compared with the lifetime: after 400 steps it is 49.9998, and step
    // 401 carries it past 50. A particle that is too old or outside the cube is replaced, and the
    // newborn is neither aged, tinted nor moved in that step. Otherwise the tint uses the position
    // before the move: a particle at 0 is tinted, moves to 0.5, then to 1.0, where it stays until
    // the next step finds it outside.
    return {
        {"paused changes nothing, not even the age",
         p,
         uniformField(3, {1, 1, 1}),
         1,
         true,
         1,
         {red},
         p,
         0},
        {"no samples: ages and stands still",
         p,
         noField(),
         100,
         false,
         1,
         {},
         after(p, age1, 0.25f, -0.5f, 0.125f),
         0},
        {"no samples: still tinted",
         p,
         noField(),
         100,
         false,
         1,
         {red},
         tinted(after(p, age1, 0.25f, -0.5f, 0.125f), red),
         0},
        {"face x = 1 is outside", at(1.0f, 0, 0), noField(), 100, false, 1, {}, firstBorn, 1},
        {"face y = -1 is outside", at(0, -1.0f, 0), noField(), 100, false, 1, {}, firstBorn, 1},
        {"face z = 1 is outside", at(0, 0, 1.0f), noField(), 100, false, 1, {}, firstBorn, 1},
        {"x = 0.99999994 rounds onto the face",
         at(0.99999994f, 0, 0),
         noField(),
         100,
         false,
         1,
         {},
         firstBorn,
         1},
        {"x = 0.9999999 and -0.99999994 are inside",
         at(0.9999999f, -0.99999994f, 0),
         noField(),
         100,
         false,
         1,
         {},
         after(at(0.9999999f, -0.99999994f, 0), age1, 0.9999999f, -0.99999994f, 0),
         0},
        {"infinite coordinate is outside",
         at(inf, 0, 0),
         noField(),
         100,
         false,
         1,
         {},
         firstBorn,
         1},
        {"lifetime 50 survives 400 steps",
         lifetime(p, 50),
         noField(),
         100,
         false,
         400,
         {},
         after(lifetime(p, 50), 49.99980926513672f, 0.25f, -0.5f, 0.125f),
         0},
        {"lifetime 50 is reborn at step 401",
         lifetime(p, 50),
         noField(),
         100,
         false,
         401,
         {},
         firstBorn,
         1},
        {"lifetime 500 survives 4899 steps",
         lifetime(p, 500),
         noField(),
         100,
         false,
         4899,
         {},
         after(lifetime(p, 500), 499.9212951660156f, 0.25f, -0.5f, 0.125f),
         0},
        {"lifetime 500 is reborn at step 4900",
         lifetime(p, 500),
         noField(),
         100,
         false,
         4900,
         {},
         firstBorn,
         1},
        {"x = 0.999 reads column 99 of 100",
         at(0.999f, 0, 0),
         fieldWith(1, 100, 1, 1, {big}, 99, 0, 0, {-0.5f}),
         1,
         false,
         1,
         {},
         after(at(0.999f, 0, 0), age1, 0.49900001287460327f, 0, 0),
         0},
        {"the top cell is the last column",
         at(0.9999999f, 0, 0),
         fieldWith(1, 64, 1, 1, {big}, 63, 0, 0, {-0.5f}),
         1,
         false,
         1,
         {},
         after(at(0.9999999f, 0, 0), age1, 0.49999988079071045f, 0, 0),
         0},
        {"one component moves along x only",
         p,
         fieldWith(1, 2, 2, 2, {big}, 1, 0, 1, {0.5f}),
         1,
         false,
         1,
         {},
         after(p, age1, 0.75f, -0.5f, 0.125f),
         0},
        {"two components move along x and y",
         p,
         fieldWith(2, 2, 2, 2, {big, big}, 1, 0, 1, {0.5f, 0.25f}),
         1,
         false,
         1,
         {},
         after(p, age1, 0.75f, -0.25f, 0.125f),
         0},
        {"three components",
         p,
         fieldWith(3, 2, 2, 2, {big, big, big}, 1, 0, 1, {0.5f, 0.25f, -0.5f}),
         1,
         false,
         1,
         {},
         after(p, age1, 0.75f, -0.25f, -0.375f),
         0},
        {"four components: the fourth is skipped, the stride kept",
         p,
         fieldWith(4, 2, 2, 2, {big, big, big, big}, 1, 0, 1, {0.5f, 0.25f, -0.5f, big}),
         1,
         false,
         1,
         {},
         after(p, age1, 0.75f, -0.25f, -0.375f),
         0},
        {"zero components read nothing",
         p,
         fieldWith(0, 2, 2, 2, {}, 0, 0, 0, {}),
         1,
         false,
         1,
         {},
         after(p, age1, 0.25f, -0.5f, 0.125f),
         0},
        {"divisor 1 moves by the whole sample",
         p,
         uniformField(3, {0.5f, 0.5f, 0.5f}),
         1,
         false,
         1,
         {},
         after(p, age1, 0.75f, 0.0f, 0.625f),
         0},
        {"divisor 100 moves by a hundredth, quotient in double",
         p,
         uniformField(3, {1, 1, 1}),
         100,
         false,
         1,
         {},
         after(p, age1, 0.25999999046325684f, -0.49000000953674316f, 0.13500000536441803f),
         0},
        {"a move out of the cube is reborn only at the next step",
         p,
         uniformField(1, {2.0f}),
         1,
         false,
         1,
         {},
         after(p, age1, 2.25f, -0.5f, 0.125f),
         0},
        {"an infinite sample throws the particle to infinity",
         p,
         uniformField(1, {inf}),
         1,
         false,
         1,
         {},
         after(p, age1, inf, -0.5f, 0.125f),
         0},
        {"... and it is reborn at the next step",
         p,
         uniformField(1, {inf}),
         1,
         false,
         2,
         {},
         firstBorn,
         1},
        {"tracker faces are inclusive",
         at(0.375f, 0.625f, 0.5f),
         noField(),
         100,
         false,
         1,
         {faces},
         tinted(after(at(0.375f, 0.625f, 0.5f), age1, 0.375f, 0.625f, 0.5f), faces),
         0},
        {"tracker bounds in double: 0.25 is below the box",
         at(0.25f, 0.3f, 0.3f),
         noField(),
         100,
         false,
         1,
         {narrow},
         after(at(0.25f, 0.3f, 0.3f), age1, 0.25f, 0.3f, 0.3f),
         0},
        {"tracker bounds in double: the next float is inside",
         at(justAbove025, 0.3f, 0.3f),
         noField(),
         100,
         false,
         1,
         {narrow},
         tinted(after(at(justAbove025, 0.3f, 0.3f), age1, justAbove025, 0.3f, 0.3f), narrow),
         0},
        {"tracker bounds in double: 0.35000002 is above the box",
         at(0.3f, justAbove035, 0.3f),
         noField(),
         100,
         false,
         1,
         {narrow},
         after(at(0.3f, justAbove035, 0.3f), age1, 0.3f, justAbove035, 0.3f),
         0},
        {"tracker bounds in double: 0.35 is inside",
         at(0.3f, 0.3f, 0.35f),
         noField(),
         100,
         false,
         1,
         {narrow},
         tinted(after(at(0.3f, 0.3f, 0.35f), age1, 0.3f, 0.3f, 0.35f), narrow),
         0},
        {"the highest tracker wins",
         p,
         noField(),
         100,
         false,
         1,
         {noBox, green, noBox, blue, noBox},
         tinted(after(p, age1, 0.25f, -0.5f, 0.125f), blue),
         0},
        {"an earlier tracker does not override a later one",
         p,
         noField(),
         100,
         false,
         1,
         {blue, green},
         tinted(after(p, age1, 0.25f, -0.5f, 0.125f), green),
         0},
        {"the tint stays after leaving the tracker",
         at(0, 0, 0),
         uniformField(1, {0.5f}),
         1,
         false,
         2,
         {{{0, 0, 0}, {0.1f, 0.1f, 0.1f}, {0.9f, 0.1f, 0.1f}}},
         tinted(after(at(0, 0, 0), age2, 1.0f, 0, 0), {{0, 0, 0}, {0, 0, 0}, {0.9f, 0.1f, 0.1f}}),
         0},
        {"rebirth restores grey and highlight 1",
         tinted(lifetime(p, 10), red),
         noField(),
         100,
         false,
         1,
         {red},
         firstBorn,
         1},
    };
}

TEST(Step, OneParticleCases) {
    for (const Case& c : cases()) {
        // Five trackers with three values each, packed as x, y, z (or red, green, blue) per
        // tracker.
        float centers[15], halfSizes[15], colors[15];
        for (int t = 0; t < TrackerCount; ++t) {
            // Unused slots must still hold a box, since the step is given full arrays; noBox
            // starts at 4.95 on each axis, out of reach of a particle in the cube.
            const Box& b = t < static_cast<int>(c.boxes.size()) ? c.boxes[t] : noBox;
            for (int a = 0; a < 3; ++a) {
                centers[3 * t + a] = b.center[a];
                halfSizes[3 * t + a] = b.halfSize[a];
                colors[3 * t + a] = b.color[a];
            }
        }
        // The inputs hold plain pointers into the case and the arrays above, which outlive the
        // calls below. Fields not set here, such as method and missing, keep their defaults.
        StepInputs in;
        in.samples = c.field.present ? c.field.samples.data() : nullptr;
        in.components = c.field.components;
        in.U = c.field.U;
        in.V = c.field.V;
        in.W = c.field.W;
        in.velocityDivisor = c.divisor;
        in.paused = c.paused;
        in.trackerCenters = centers;
        in.trackerHalfSizes = halfSizes;
        in.trackerColors = colors;
        for (StepForm form : availableStepForms()) {
            SCOPED_TRACE(c.name + " (" + stepFormName(form) + ")");
            // Reset for each form, not once per case: a rebirth draws from this shared state, and
            // a second form would otherwise get a different particle than firstBorn.
            setParticleGeneratorState(1);
            // The step changes the particle in place, so each form starts from its own copy.
            Particle q = c.start;
            int64_t reborn = 0;
            for (int s = 0; s < c.steps; ++s) {
                reborn += runStep(form, &q, 1, in);
            }
            EXPECT_EQ(reborn, c.reborn);
            // The state must move exactly when a rebirth is expected. A form that drew numbers
            // without using them would pass the particle check but shift later births in a longer
            // run.
            EXPECT_EQ(particleGeneratorState() != 1, c.reborn > 0);
            EXPECT_TRUE(sameBytes(&q, &c.expected, 1))
                << "got lifetime " << q.lifetime << " age " << q.age << " highlight " << q.highlight
                << " color " << q.color[0] << " " << q.color[1] << " " << q.color[2] << " position "
                << q.position[0] << " " << q.position[1] << " " << q.position[2];
        }
    }
}

// With a count of zero the particle pointer may be null, no rebirth is reported and the generator
// stays untouched, in each available form.
TEST(Step, EmptyArrayDoesNothing) {
    float trackers[15] = {};
    StepInputs in;
    // One zeroed array can serve as centers, half sizes and colors because there is no particle to
    // test against them.
    in.trackerCenters = in.trackerHalfSizes = in.trackerColors = trackers;
    for (StepForm form : availableStepForms()) {
        setParticleGeneratorState(1);
        EXPECT_EQ(runStep(form, nullptr, 0, in), 0);
        EXPECT_EQ(particleGeneratorState(), 1u);
    }
}

}  // namespace

// The plain step finds a particle's node in whole numbers (nearestNodeInside); every other
// form clamps in double (nearestPlace). Inside the cube both give the same node, up to the
// last float below 1, where u * size rounds up to size.
TEST(NodeLocator, InsideTheCubeBothFormsFindTheSameNode) {
    // This is 1 - 2^-24, the largest coordinate that still counts as inside.
    const float belowOne = std::nextafter(1.0f, 0.0f);
    // The largest size is 2^24. In double, belowOne times it is exactly 2^24 - 1, the last node.
    for (const int32_t size : {1, 2, 3, 7, 64, 1000, 1 << 20, 16777216}) {
        SCOPED_TRACE(size);
        const double sizeD = size;
        const int64_t last = size - 1;
        // These are coordinates already scaled to 0..1, not positions. 0.5 falls right on a node
        // boundary for even sizes, and 0.7f is slightly less than 0.7, so at size 1000 it gives
        // 699.99999 and node 699, not 700.
        for (const float u : {0.0f, 1e-30f, 0.25f, 0.5f, 0.7f, 0.999f, belowOne}) {
            const double ud = u;
            EXPECT_EQ(nearestNodeInside(ud, sizeD, last),
                      static_cast<int64_t>(nearestPlace(ud, sizeD, sizeD - 1.0)))
                << u;
        }
        // Checked against the known answer as well, since the comparison above would also pass if
        // both forms were wrong in the same way.
        EXPECT_EQ(nearestNodeInside(static_cast<double>(belowOne), sizeD, last), last);
    }
    // Outside [0, 1) only the clamped form holds: a NaN and a negative coordinate go to node
    // 0, one past the far face to the last node.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with a NaN are false, so the result depends on how the clamp is written;
    // rearranging its minimum and maximum can let the NaN through.
    EXPECT_EQ(nearestPlace(nan, 64.0, 63.0), 0.0);
    EXPECT_EQ(nearestPlace(-0.5, 64.0, 63.0), 0.0);
    // 1e300 does not fit any integer type, so the clamp has to come before a conversion to a node
    // number.
    EXPECT_EQ(nearestPlace(1e300, 64.0, 63.0), 63.0);
}
