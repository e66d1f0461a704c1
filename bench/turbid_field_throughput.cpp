// Turbid fields on the processor, for one owner of n random samples (leaf
// cap 64): the field build; lookups per second for N queries in one call
// against N calls of one query (each call resolves the token: the
// reference, timed over at most 100 calls); and the thermal source's
// spectral pass (the source build less the plain build) by band count
// against the same sums made by testing every cell for every sample (the
// reference, up to 10^4 samples).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/illumination/planck_radiance.h"
#include "common/turbid/turbid_field_lookup.h"
#include "common/turbid/turbid_spectral_source.h"
#include "tests/cpp/common/turbid/turbid_field_fixtures.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Measures three things in turn on synthetic scenes and prints a table for each: the field build,
// batched against single lookups, and the spectral pass of the thermal source. Each sample count
// gets a Scene, which fills the fixture's samples from a fixed seed, keeps their positions and
// normals as query points and publishes a state that the builds start from. best_of times the work
// through seconds_since and keeps the shortest run. The spectral pass is not timed directly: it is
// the source build less the plain build, set against the brute-force sums of reference_pass.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Returns the shortest run in seconds. Whatever f produces has to leave through its captures, and
// work done in destroying its temporaries is timed too.
template <class F>
double best_of(int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

struct Scene {
    test::FieldScene fixture;
    turbid::TurbidStateToken state;
    // Three floats per sample in sample order, so query i starts at element 3 * i; the one-by-one
    // lookups in main step through the arrays that way.
    std::vector<float> positions, normals;  // the samples', as queries every field answers

    explicit Scene(uint32_t samples) : fixture(1, samples, 64) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::normal_distribution<float> g;
        for (auto& s : fixture.samples()) {
            // The third coordinate is a product of two uniform draws, so its mean is 0.25 instead
            // of 0.5 and the samples crowd towards low values, giving an uneven density.
            s.position = {u(rng), u(rng), u(rng) * u(rng)};
            // Three independent normal draws scaled to unit length give directions spread evenly
            // over the sphere.
            float n[3] = {g(rng), g(rng), g(rng)};
            const float r = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            s.normal = {n[0] / r, n[1] / r, n[2] / r};
            positions.insert(positions.end(), s.position.begin(), s.position.end());
            normals.insert(normals.end(), s.normal.begin(), s.normal.end());
        }
        // reference_pass repeats these values as literals (0.5, 280 + i % 40 and 285), so a change
        // here must be made there too. Sample 45, for example, gets 280 + 5 = 285.
        state = fixture.publish_values(
            turbid::TurbidWorkflowStage::kEnergyBalance, [](std::size_t) { return 0.5f; },
            [](std::size_t f, std::size_t i) { return f == 6 ? 280.0f + i % 40 : 1.0f; },
            [](std::size_t f, std::size_t) { return f == 6 ? 285.0f : 1.0f; });
    }
};

// The spectral sums as the pass made them before it walked the tree: each
// sample's emission once, then every cell of its owner tested for it.
double reference_pass(const backend::OwnedTurbidField& f, const backend::TurbidDomainStorage::Resident& r,
                      uint64_t bands) {
    // Laid out by cell, then by 32 orientation bins, then by band: cell 2, bin 5, band 3 of 16 is
    // element (2 * 32 + 5) * 16 + 3 = 1107. emission is scratch space, overwritten for each
    // sample.
    std::vector<double> front(f.cells.size() * 32 * bands), weight(f.cells.size() * 32), emission(bands);
    for (std::size_t i = 0; i < r.accepted.samples.size(); ++i) {
        const auto& s = r.accepted.samples[i];
        const int bin = backend::turbid_field_orientation_bin(s.normal[0], s.normal[1], s.normal[2]);
        // Only the first owner's bounds are used, which holds because Scene makes a single owner.
        const backend::TurbidFieldCoordinates q = backend::quantise_turbid_field_position(s.position.data(), f.owner_bounds[0]);
        for (uint64_t b = 0; b < bands; ++b) {
            emission[b] = s.weight * 0.98 *
                          (0.5 * planck_spectral_radiance(8000.0 + b, 280.0 + i % 40) +
                           0.5 * planck_spectral_radiance(8000.0 + b, 285.0));
        }
        for (std::size_t c = 0; c < f.cells.size(); ++c) {
            // A cell holds the sample when the sample's code, cut to the cell's depth, equals the
            // cell's own. The loop goes on after a match, since cells of different depths can hold
            // the same sample.
            if (backend::turbid_field_morton_prefix(q, f.cells[c].depth) != f.cells[c].morton_code) continue;
            weight[c * 32 + bin] += s.weight;
            for (uint64_t b = 0; b < bands; ++b) front[(c * 32 + bin) * bands + b] += emission[b];
        }
    }
    // Returning one element of each array gives the sums a use in the caller; it needs a field
    // with at least one cell.
    return front[0] + weight[0];
}

}  // namespace

int main() {
    std::printf("%8s %7s %10s\n", "samples", "cells", "build ms");
    for (const uint32_t n : {1000u, 10000u, 100000u}) {
        Scene s(n);
        uint64_t cells = 0;
        const double t = best_of(3, [&] {
            cells = backend::stage_turbid_field(s.fixture.scene, s.state, {}, 1ull << 40).fields.fields.begin()->second.cells.size();
        });
        std::printf("%8u %7llu %10.3f\n", n, static_cast<unsigned long long>(cells), t * 1e3);
    }

    std::printf("\n%8s %7s %7s %14s %14s %8s\n", "samples", "cells", "N", "lookups/s", "one by one/s", "ratio");
    for (const uint32_t n : {1000u, 100000u}) {
        Scene s(n);
        const backend::TurbidFieldToken token = s.fixture.build(s.state, 1ull << 40);
        const uint64_t cells = s.fixture.field(token).cells.size();
        for (const uint64_t queries : {100ull, 10000ull}) {
            // A scene has only n query points, so 10000 queries on 1000 samples become 1000.
            const uint64_t count = std::min<uint64_t>(queries, n);
            const auto all = [&] {
                backend::lookup_turbid_field(s.fixture.scene, token, s.positions.data(), s.normals.data(), count,
                                             backend::TurbidFieldSourceKind::kSource, {});
            };
            const uint64_t calls = std::min<uint64_t>(count, 100);  // per call, as N calls would take
            const auto one_by_one = [&] {
                for (uint64_t i = 0; i < calls; ++i) {
                    backend::lookup_turbid_field(s.fixture.scene, token, s.positions.data() + 3 * i,
                                                 s.normals.data() + 3 * i, 1, backend::TurbidFieldSourceKind::kSource, {});
                }
            };
            const double batched = best_of(3, all), single = best_of(1, one_by_one);
            // The rates use different query counts, so the ratio compares time per query. If 1000
            // batched queries take 0.01 s and 100 single ones 0.1 s, it is 0.001 s * 100000 per
            // second = 100.
            std::printf("%8u %7llu %7llu %14.0f %14.0f %8.1f\n", n, static_cast<unsigned long long>(cells),
                        static_cast<unsigned long long>(count), count / batched, calls / single, single / calls * count / batched);
        }
    }

    std::printf("\n%8s %7s %6s %10s %10s %12s %8s\n", "samples", "cells", "bands", "build ms", "pass ms",
                "every cell ms", "ratio");
    for (const uint32_t n : {1000u, 10000u, 100000u}) {
        Scene s(n);
        for (const uint64_t bands : {1ull, 16ull, 128ull}) {
            std::vector<float> wavelengths(bands);
            for (uint64_t b = 0; b < bands; ++b) wavelengths[b] = 8000.0f + b;
            // The same 0.98 is a literal in reference_pass, as are the wavelengths 8000 + b; both
            // sides must agree to form the same sums.
            const std::vector<float> emissivity = {0.98f};
            const backend::TurbidThermalSourceInputs in{s.state, {wavelengths.data(), {bands}}, {emissivity.data(), {1}},
                                                        1ull << 40};
            const double build = best_of(3, [&] { backend::stage_turbid_field(s.fixture.scene, s.state, {}, 1ull << 40); });
            backend::TurbidFieldStage stage;
            // The stage is kept outside the lambda because the reference below needs the cells of
            // the field it built.
            const double source = best_of(3, [&] { stage = backend::stage_turbid_thermal_source(s.fixture.scene, in); });
            const backend::OwnedTurbidField& f = stage.fields.fields.at(stage.token.field_id);
            // The two times come from separate runs, so noise can make the difference negative
            // when the pass is short; it is then taken as zero.
            const double pass = std::max(source - build, 0.0);
            // The reference tests each sample against each cell, so its cost grows with their
            // product; the largest scene prints dashes instead.
            if (n > 10000) {
                std::printf("%8u %7zu %6llu %10.3f %10.3f %12s %8s\n", n, f.cells.size(),
                            static_cast<unsigned long long>(bands), build * 1e3, pass * 1e3, "-", "-");
                continue;
            }
            volatile double sink = 0;
            const double every = best_of(1, [&] {
                sink = reference_pass(f, s.fixture.scene.domains.resident(test::kFieldDomain), bands);
            });
            std::printf("%8u %7zu %6llu %10.3f %10.3f %12.3f %8.1f\n", n, f.cells.size(),
                        static_cast<unsigned long long>(bands), build * 1e3, pass * 1e3, every * 1e3, every / pass);
        }
    }
    return 0;
}
