# The two set-up commands: `make run` and `make test` (as root on Debian 12).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test fuzz sanitize sanitize-build bench clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/kel && ./kel

# Unit tests, end-to-end tests under their own Xvfb, a short run of every fuzzer, and the
# tests that need no display again under the sanitizers.
test: build fuzz sanitize-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# The fuzzers, built with clang into $(BUILD)-fuzz.
fuzz: deps
	@[ -f $(BUILD)-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_FUZZ=ON -DKEL_BUILD_TESTS=OFF
	cmake --build $(BUILD)-fuzz --target kel_fuzzers -j $(JOBS)

# Every test that needs no display, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-build: deps
	@[ -f $(BUILD)-asan/CMakeCache.txt ] || cmake -S . -B $(BUILD)-asan \
		-DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)

sanitize: sanitize-build
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -LE 'e2e|fuzz|sanitized' --timeout 900

bench: deps
	@[ -f $(BUILD)-bench/CMakeCache.txt ] || cmake -S . -B $(BUILD)-bench \
		-DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_BENCH=ON -DKEL_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-bench
