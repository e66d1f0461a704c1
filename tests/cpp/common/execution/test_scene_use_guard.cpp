/*
 * Exercises SceneUseGuard through its three scoped uses: reads, which share, and changes and runs,
 * which need the scene alone. A use that cannot start throws at once, and a granted one ends with
 * its scope, so the nested blocks set what is held while refusal() tries another use. The message
 * is compared too, as it depends on both the use held and the one asked for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/execution/scene_use_guard.h"

namespace {

using tarn::backend::SceneChange;
using tarn::backend::SceneRead;
using tarn::backend::SceneRun;
using tarn::backend::SceneUseGuard;

enum class Use { read, change, run };

// Returns the message of a refused use, or "" for a granted one. The object dies within its own
// branch, so a granted try leaves nothing held.
std::string refusal(SceneUseGuard& g, Use use) {
    try {
        if (use == Use::change) SceneChange c(g);
        else if (use == Use::run) SceneRun r(g);
        else SceneRead r(g);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

std::string refusal(SceneUseGuard& g, bool change) { return refusal(g, change ? Use::change : Use::read); }

TEST(SceneUseGuard, ReadersShareChangesAreAloneAndNobodyWaits) {
    SceneUseGuard g;
    {
        SceneRead a(g), b(g);
        EXPECT_EQ(refusal(g, true), tarn::backend::kSceneInUseMessage);
        EXPECT_EQ(refusal(g, false), "");  // a third reader is welcome
    }
    {
        SceneChange c(g);
        EXPECT_EQ(refusal(g, true), tarn::backend::kSceneChangingMessage);
        EXPECT_EQ(refusal(g, false), tarn::backend::kSceneChangingMessage);
    }
    // Every use ended: both kinds are allowed again, also after a refused one.
    EXPECT_EQ(refusal(g, true), "");
    EXPECT_EQ(refusal(g, false), "");
}

// A read or a run refused for a run hears that the scene is in use, not that
// it should change it later.
TEST(SceneUseGuard, ARunIsAloneAndRefusesEveryOtherUseAsInUse) {
    const std::string in_use = tarn::backend::kSceneInUseMessage, changing = tarn::backend::kSceneChangingMessage,
                      running = tarn::backend::kSceneRunningMessage;
    SceneUseGuard g;
    {
        SceneRun r(g);
        EXPECT_EQ(refusal(g, Use::read), running);
        // Only a change gets the in-use text; a run gets the running text even when, as below,
        // just a reader is in its way.
        EXPECT_EQ(refusal(g, Use::change), in_use);
        EXPECT_EQ(refusal(g, Use::run), running);
    }
    {
        SceneRead r(g);
        EXPECT_EQ(refusal(g, Use::run), running);
    }
    {
        SceneChange c(g);
        EXPECT_EQ(refusal(g, Use::run), changing);
    }
    for (const Use use : {Use::read, Use::change, Use::run}) EXPECT_EQ(refusal(g, use), "");
}

TEST(SceneUseGuard, ConcurrentReadersAndChangesNeverOverlap) {
    SceneUseGuard g;
    std::atomic<int> readers{0}, changes{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                try {
                    // At i = 0 threads 0 and 5 ask for a change and the other six read. A refused
                    // try is dropped, not repeated.
                    if ((t + i) % 5 == 0) {
                        SceneChange c(g);
                        // The counters move only while a use is held, so a nonzero one seen here
                        // means an overlap.
                        if (readers.load() != 0 || changes.fetch_add(1) != 0) overlap = true;
                        changes.fetch_sub(1);
                    } else {
                        SceneRead r(g);
                        readers.fetch_add(1);
                        if (changes.load() != 0) overlap = true;
                        readers.fetch_sub(1);
                    }
                } catch (const std::runtime_error&) {
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(overlap.load());
    // Granted only if no thread left a use behind.
    EXPECT_EQ(refusal(g, true), "");
}

}  // namespace
