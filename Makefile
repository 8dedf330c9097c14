# Front door: `make run` and `make test` set everything up themselves.
# Every build goes through a preset of CMakePresets.json: release (build/),
# debug (build-debug/), asan (build-asan/), fuzz (build-fuzz/).
PRESET     ?= release
BUILD_DIR  := $(if $(filter release,$(PRESET)),build,build-$(PRESET))
EXAMPLE    ?= examples/old-page.htm
CMAKE_ARGS ?=
CTEST_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all deps configure build run test bench compare format format-check clean install uninstall deb

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

build: configure
	@cmake --build --preset $(PRESET)

# The window opens a copy of the example page, made afresh under the build
# folder each time, and works in that folder (its previews go there too): a
# save in the window never changes a file of the checkout.
TRY_DIR    := $(BUILD_DIR)/try
TRY_PAGE   := $(TRY_DIR)/$(notdir $(EXAMPLE))

run: build
	@mkdir -p $(TRY_DIR) && cp -f $(EXAMPLE) $(TRY_PAGE)
	@echo "The window:    $(BUILD_DIR)/app/tarmelin"
	@echo "The companion: $(BUILD_DIR)/cli/tarmelin-cli"
	@echo "Opening a copy of $(EXAMPLE): $(TRY_PAGE)"
	@cd $(TRY_DIR) && if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(abspath $(BUILD_DIR))/app/tarmelin $(notdir $(EXAMPLE)); \
	else \
	  echo "No display found; starting the window under xvfb-run."; \
	  xvfb-run -a $(abspath $(BUILD_DIR))/app/tarmelin $(notdir $(EXAMPLE)); \
	fi

test: build
	@ctest --preset $(PRESET) -j$$(nproc) $(CTEST_ARGS)

bench: build
	@$(BUILD_DIR)/bench/tarmelin_bench

compare: build
	@bench/compare $(BUILD_DIR)

# The office recipe against HTML Tidy's Word mode on the word-processor pages
# in tests/data/office (tidy is installed when it is missing).
.PHONY: office-compare
office-compare: build
	@TARMELIN_DEPS_EXTRA="tidy" scripts/install-deps.sh
	@bench/office-vs-tidy $(BUILD_DIR)

# Every test built with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-asan.
.PHONY: test-asan
test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

# Every fuzz target for FUZZ_SECONDS each, starting from the seed pages in
# tests/fuzz/corpus (clang and libFuzzer are installed when missing). Inputs
# found on the way stay in build-fuzz/corpus; a failing one is written to
# build-fuzz/crashes and the run stops.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(shell cat tests/fuzz/targets)
.PHONY: fuzz
fuzz:
	@TARMELIN_DEPS_EXTRA="clang libclang-rt-dev" scripts/install-deps.sh
	@cmake --preset fuzz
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

# Fails on any file `make format` would change.
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# Installing only installs: no packages are fetched, and neither the tests nor
# the benchmarks are built (the "install" preset, a tree of its own in
# build-install). DESTDIR is honoured.
install:
	@cmake --preset install -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	@cmake --build --preset install
	@DESTDIR=$(DESTDIR) cmake --install build-install

# Removes every file the last `make install` wrote, as listed in its
# install_manifest.txt (give the same DESTDIR), and the program's own folders
# that leaves empty; shared folders such as bin/ stay.
uninstall:
	@test -f build-install/install_manifest.txt || \
	  { echo "Nothing to uninstall: no build-install/install_manifest.txt (run make install first)."; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  [ -n "$$f" ] || continue; \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then \
	    rm -f -- "$(DESTDIR)$$f" && echo "Removed $(DESTDIR)$$f"; \
	    case "$$(dirname -- "$$f")" in \
	      */tarmelin|*/tarmelin/*) rmdir --ignore-fail-on-non-empty -- "$$(dirname -- "$(DESTDIR)$$f")" 2>/dev/null || true;; \
	    esac; \
	  fi; \
	done < build-install/install_manifest.txt

# The Debian package, in build-deb/: the programs as installed under /usr.
deb: deps
	@cmake --preset deb $(CMAKE_ARGS)
	@cmake --build --preset deb
	@cd build-deb && cpack -G DEB >/dev/null && ls -1 $$PWD/*.deb

clean:
	@rm -rf $(BUILD_DIR) build-install build-deb
