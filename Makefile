# The two commands of the README: `make run` and `make test`. Both install what is missing first.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build release run test bench format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

# The level also reaches the debug preset's own sanitized build (build/debug/sanitized).
build: configure
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --build $(BUILD_DIR) -j $(JOBS)

# The optimised program, as users run it (no web inspector).
release: deps
	@cmake --preset release >/dev/null
	@cmake --build build/release --target pendra -j $(JOBS)

run: release
	build/release/src/pendra

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: release
	@cmake --build build/release --target benchmarks -j $(JOBS)
	@bench/run-all build/release

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
