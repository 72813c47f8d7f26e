# Quick start: `make run` starts the reader on the bundled example manual,
# `make test` builds and runs every test (also under the sanitizers).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DTARVIX_WERROR=ON

.PHONY: all build build-sanitize run test install bench fuzz clean

all: build

build:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-sanitize:
	@cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DTARVIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

run: build
	@cd examples/manual && ../../$(BUILD)/tarvix-manual

test: build build-sanitize
	@echo "== tests"
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
