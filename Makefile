# Release build of the two programs through CMake, in a folder of its own
# without the tests and benchmarks (so neither GoogleTest nor Google
# Benchmark is needed). The default target is the profile-guided build
# (`pgo`, below), which ran the bench about 6% faster than the plain one;
# `make release` is the plain build. `make EXE=<path>` also copies
# zanthor_popcnt to <path>, the way distributed engine-testing frameworks
# build an engine and then run `<path> bench`.
BUILD_DIR ?= build-release
# Parallel compile jobs: `make JOBS=2` (or JOBS in the environment); the
# default is the number of processors.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
# LTO=ON adds link-time optimisation (measured no faster on the bench).
LTO ?= OFF

PGO_DIR ?= build-pgo
PGO_FLAGS = -DCMAKE_BUILD_TYPE=Release -DZANTHOR_BUILD_TESTS=OFF -DZANTHOR_BUILD_BENCH=OFF -DZANTHOR_LTO=$(LTO) \
            -DZANTHOR_PGO_DIR=$(abspath $(PGO_DIR))/profiles

.PHONY: all release pgo clean

all: pgo

release:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DZANTHOR_BUILD_TESTS=OFF -DZANTHOR_BUILD_BENCH=OFF -DZANTHOR_LTO=$(LTO)
	$(CMAKE) --build $(BUILD_DIR) -j$(JOBS) --target zanthor zanthor_popcnt opening_book
ifneq ($(EXE),)
	cp $(BUILD_DIR)/zanthor_popcnt $(EXE)
endif

# Profile-guided build into PGO_DIR: instrumented programs run the bench,
# then the same folder is built again with the profiles. The programs search
# exactly as the plain build's do (the same bench node count); only their
# speed differs. `make pgo EXE=<path>` copies the result's zanthor_popcnt to
# <path>.
pgo:
	rm -rf $(PGO_DIR)/profiles
	$(CMAKE) -S . -B $(PGO_DIR) $(PGO_FLAGS) -DZANTHOR_PGO=generate
	$(CMAKE) --build $(PGO_DIR) -j$(JOBS) --target zanthor zanthor_popcnt opening_book
	$(PGO_DIR)/zanthor_popcnt bench >/dev/null 2>&1
	$(PGO_DIR)/zanthor bench >/dev/null 2>&1
	$(CMAKE) -S . -B $(PGO_DIR) $(PGO_FLAGS) -DZANTHOR_PGO=use
	$(CMAKE) --build $(PGO_DIR) -j$(JOBS) --target zanthor zanthor_popcnt opening_book
ifneq ($(EXE),)
	cp $(PGO_DIR)/zanthor_popcnt $(EXE)
endif

# A folder that was never built is skipped.
clean:
	-$(CMAKE) --build $(BUILD_DIR) --target clean
	-$(CMAKE) --build $(PGO_DIR) --target clean
