# The two set-up commands: `make run` and `make test` (as root on Debian 12), and
# `make install [PREFIX=/usr/local] [DESTDIR=...]`.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps test-deps build test-build run test fuzz sanitize sanitize-build bench \
	install screenshots clean

all: build

# What building and running need; the test, fuzzing and benchmark tools come with test-deps.
deps:
	@sh tools/install-deps.sh run

test-deps:
	@sh tools/install-deps.sh test

# A first configuration without the tests needs no GoogleTest; `make test` turns them on.
build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKEL_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

test-build: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/kel && ./kel

# Unit tests, end-to-end tests under their own Xvfb, a short run of every fuzzer, and the
# tests that need no display again under the sanitizers.
test: test-build fuzz sanitize-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# bin/kel, bin/kel-tool, share/kel (resources and the sample game), the desktop entry, the
# icon and the man pages under $(DESTDIR)$(PREFIX).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The user guide's screenshots in docs/, taken under Xvfb from the sample game folder.
screenshots: build
	bash docs/screenshots.sh $(BUILD)/kel docs

# The fuzzers, built with clang into $(BUILD)-fuzz.
fuzz: test-deps
	@[ -f $(BUILD)-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_FUZZ=ON -DKEL_BUILD_TESTS=OFF
	cmake --build $(BUILD)-fuzz --target kel_fuzzers -j $(JOBS)

# Every test that needs no display, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-build: test-deps
	@[ -f $(BUILD)-asan/CMakeCache.txt ] || cmake -S . -B $(BUILD)-asan \
		-DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)

sanitize: sanitize-build
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -LE 'e2e|fuzz|sanitized' --timeout 900

bench: test-deps
	@[ -f $(BUILD)-bench/CMakeCache.txt ] || cmake -S . -B $(BUILD)-bench \
		-DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_BENCH=ON -DKEL_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-bench
