# Thin driver over CMake. `make demo` builds and runs the examples on the simulated board (an
# optimised build of only what they need, without sanitizers); `make test` builds and runs every
# test (sanitized suite, ThreadSanitizer, fuzzing).

JOBS    ?= $(shell nproc)
BUILD   ?= build
TSAN    ?= build-tsan
FUZZ    ?= build-fuzz
RELEASE ?= build-release
DEMO    ?= build-demo
FUZZ_SECONDS ?= 20
CMAKE_FLAGS ?=

CONFIGURE = cmake -G Ninja -Wno-dev

.PHONY: all deps build demo test test-asan test-tsan test-fuzz bench format clean

all: build

deps:
	@tools/ensure-packages.sh

# The main build: AddressSanitizer and UndefinedBehaviorSanitizer, staged under $(BUILD)/stage.
build: deps
	@$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address \
	    -DVEXA_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The examples alone: building run-examples builds only the libraries and stand-ins they need.
demo: deps
	@$(CONFIGURE) -S . -B $(DEMO) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEMO) -j $(JOBS) --target run-examples

test: test-fuzz test-tsan test-asan

test-asan: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-tsan: deps
	@$(CONFIGURE) -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=thread \
	    $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TSAN) -j $(JOBS) --target threaded_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -L threaded

test-fuzz: deps
	@$(CONFIGURE) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_FUZZ=ON \
	    -DVEXA_FUZZ_SECONDS=$(FUZZ_SECONDS) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	    $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	ctest --test-dir $(FUZZ) --output-on-failure -j $(JOBS) -L fuzz

bench: deps
	@$(CONFIGURE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DVEXA_BENCHMARKS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	@cmake --build $(RELEASE) --target run-benchmarks

format:
	git ls-files '*.cpp' '*.h' '*.hpp' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TSAN) $(FUZZ) $(RELEASE) $(DEMO)
