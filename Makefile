# Mirelant: the developer's commands. See README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30

.PHONY: run build deps test-servers test bench fuzz fuzz-build clean

run: deps build
	./$(BUILD)/src/mirelant $(ARGS)

deps:
	./scripts/install-deps

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELANT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

test-servers:
	./scripts/install-test-servers

# Tests run under AddressSanitizer and UndefinedBehaviorSanitizer, the GUI
# ones on a private Xvfb display; each fuzz target runs a few seconds too.
test: deps test-servers fuzz-build
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRELANT_SANITIZE=ON \
		-DMIRELANT_FUZZ_BIN_DIR=$(CURDIR)/$(FUZZ_BUILD)/fuzz
	cmake --build $(TEST_BUILD) -j $(JOBS)
	./scripts/with-xvfb ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELANT_BENCH=ON -DMIRELANT_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./scripts/run-benches $(BENCH_BUILD)

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELANT_FUZZ=ON -DMIRELANT_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: deps fuzz-build
	./scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
