# The two commands of the README: `make demo` and `make test`.
JOBS := $(shell nproc)
# Test programs that wait on children, displays and signals leave a core idle: two per core keep both busy.
TEST_JOBS := $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 3

# Each target below runs a whole build with all cores: never start two at once, even under make -j.
.NOTPARALLEL:

.PHONY: setup configure build build-demo test test-release test-host test-asan test-tsan test-fuzz build-check \
	build-tsan demo bench clean

setup:
	@bash tools/setup.sh

# The shipping build is warning-free and stays so.
configure: setup
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKW_WERROR=ON >/dev/null

build: configure
	@cmake --build build -j$(JOBS)

# Only what the demo runs: the module, the host and the demo-program writer.
build-demo: configure
	@cmake --build build -j$(JOBS) --target Stepweave stepweave-host stepweave-demo-program

# The whole suite on the shipping build first: plain failures show within minutes.
test-release: build
	@ctest --test-dir build -j$(TEST_JOBS) --output-on-failure

# The checks a careful host makes, on both variants of the built module.
test-host: build
	@build/stepweave-host validate --variant mono
	@build/stepweave-host validate --variant stereo

# One clang build at -O1 with AddressSanitizer and UndefinedBehaviorSanitizer serves both the sanitized tests
# (untrusted input, the effect harness, threads) and the fuzz targets, so the libraries are built once for both;
# it builds only those programs and what they link.
build-check: setup
	@CXX=clang++-14 cmake -S . -B build-check $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKW_SANITIZE=ON \
		-DKW_FUZZ=ON -DKW_BENCH=OFF >/dev/null
	@cmake --build build-check -j$(JOBS) --target kw_tests kw_fuzz_targets

test-asan: build-check
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir build-check -j$(TEST_JOBS) --output-on-failure

# Every fuzz target for a few seconds on its seed corpus.
test-fuzz: build-check
	@bash tools/run-fuzz.sh build-check $(FUZZ_SECONDS)

# The thread tests under ThreadSanitizer; only they, and what they link, are built in this configuration.
build-tsan: setup
	@cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKW_TSAN=ON -DKW_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j$(JOBS) --target kw_tests

test-tsan: build-tsan
	@TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tools/tsan.supp" ctest --test-dir build-tsan -j$(TEST_JOBS) \
		--output-on-failure

test: test-release test-host test-asan test-fuzz test-tsan

bench: build
	@for b in build/bench/bench_*; do "$$b"; done

# Writes a demo program with the project's own code, then renders the built-in loop through it.
demo: build-demo
	@mkdir -p out
	@build/stepweave-demo-program out/demo.kwe
	@build/stepweave-host render --program out/demo.kwe --seconds 16 --out out/demo.wav
	@echo "demo: wrote $(CURDIR)/out/demo.wav (program: $(CURDIR)/out/demo.kwe)"

clean:
	rm -rf build build-check build-tsan build-asan build-fuzz
