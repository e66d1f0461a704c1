#!/usr/bin/env bash
# Runs a GoogleTest binary as N shards side by side, then prints each shard's
# output in turn; fails if any shard fails.
#
#   scripts/run_test_shards.sh N test-binary [arguments...]
#
# A cold run of the C++ suite spends two thirds of its time in the Vulkan
# driver's shader compiles, each on one core: shards keep every core busy.
set -uo pipefail
shards="$1"
shift
logs="$(mktemp -d)"
pids=()
stop() {
    kill "${pids[@]}" 2>/dev/null
    wait
    rm -rf "$logs"
    exit 130
}
trap stop INT TERM
report="${GTEST_OUTPUT:-}"
for ((i = 0; i < shards; i++)); do
    # A report directory (GTEST_OUTPUT=json:dir/) gets a file per shard, not one they all overwrite.
    [[ "$report" == */ ]] && export GTEST_OUTPUT="${report}shard-$$-$i.json"
    GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" "$@" >"$logs/$i.log" 2>&1 &
    pids+=("$!")
done
status=0
for ((i = 0; i < shards; i++)); do
    wait "${pids[$i]}" || status=1
    echo "--- shard $((i + 1)) of $shards"
    cat "$logs/$i.log"
done
rm -rf "$logs"
exit "$status"
