# The two commands of the README: `make demo` and `make test`.
JOBS := $(shell nproc)
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 10

.PHONY: setup build test test-release test-host test-asan test-tsan test-fuzz demo bench clean

setup:
	@bash tools/setup.sh

build: setup
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build -j$(JOBS)

test-release: build
	@ctest --test-dir build -j$(JOBS) --output-on-failure

# The checks a careful host makes, on both variants of the built module.
test-host: build
	@build/stepweave-host validate --variant mono
	@build/stepweave-host validate --variant stereo

# The tests run again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	@cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKW_SANITIZE=ON -DKW_BENCH=OFF >/dev/null
	@cmake --build build-asan -j$(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan -j$(JOBS) --output-on-failure

# The thread tests under ThreadSanitizer.
test-tsan: setup
	@cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKW_TSAN=ON -DKW_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j$(JOBS)
	@TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j$(JOBS) --output-on-failure --no-tests=ignore

# Every fuzz target for a few seconds on its seed corpus.
test-fuzz: setup
	@CXX=clang++-14 cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKW_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@bash tools/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

test: test-asan test-tsan test-fuzz test-host test-release

bench: build
	@for b in build/bench/bench_*; do "$$b"; done

# Writes a demo program with the project's own code, then renders the built-in loop through it.
demo: build
	@mkdir -p out
	@build/stepweave-demo-program out/demo.kwe
	@build/stepweave-host render --program out/demo.kwe --seconds 16 --out out/demo.wav
	@echo "demo: wrote $(CURDIR)/out/demo.wav (program: $(CURDIR)/out/demo.kwe)"

clean:
	rm -rf build build-asan build-tsan build-fuzz
