// The step on the Earth, against answers known in closed form: a wind that blows round the
// globe along a parallel, the longitude that shortens with the latitude, the polar cells,
// and a field half of which is missing. Every form of the step gives the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/FieldPlace.h"
#include "geo/StepEarth.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim_support.h"

namespace {

// A global grid of `step` degrees: longitudes 0 .. 360 - step, latitudes -90 .. 90.
FieldPlace globalGrid(double step, int32_t components = 2) {
    AxisCoordinate axes[3];
    const int32_t U = static_cast<int32_t>(std::lround(360.0 / step));
    const int32_t V = static_cast<int32_t>(std::lround(180.0 / step)) + 1;
    for (int32_t i = 0; i < U; ++i) axes[0].values.push_back(i * step);
    for (int32_t j = 0; j < V; ++j) axes[1].values.push_back(-90.0 + j * step);
    axes[0].units = "degrees_east";
    axes[1].units = "degrees_north";
    VectorField shape;
    shape.U = U;
    shape.V = V;
    shape.W = 1;
    shape.components = components;
    return fieldPlaceOf(axes, std::vector<std::string>(components, "m s-1"), shape);
}

// y of latitude `degrees` on `place`'s grid (node at the centre of its cell).
// The cause of a misuse `problem`, "" for none (and a failure for a problem of another kind).
std::string misuseCause(const std::optional<Problem>& problem) {
    if (!problem) {
        return "";
    }
    EXPECT_EQ(problem->status, ExitStatus::misuse) << problem->cause;
    EXPECT_EQ(problem->subject, "") << problem->cause;
    return problem->cause;
}

float yOfLatitude(const FieldPlace& place, double degrees) {
    const GridGeometry& g = place.geometry;
    return static_cast<float>(-1.0 + 2.0 * (degrees - g.southEdge) / (place.V * g.latitudeStep));
}

std::vector<float> uniformWind(const FieldPlace& place, float u, float v) {
    std::vector<float> samples;
    for (int64_t n = 0; n < int64_t{place.U} * place.V; ++n) {
        samples.push_back(u);
        samples.push_back(v);
    }
    return samples;
}

StepInputs inputsOver(const FieldPlace& place, const std::vector<float>& samples, double seconds) {
    StepInputs in;
    in.samples = samples.data();
    in.components = 2;
    in.U = place.U;
    in.V = place.V;
    in.W = 1;
    in.births = Births::Plane;
    in.earth = stepEarthFor(place, seconds);
    return in;
}

// Particles that never expire, at the given latitudes, spread in longitude.
std::vector<Particle> longLived(const FieldPlace& place, const std::vector<double>& latitudes,
                                int perLatitude) {
    std::vector<Particle> particles;
    for (double latitude : latitudes) {
        for (int n = 0; n < perLatitude; ++n) {
            const float x = -1.0f + 2.0f * static_cast<float>(n) / static_cast<float>(perLatitude);
            particles.push_back(makeParticle(100000000, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, x,
                                             yOfLatitude(place, latitude), 0.0f));
        }
    }
    return particles;
}

}  // namespace

TEST(StepEarth, CosineAndWrapArithmetic) {
    for (double degrees = -90.0; degrees <= 90.0; degrees += 0.25) {
        const double phi = degrees * M_PI / 180.0;
        EXPECT_NEAR(earthCosine(phi), std::cos(phi), 4e-16) << degrees;
    }
    const struct {
        double x, wrapped;
    } cases[] = {{-1.0, -1.0}, {0.5, 0.5},   {1.0, -1.0}, {1.25, -0.75},
                 {-1.5, 0.5},  {2.75, 0.75}, {3.5, 1.5},  {-3.5, -1.5}};
    for (const auto& c : cases) {
        EXPECT_EQ(wrappedX(c.x), c.wrapped) << c.x;
    }
    EXPECT_EQ(storedWrappedX(std::nextafter(1.0, 0.0)), -1.0f);  // rounds up to 1: the seam
    EXPECT_TRUE(std::isnan(wrappedX(std::nan(""))));
}

// What the coordinates of a 2.5-degree global grid give the step: the wrap, the polar rows,
// and the metric of an hour at 1 m/s.
TEST(StepEarth, GlobalGridGeometry) {
    const FieldPlace place = globalGrid(2.5);
    ASSERT_EQ(place.U, 144);
    ASSERT_EQ(place.V, 73);
    EXPECT_TRUE(place.geometry.wraps);
    EXPECT_DOUBLE_EQ(place.geometry.southEdge, -91.25);
    const StepEarth earth = stepEarthFor(place, 3600.0);
    EXPECT_TRUE(earth.wrapX);
    EXPECT_TRUE(earth.metric && earth.sphere);
    // The first and last rows of cells, whose centres are the poles, are polar.
    EXPECT_FLOAT_EQ(earth.southU, 1.0f / 73.0f);
    EXPECT_FLOAT_EQ(earth.northU, 72.0f / 73.0f);
    // One hour at 1 m/s along the equator: 3600 m of 2 pi R over 2 cube units.
    EXPECT_NEAR(earth.scale[0], 2.0 * 3600.0 / (2.0 * M_PI * 6371000.0), 1e-18);
    // A regional grid, modulo or not, does not wrap; a grid of lengths has no sphere.
    FieldPlace regional = place;
    regional.geometry.wraps = false;
    EXPECT_FALSE(stepEarthFor(regional, 3600.0).wrapX);
    EXPECT_EQ(misuseCause(stepDurationProblem(place, "winds.nc")), "");
    FieldPlace unitless = place;
    unitless.units = {"degC", "degC"};
    EXPECT_EQ(misuseCause(stepDurationProblem(unitless, "sea.nc")),
              "--dt needs a velocity in units of speed (m/s, cm/s, km/h, knots); sea.nc has "
              "units 'degC', 'degC'");
    EXPECT_EQ(stepDurationNote(place, "winds.nc"), "");
    FieldPlace levels = place;
    levels.W = 17;
    levels.components = 3;
    levels.units.push_back("Pa s-1");
    EXPECT_EQ(misuseCause(stepDurationProblem(levels, "air.nc")), "");
    EXPECT_EQ(stepDurationNote(levels, "air.nc"),
              "air.nc: with --dt the particles do not move up or down: the vertical velocity "
              "is in no unit of speed");
    EXPECT_EQ(stepEarthFor(levels, 3600.0).scale[2], 0.0);
    levels.units.back() = "m/s";
    EXPECT_EQ(stepDurationNote(levels, "air.nc"),
              "air.nc: with --dt the particles do not move up or down: z's coordinate is no "
              "length in m or km");
    FieldPlace nowhere = place;
    nowhere.geometry = GridGeometry{};
    EXPECT_EQ(misuseCause(stepDurationProblem(nowhere, "box.nc")),
              "--dt needs x and y to be a longitude and a latitude, or lengths in m or km; "
              "box.nc has no such coordinates");
}

// A uniform eastward wind round a global grid for many laps: no particle is reborn by the
// seam (as many as in a calm field: none), every latitude stays to the bit, and a lap takes
// 2 pi R cos(latitude) / u; an eastward step at 60 degrees is twice the equator's.
TEST(StepEarth, EastwardWindLapsTheGlobe) {
    const FieldPlace place = globalGrid(2.5);
    const double u = 25.0, seconds = 3600.0;
    const std::vector<float> wind = uniformWind(place, static_cast<float>(u), 0.0f);
    const std::vector<float> calm = uniformWind(place, 0.0f, 0.0f);
    const std::vector<double> latitudes = {0.0, 30.0, 60.0, -45.0};
    const int perLatitude = 37;  // more than a lane block, and a tail
    for (const StepForm& form : availableStepForms()) {
        SCOPED_TRACE(stepFormName(form));
        for (const StepMethod method :
             {StepMethod{}, StepMethod{Sampling::Linear, Integrator::Rk4}}) {
            SCOPED_TRACE(integratorName(method.integrator));
            StepInputs in = inputsOver(place, wind, seconds);
            in.method = method;
            StepInputs still = inputsOver(place, calm, seconds);
            still.method = method;
            std::vector<Particle> particles = longLived(place, latitudes, perLatitude);
            std::vector<Particle> calmParticles = particles;
            const std::vector<Particle> start = particles;
            // Laps counted by the wraps: x falls by more than a cube side's half.
            std::vector<int> laps(particles.size(), 0);
            const int steps = 4000;
            int64_t reborn = 0, rebornCalm = 0;
            for (int s = 0; s < steps; ++s) {
                std::vector<float> before;
                for (const Particle& p : particles) before.push_back(p.position[0]);
                reborn +=
                    runStep(form, particles.data(), static_cast<int32_t>(particles.size()), in);
                rebornCalm += runStep(form, calmParticles.data(),
                                      static_cast<int32_t>(calmParticles.size()), still);
                for (size_t n = 0; n < particles.size(); ++n) {
                    laps[n] += particles[n].position[0] < before[n] - 1.0f ? 1 : 0;
                }
            }
            EXPECT_EQ(reborn, rebornCalm);
            EXPECT_EQ(reborn, 0);
            for (size_t n = 0; n < particles.size(); ++n) {
                const double latitude = latitudes[n / perLatitude];
                ASSERT_EQ(particles[n].position[1], start[n].position[1]) << latitude;
                // The distance gone, in laps, against the closed form.
                const double gone =
                    laps[n] + (particles[n].position[0] - start[n].position[0]) / 2.0;
                const double lap = 2.0 * M_PI * 6371000.0 * std::cos(latitude * M_PI / 180.0) / u;
                EXPECT_NEAR(gone, steps * seconds / lap, 1e-4 * steps * seconds / lap) << latitude;
            }
        }
    }
    // One step from the same x at 60 degrees and at the equator.
    StepInputs in = inputsOver(place, wind, seconds);
    std::vector<Particle> pair = longLived(place, {0.0, 60.0}, 1);
    pair[0].position[0] = pair[1].position[0] = 0.0f;  // where a float step is finest
    stepParticlesReference(pair.data(), 2, in);
    const double equator = pair[0].position[0], sixty = pair[1].position[0];
    EXPECT_NEAR(sixty / equator, 2.0, 1e-5);
}

// Every form gives the same bytes on the Earth: the wrap across the seam with trilinear
// sampling, the polar rows (never a NaN or an infinity), stage fields of their own, and a
// field whose west half is missing, where no particle is ever seen.
TEST(StepEarth, EveryFormAgreesAndNothingStandsOnMissingData) {
    const FieldPlace place = globalGrid(10.0);
    std::vector<float> wind;
    std::vector<float> later;
    for (int32_t j = 0; j < place.V; ++j) {
        for (int32_t i = 0; i < place.U; ++i) {
            wind.push_back(static_cast<float>(-20.0 + 0.7 * i));  // westward at first, then east
            wind.push_back(static_cast<float>(6.0 * std::sin(0.3 * i + j)));
            later.push_back(wind[wind.size() - 2] * 0.5f);
            later.push_back(wind.back() + 1.0f);
        }
    }
    std::vector<float> halfMissing = wind;
    for (int32_t j = 0; j < place.V; ++j) {
        for (int32_t i = 0; i < place.U / 2; ++i) {
            const size_t node = static_cast<size_t>(j * place.U + i) * 2;
            halfMissing[node] = halfMissing[node + 1] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    for (const bool missing : {false, true}) {
        for (const StepMethod method :
             {StepMethod{}, StepMethod{Sampling::Linear, Integrator::Euler},
              StepMethod{Sampling::Linear, Integrator::Rk4}}) {
            SCOPED_TRACE(std::string(missing ? "west half missing, " : "") +
                         samplingName(method.sampling) + " " + integratorName(method.integrator));
            StepInputs in = inputsOver(place, missing ? halfMissing : wind, 6 * 3600.0);
            in.method = method;
            in.missing = missing;
            in.lifetimes = {20, 40};
            if (!missing) {
                in.middleSamples = later.data();
                in.endSamples = later.data();
            }
            std::vector<std::vector<Particle>> results;
            std::vector<int64_t> reborn;
            for (const StepForm& form : availableStepForms()) {
                setParticleGeneratorState(1);
                const std::unique_ptr<Particle[]> born = spawnParticlesIn(1000, in);
                std::vector<Particle> particles(born.get(), born.get() + 1000);
                int64_t count = 0;
                for (int s = 0; s < 300; ++s) {
                    count += runStep(form, particles.data(), 1000, in);
                    for (const Particle& p : particles) {
                        ASSERT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]));
                        ASSERT_TRUE(p.position[0] >= -1.0f && p.position[0] < 1.0f);
                        if (missing) {
                            ASSERT_GE(p.position[0], 0.0f) << "a particle on missing data";
                        }
                    }
                }
                results.push_back(particles);
                reborn.push_back(count);
            }
            for (size_t f = 1; f < results.size(); ++f) {
                for (int n = 0; n < 1000; ++n) {
                    if (!sameBytes(&results[f][n], &results[0][n], 1)) {
                        const Particle& a = results[f][n];
                        const Particle& b = results[0][n];
                        ADD_FAILURE() << n << ": " << a.lifetime << " " << a.age << " "
                                      << a.position[0] << " " << a.position[1] << " " << a.color[0]
                                      << " vs " << b.lifetime << " " << b.age << " "
                                      << b.position[0] << " " << b.position[1] << " " << b.color[0];
                        break;
                    }
                }
                EXPECT_EQ(reborn[f], reborn[0]);
                EXPECT_TRUE(sameBytes(results[f].data(), results[0].data(), 1000));
            }
        }
    }
}
