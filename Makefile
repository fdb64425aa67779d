# Release build of the two programs through CMake, in a folder of its own
# without the tests and benchmarks (so neither GoogleTest nor Google
# Benchmark is needed). `make EXE=<path>` also copies zanthor_popcnt to
# <path>, the way distributed engine-testing frameworks build an engine and
# then run `<path> bench`.
BUILD_DIR ?= build-release
JOBS ?= 8
CMAKE ?= cmake

.PHONY: all release clean

all: release
ifneq ($(EXE),)
	cp $(BUILD_DIR)/zanthor_popcnt $(EXE)
endif

release:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DZANTHOR_BUILD_TESTS=OFF -DZANTHOR_BUILD_BENCH=OFF
	$(CMAKE) --build $(BUILD_DIR) -j$(JOBS) --target zanthor zanthor_popcnt opening_book

clean:
	$(CMAKE) --build $(BUILD_DIR) --target clean
