# Front door: `make run` and `make test` set everything up themselves.
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
EXAMPLE    ?= examples/old-page.htm
CMAKE_ARGS ?=
CTEST_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all deps configure build run test bench compare format clean install deb

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/app/tarmelin $(EXAMPLE); \
	else \
	  echo "No display found; starting the window under xvfb-run."; \
	  xvfb-run -a $(BUILD_DIR)/app/tarmelin $(EXAMPLE); \
	fi

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j$$(nproc) $(CTEST_ARGS)

bench: build
	@$(BUILD_DIR)/bench/tarmelin_bench

compare: build
	@bench/compare $(BUILD_DIR)

# Every test built with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-asan.
.PHONY: test-asan
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j$$(nproc) $(CTEST_ARGS)

# Every fuzz target for FUZZ_SECONDS each, starting from the seed pages in
# tests/fuzz/corpus (clang and libFuzzer are installed when missing). Inputs
# found on the way stay in build-fuzz/corpus; a failing one is written to
# build-fuzz/crashes and the run stops.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_tags fuzz_analysis fuzz_delete fuzz_empty_pairs fuzz_replace \
                fuzz_full_tag fuzz_write fuzz_parallel fuzz_line_ends
.PHONY: fuzz
fuzz:
	@TARMELIN_DEPS_EXTRA="clang libclang-rt-dev" scripts/install-deps.sh
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target $(FUZZ_TARGETS)
	@mkdir -p build-fuzz/crashes
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  echo "$$t: $(FUZZ_SECONDS) s"; \
	  build-fuzz/tests/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=120 -dict=tests/fuzz/tags.dict \
	    -artifact_prefix=build-fuzz/crashes/$$t- build-fuzz/corpus/$$t tests/fuzz/corpus \
	    >build-fuzz/$$t.log 2>&1 || { tail -n 80 build-fuzz/$$t.log; exit 1; }; \
	  grep -E '^(#[0-9]+.*DONE|Done)' build-fuzz/$$t.log; \
	done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Installing only installs: no packages are fetched, and neither the tests nor
# the benchmarks are built (a tree of its own, build-install). DESTDIR is
# honoured.
INSTALL_BUILD_DIR ?= build-install
GENERATOR := $(if $(shell command -v ninja),Ninja,Unix Makefiles)
install:
	@cmake -S . -B $(INSTALL_BUILD_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DBUILD_TESTING=OFF -DTARMELIN_BUILD_BENCH=OFF \
	  $(CMAKE_ARGS) >/dev/null
	@cmake --build $(INSTALL_BUILD_DIR)
	@DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD_DIR)

# The Debian package, in build-deb/: the programs as installed under /usr.
DEB_BUILD_DIR ?= build-deb
deb: deps
	@cmake -S . -B $(DEB_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DTARMELIN_BUILD_BENCH=OFF \
	  $(CMAKE_ARGS) >/dev/null
	@cmake --build $(DEB_BUILD_DIR)
	@cd $(DEB_BUILD_DIR) && cpack -G DEB >/dev/null && ls -1 $$PWD/*.deb

clean:
	@rm -rf $(BUILD_DIR) $(INSTALL_BUILD_DIR) $(DEB_BUILD_DIR)
