# Quick start: `make run` starts the reader on the bundled example manual,
# `make test` builds and runs every test (also under the sanitizers).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DTARVIX_WERROR=ON

FUZZ_TARGETS = catalogue chapter line_index session key_decoding pdf_render archive image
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
LSAN_OPTIONS ?= suppressions=$(CURDIR)/tools/lsan-suppressions.txt:print_suppressions=0
export ASAN_OPTIONS LSAN_OPTIONS

# Sub-makes run by cmake --build would otherwise announce every directory.
MAKEFLAGS += --no-print-directory

.PHONY: all configure setup-build setup-package setup-test build reader build-sanitize build-fuzz run test install uninstall package fresh-install-check screenshots bench fuzz fuzz-smoke fuzz-long valgrind clean

all: build

# What a fresh Debian machine lacks is installed first (or named, when not root).
setup-build:
	@tools/setup build
setup-package:
	@tools/setup package
setup-test:
	@tools/setup test

# The tests are configured in the same build directory whenever GoogleTest is
# there, so make run and make test never flip each other's cache.
configure:
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > $(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program: no test framework needed. Its build log is shown on failure.
reader: setup-build configure
	@echo "building the reader (log: $(BUILD)/reader.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target tarvix-manual > $(BUILD)/reader.log 2>&1 || { cat $(BUILD)/reader.log; exit 1; }

build-sanitize:
	@cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DTARVIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

run: reader
	@$(BUILD)/tarvix-manual examples/manual

test: setup-test build build-sanitize
	@echo "== tests"
	@ctest --test-dir $(BUILD) --no-tests=error --output-on-failure -j $(JOBS)
	@echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@ctest --test-dir $(SANITIZE_BUILD) --no-tests=error --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-smoke

bench:
	@cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DTARVIX_BENCH=ON -DTARVIX_TESTS=OFF > /dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "== benchmarks: loading, viewer keys, printing"
	@$(BENCH_BUILD)/bench/tarvix_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@echo "== the PDF renderer: the whole manual, 100 pages"
	@$(BENCH_BUILD)/bench/tarvix_render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@echo "== the reader and less side by side in a pseudo-terminal"
	@bench/terminal_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== --print all --pdf of 100 and 2,000 pages, the module's loading included"
	@bench/pdf_print_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== --find against grep -n"
	@bench/find_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== --find in code page 866 against iconv | grep, and with --codepage 437 against without"
	@bench/codepage_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== the viewer's search in chapters of 64 MB and 1 GB"
	@$(BENCH_BUILD)/bench/tarvix_search_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	@echo "== a 15-chapter manual from a ZIP against the same manual unpacked"
	@bench/archive_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== the example manual on a floppy image and a 15-chapter FAT16 image against the manuals unpacked"
	@bench/image_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== a shelf of 100 ZIP manuals: the time to the shelf, --find across it against a loop"
	@bench/shelf_compare $(BENCH_BUILD)/tarvix-manual
	@echo "== --export text against cat | iconv, --export html against --export text"
	@bench/export_compare $(BENCH_BUILD)/tarvix-manual

# The fuzz targets need clang; they get a build directory of their own.
build-fuzz:
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DTARVIX_FUZZ=ON -DTARVIX_TESTS=OFF > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

# Each target for FUZZ_TIME seconds with the -max_len fuzz/max_len gives it, from
# its seeds and regression inputs; what it
# learns stays in $(FUZZ_BUILD)/corpus, and an input that fails is saved as
# $(FUZZ_BUILD)/crash-<target>-*: keep it under fuzz/regressions/<target>/.
fuzz: build-fuzz
	@for target in $(FUZZ_TARGETS); do \
	  echo "== fuzzing $$target for $(FUZZ_TIME) s"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
	  TMPDIR=$(FUZZ_TMPDIR) $(FUZZ_BUILD)/fuzz/fuzz_$$target $(FUZZ_BUILD)/corpus/$$target fuzz/corpus/$$target \
	    $$( [ -d fuzz/regressions/$$target ] && echo fuzz/regressions/$$target ) \
	    -max_len=$$(fuzz/max_len $$target) -max_total_time=$(FUZZ_TIME) -timeout=10 -print_final_stats=1 \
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
	    -max_len=$$(fuzz/max_len $$target) -max_total_time=$(FUZZ_SMOKE_TIME) -timeout=10 \
	    -artifact_prefix=$(FUZZ_BUILD)/crash-$$target- > $(FUZZ_BUILD)/smoke/$$target.log 2>&1 \
	  || { cat $(FUZZ_BUILD)/smoke/$$target.log; echo "fuzz_$$target failed"; exit 1; }; \
	  echo "fuzz_$$target: $$(tail -n 1 $(FUZZ_BUILD)/smoke/$$target.log)"; \
	done

# The unit and screen tests under valgrind's memcheck: any invalid access or
# leaked block fails. (The sanitizer build of make test checks the same with
# AddressSanitizer and LeakSanitizer.) lp is looked for before it is started, so
# posix_spawn running as fork and exec under valgrind changes no verdict.
VALGRIND_FLAGS ?= --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --child-silent-after-fork=yes --suppressions=tools/valgrind.supp
# The tests that count a run's system calls are left to the other builds:
# valgrind has no openat2, so names are looked up component by component there,
# with other calls in another order.
VALGRIND_SKIPPED = SystemCallSweep.*:ChapterTextTest.AFailedCallGivesNoTextAndNamesTheCall
valgrind: build
	@echo "== unit and screen tests under valgrind"
	@valgrind --tool=memcheck $(VALGRIND_FLAGS) $(BUILD)/tests/tarvix_tests --gtest_brief=1 \
	  --gtest_filter=-$(VALGRIND_SKIPPED)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# What make install put under PREFIX, removed again (from the same build tree).
uninstall:
	@tools/uninstall $(BUILD) $(PREFIX)

# The Debian package of what make install installs: $(BUILD)/tarvix-manual_<version>_<arch>.deb.
package: setup-package configure
	@cmake --build $(BUILD) -j $(JOBS) --target tarvix-manual tarvix_gzipped_docs
	@rm -f $(BUILD)/tarvix-manual_*.deb
	@cd $(BUILD) && cpack -G DEB > cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(BUILD)/tarvix-manual_*.deb

# The README's pictures, drawn again from the program's screens (needs python3-pil).
screenshots: reader
	@docs/make-screenshots $(BUILD)/tarvix-manual

# The package installed, run and removed on a fresh system of this release (root, network).
fresh-install-check: package
	@tools/fresh-install-check $$(ls $(BUILD)/tarvix-manual_*.deb)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
