# Thin wrapper for the commands of the README and the manual (docs/).
#   make build          build korva (and the Python module where Python is present)
#   make run            build korva and run it on a copy of the example
# build, run, test, plots and validate share one build, in build-test/.
#   make test           build and run the tests
#   make test-sanitize  the tests built with AddressSanitizer + UBSan
#   make test-tsan      the per-ray, threaded and end-to-end tests built with ThreadSanitizer
#   make test-clang     everything built with clang++ (warnings are errors), then the tests
#   make fuzz           build the libFuzzer harnesses with clang and run each
#                       FUZZ_SECONDS (default 60) seconds
#   make bench          build and run the benchmarks
#   make plots          the manual's pictures, into build-test/plots/ (untracked)
#   make pictures       make plots, then copy them over docs/images/ on purpose
#   make validate       compare korva with reference solutions; writes docs/validation.md
#   make docs           the manual (docs/) as HTML, into build-docs/html/
#   make reference      rewrite the manual's generated reference pages from the program
#   make format         format the sources; make format-check only checks

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build-test
SOURCES = $(shell find src tests bench fuzz python tools -name '*.cpp' -o -name '*.hpp' 2>/dev/null)
FUZZ_SECONDS ?= 60
FUZZERS = fuzz_freeform fuzz_defaults fuzz_clear_sky fuzz_settings fuzz_format fuzz_python_params \
  fuzz_checkpoint

.PHONY: deps configure program build run docs reference test test-sanitize test-tsan test-clang fuzz bench plots pictures validate format format-check

deps:
	tools/install-deps.sh build

# One build serves every command: configured without the tests until make
# test adds them, so that no command compiles the sources again in a folder
# of its own.
configure:
	test -f $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_BUILD_TESTS=OFF >/dev/null

# korva alone, for the commands that only run it.
program: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target korva

build: program
	if cmake --build $(BUILD) --target help | grep -q korva_python; then \
	  cmake --build $(BUILD) -j $(JOBS) --target korva_python; fi

# The run works on a copy of the example in run/, so the shipped defaults file
# and its comments are never rewritten; a copy already there is kept, with its
# changes.
run: program
	mkdir -p run/wall run/output
	test -f run/wall/defaults_wall.txt || cp examples/wall/defaults_wall.txt run/wall/
	cd run/wall && $(abspath $(BUILD))/korva

test:
	tools/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_BUILD_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The calibration run and the forward Monte Carlo of the sea surface (minutes
# under the sanitizers) check statistics, not memory: they run in the other
# builds.
test-sanitize:
	tools/install-deps.sh test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVA_SANITIZE=ON -DKORVA_MPI=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -E 'Calibration|ForwardSunBeams|AgreesWithALongAnalogRun|RouletteAgrees|Statistical'

test-tsan:
	tools/install-deps.sh test
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_TSAN=ON -DKORVA_MPI=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -R 'PerRay|Threads|Batch|Program|TraceLoop'

# The second compiler: its warnings are errors too, and the tests run on its
# build.
test-clang:
	tools/install-deps.sh test
	tools/install-deps.sh fuzz
	cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

# Each harness starts from its committed seeds (fuzz/corpus/<harness>/; the
# checkpoint harness writes its own, real checkpoints of this korva, into
# build-fuzz/seeds/) and keeps what it finds in build-fuzz/corpus/; a crash, a sanitizer report or a
# failed check stops it with a non-zero status and leaves the input in
# build-fuzz/artifacts/.
fuzz:
	tools/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKORVA_FUZZ=ON -DKORVA_BUILD_TESTS=OFF -DKORVA_MPI=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZERS)
	mkdir -p build-fuzz/artifacts
	KORVA_CHECKPOINT_SEEDS=build-fuzz/seeds/fuzz_checkpoint build-fuzz/fuzz_checkpoint
	for f in $(FUZZERS); do \
	  mkdir -p build-fuzz/corpus/$$f build-fuzz/seeds/$$f && \
	  echo "== $$f, $(FUZZ_SECONDS) s" && \
	  build-fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/artifacts/$$f- build-fuzz/corpus/$$f \
	    $$(test -d fuzz/corpus/$$f && echo fuzz/corpus/$$f) build-fuzz/seeds/$$f \
	    2>build-fuzz/$$f.log || { tail -n 60 build-fuzz/$$f.log; exit 1; }; \
	  grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/$$f.log | head -n 1; \
	done

bench:
	tools/install-deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVA_BUILD_TESTS=OFF -DKORVA_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	for b in build-bench/bench_*; do $$b; done

# The manual's pictures, from a batch run of the example, into $(PLOTS), which
# git does not track: making them leaves the checkout (and the commit a build
# reports) clean. make pictures copies them over the manual's, on purpose.
PLOTS = $(BUILD)/plots
PICTURES = wall_example_map wall_example_azimuth wall_example_tracks geometry

plots: program
	tools/install-deps.sh plots
	mkdir -p $(PLOTS)
	cd examples/wall && ../../$(BUILD)/korva --batch --quiet --results ../output/wall_example_results.json
	/usr/bin/python3 tools/plot_estimates.py examples/output/Efiles/wall_example_table.txt \
	  --results examples/output/wall_example_results.json --out $(PLOTS)/wall_example
	/usr/bin/python3 tools/plot_tracks.py examples/output/Ray_tracks/wall_example_ray_tracks.txt \
	  --rays 1-6 --results examples/output/wall_example_results.json --out $(PLOTS)/wall_example_tracks
	/usr/bin/python3 tools/plot_geometry.py --out $(PLOTS)/geometry
	@echo "pictures in $(PLOTS)/; make pictures puts them in docs/images/"

pictures: plots
	for p in $(PICTURES); do cp $(PLOTS)/$$p.png $(PLOTS)/$$p.svg docs/images/; done

# The validation report: korva against closed forms and published reference
# solutions, both random-stream modes (about ten minutes on two cores; not part
# of CI).
validate: program
	tools/install-deps.sh plots
	/usr/bin/python3 tools/validate.py --korva $(abspath $(BUILD))/korva

# The manual, from its Markdown pages; warnings (a broken link, a page left
# out of the contents) are errors.
docs:
	tools/install-deps.sh docs
	/usr/bin/python3 -m sphinx -W --keep-going -q -b html docs build-docs/html
	@echo "the manual is in build-docs/html/index.html"

# The reference pages written from the program: its options, its parameter
# table and the Python module's docstrings.
reference: build
	cmake --build $(BUILD) -j $(JOBS) --target korva_parameter_reference
	/usr/bin/python3 tools/make_reference.py --build $(BUILD)

format:
	clang-format -i $(SOURCES)

format-check:
	tools/install-deps.sh test
	clang-format --dry-run -Werror $(SOURCES)
