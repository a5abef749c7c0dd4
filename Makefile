# Kestrovaine Suite: `make run` builds and starts the program, `make test` runs every test.
# The builds below run make again inside the build tree; its "Entering directory"
# lines say nothing to the user.
MAKEFLAGS += --no-print-directory
# The builds' output goes through a filter; a failed build still fails.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
# Seconds each fuzz target runs for under `make fuzz`.
FUZZ_SECONDS ?= 60
JOBS      ?= $(shell nproc)
# Tests run five to a core (at most 32 at once): most of their time is spent
# waiting for the simulated controller's replies and the program's timers,
# not computing (with two to a core, two cores stood idle three quarters of
# the time).
TEST_JOBS ?= $(shell n=$$(( $$(nproc) * 5 )); echo $$(( n > 32 ? 32 : n )))
# The sanitizer build's tests compute far more, and the simulated
# controller's replies they time must not queue behind each other: two to
# a core.
ASAN_TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))

.PHONY: all setup configure build build-run run test test-main test-asan bench fuzz walk walk-mutants clean

all: build

setup:
	@bash scripts/setup

# The build tree is configured only when it needs it (scripts/configure): not
# complete (never configured, a configure that failed, build files deleted),
# configured from another checkout or folder, or with other settings. A
# changed CMakeLists.txt is the build's own business: its regeneration check
# configures again.
# A build with nothing to do prints nothing: no "Built target" line for each
# target, and none of the lines the code generator's steps print on every
# build; what is compiled is still shown (in colour on a terminal).
# Debug information: line tables and function names (-g1), enough for
# backtraces and the sanitizers' reports (file and line of each frame), not
# for a debugger's view of local variables. Full information (-g) makes the
# optimised libraries' objects about six times larger and their compiles a
# fifth slower, and the sanitizer build's an eighth slower.
# `make build DEBUG_INFO=-g` builds with it, for a debugger. The
# optimisation stays the build type's (-O2): the tests time the code that
# is shipped.
DEBUG_INFO ?= -g1
RELWITHDEBINFO_FLAGS = -O2 $(DEBUG_INFO) -DNDEBUG
configure: setup
	@bash scripts/configure $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(RELWITHDEBINFO_FLAGS)" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(RELWITHDEBINFO_FLAGS)"
QUIET_BUILD = CLICOLOR_FORCE=$$([ -t 1 ] && echo 1) cmake --build $(1) -j $(JOBS)
QUIET_FILTER = | sed -u '/Automatic MOC for target /d'

build: configure
	@$(call QUIET_BUILD,$(BUILD_DIR)) $(QUIET_FILTER)

# Only what `make run` starts: the program and the simulated controller.
build-run: configure
	@$(call QUIET_BUILD,$(BUILD_DIR)) --target KestrovaineSuite ksim $(QUIET_FILTER)

run: build-run
	@bash scripts/run-with-sim $(BUILD_DIR)

test: test-main test-asan

test-main: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS)

# The model library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# unoptimised (the Debug build type) with the same debug information as above.
test-asan: setup
	@bash scripts/configure $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DCMAKE_TARGET_MESSAGES=OFF \
	  "-DCMAKE_C_FLAGS_DEBUG=$(DEBUG_INFO)" "-DCMAKE_CXX_FLAGS_DEBUG=$(DEBUG_INFO)"
	@$(call QUIET_BUILD,$(ASAN_DIR)) --target kv_sanitized_tests $(QUIET_FILTER)
	@cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(ASAN_TEST_JOBS) -L sanitize

bench: build
	@for b in $(BUILD_DIR)/bench/*/kvbench_*; do [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b"; done; true

# The random walk through the window on SEEDS new seeds of STEPS steps each
# (printed; a finding prints the line that replays it).
SEEDS ?= 4
STEPS ?= 60
walk: configure
	@$(call QUIET_BUILD,$(BUILD_DIR)) --target tst_walk $(QUIET_FILTER)
	@bash tests/walk/walk.sh $(BUILD_DIR) $(SEEDS) $(STEPS)

# Each planted fault of tests/walk/mutants/ in a copy of the tree (in
# MUTANTS_DIR), one at a time: the walk is built (with ccache) and walked on
# the CI seeds, or on MUTANT_SEEDS of MUTANT_STEPS steps; one line per fault,
# caught or missed. MUTANTS=name... plants only those.
MUTANTS_DIR ?= build-mutants
MUTANTS ?=
walk-mutants: setup
	@SEEDS="$(MUTANT_SEEDS)" STEPS="$(MUTANT_STEPS)" JOBS=$(JOBS) bash tests/walk/mutants.sh $(MUTANTS_DIR) $(MUTANTS)

# Every fuzz target (fuzz/) built with clang and libFuzzer, run FUZZ_SECONDS each.
fuzz: setup
	@FUZZ_BUILD_DIR=$(FUZZ_DIR) JOBS=$(JOBS) bash scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
