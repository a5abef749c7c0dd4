#!/usr/bin/env bash
# run_with_sim_test.sh SOURCE_DIR KSIM
# Two runs of scripts/run-with-sim at once each get a simulator port of their
# own, listed in the program's port list and gone when the run ends; KSIM_LINK
# still names the port, and KSIM_PROFILES loads profiles over the default one.
# Without XDG_RUNTIME_DIR the program gets a private runtime folder for the
# run; a start without a window prints nothing but the program's own lines.
set -u
SRC=$1
KSIM=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A build tree with the real simulator and a stand-in program that records
# the port list it was given, checks that every port in it exists and waits
# until told to end.
BUILD="$WORK/build"
mkdir -p "$BUILD/tools/ksim"
ln -s "$KSIM" "$BUILD/tools/ksim/ksim"
cat >"$BUILD/KestrovaineSuite" <<'PROGRAM'
#!/usr/bin/env bash
out=$1
echo "$KESTROVAINE_EXTRA_PORTS" >"$out.ports"
echo "${XDG_RUNTIME_DIR:-} $(stat -c '%a %U' "${XDG_RUNTIME_DIR:-/nonexistent}" 2>/dev/null)" >"$out.runtime"
IFS=: read -ra ports <<<"$KESTROVAINE_EXTRA_PORTS"
for p in "${ports[@]}"; do [ -e "$p" ] || echo "missing $p" >>"$out.errors"; done
for _ in $(seq 100); do [ -e "$out.end" ] && exit 0; sleep 0.1; done
exit 3
PROGRAM
chmod +x "$BUILD/KestrovaineSuite"

start() {  # start NAME [ENV...]: a run in the background, its output in $WORK/NAME.out
  local name=$1; shift
  env "$@" bash "$SRC/scripts/run-with-sim" "$BUILD" "$WORK/$name" >"$WORK/$name.out" 2>&1 &
  PID=$!
}
waitfor() { for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
portof() { sed -n 's/^Simulated controller on \([^ ]*\).*/\1/p' "$WORK/$1.out"; }

start first -u XDG_RUNTIME_DIR
first_pid=$PID
start second
second_pid=$PID
waitfor "$WORK/first.ports" || fail "first run never started the program: $(cat "$WORK/first.out")"
waitfor "$WORK/second.ports" || fail "second run never started the program: $(cat "$WORK/second.out")"
first=$(portof first)
second=$(portof second)
[ -n "$first" ] && [ -n "$second" ] || fail "no port printed: $(cat "$WORK"/*.out)"
[ "$first" != "$second" ] || fail "both runs use $first"
grep -q "^Simulated controller on $first (pick it in \"Serial Port:\"), control channel " "$WORK/first.out" ||
  fail "a window's run names no port box: $(cat "$WORK/first.out")"
[ "$(cat "$WORK/first.ports")" = "$first" ] || fail "first port list: $(cat "$WORK/first.ports")"
[ "$(cat "$WORK/second.ports")" = "$second" ] || fail "second port list: $(cat "$WORK/second.ports")"
[ ! -e "$WORK/first.errors" ] && [ ! -e "$WORK/second.errors" ] || fail "$(cat "$WORK"/*.errors)"
# Without XDG_RUNTIME_DIR: a private folder of the user's (mode 700, as Qt
# wants it), gone with the run; with it, the folder given.
read -r runtime mode owner <"$WORK/first.runtime"
[ -n "$runtime" ] && [ "$mode" = 700 ] && [ "$owner" = "$(id -un)" ] || fail "first run's runtime: $(cat "$WORK/first.runtime")"
[ "$(cut -d' ' -f1 "$WORK/second.runtime")" = "${XDG_RUNTIME_DIR:-}" ] || [ -z "${XDG_RUNTIME_DIR:-}" ] ||
  fail "second run's runtime: $(cat "$WORK/second.runtime")"
# The first run's end leaves the second one's port in place.
touch "$WORK/first.end"
wait "$first_pid" || fail "first run ended with $?"
[ ! -e "$runtime" ] || fail "first run left its runtime folder $runtime"
[ ! -e "$first" ] && [ ! -e "$(dirname "$first")" ] || fail "first run left $first"
[ -e "$second" ] || fail "the first run's end removed $second"
touch "$WORK/second.end"
wait "$second_pid" || fail "second run ended with $?"
[ ! -e "$second" ] || fail "second run left $second"

# KSIM_LINK names the port; KSIM_PROFILES goes over the default profile.
printf '256 6001\n1881 0x0B00\n' >"$WORK/v6.txt"
start named KSIM_LINK="$WORK/named-port" KSIM_PROFILES="$WORK/v6.txt"
named_pid=$PID
waitfor "$WORK/named.ports" || fail "named run never started the program: $(cat "$WORK/named.out")"
[ "$(portof named)" = "$WORK/named-port" ] || fail "named run: $(cat "$WORK/named.out")"
[ -e "$WORK/named-port" ] || fail "no link at $WORK/named-port"
control=$(sed -n 's/.*control channel \([^ ]*\)$/\1/p' "$WORK/named.out")
[ -S "$control" ] || fail "no control socket in: $(cat "$WORK/named.out")"
answer=$(printf 'get 256\nget 1881\n' | socat - "UNIX-CONNECT:$control" | tr '\n' ' ')
[ "$answer" = "6001 2816 " ] || fail "profiles over the default one: $answer"
touch "$WORK/named.end"
wait "$named_pid" || fail "named run ended with $?"
[ ! -e "$WORK/named-port" ] || fail "named run left its link"

# A start without a window (the command-line mode, the usage line, an option
# the program refuses, also beside Qt's own options) prints nothing of the
# script's: the simulator's port is listed all the same, and no sample server
# runs.
for flags in "-i" "-ri" "-h" "--bogus" "-style fusion -i" "-stylesheet=x.qss -ri"; do
  touch "$WORK/cli.end"
  rm -f "$WORK/cli.ports"
  bash "$SRC/scripts/run-with-sim" "$BUILD" "$WORK/cli" $flags -s port -a 73 >"$WORK/cli.out" 2>&1 ||
    fail "command-line run ($flags) ended with $?"
  [ ! -s "$WORK/cli.out" ] || fail "command-line run ($flags) printed: $(cat "$WORK/cli.out")"
  grep -q '/port$' "$WORK/cli.ports" || fail "command-line run ($flags) listed: $(cat "$WORK/cli.ports")"
  rm -f "$WORK/cli.end"
done
# Qt's own options alone start the window: the port is named.
touch "$WORK/qt.end"
bash "$SRC/scripts/run-with-sim" "$BUILD" "$WORK/qt" -style fusion -reverse >"$WORK/qt.out" 2>&1 ||
  fail "window run with Qt's options ended with $?"
grep -q '^Simulated controller on [^ ]* (pick it in "Serial Port:"), control channel ' "$WORK/qt.out" ||
  fail "window run with Qt's options: $(cat "$WORK/qt.out")"

# A simulator that cannot start (a profile it refuses, a KSIM_LINK path that
# a regular file takes): the run stops with the simulator's message and a
# failure status, and starts neither the program nor the sample server.
printf 'maxrpm 46\n' >"$WORK/bad.txt"
echo "not a port" >"$WORK/taken"
touch "$WORK/bad.end"
while IFS='|' read -r name setting message; do
  rm -f "$WORK/bad.ports"
  env "$setting" bash "$SRC/scripts/run-with-sim" "$BUILD" "$WORK/bad" >"$WORK/bad.out" 2>&1 &&
    fail "$name: the run ended with success"
  grep -qF "$message" "$WORK/bad.out" || fail "$name: $(cat "$WORK/bad.out")"
  [ ! -e "$WORK/bad.ports" ] || fail "$name: the program was started after the simulator failed"
  ! grep -q "Sample default parameter sets" "$WORK/bad.out" || fail "$name: sample server started: $(cat "$WORK/bad.out")"
done <<CASES
a profile it refuses|KSIM_PROFILES=$WORK/bad.txt|bad.txt:1: unknown key
a link path a file takes|KSIM_LINK=$WORK/taken|$WORK/taken exists and is not a symbolic link
CASES
[ "$(cat "$WORK/taken")" = "not a port" ] || fail "the file KSIM_LINK named was changed"
echo "PASS"
