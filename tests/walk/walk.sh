#!/bin/bash
# Walks SEEDS new seeds of STEPS steps each through the window (tst_walk),
# JOBS at a time, and prints each seed's outcome: clean, or its finding with
# the line that replays it.
#   tests/walk/walk.sh BUILD_DIR SEEDS STEPS [JOBS]
set -u
build=${1:?build folder}
seeds=${2:-4}
steps=${3:-60}
jobs=${4:-$(( ($(nproc) + 1) / 2 ))}
walk="$build/tests/walk/tst_walk"
# The step kinds the CI walk leaves out (a fault they find is being mended),
# unless the caller names others (KV_WALK_WITHOUT= walks every kind).
here=$(cd "$(dirname "$0")" && pwd)
export KV_WALK_WITHOUT=${KV_WALK_WITHOUT-$(sed -n 's/^set(KV_WALK_CI_WITHOUT "\([^"]*\)".*/\1/p' "$here/CMakeLists.txt")}
[ -x "$walk" ] || { echo "walk: $walk is not built" >&2; exit 2; }
out=$(mktemp -d "${TMPDIR:-/tmp}/kv-walk.XXXXXX")

run_seed() {
    local seed=$1
    KV_WALK_SEED=$seed KV_WALK_STEPS=$steps QT_QPA_PLATFORM=offscreen "$walk" >"$out/$seed.log" 2>&1
    echo $? >"$out/$seed.rc"
}

list=()
for _ in $(seq "$seeds"); do
    list+=("$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')")
done
echo "walking ${#list[@]} seeds of $steps steps: ${list[*]} (output in $out)${KV_WALK_WITHOUT:+, without $KV_WALK_WITHOUT}"
running=0
for seed in "${list[@]}"; do
    run_seed "$seed" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

found=0
total=0
for seed in "${list[@]}"; do
    ran=$(grep -o 'walk seed [0-9]*, [0-9]* of' "$out/$seed.log" | head -1 | awk '{print $4}')
    total=$((total + ${ran:-0}))
    if [ "$(cat "$out/$seed.rc")" = 0 ] && [ "${ran:-0}" -gt 0 ]; then
        echo "seed $seed: clean (${ran:-0} steps)"
    else
        found=$((found + 1))
        echo "seed $seed: $(grep -m1 -A3 'FINDING' "$out/$seed.log" || tail -5 "$out/$seed.log")"
        echo "  replay: $(grep -m1 -o 'KV_WALK_SEED=[0-9]* KV_WALK_STEPS=[0-9]*.*$' "$out/$seed.log") $walk"
    fi
done
echo "$total steps walked, $found of ${#list[@]} seeds with a finding"
[ "$found" = 0 ]
