#!/usr/bin/env bash
# configure_test.sh SOURCE_DIR
# scripts/configure (what `make` runs before each build) on a build tree in
# each state a tree can be left in: whether it configures the tree (afresh
# where the tree belongs to other folders) or leaves it to the build's own
# check; and, where the table says so, that the tree then builds from this
# checkout with every folder that has a CMakeLists.txt.
#
# The real script on a checkout in miniature: scripts/configure and
# cmake/KvSubdirectories.cmake copied from SOURCE_DIR, a top CMakeLists.txt
# without compilers that fails while a file "fail" lies beside it, and a
# tests folder whose folders each note in the tree that they were configured,
# and from which checkout. The trees' states are made by the real cmake, once
# each, and copied into place for each case (a copy keeps the times the
# build's check compares). The cmake the script finds notes its calls and
# runs the real one only for the cases that build, so the others take no
# configure.
set -u
SRC=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
CMAKE=$(command -v cmake) || fail "no cmake"
cd "$WORK" || exit 1

mkdir bin
# Each call is noted with "(afresh)" when the tree it configures has neither
# a cache nor a CMakeFiles folder left from before.
cat >bin/cmake <<WRAPPER
#!/usr/bin/env bash
tree=
previous=
for arg in "\$@"; do [ "\$previous" = -B ] && tree=\$arg; previous=\$arg; done
note=
[ -n "\$tree" ] && [ ! -e "\$tree/CMakeCache.txt" ] && [ ! -e "\$tree/CMakeFiles" ] && note=" (afresh)"
echo "\$*\$note" >>"$WORK/calls"
[ -n "\${REAL_CMAKE:-}" ] && exec "$CMAKE" "\$@"
exit 0
WRAPPER
chmod +x bin/cmake

folder_list() {  # folder_list DIR: a CMakeLists.txt that notes its folder
  mkdir -p "$1"
  echo "file(WRITE \${CMAKE_BINARY_DIR}/found-$(basename "$1") \"\${CMAKE_SOURCE_DIR}\")" >"$1/CMakeLists.txt"
}
checkout() {  # checkout DIR
  mkdir -p "$1/scripts" "$1/cmake" "$1/tests/two"
  cp "$SRC/scripts/configure" "$1/scripts/"
  cp "$SRC/cmake/KvSubdirectories.cmake" "$1/cmake/"
  cat >"$1/CMakeLists.txt" <<'TOP'
cmake_minimum_required(VERSION 3.21)
project(tiny LANGUAGES NONE)
if(EXISTS ${CMAKE_SOURCE_DIR}/fail)
  message(FATAL_ERROR "asked to fail")
endif()
include(cmake/KvSubdirectories.cmake)
add_subdirectory(tests)
TOP
  echo 'kv_add_subdirectories()' >"$1/tests/CMakeLists.txt"
  folder_list "$1/tests/one"
}

# The settings `make` passes.
SETTINGS=(-DKV_SETTING=1)
CO=$WORK/checkout
TREE=$WORK/build
checkout "$CO"
checkout "$WORK/other"
cp -a "$CO" saved-checkout

# The states, each made once at $TREE and kept.
state() {  # state NAME SOURCE [ARGS...]: cmake's status
  local name=$1 from=$2 status=0; shift 2
  "$CMAKE" -S "$from" -B "$TREE" "$@" >/dev/null 2>&1 || status=$?
  mv "$TREE" "state-$name"
  return $status
}
state complete "$CO" "${SETTINGS[@]}" || fail "configure failed"
touch "$CO/fail"
state failed "$CO" "${SETTINGS[@]}" && fail "the failing configure did not fail"
rm "$CO/fail"
[ -f state-failed/CMakeCache.txt ] && [ ! -f state-failed/Makefile ] || fail "a failed configure left: $(ls state-failed)"
state other "$WORK/other" "${SETTINGS[@]}" || fail "configure from the other checkout failed"
HAVE_NINJA=$(command -v ninja >/dev/null && echo yes)
if [ -n "$HAVE_NINJA" ]; then
  state ninja "$CO" -G Ninja "${SETTINGS[@]}" || fail "Ninja configure failed"
fi

# name | state of the tree (none: no tree) | changes before the run | what
# the script then does: none, configure, or fresh (the tree's cache and
# CMakeFiles removed, then a configure) | after a
# real run and a build, the folders found in the tree (-: no build)
CASES=(
  "never configured | none | | configure | one"
  "complete | complete | | none | -"
  "a configure that failed | failed | | configure | one"
  "Makefile deleted | complete | rm \$TREE/Makefile | configure | -"
  "list of the build's inputs deleted | complete | rm \$TREE/CMakeFiles/Makefile.cmake | configure | -"
  "other setting | complete | SETTINGS=(-DKV_SETTING=2) | configure | -"
  "configured from another checkout | other | | fresh | one"
  "moved from where it was configured | complete | mv \$TREE moved; TREE=\$WORK/moved | fresh | -"
  "new CMakeLists.txt in a folder that was there | complete | folder_list \$CO/tests/two | none | one two"
  "new folder with a CMakeLists.txt | complete | folder_list \$CO/tests/three | none | one three"
  "complete Ninja tree | ninja | | none | -"
  "Ninja tree without build.ninja | ninja | rm \$TREE/build.ninja | configure | -"
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }
calls() { cat "$WORK/calls" 2>/dev/null; }

for row in "${CASES[@]}"; do
  IFS='|' read -r name state change expect found <<<"$row"
  name=$(trim "$name"); state=$(trim "$state"); change=$(trim "$change")
  expect=$(trim "$expect"); found=$(trim "$found")
  if [ "$state" = ninja ] && [ -z "$HAVE_NINJA" ]; then
    echo "skipped (no ninja): $name"
    continue
  fi
  SETTINGS=(-DKV_SETTING=1)
  TREE=$WORK/build
  rm -rf "$TREE" "$CO" moved calls
  cp -a saved-checkout "$CO"
  [ "$state" = none ] || cp -a "state-$state" "$TREE"
  eval "$change" || fail "$name: could not make the change"
  real=
  [ "$found" = - ] || real=1

  REAL_CMAKE=$real PATH="$WORK/bin:$PATH" bash "$CO/scripts/configure" "$TREE" "${SETTINGS[@]}" >out 2>&1 ||
    fail "$name: scripts/configure ended with $?: $(cat out)"
  case $expect in
    none) [ -z "$(calls)" ] || fail "$name: cmake ran: $(calls)" ;;
    configure)
      # A tree never configured has nothing to remove; any other keeps its cache.
      fresh_note=
      [ "$state" = none ] && fresh_note=" (afresh)"
      [ "$(calls)" = "-S $CO -B $TREE ${SETTINGS[*]}$fresh_note" ] ||
        fail "$name: expected a configure, cmake ran: $(calls)" ;;
    fresh) [ "$(calls)" = "-S $CO -B $TREE ${SETTINGS[*]} (afresh)" ] ||
      fail "$name: expected a fresh configure, cmake ran: $(calls)" ;;
    *) fail "$name: unknown expectation $expect" ;;
  esac
  if [ -n "$real" ]; then
    # The build's own check does the rest: the tree builds from this
    # checkout, with every folder that has a CMakeLists.txt.
    "$CMAKE" --build "$TREE" >build.out 2>&1 || fail "$name: build failed: $(cat build.out)"
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$TREE/CMakeCache.txt")
    [ "$home" = "$CO" ] || fail "$name: the tree is configured for $home"
    for folder in $found; do
      [ "$(cat "$TREE/found-$folder" 2>/dev/null)" = "$CO" ] || fail "$name: folder $folder not configured from $CO"
    done
    # Complete and up to date now: the next run leaves it alone.
    rm -f calls
    PATH="$WORK/bin:$PATH" bash "$CO/scripts/configure" "$TREE" "${SETTINGS[@]}" >out 2>&1 ||
      fail "$name: second run ended with $?: $(cat out)"
    [ -z "$(calls)" ] || fail "$name: second run configured again: $(calls)"
  fi
  echo "ok: $name"
done
