# Quick start: `make run` starts the reader on the bundled example manual,
# `make test` builds and runs every test (also under the sanitizers).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DTARVIX_WERROR=ON

FUZZ_TARGETS = catalogue chapter line_index session key_decoding
FUZZ_TIME ?= 180
FUZZ_SMOKE_TIME ?= 5
FUZZ_LONG_TIME ?= 1800
FUZZ_WORKERS ?= $(JOBS)
FUZZ_LONG_RUNS ?=
# The catalogue, chapter and session targets write their files for every input:
# in memory that is thirty times faster than on a busy disk.
FUZZ_TMPDIR ?= $(if $(wildcard /dev/shm/.),/dev/shm,/tmp)
# LeakSanitizer (part of AddressSanitizer on Linux x86_64) checks every test
# process of the sanitizer build and every fuzz run at exit.
ASAN_OPTIONS ?= detect_leaks=1
export ASAN_OPTIONS

.PHONY: all build build-sanitize build-fuzz run test install bench fuzz fuzz-smoke fuzz-long valgrind clean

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
	@$(MAKE) --no-print-directory fuzz-smoke

bench:
	@cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DTARVIX_BENCH=ON -DTARVIX_TESTS=OFF > /dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "== benchmarks: loading, viewer keys, printing"
	@$(BENCH_BUILD)/bench/tarvix_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@echo "== the reader and less side by side in a pseudo-terminal"
	@bench/terminal_compare $(BENCH_BUILD)/tarvix-manual

# The fuzz targets need clang; they get a build directory of their own.
build-fuzz:
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DTARVIX_FUZZ=ON -DTARVIX_TESTS=OFF > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

# Each target for FUZZ_TIME seconds, from its seeds and regression inputs; what it
# learns stays in $(FUZZ_BUILD)/corpus, and an input that fails is saved as
# $(FUZZ_BUILD)/crash-<target>-*: keep it under fuzz/regressions/<target>/.
fuzz: build-fuzz
	@for target in $(FUZZ_TARGETS); do \
	  echo "== fuzzing $$target for $(FUZZ_TIME) s"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
	  TMPDIR=$(FUZZ_TMPDIR) $(FUZZ_BUILD)/fuzz/fuzz_$$target $(FUZZ_BUILD)/corpus/$$target fuzz/corpus/$$target \
	    $$( [ -d fuzz/regressions/$$target ] && echo fuzz/regressions/$$target ) \
	    -max_total_time=$(FUZZ_TIME) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crash-$$target- || exit 1; \
	done

# Every target on FUZZ_WORKERS cores (all of them unless told) for FUZZ_LONG_TIME
# seconds in all (30 minutes), an equal share each; with FUZZ_LONG_RUNS set, that
# many inputs per target instead. The corpus grows in $(FUZZ_BUILD)/corpus; one
# report line per target goes to $(FUZZ_BUILD)/fuzz-long-report.txt, as
# fuzz/README.md records them.
fuzz-long: build-fuzz
	@TMPDIR=$(FUZZ_TMPDIR) fuzz/run_long.sh $(FUZZ_BUILD) $(FUZZ_WORKERS) $(FUZZ_LONG_TIME) "$(FUZZ_LONG_RUNS)" $(FUZZ_TARGETS)

# Part of make test: every seed and regression input, then a few seconds of fuzzing.
fuzz-smoke: build-fuzz
	@echo "== fuzz targets on their seeds and regression inputs"
	@for target in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_BUILD)/smoke/$$target && mkdir -p $(FUZZ_BUILD)/smoke/$$target; \
	  TMPDIR=$(FUZZ_TMPDIR) $(FUZZ_BUILD)/fuzz/fuzz_$$target $(FUZZ_BUILD)/smoke/$$target fuzz/corpus/$$target \
	    $$( [ -d fuzz/regressions/$$target ] && echo fuzz/regressions/$$target ) \
	    -max_total_time=$(FUZZ_SMOKE_TIME) -timeout=10 \
	    -artifact_prefix=$(FUZZ_BUILD)/crash-$$target- > $(FUZZ_BUILD)/smoke/$$target.log 2>&1 \
	  || { cat $(FUZZ_BUILD)/smoke/$$target.log; echo "fuzz_$$target failed"; exit 1; }; \
	  echo "fuzz_$$target: $$(tail -n 1 $(FUZZ_BUILD)/smoke/$$target.log)"; \
	done

# The unit and screen tests under valgrind's memcheck: any invalid access or
# leaked block fails. (The sanitizer build of make test checks the same with
# AddressSanitizer and LeakSanitizer.) Under valgrind posix_spawn runs as fork and
# exec, so a spooler program that is missing looks started: that test is left out.
VALGRIND_FLAGS ?= --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --child-silent-after-fork=yes
valgrind: build
	@echo "== unit and screen tests under valgrind"
	@valgrind --tool=memcheck $(VALGRIND_FLAGS) $(BUILD)/tests/tarvix_tests --gtest_brief=1 \
	  --gtest_filter=-PrinterStreamTest.NoSpoolerMeansTheBytesAreDropped

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
