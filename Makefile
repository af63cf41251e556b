# The two commands of a fresh machine are `make run` and `make test`;
# both install what is missing first.

BUILD     ?= build
BUILD_SAN ?= build-san
BUILD_FUZZ ?= build-fuzz
# Inputs per fuzz target in `make fuzz` (and so in `make test`), and a time
# limit in seconds that bounds each run whatever the inputs cost.
FUZZ_RUNS ?= 20000
FUZZ_SECONDS ?= 60
# Seconds one input may take: a target that walks damaged tables must never
# hang on one.
FUZZ_INPUT_SECONDS ?= 10
# The mutation seed: fixed, so that `make test` tries the same inputs on
# every run and a red run can be repeated. A longer hunt for new faults
# passes FUZZ_SEED=0 (a new seed each run) with more runs and seconds, and
# keeps what it finds in the seed corpus.
FUZZ_SEED ?= 1
JOBS      ?= $(shell nproc)
# A fresh clone in another folder reuses the compiler cache: ccache takes
# paths relative to the checkout and leaves the working folder out of its
# hashes (debug info keeps the folder that first compiled an object).
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps build build-san test test-san fuzz run clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(BUILD_SAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_SAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKORVAL_SANITIZE=ON -DKORVAL_BENCH=OFF

# The fuzz tree: clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; only the libraries the targets need.
$(BUILD_FUZZ)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKORVAL_FUZZ=ON -DKORVAL_BENCH=OFF

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps $(BUILD_SAN)/CMakeCache.txt
	cmake --build $(BUILD_SAN) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz

# Each target in tools/fuzz/ runs on its seed corpus tools/fuzz/corpus/<name>/
# (read only: new inputs go to a scratch folder in the fuzz tree, crash
# inputs beside it).
fuzz: deps $(BUILD_FUZZ)/CMakeCache.txt
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@set -e; for src in tools/fuzz/*_fuzz.cpp; do \
	  target=$$(basename $$src .cpp); name=$${target%_fuzz}; \
	  scratch=$(BUILD_FUZZ)/corpus/$$name; mkdir -p $$scratch; \
	  echo "fuzz: $$target, $(FUZZ_RUNS) runs"; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(BUILD_FUZZ)/tools/fuzz/$$target -runs=$(FUZZ_RUNS) -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_INPUT_SECONDS) -seed=$(FUZZ_SEED) \
	    -print_final_stats=0 -artifact_prefix=$(BUILD_FUZZ)/ $$scratch tools/fuzz/corpus/$$name \
	    2>$(BUILD_FUZZ)/$$target.log || { tail -n 60 $(BUILD_FUZZ)/$$target.log; exit 1; }; \
	done

test-san: build-san
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The program on the user's own folders: the program folder
# ~/.local/share/mitsubachi/ (made on the first start), the books in the
# data folder chosen there.
run: build
	$(BUILD)/app/main/mitsubachi

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ)
