#pragma once
// How the forward and flux renderers spread their photons over threads:
// batches of 1,000,000 photons, each on a fresh team of workers that take
// runs of photon indices from a shared counter, with progress reported
// on the calling thread after every batch; and the reduction of the workers'
// own tallies once all batches are done.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "embree/integrators/photons/forward_photon_source.h"
#include "embree/integrators/shared/progress_callback.h"
#include "embree/integrators/shared/worker_team.h"
#include "embree/scene_rays.h"

namespace tarn::embree {

inline constexpr int64_t kPhotonBatch = 1'000'000;
// Photons a worker takes from the counter at once: enough that the counter is
// not contended, few enough that the last ones of a batch are shared out.
inline constexpr int32_t kPhotonRun = 64;

// A worker's reusable photon record (its weights keep their storage), on a
// cache line of its own.
struct alignas(64) WorkerPhoton {
    ForwardPhoton photon;
};

inline float milliseconds_between(std::chrono::system_clock::time_point start,
                                  std::chrono::system_clock::time_point end) noexcept {
    return static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1e6);
}

// Calls trace(worker, photon_index) for every index below `num_photons`. A
// failure in a worker stops its batch, joins the batch's workers and is
// rethrown here; `progress` runs between batches, on this thread, so its
// failure ends the run with no worker left. Elapsed times are measured from
// `start`. The walks of every `rays` through the tiles of a periodic scene
// end early on such a stop too.
template <class Trace>
void run_photon_batches(int64_t num_photons, int threads, const ProgressCallback& progress,
                        std::chrono::system_clock::time_point start, std::initializer_list<SceneRays*> rays,
                        Trace&& trace) {
    const auto set_walk_stop = [&](const WalkStop& stop) {
        for (SceneRays* r : rays) r->set_walk_stop(stop);
    };
    for (int64_t first = 0; first < num_photons; first += kPhotonBatch) {
        const int64_t count = std::min(kPhotonBatch, num_photons - first);
        std::atomic<int32_t> next{0};
        WorkerTeam team;
        set_walk_stop(WalkStop(&team.stop));
        team.run(threads, [&](int t) {
            for (int32_t c = next.fetch_add(kPhotonRun); c < count; c = next.fetch_add(kPhotonRun)) {
                const int64_t end = std::min<int64_t>(c + kPhotonRun, count);
                for (int64_t i = c; i < end; ++i) {
                    if (team.stop.load(std::memory_order_relaxed)) return;
                    trace(t, first + i);
                }
            }
        });
        set_walk_stop(WalkStop());
        if (progress)
            progress(first + count, num_photons, milliseconds_between(start, std::chrono::system_clock::now()));
    }
}

// One tally summed over the workers' copies in worker order, in double, as floats.
template <class Tallies>
std::vector<float> reduce_thread_tallies(const std::vector<Tallies>& copies, std::vector<double> Tallies::*field) {
    const std::size_t n = (copies.front().*field).size();
    std::vector<double> sum(n, 0.0);
    for (const Tallies& t : copies)
        for (std::size_t i = 0; i < n; ++i) sum[i] += (t.*field)[i];
    return std::vector<float>(sum.begin(), sum.end());
}

}  // namespace tarn::embree
