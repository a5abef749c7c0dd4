#!/bin/bash
# Plants each fault of tests/walk/mutants/*.patch (a line or two each) in a
# copy of the tree, one at a time, builds only the walk (tst_walk, with
# ccache when installed), walks the seeds and prints one line per fault:
# caught (the seed and step of the first finding) or missed. The unplanted
# tree is walked first: a finding it makes too does not count as a catch.
#   tests/walk/mutants.sh WORK_DIR [NAME...]
# Environment: SEEDS (default: the CI walk's seeds), STEPS (default: the CI
# walk's steps), JOBS (build jobs), KV_WALK_WITHOUT (passed to the walk).
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?work folder}
shift
mkdir -p "$work"
work=$(cd "$work" && pwd)
src="$work/src"
build="$work/build"
jobs=${JOBS:-$(nproc)}
ci_value() { sed -n "s/^set($1 \"\\{0,1\\}\\([^\" ]*\\)\"\\{0,1\\} CACHE.*/\\1/p" "$here/tests/walk/CMakeLists.txt"; }
seeds=${SEEDS:-$(ci_value KV_WALK_SEEDS | tr ';' ' ')}
steps=${STEPS:-$(ci_value KV_WALK_CI_STEPS)}
# The CI walk's step kinds left out, unless the caller names others.
export KV_WALK_WITHOUT=${KV_WALK_WITHOUT-$(sed -n 's/^set(KV_WALK_CI_WITHOUT "\([^"]*\)".*/\1/p' "$here/tests/walk/CMakeLists.txt")}
patches=()
if [ $# -gt 0 ]; then
    for name in "$@"; do patches+=("$here/tests/walk/mutants/$name.patch"); done
else
    patches=("$here"/tests/walk/mutants/*.patch)
fi

# The copy is brought up to the tree: a file whose content differs takes
# the time of the copy, so that the build compiles it again whatever time
# the tree gave it (an object compiled after that time from an older copy
# would pass for current); an unchanged file keeps its time, and its
# objects. A plant left in place by an interrupted run is undone first (its
# files touched again, so that they compile once more).
mkdir -p "$src"
stage="$work/incoming"
rm -rf "$stage"
mkdir -p "$stage"
(cd "$here" && tar -c --exclude='./build*' --exclude=./.git .) | (cd "$stage" && tar -x)
(cd "$stage" && find . -type f) | while read -r file; do
    if ! cmp -s "$stage/$file" "$src/$file"; then
        mkdir -p "$(dirname "$src/$file")"
        cp "$stage/$file" "$src/$file"
    fi
done
rm -rf "$stage"
if [ -f "$work/planted" ]; then
    (cd "$src" && xargs -r touch <"$work/planted")
    rm -f "$work/planted"
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Objects compiled in the copy are found again by the next run (and after a
# plant is undone), wherever the work folder is.
export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
bash "$src/scripts/configure" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF \
    "${launcher[@]}" >"$work/configure.log" 2>&1 || { echo "walk-mutants: configure failed ($work/configure.log)"; exit 2; }

build_walk() {
    cmake --build "$build" -j "$jobs" --target tst_walk >"$work/build.log" 2>&1
}

# A plant of the simulated controller's own rules names, on its second
# line ("Caught by: TEST"), the test of the simulator that judges it: the
# program never sends what such a rule is about, so no walk can see it
# missing. That test is built and run instead of the walk; the plant is
# caught only if the test fails with it and passes on the unplanted tree.
judge_of() { sed -n '2s/^Caught by: *\([A-Za-z0-9_]*\).*/\1/p' "$1"; }
# A plant may name, on a line "Steps: KIND[, KIND...]" before its diff, the
# step kinds it is about (a kind is a step's first words, as "plot" or
# "quickswap ident"; "unread swapped" names the unread steps that end so): a
# finding at a step of another kind does not count as its catch, and a
# plant whose kinds the walk leaves out (KV_WALK_WITHOUT: the CI walk's kinds
# that find a fault not yet mended) is not walked but waits for them.
steps_of() { sed -n '/^---/q; s/^Steps: *//p' "$1" | head -1; }
# The step (as drawn) is of the kind: it starts with it, or with its first
# word and holds its other words.
kind_matches() {
    local drawn=$1 kind=$2 word
    [[ "$drawn" == "$kind" || "$drawn" == "$kind "* ]] && return 0
    read -r -a words <<<"$kind"
    [ "${#words[@]}" -gt 1 ] || return 1
    [[ "$drawn" == "${words[0]} "* ]] || return 1
    for word in "${words[@]:1}"; do
        [[ " $drawn " == *" $word "* ]] || return 1
    done
    return 0
}
# The kind is left out of the walk (KV_WALK_WITHOUT).
left_out() {
    local kind=$1 entry
    IFS=',' read -r -a entries <<<"$KV_WALK_WITHOUT"
    for entry in "${entries[@]}"; do
        entry=$(echo "$entry" | sed 's/^ *//; s/ *$//')
        [ -n "$entry" ] || continue
        [[ "$kind" == "$entry" || "$kind" == "$entry "* ]] && return 0
    done
    return 1
}
# Builds the test and runs it; prints its failed functions, and returns the
# test's outcome (2: it does not build).
run_judge() {
    local test=$1 out=$2
    cmake --build "$build" -j "$jobs" --target "$test" >"$work/build.log" 2>&1 || return 2
    (cd "$build" && ctest -R "^$test\$" --output-on-failure >"$out" 2>&1)
    local rc=$?
    grep -o 'FAIL!  : [A-Za-z0-9_:]*' "$out" | sed 's/FAIL!  : //' | sort -u | tr '\n' ' '
    return $rc
}

# Walks each seed (side by side) and prints "SEED STEP FINDING" for each
# seed with a finding.
walk_seeds() {
    local out=$1 seed
    mkdir -p "$out"
    for seed in $seeds; do
        (cd "$build/tests/walk/tst_walk.wd" && KV_WALK_SEED=$seed KV_WALK_STEPS=$steps QT_QPA_PLATFORM=offscreen \
            KV_SOURCE_DIR="$src" KV_BINARY_DIR="$build" ../tst_walk >"$out/$seed.log" 2>&1) &
    done
    wait
    for seed in $seeds; do
        local line
        line=$(grep -m1 'FINDING at step' "$out/$seed.log")
        if [ -n "$line" ]; then
            echo "$seed $(echo "$line" | sed 's/.*FINDING at step \([0-9]*\): /\1 /')"
        elif ! grep -q '^PASS   : TstWalk::walk' "$out/$seed.log"; then
            echo "$seed ? $(grep -m1 -E 'FAIL!|Received a fatal|Segmentation' "$out/$seed.log")"
        fi
    done
}

build_walk || { echo "walk-mutants: the unplanted tree does not build ($work/build.log)"; exit 2; }
baseline=$(walk_seeds "$work/logs/unplanted")
echo "walking seeds $seeds, $steps steps each${KV_WALK_WITHOUT:+, without $KV_WALK_WITHOUT}"
if [ -n "$baseline" ]; then
    echo "the unplanted tree already has findings (not counted as catches):"
    echo "$baseline" | sed 's/^/  seed /'
fi

# The simulator's tests that judge a plant pass on the unplanted tree.
judges_failing=""
judges_run=""
for patch in "${patches[@]}"; do
    judge=$(judge_of "$patch")
    [ -z "$judge" ] && continue
    case " $judges_run " in *" $judge "*) continue ;; esac
    judges_run="$judges_run $judge"
    mkdir -p "$work/logs/unplanted"
    if ! run_judge "$judge" "$work/logs/unplanted/$judge.log" >/dev/null; then
        echo "the unplanted tree fails $judge ($work/logs/unplanted/$judge.log): the plants it judges are not counted"
        judges_failing="$judges_failing $judge"
    fi
done

missed=0
waiting=0
for patch in "${patches[@]}"; do
    name=$(basename "$patch" .patch)
    what=$(head -1 "$patch" | sed 's/^Planted fault: //')
    files=$(sed -n 's|^+++ b/||p' "$patch")
    kinds=$(steps_of "$patch")
    if [ -n "$kinds" ]; then
        walked=""
        IFS=',' read -r -a kind_list <<<"$kinds"
        for kind in "${kind_list[@]}"; do
            kind=$(echo "$kind" | sed 's/^ *//; s/ *$//')
            left_out "$kind" || walked="$walked$kind,"
        done
        if [ -z "$walked" ]; then
            echo "$name: waits for its steps ($kinds), left out of the walk until the faults they find are mended"
            waiting=$((waiting + 1))
            continue
        fi
    fi
    # A plant applies exactly where it says, or not at all: one that would
    # need an offset or fuzz plants its line elsewhere than it names.
    trial=$(patch -p1 -F0 -d "$src" --dry-run <"$patch" 2>&1)
    if [ $? -ne 0 ]; then
        echo "$name: does not apply any more ($what)"
        missed=$((missed + 1))
        continue
    fi
    if echo "$trial" | grep -qiE 'offset|fuzz'; then
        echo "$name: does not apply exactly ($(echo "$trial" | grep -iE 'offset|fuzz' | head -1); $what)"
        missed=$((missed + 1))
        continue
    fi
    echo "$files" >"$work/planted"
    patch -s -p1 -F0 -d "$src" <"$patch"
    judge=$(judge_of "$patch")
    if [ -n "$judge" ]; then
        mkdir -p "$work/logs/$name"
        failed=$(run_judge "$judge" "$work/logs/$name/$judge.log")
        rc=$?
        if [ "$rc" = 2 ]; then
            echo "$name: does not build ($what; $work/build.log)"
            missed=$((missed + 1))
        elif [ "$rc" != 0 ] && [ -n "$failed" ] && [[ " $judges_failing " != *" $judge "* ]]; then
            echo "$name: caught by $judge (failed: ${failed% })"
        else
            echo "$name: MISSED by $judge ($what)"
            missed=$((missed + 1))
        fi
    elif build_walk; then
        found=$(walk_seeds "$work/logs/$name")
        caught=""
        elsewhere=""
        while read -r seed step finding; do
            [ -z "$seed" ] && continue
            # A finding the unplanted tree makes at the same seed and step is
            # not this fault's, whatever its words.
            echo "$baseline" | awk '{print $1, $2}' | grep -qx -- "$seed $step" && continue
            # The step that caught it, as the walk drew it.
            drawn=$(grep -m1 -E "^ *$step\. " "$work/logs/$name/$seed.log" | sed 's/^ *[0-9]*\. //; s/   \[.*//')
            if [ -n "$kinds" ]; then
                ofKind=""
                IFS=',' read -r -a kind_list <<<"$kinds"
                for kind in "${kind_list[@]}"; do
                    kind_matches "$drawn" "$(echo "$kind" | sed 's/^ *//; s/ *$//')" && ofKind=yes
                done
                if [ -z "$ofKind" ]; then
                    elsewhere="${elsewhere:+$elsewhere; }seed $seed step $step ($drawn)"
                    continue
                fi
            fi
            caught="${caught:+$caught; }seed $seed step $step ($drawn): ${finding:0:110}"
        done <<<"$found"
        if [ -n "$caught" ]; then
            echo "$name: caught at $caught"
        elif [ -n "$elsewhere" ]; then
            echo "$name: MISSED at its steps ($kinds), caught only at $elsewhere ($what)"
            missed=$((missed + 1))
        else
            echo "$name: MISSED ($what)"
            missed=$((missed + 1))
        fi
    else
        echo "$name: does not build ($what; $work/build.log)"
        missed=$((missed + 1))
    fi
    # The planted files are copied back from the tree itself (reversing a
    # patch without context could take back a like line elsewhere).
    for file in $files; do cp "$here/$file" "$src/$file"; done
    (cd "$src" && echo "$files" | xargs -r touch)
    rm -f "$work/planted"
done
build_walk >/dev/null 2>&1
if [ "$waiting" -gt 0 ]; then
    echo "${#patches[@]} planted faults, $missed not caught, $waiting waiting for their steps"
else
    echo "${#patches[@]} planted faults, $missed not caught"
fi
[ "$missed" = 0 ]
