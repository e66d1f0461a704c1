// OptiX turbid residency on the emulated device: a field of 16 owners x
// 16384 samples (leaf cap 64) mirrored with its bins filled by the field
// kernels, against the processor's build of the same field (cells and bins);
// and commits of 100 domains (new, then the same store again), against the
// same commits of a scene that keeps no device buffers.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "common/turbid/turbid_domain_commit.h"
#include "optix/device/cuda_emulation.h"
#include "tests/cpp/optix/turbid/optix_turbid_scene.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Shortest wall time of `repeats` calls, in seconds. Whatever `f` builds and discards is part of
// the time.
template <class F>
double best_seconds(int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

backend::TurbidDomainStorage hundred_domains() {
    backend::TurbidDomainStorage store;
    // Domain d gets the ids 10 + d and 1000 + d: the last one has 109 and 1099. `hundred_ids` must
    // list the same 10 to 109, as both go into one commit.
    for (uint32_t d = 0; d < 100; ++d) test::OptixTurbidScene::add_domain(store, 10 + d, 1000 + d, 2, 64, 64, 2 * d);
    return store;
}

std::vector<uint64_t> hundred_ids() {
    std::vector<uint64_t> ids;
    for (uint64_t d = 0; d < 100; ++d) ids.push_back(10 + d);
    return ids;
}

}  // namespace

int main() {
    if (dlopen(TARN_BENCH_NVOPTIX_LIBRARY, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        std::printf("OptiX test library not found: %s\n", dlerror());
        return 1;
    }
    cuda::emulation::reset();
    OptiXContext context(0, "");
    {
        test::OptixTurbidScene scene(context);
        // The order matters: the state is committed on top of the domain, and its token is what
        // `field_stage` builds from. The domain holds 16 * 16,384 = 262,144 samples.
        scene.commit_domain(16, 16384, 64);
        const turbid::TurbidStateToken state = scene.commit_state();
        const double host = best_seconds(3, [&] { (void)scene.field_stage(state); });
        // Built once more outside the timing, since the timed runs discard their results and the
        // commit below consumes a stage.
        backend::TurbidFieldStage stage = scene.field_stage(state);
        // Counted before the commit, because the fields are moved from there.
        const uint64_t cells = stage.fields.fields.at(stage.token.field_id).cells.size();
        // Timed once, not best of three: the commit uses up its stage.
        const auto t0 = Clock::now();
        scene.s.commit_turbid_fields(std::move(stage.fields));
        const double device = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("field of 16 x 16384 samples (%llu cells): host build %.1f ms, emulated device assembly %.1f ms "
                    "(%.2f x the host build)\n",
                    static_cast<unsigned long long>(cells), host * 1e3, device * 1e3, device / host);
    }
    {
        const backend::TurbidDomainStorage store = hundred_domains();
        const std::vector<uint64_t> ids = hundred_ids();
        // Minima over the rounds, one for each kind of commit; the large start values give way to
        // the first measurement.
        double first_device = 1e300, again_device = 1e300, first_host = 1e300, again_host = 1e300;
        for (int r = 0; r < 3; ++r) {
            // A new scene in every round, so that the first commit meets no domains from an
            // earlier round and the second finds those just committed.
            test::OptixTurbidScene scene(context);
            auto t0 = Clock::now();
            // The commit takes a temporary copy, which leaves `store` intact for the next one.
            // Making the copy is inside the timing, but equally so in all four measurements, so it
            // pulls the ratios towards 1.
            scene.s.commit_turbid_domains(backend::TurbidDomainStorage(store), ids);
            first_device = std::min(first_device, std::chrono::duration<double>(Clock::now() - t0).count());
            t0 = Clock::now();
            scene.s.commit_turbid_domains(backend::TurbidDomainStorage(store), ids);
            again_device = std::min(again_device, std::chrono::duration<double>(Clock::now() - t0).count());

            // The counterpart without device buffers, also new in every round and given the same
            // two commits.
            backend::TurbidSceneResidency plain("CPU");
            t0 = Clock::now();
            backend::commit_turbid_domains(plain, backend::TurbidDomainStorage(store), ids);
            first_host = std::min(first_host, std::chrono::duration<double>(Clock::now() - t0).count());
            t0 = Clock::now();
            backend::commit_turbid_domains(plain, backend::TurbidDomainStorage(store), ids);
            again_host = std::min(again_host, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        // Each ratio sets a device commit against the host commit of the same kind: new against
        // new, again against again.
        std::printf("100-domain commit: new %.2f ms (%.2f x without device buffers), again %.2f ms (%.2f x)\n",
                    first_device * 1e3, first_device / first_host, again_device * 1e3, again_device / again_host);
    }
    cuda::emulation::reset();
    return 0;
}
