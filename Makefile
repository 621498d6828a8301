# Thin driver over CMake. `make demo` builds and runs the examples on the simulated board (an
# optimised build of only what they need, without sanitizers or tests); `make test` builds and
# runs every test (fuzzing, ThreadSanitizer, sanitized suite); `make install PREFIX=<folder>`
# builds the rest of the demo's build (every library, stand-in and example, no tests) and
# installs it. Every build treats a warning in the project's code as an error. Each target
# first installs the Debian packages it needs.

JOBS    ?= $(shell nproc)
BUILD   ?= build
TSAN    ?= build-tsan
FUZZ    ?= build-fuzz
RELEASE ?= build-release
DEMO    ?= build-demo
FUZZ_SECONDS ?= 20
PREFIX  ?=
CMAKE_FLAGS ?=
# Given on the command line only (`make build TARGET=...`); a TARGET of the environment is not
# taken.
TARGET  =

CONFIGURE = cmake -G Ninja -Wno-dev -DVEXA_WERROR=ON
# tools/ensure-packages.sh with the package sets a target needs.
PACKAGES = tools/ensure-packages.sh
# Tells which build or test set the following output belongs to.
PHASE = @echo "==> $(1)"

.PHONY: all deps build demo install test test-asan test-tsan test-fuzz bench format clean

all: build

deps:
	@$(PACKAGES) build tests clang bench format

# The main build: AddressSanitizer and UndefinedBehaviorSanitizer, staged under $(BUILD)/stage.
# TARGET=<test program> builds only that program and what it needs.
build:
	@$(PACKAGES) build tests
	$(call PHASE,ASan/UBSan build in $(BUILD)/: configuring and building $(or $(TARGET),everything))
	@$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address \
	    $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) $(if $(TARGET),--target $(TARGET))

# The examples alone: building run-examples builds only the libraries and stand-ins they need.
demo:
	@$(PACKAGES) build
	$(call PHASE,Release build in $(DEMO)/: building the examples and running them on the simulated board)
	@$(CONFIGURE) -S . -B $(DEMO) -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEMO) -j $(JOBS) --target run-examples
	$(call PHASE,make demo: all examples ran)

# The demo's configuration (optimised, no tests), built whole and installed into PREFIX.
install:
	@if [ -z "$(PREFIX)" ]; then echo "make install needs PREFIX=<folder>" >&2; exit 2; fi
	@$(PACKAGES) build
	$(call PHASE,Release build in $(DEMO)/: building everything it installs (no tests))
	@$(CONFIGURE) -S . -B $(DEMO) -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEMO) -j $(JOBS)
	$(call PHASE,Installing into $(PREFIX))
	@cmake --install $(DEMO) --prefix "$(PREFIX)" >/dev/null
	$(call PHASE,make install: installed into $(PREFIX))

test: test-fuzz test-tsan test-asan
	$(call PHASE,make test: all three builds passed their tests)

test-asan: build
	$(call PHASE,ASan/UBSan build: running all tests)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-tsan:
	@$(PACKAGES) build tests
	$(call PHASE,ThreadSanitizer build in $(TSAN)/: configuring and building the threaded tests)
	@$(CONFIGURE) -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=thread \
	    $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TSAN) -j $(JOBS) --target threaded_tests
	$(call PHASE,ThreadSanitizer build: running the threaded tests)
	ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -L threaded

test-fuzz:
	@$(PACKAGES) build clang
	$(call PHASE,Clang fuzz build in $(FUZZ)/: configuring and building the fuzz targets)
	@$(CONFIGURE) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_FUZZ=ON \
	    -DVEXA_FUZZ_SECONDS=$(FUZZ_SECONDS) -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	    $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	$(call PHASE,Clang fuzz build: running each fuzz target for $(FUZZ_SECONDS) s)
	ctest --test-dir $(FUZZ) --output-on-failure -j $(JOBS) -L fuzz

bench:
	@$(PACKAGES) build tests bench
	$(call PHASE,Release build in $(RELEASE)/: building the benchmarks)
	@$(CONFIGURE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DVEXA_BENCHMARKS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	$(call PHASE,Running the benchmarks)
	@cmake --build $(RELEASE) --target run-benchmarks

format:
	@$(PACKAGES) format
	git ls-files '*.cpp' '*.h' '*.hpp' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TSAN) $(FUZZ) $(RELEASE) $(DEMO)
