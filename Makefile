# Front door: `make run` and `make test` set everything up themselves.
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
EXAMPLE    ?= examples/old-page.htm
CMAKE_ARGS ?=
CTEST_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all deps configure build run test bench compare format clean install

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

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	@rm -rf $(BUILD_DIR)
